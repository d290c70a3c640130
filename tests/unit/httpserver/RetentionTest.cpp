// When a live segment file goes: the rule as a table, and the store that applies it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Segments/Retention.h"
#include "Segments/SegmentNames.h"
#include "Segments/SegmentStore.h"
#include "Segments/SessionDirectory.h"
#include "tests/support/TempDir.h"

namespace {

using segments::Decide;
using segments::RetentionPolicy;
using segments::SegmentState;
using segments::Verdict;

TEST(Retention, WhatKeepsASegmentAndWhenItGoes) {
  const auto seg = [](auto change) {
    SegmentState s;
    s.number = 10010;
    s.durationMs = 2000;
    s.finished = true;
    change(s);
    return s;
  };
  RetentionPolicy window;  // 6 segments, 12 s
  RetentionPolicy oneEntry;
  oneEntry.windowSegments = 0;
  oneEntry.windowDurationMs = 0;
  RetentionPolicy paused = window;
  paused.holdFrom = 10005;
  const std::uint64_t left = 100000;
  struct Case {
    const char* what;
    SegmentState s;
    RetentionPolicy policy;
    std::uint64_t now;
    Verdict verdict;
  } cases[] = {
      {"one-entry: still to be handed out", seg([](SegmentState& s) { s.entryWanted = true; }), oneEntry, left,
       Verdict::Keep},
      {"one-entry: fetched whole", seg([](SegmentState&) {}), oneEntry, left, Verdict::Delete},
      {"one-entry: being fetched", seg([](SegmentState& s) { s.readers = 1; }), oneEntry, left, Verdict::Keep},
      {"being written", seg([](SegmentState& s) { s.finished = false; }), oneEntry, left, Verdict::Keep},
      {"listed, fetched by a player", seg([](SegmentState& s) { s.inWindow = true; }), window, left, Verdict::Keep},
      {"left the list, within its grace", seg([](SegmentState& s) { s.leftWindowMs = left; }), window, left + 13999,
       Verdict::Keep},
      {"left the list, grace over", seg([](SegmentState& s) { s.leftWindowMs = left; }), window, left + 14000,
       Verdict::Delete},
      {"grace over, three readers still on it", seg([](SegmentState& s) {
         s.leftWindowMs = left;
         s.readers = 3;
       }),
       window, left + 60000, Verdict::Keep},
      {"grace over, the window's movie has not had it", seg([](SegmentState& s) {
         s.leftWindowMs = left;
         s.entryWanted = true;
       }),
       window, left + 60000, Verdict::Keep},
      {"unwatched, trimmed from the one-entry queue", seg([](SegmentState& s) { s.leftWindowMs = left; }), window,
       left + 60000, Verdict::Delete},
      {"held by a pause", seg([](SegmentState& s) { s.leftWindowMs = left; }), paused, left + 600000, Verdict::Keep},
      {"before the pause point", seg([](SegmentState& s) {
         s.leftWindowMs = left;
         s.number = 10004;
       }),
       paused, left + 600000, Verdict::Delete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decide(c.s, c.policy, c.now), c.verdict);
  }
}

TEST(SegmentNames, OnlyTheStreamsFilesAreStreamFiles) {
  EXPECT_EQ(segments::SegmentName(10003), "lumivexa10003.ts");
  struct Case {
    const char* path;
    bool stream;
  } cases[] = {
      {"/index.m3u8", true},
      {"/index2.m3u8", true},
      {"/live.m3u8", true},
      {"/timeshift.m3u8", true},
      {"/lumivexa10000.ts", true},
      {"lumivexa7.ts", true},
      {"/lumivexa.ts", false},
      {"/lumivexa1x.ts", false},
      {"/property.rtf", false},
      {"/ZX1.rtf", false},
      {"/sub/index.m3u8", false},
      {"/", false},
      {"/lumivexa1234567890.ts", false},
  };
  for (const Case& c : cases) EXPECT_EQ(segments::IsStreamFile(c.path), c.stream) << c.path;
}

std::uint64_t g_now = 1000;
std::uint64_t FakeClock() { return g_now; }
// The wall clock beside it: 2027-01-03T08:00:00Z at g_now 0.
std::int64_t FakeWallClock() { return 1798963200000 + static_cast<std::int64_t>(g_now); }

// The store over a directory: files appear as the segmenter finishes them, and go as the
// rule says, with one reader of the standard playlist and then several at once.
TEST(SegmentStore, TheStandardPlaylistKeepsWhatItListsForEveryReader) {
  testsupport::TempDir tmp{"zarnex-store", ::testing::TempDir()};
  const std::filesystem::path dir = tmp.Path();
  auto& store = segments::Store();
  store.SetClock(FakeClock);
  store.SetWallClock(FakeWallClock);
  store.BeginRun(dir.string(), segments::StoreSettings{});
  const auto finish = [&](int n, bool discontinuity = false) {
    std::ofstream(dir / segments::SegmentName(n)) << "ts";
    store.Opened(n);
    g_now += 2000;
    store.Finished(n, 2000, false, discontinuity);
  };
  const auto exists = [&](int n) { return std::filesystem::exists(dir / segments::SegmentName(n)); };
  // Asked before the first segment: a playlist in form that the player reloads.
  EXPECT_EQ(store.LivePlaylist(), "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10000\n");
  for (int n = 10000; n < 10003; ++n) finish(n);
  const std::string first = store.LivePlaylist();
  EXPECT_EQ(first,
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10000\n"
            "#EXT-X-PROGRAM-DATE-TIME:2027-01-03T08:00:01.000Z\n#EXTINF:2.000,\nlumivexa10000.ts\n"
            "#EXT-X-PROGRAM-DATE-TIME:2027-01-03T08:00:03.000Z\n#EXTINF:2.000,\nlumivexa10001.ts\n"
            "#EXT-X-PROGRAM-DATE-TIME:2027-01-03T08:00:05.000Z\n#EXTINF:2.000,\nlumivexa10002.ts\n");
  // Several readers take the same segment; none of them takes it from another.
  const std::string path = (dir / "lumivexa10001.ts").string();
  ASSERT_TRUE(store.Claim(path));
  ASSERT_TRUE(store.Claim(path));
  store.Release(path, true);
  store.Release(path, true);
  EXPECT_TRUE(exists(10001));
  for (int n = 10003; n < 10010; ++n) finish(n, n == 10008);
  const std::string later = store.LivePlaylist();
  EXPECT_NE(later.find("#EXT-X-MEDIA-SEQUENCE:10004\n"), std::string::npos) << later;
  EXPECT_NE(later.find("#EXTINF:2.000,\nlumivexa10007.ts\n#EXT-X-DISCONTINUITY\n"
                       "#EXT-X-PROGRAM-DATE-TIME:2027-01-03T08:00:17.000Z\n#EXTINF:2.000,\nlumivexa10008.ts"),
            std::string::npos)
      << later;
  // 10000 left the list 15 s ago, more than its grace (its 2 s and the list's 12 s):
  // gone; 10003 left 9 s ago.
  g_now = 30000;
  store.Sweep();
  EXPECT_FALSE(exists(10000));
  EXPECT_TRUE(exists(10003));
  EXPECT_TRUE(store.Claim((dir / "lumivexa10003.ts").string()));
  g_now += 60000;
  store.Sweep();
  EXPECT_TRUE(exists(10003)) << "its reader is still on it";
  store.Release((dir / "lumivexa10003.ts").string(), true);
  EXPECT_FALSE(exists(10003));
  store.EndRun();
  store.SetClock(nullptr);
  store.SetWallClock(nullptr);
}

}  // namespace

namespace {

// A reader of the standard playlist takes nothing from the one-entry playlist: what that
// playlist is still to hand out stays until it has named a later segment.
TEST(SegmentStore, TheStandardReadersLeaveTheOneEntrySegmentsInPlace) {
  testsupport::TempDir tmp{"zarnex-store", ::testing::TempDir()};
  const std::filesystem::path dir = tmp.Path();
  auto& store = segments::Store();
  g_now = 1000;
  store.SetClock(FakeClock);
  store.BeginRun(dir.string(), segments::StoreSettings{});
  // The window's movie follows the one-entry playlist from the start: the segmenter may
  // run a segment on to 2.5 s for it, so the target duration is 3 from the first answer.
  store.EntryReaderSeen();
  EXPECT_NE(store.LivePlaylist().find("#EXT-X-TARGETDURATION:3\n"), std::string::npos);
  const auto exists = [&](int n) { return std::filesystem::exists(dir / segments::SegmentName(n)); };
  for (int n = 10000; n < 10012; ++n) {
    std::ofstream(dir / segments::SegmentName(n)) << "ts";
    const std::string path = (dir / segments::SegmentName(n)).string();
    store.Opened(n);
    g_now += 2000;
    store.Finished(n, 2000, true, false);
    ASSERT_TRUE(store.Claim(path));
    store.Release(path, true);  // a standard reader took it whole
  }
  g_now += 60000;
  store.Sweep();
  EXPECT_TRUE(exists(10003)) << "long out of the window, but the one-entry playlist has not handed it out";
  store.EntryAnnounced(10005);
  EXPECT_FALSE(exists(10003));
  EXPECT_FALSE(exists(10004));
  EXPECT_TRUE(exists(10005));
  store.EndRun();
  store.SetClock(nullptr);
}

}  // namespace

namespace {

// A pause of the window's picture: the segment it shows and all after it stay (the
// one-entry player fetched them whole), up to the kept time; beyond it, or when the disk
// is full, the oldest go and the kept start moves on. Once the pause ends, the rule of the
// one-entry playlist applies again.
TEST(SegmentStore, APauseKeepsItsSegmentsUpToTheKeptTime) {
  testsupport::TempDir tmp{"zarnex-store", ::testing::TempDir()};
  const std::filesystem::path dir = tmp.Path();
  auto& store = segments::Store();
  g_now = 1000;
  store.SetClock(FakeClock);
  store.BeginRun(dir.string(), segments::StoreSettings{});
  store.KeepRecent(true);
  store.EntryReaderSeen();  // the window's movie follows the one-entry playlist
  const auto exists = [&](int n) { return std::filesystem::exists(dir / segments::SegmentName(n)); };
  const auto finish = [&](int n) {
    const std::string path = (dir / segments::SegmentName(n)).string();
    std::ofstream(path) << "ts";
    store.Opened(n);
    g_now += 2000;
    store.Finished(n, 2000, true, false);
    store.EntryAnnounced(n);
    ASSERT_TRUE(store.Claim(path));
    store.Release(path, true);  // the window's movie fetched it whole
  };
  for (int n = 10000; n < 10010; ++n) finish(n);
  // The picture plays 10008 (the one-entry playlist last named 10009).
  EXPECT_EQ(store.EntryPlayedMs(), 16000U);
  const segments::SegmentStore::Hold hold = store.HoldFrom(17000, 10000);
  EXPECT_TRUE(hold.active);
  EXPECT_EQ(hold.first, 10008);
  EXPECT_EQ(hold.fromMs, 16000U);
  EXPECT_EQ(hold.liveMs, 20000U);
  for (int n = 10010; n < 10013; ++n) finish(n);
  // A recording from 21 s on takes the segment that holds it and those after it.
  EXPECT_EQ(store.HeldSegments(21000), (std::vector<int>{10010, 10011, 10012}));
  EXPECT_EQ(store.HeldSegments(0), (std::vector<int>{10008, 10009, 10010, 10011, 10012}));
  g_now += 60000;
  store.Sweep();
  EXPECT_EQ(store.Held().first, 10008) << "16..26 s: within the 10 s kept";
  EXPECT_EQ(store.Held().moved, 0);
  EXPECT_TRUE(exists(10008));
  EXPECT_FALSE(exists(10005)) << "before the pause and out of the recent window";
  EXPECT_EQ(store.TimeshiftPlaylist(),
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:10008\n"
            "#EXTINF:2.000,\nlumivexa10008.ts\n#EXTINF:2.000,\nlumivexa10009.ts\n#EXTINF:2.000,\nlumivexa10010.ts\n"
            "#EXTINF:2.000,\nlumivexa10011.ts\n#EXTINF:2.000,\nlumivexa10012.ts\n");
  // The paused movie fetches nothing more: the one-entry playlist still has these for it.
  const auto queued = [&](int n) {
    std::ofstream(dir / segments::SegmentName(n)) << "ts";
    store.Opened(n);
    g_now += 2000;
    store.Finished(n, 2000, true, false);
  };
  queued(10013);
  g_now += 60000;
  store.Sweep();
  EXPECT_EQ(store.Held().first, 10009) << "28 s live: the oldest went";
  EXPECT_EQ(store.Held().moved, 1);
  // A full disk: the oldest go (those past the recent window at once), the newest stays
  // whatever happens.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(store.DropOldestHeld());
  EXPECT_FALSE(store.DropOldestHeld());
  EXPECT_EQ(store.Held().first, 10013);
  EXPECT_EQ(store.Held().moved, 5);
  EXPECT_TRUE(exists(10013));
  // Held far past the kept time, the queued ones go as the start passes them.
  for (int n = 10014; n < 10024; ++n) queued(n);
  g_now += 60000;
  store.Sweep();
  EXPECT_EQ(store.Held().first, 10019);
  EXPECT_FALSE(exists(10014)) << "queued for the paused movie, out of the kept time and the recent window";
  EXPECT_TRUE(exists(10019));
  store.EndHold();
  EXPECT_FALSE(store.Held().active);
  // Live again: the movie's first playlist names the newest; the queued ones are its no more.
  store.EntryAnnounced(10024);
  g_now += 60000;
  finish(10024);
  g_now += 60000;
  store.Sweep();
  EXPECT_FALSE(exists(10008)) << "out of the recent window, and no pause holds it";
  for (int n = 10025; n < 10032; ++n) finish(n);
  g_now += 60000;
  store.Sweep();
  EXPECT_FALSE(exists(10019)) << "queued for the paused movie, which is gone";
  EXPECT_EQ(store.TimeshiftPlaylist(), "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:0\n");
  store.KeepRecent(false);
  store.EndRun();
  store.SetClock(nullptr);
}

}  // namespace

namespace {

// The session directory under the cache base: private, one per session, and what a
// crashed session left goes at the next start (a running one's stays).
TEST(SessionDirectory, PrivatePerSessionAndTheCrashedOnesGo) {
  testsupport::TempDir tmp{"zarnex-cache", ::testing::TempDir()};
  const std::filesystem::path base = std::filesystem::path(tmp.Path()) / "zarnex";
  std::filesystem::create_directories(base);
  std::filesystem::permissions(base, std::filesystem::perms::all);
  // pid 2^22+1 is above the kernel's largest; pid 1 always runs.
  const auto crashed = base / "session-4194305-abcdef";
  const auto running = base / "session-1-abcdef";
  const auto other = base / "notes";
  for (const auto& d : {crashed, running, other}) std::filesystem::create_directories(d);
  std::ofstream(crashed / "lumivexa10000.ts") << "ts";
  std::string error;
  const auto dir = segments::MakeSessionDirectory(&error, base);
  ASSERT_TRUE(dir) << error;
  EXPECT_EQ(dir->parent_path(), base);
  struct stat st {};
  ASSERT_EQ(::stat(base.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(crashed));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(other));
  const auto second = segments::MakeSessionDirectory(&error, base);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *dir) << "one directory per session";
  EXPECT_TRUE(std::filesystem::exists(*dir)) << "this process's sessions are not stale";
  segments::RemoveSessionDirectory(*dir);
  EXPECT_FALSE(std::filesystem::exists(*dir));
}

}  // namespace
