// The dates of the standard live playlist's segments (EXT-X-PROGRAM-DATE-TIME): the
// wall-clock time of each segment's first sample, the same at every reload, following on
// by the segments' durations within continuous time stamps, dated afresh after a break.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Segments/SegmentNames.h"
#include "Segments/SegmentStore.h"
#include "tests/support/TempDir.h"

namespace {

std::int64_t g_wall = 0;
std::int64_t FakeWall() { return g_wall; }

// URI -> the date its segment is given in one playlist.
std::map<std::string, std::string> DatesOf(const std::string& playlist, std::vector<std::string>* problems) {
  std::map<std::string, std::string> dates;
  std::istringstream in(playlist);
  std::string line, pending;
  while (std::getline(in, line)) {
    if (line.rfind("#EXT-X-PROGRAM-DATE-TIME:", 0) == 0) {
      pending = line.substr(25);
    } else if (!line.empty() && line[0] != '#') {
      if (pending.empty()) problems->push_back(line + " has no date");
      dates[line] = pending;
      pending.clear();
    }
  }
  return dates;
}

TEST(LivePlaylistDates, EachSegmentIsDatedByItsFirstSample) {
  // 2027-01-03T08:00:00Z.
  constexpr std::int64_t kBase = 1798963200000;
  struct Step {
    int durationMs;
    std::int64_t wallAtEnd;  // when the segmenter finished it (ms after kBase)
    bool discontinuity = false;
    bool restartBefore = false;  // a new run of the segmenter begins first
    const char* date = "";       // its date in the playlist
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"the first segment: its duration before it was finished",
       {{2000, 2500, false, false, "2027-01-03T08:00:00.500Z"}}},
      {"within continuous time stamps each follows on by the durations, however late it came",
       {{2000, 2000, false, false, "2027-01-03T08:00:00.000Z"},
        {1960, 4700, false, false, "2027-01-03T08:00:02.000Z"},
        {2040, 5990, false, false, "2027-01-03T08:00:03.960Z"},
        {2000, 9000, false, false, "2027-01-03T08:00:06.000Z"}}},
      {"a break in the time stamps: dated afresh from when it came",
       {{2000, 2000, false, false, "2027-01-03T08:00:00.000Z"},
        {1000, 3000, false, false, "2027-01-03T08:00:02.000Z"},
        {1000, 61007, true, false, "2027-01-03T08:01:00.007Z"},
        {1000, 62100, false, false, "2027-01-03T08:01:01.007Z"}}},
      {"a restarted segmenter: dated afresh",
       {{2000, 2000, false, false, "2027-01-03T08:00:00.000Z"},
        {2000, 3600000 + 86400000 + 2000, false, true, "2027-01-04T09:00:00.000Z"},
        {2000, 3600000 + 86400000 + 4100, false, false, "2027-01-04T09:00:02.000Z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir tmp{"zarnex-dates", ::testing::TempDir()};
    auto& store = segments::Store();
    store.SetWallClock(FakeWall);
    segments::StoreSettings settings;
    store.BeginRun(tmp.Path(), settings);
    store.LivePlaylist();  // a player reads it: what it lists stays
    int n = 10000;
    std::map<std::string, std::string> expected;
    for (const Step& s : c.steps) {
      if (s.restartBefore) {
        store.EndRun();
        store.BeginRun(tmp.Path(), settings);
        store.LivePlaylist();
        expected.clear();  // the store forgets the run before
      }
      std::ofstream(std::filesystem::path(tmp.Path()) / segments::SegmentName(n)) << "ts";
      store.Opened(n);
      g_wall = kBase + s.wallAtEnd;
      store.Finished(n, s.durationMs, false, s.discontinuity);
      expected[segments::SegmentName(n)] = s.date;
      ++n;
    }
    std::vector<std::string> problems;
    const std::string first = store.LivePlaylist();
    EXPECT_EQ(DatesOf(first, &problems), expected) << first;
    // A reload later names every segment by the same date.
    g_wall += 5000;
    EXPECT_EQ(DatesOf(store.LivePlaylist(), &problems), expected);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    store.EndRun();
  }
  segments::Store().SetWallClock(nullptr);
}

}  // namespace
