// What the window's movie played of the one-entry playlist, as the store counts it: the
// segments it fetched after it opened, each with the movie's time at its start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Segments/SegmentNames.h"
#include "Segments/SegmentStore.h"
#include "tests/support/TempDir.h"

namespace {

using Play = segments::SegmentStore::EntryPlay;

std::vector<std::vector<long long>> Rows(const std::vector<Play>& plays) {
  std::vector<std::vector<long long>> out;
  for (const Play& p : plays) {
    out.push_back(
        {p.number, static_cast<long long>(p.startMs), p.durationMs, static_cast<long long>(p.playedBeforeMs)});
  }
  return out;
}

TEST(EntryPlays, TheMoviesSegmentsSinceItOpened) {
  testsupport::TempDir tmp{"zarnex-plays", ::testing::TempDir()};
  const std::filesystem::path dir = tmp.Path();
  auto& store = segments::Store();
  store.BeginRun(dir.string(), segments::StoreSettings{});
  store.KeepRecent(true);
  store.EntryReaderSeen();
  const auto path = [&](int n) { return (dir / segments::SegmentName(n)).string(); };
  const auto finish = [&](int n, int ms) {
    std::ofstream(path(n)) << "ts";
    store.Opened(n);
    store.Finished(n, ms, true, false);
  };
  const auto fetch = [&](int n) {
    ASSERT_TRUE(store.Claim(path(n)));
    store.Release(path(n), true);
  };
  finish(10000, 1967);
  store.EntryMovieBegins();  // the window opens the live playlist once the first segment is there
  fetch(10000);              // named by the segmenter's own first playlist
  for (int n = 10001; n <= 10004; ++n) finish(n, 2000);
  // The first reload names 10003: the two before it were skipped and add nothing.
  store.EntryAnnounced(10003);
  fetch(10003);
  // A reader of the standard playlist takes 10004 before the one-entry playlist names it:
  // not the movie's.
  fetch(10004);
  EXPECT_EQ(Rows(store.EntryPlays()),
            (std::vector<std::vector<long long>>{{10000, 0, 1967, 0}, {10003, 5967, 2000, 1967}}));
  store.EntryAnnounced(10004);
  fetch(10004);
  EXPECT_EQ(Rows(store.EntryPlays()).back(), (std::vector<long long>{10004, 7967, 2000, 3967}));

  // A new movie (a fast-zap channel, the frozen-picture watch): the old movie's request
  // that still named 10005 gives the new one nothing; it counts from its first segment.
  finish(10005, 2000);
  finish(10006, 1000);
  store.EntryMovieBegins();
  EXPECT_TRUE(store.EntryPlays().empty());
  store.EntryAnnounced(10005);  // the old movie's request, answered as it went
  store.EntryAnnounced(10006);
  fetch(10006);
  // The kept playlist's movie going back over older segments adds nothing either.
  fetch(10003);
  EXPECT_EQ(Rows(store.EntryPlays()), (std::vector<std::vector<long long>>{{10006, 11967, 1000, 0}}));

  // A new run of the segmenter: nothing of the last one counts.
  store.EndRun();
  store.BeginRun(dir.string(), segments::StoreSettings{});
  EXPECT_TRUE(store.EntryPlays().empty());
  store.KeepRecent(false);
  store.EndRun();
}

}  // namespace
