// zarnex-boxsim streaming real H.264/AAC, zarnex-cli logged in to it, and ffmpeg as the
// player of the "play" URL: the segments appear, are served once and deleted; a transfer
// broken off restarts the server and playback goes on; the box losing the AV link is
// reported; and quitting leaves the session directory without segment or playlist.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BoxAndCli.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetTestPeers.h"

namespace {

using testsupport::ChildProcess;

constexpr const char* kPassword = "l1ve-e2e";

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

struct Playback {
  std::optional<int> exit;
  int videoFrames = 0;
  int audioFrames = 0;
  std::vector<std::string> segments;  // segment files opened, in order
  std::vector<std::string> decodeErrors;
  std::string log;
};

// ffmpeg decoding the stream at url into the null muxer until it has `frames` video
// frames (time would not do: the stream's clock jumps over 10001 and 10002).
// The segment of ffmpeg's "Opening '.../lumivexa10003.ts' for reading" line, or "" for
// other lines (std::regex would not build under the sanitizers with -Werror).
std::string OpenedSegment(const std::string& line) {
  const std::string head = "Opening '", tail = "' for reading";
  const std::size_t at = line.find(head);
  if (at == std::string::npos) return {};
  const std::size_t end = line.find(tail, at + head.size());
  if (end == std::string::npos) return {};
  const std::string url = line.substr(at + head.size(), end - at - head.size());
  if (url.find('\'') != std::string::npos) return {};
  const std::size_t slash = url.rfind('/');
  if (slash == std::string::npos) return {};
  std::string name = url.substr(slash + 1);
  const std::string prefix = "lumivexa", suffix = ".ts";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return {};
  for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return {};
  }
  return name;
}

Playback Play(const std::string& url, int frames, int timeoutMs = 30000) {
  ChildProcess ffmpeg({"/usr/bin/env",
                       "ffmpeg",
                       "-nostdin",
                       "-hide_banner",
                       "-nostats",
                       "-loglevel",
                       "level+info",
                       "-i",
                       url,
                       "-map",
                       "0:v:0",
                       "-map",
                       "0:a:0",
                       "-vf",
                       "showinfo",
                       "-af",
                       "ashowinfo",
                       "-frames:v",
                       std::to_string(frames),
                       "-f",
                       "null",
                       "-"});
  Playback p;
  p.exit = ffmpeg.WaitExit(timeoutMs);
  p.log = ffmpeg.ErrText();
  std::istringstream lines(p.log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[Parsed_showinfo_") == 0 && line.find(" n:") != std::string::npos) ++p.videoFrames;
    if (line.find("[Parsed_ashowinfo_") == 0 && line.find(" n:") != std::string::npos) ++p.audioFrames;
    if (const std::string name = OpenedSegment(line); !name.empty()) p.segments.push_back(name);
    if ((line.rfind("[h264 @", 0) == 0 || line.rfind("[aac @", 0) == 0) && line.find("[error]") != std::string::npos) {
      p.decodeErrors.push_back(line);
    }
  }
  return p;
}

class LiveE2E : public testsupport::BoxAndCliTest {
 protected:
  LiveE2E() : BoxAndCliTest({ZARNEX_BOXSIM_PATH, ZARNEX_CLI_PATH, "zarnex-live-e2e", kPassword}) {}
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_NO_FATAL_FAILURE(BoxAndCliTest::SetUp());
    dir = work + "/session";
    std::filesystem::create_directory(dir);
    cliArgs = {"--dir", dir};
  }

  static std::uint16_t PortOf(const std::string& url) {
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  std::vector<std::string> SessionFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
  void QuitAndExpectACleanDirectory() {
    cli->WriteLine("quit");
    auto exit = cli->WaitExit(8000);
    ASSERT_TRUE(exit) << "zarnex-cli did not end";
    EXPECT_EQ(*exit, 0) << cli->ErrText();
    EXPECT_TRUE(SessionFiles().empty()) << ::testing::PrintToString(SessionFiles());
  }

  std::string dir;
};

TEST_F(LiveE2E, FfmpegPlaysEachSegmentOnceAndQuitLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartBox({"--speed", "2"}));
  ASSERT_NO_FATAL_FAILURE(StartCli());
  const std::string url = WaitForPlay();
  ASSERT_FALSE(url.empty());
  // The first segment is finished when the stream is announced.
  EXPECT_TRUE(std::filesystem::exists(dir + "/lumivexa10000.ts"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/index.m3u8"));
  EXPECT_EQ(cli->OutLines().front(), "0x2000 NET_LOGIN_OK");

  Playback p = Play(url, 180);  // six seconds
  ASSERT_TRUE(p.exit) << "ffmpeg did not end";
  EXPECT_EQ(*p.exit, 0) << p.log;
  EXPECT_GE(p.videoFrames, 180) << p.log;
  EXPECT_GE(p.audioFrames, 150) << p.log;  // 32 ms frames
  EXPECT_TRUE(p.decodeErrors.empty()) << ::testing::PrintToString(p.decodeErrors);
  // The segmenter's playlist names 10000; the server then announces 10003 onward.
  ASSERT_GE(p.segments.size(), 3u);
  EXPECT_EQ(p.segments[0], "lumivexa10000.ts");
  EXPECT_EQ(p.segments[1], "lumivexa10003.ts");
  EXPECT_EQ(p.segments[2], "lumivexa10004.ts");
  // Each segment ffmpeg fetched was served once: it is gone, and asking again finds nothing.
  const std::uint16_t port = PortOf(url);
  for (const auto& s : p.segments) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + s));
    EXPECT_EQ(nettest::HttpGet(port, "/" + s).status, 404);
  }
  EXPECT_EQ(CliCount("0x2050 NET_START_PLAY"), 1);
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectACleanDirectory());
}

TEST_F(LiveE2E, ABrokenOffTransferRestartsTheServerAndPlaybackGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartBox({"--speed", "2"}));
  ASSERT_NO_FATAL_FAILURE(StartCli());
  const std::string url = WaitForPlay();
  ASSERT_FALSE(url.empty());
  Playback first = Play(url, 60);
  ASSERT_TRUE(first.exit);
  EXPECT_GE(first.videoFrames, 60);

  // Segments larger than the socket buffers between server and player can hold, so
  // that a player going away leaves the server in the middle of sending: a dozen video
  // frames padded to the largest size the box may send.
  for (int i = 0; i < 12; ++i) {
    box->WriteLine("fault oversize-av=524288");
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // The player takes segment after segment and goes, resetting the connection, in the
  // middle of the first large one.
  const std::uint16_t port = PortOf(url);
  std::string broken;
  for (int i = 0; i < 40 && broken.empty(); ++i) {
    auto playlist = nettest::HttpGet(port, "/index.m3u8", 10000);
    ASSERT_EQ(playlist.status, 200) << cli->ErrText();
    std::string name = playlist.body.substr(playlist.body.rfind('/') + 1);
    name.erase(name.find_last_not_of('\n') + 1);
    std::error_code ec;
    if (std::filesystem::file_size(dir + "/" + name, ec) > 2'800'000) {
      nettest::BreakTransfer(port, "/" + name);
      broken = name;
    }
  }
  ASSERT_FALSE(broken.empty()) << "no large segment came";
  ASSERT_TRUE(cli->WaitForLine([](const std::string& l) { return l == "0x2060 NET_HTTPSERVER_STOPPED"; }, 10000))
      << cli->OutText();
  // The CLI restarts the HTTP server and the segmenter on that code; a new play line follows.
  const std::string again = WaitForPlay(2);
  ASSERT_FALSE(again.empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/" + broken));  // the old run's files went
  Playback second = Play(again, 90);
  ASSERT_TRUE(second.exit);
  EXPECT_EQ(*second.exit, 0) << second.log;
  EXPECT_GE(second.videoFrames, 90) << second.log;
  ASSERT_FALSE(second.segments.empty());
  EXPECT_EQ(second.segments[0], "lumivexa10000.ts");
  EXPECT_EQ(CliCount("0x2060 NET_HTTPSERVER_STOPPED"), 1);
  EXPECT_EQ(CliCount("0x2050 NET_START_PLAY"), 2);
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectACleanDirectory());
}

TEST_F(LiveE2E, TheBoxLosingTheAvLinkIsReportedAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> boxArgs;
  } cases[] = {
      {"the box closes the AV connection", {"--fault", "close-av=1500"}},
      {"the box stops sending", {"--fault", "stall-av"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartBox(c.boxArgs));
    ASSERT_NO_FATAL_FAILURE(StartCli({"--av-timeout-ms", "1500"}));
    ASSERT_TRUE(cli->WaitForLine([](const std::string& l) { return l == "0x2022 NET_AV_NO_DATA"; }, 10000))
        << cli->OutText() << cli->ErrText();
    auto exit = cli->WaitExit(8000);
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, 1);
    EXPECT_EQ(CliCount("0x2022 NET_AV_NO_DATA"), 1);
    EXPECT_TRUE(SessionFiles().empty()) << ::testing::PrintToString(SessionFiles());
    ASSERT_TRUE(box->WaitForPrefix("EV logout ", 3000));  // the CLI logged out
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

// One load of the standard live playlist, as a player reads it.
struct LivePlaylist {
  std::vector<std::string> problems;  // rules it breaks on its own
  int targetDuration = 0;
  long long mediaSequence = -1;
  struct Entry {
    double duration = 0;
    std::string uri;
    long long dateMs = -1;  // its EXT-X-PROGRAM-DATE-TIME (Unix ms); -1: none
    bool discontinuity = false;
  };
  std::vector<Entry> entries;
  double Duration() const {
    double total = 0;
    for (const Entry& e : entries) total += e.duration;
    return total;
  }
};

// An EXT-X-PROGRAM-DATE-TIME value as Unix milliseconds, in the one form we write
// (YYYY-MM-DDThh:mm:ss.sssZ, which RFC 3339 allows); -1 if it is not in that form.
long long ParseDateTime(const std::string& v) {
  std::tm tm{};
  int ms = 0, used = 0;
  if (v.size() != 24 ||
      std::sscanf(v.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms, &used) != 7 ||
      used != 24) {
    return -1;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<long long>(timegm(&tm)) * 1000 + ms;
}

LivePlaylist ParseLivePlaylist(const std::string& text) {
  LivePlaylist p;
  long long date = -1;
  bool discontinuity = false;
  std::istringstream lines(text);
  std::string line;
  int targetLines = 0, sequenceLines = 0;
  double pending = -1;
  bool first = true;
  while (std::getline(lines, line)) {
    if (first && line != "#EXTM3U") p.problems.push_back("the first line is not #EXTM3U");
    first = false;
    if (line.rfind("#EXT-X-TARGETDURATION:", 0) == 0) {
      ++targetLines;
      p.targetDuration = std::atoi(line.c_str() + 22);
    } else if (line.rfind("#EXT-X-MEDIA-SEQUENCE:", 0) == 0) {
      ++sequenceLines;
      p.mediaSequence = std::atoll(line.c_str() + 22);
    } else if (line.rfind("#EXTINF:", 0) == 0) {
      pending = std::atof(line.c_str() + 8);
    } else if (line.rfind("#EXT-X-PROGRAM-DATE-TIME:", 0) == 0) {
      date = ParseDateTime(line.substr(25));
      if (date < 0) p.problems.push_back("a date not in form: " + line);
    } else if (line == "#EXT-X-DISCONTINUITY") {
      discontinuity = true;
    } else if (line == "#EXT-X-ENDLIST") {
      p.problems.push_back("a live playlist with an end tag");
    } else if (!line.empty() && line[0] != '#') {
      if (pending < 0) p.problems.push_back("a URI without #EXTINF: " + line);
      p.entries.push_back({pending, line, date, discontinuity});
      pending = -1;
      date = -1;
      discontinuity = false;
    }
  }
  if (targetLines != 1) p.problems.push_back("not exactly one #EXT-X-TARGETDURATION");
  if (sequenceLines != 1) p.problems.push_back("not exactly one #EXT-X-MEDIA-SEQUENCE");
  for (const auto& e : p.entries) {
    if (static_cast<int>(e.duration + 0.5) > p.targetDuration) {
      p.problems.push_back("#EXTINF " + std::to_string(e.duration) + " above the target duration");
    }
  }
  return p;
}

// The standard playlist over a live run, reloaded as a player does: its tags, the media
// sequence across reloads, a window of at least three target durations once segments
// leave it, every segment it listed still readable (by more than one reader) when it has
// just left, and each segment's date: the same at every reload, a recent time, and, where
// no break lies between, the date of the one before plus its duration.
TEST_F(LiveE2E, TheStandardPlaylistFollowsTheLivePlaylistRules) {
  ASSERT_NO_FATAL_FAILURE(StartBox());
  ASSERT_NO_FATAL_FAILURE(StartCli());
  const std::string url = WaitForPlay(1, 15000, "play ");
  ASSERT_TRUE(url.ends_with("/live.m3u8")) << url;
  const std::uint16_t port = PortOf(url);
  std::map<long long, std::string> uriOf;   // media sequence number -> URI, as first seen
  std::map<std::string, long long> dateOf;  // URI -> its date, as first seen
  std::set<std::string> listed, checkedGone;
  long long lastSequence = -1;
  int target = 0, reloads = 0, removals = 0;
  // Some 20 s of the stream: the window fills, then slides.
  for (int i = 0; i < 400 && removals < 4; ++i, ++reloads) {
    const auto reply = nettest::HttpGet(port, "/live.m3u8", 5000);
    ASSERT_EQ(reply.status, 200) << cli->ErrText();
    const LivePlaylist p = ParseLivePlaylist(reply.body);
    EXPECT_TRUE(p.problems.empty()) << ::testing::PrintToString(p.problems) << reply.body;
    if (target == 0) target = p.targetDuration;
    EXPECT_EQ(p.targetDuration, target) << "the target duration changed";
    EXPECT_GE(p.mediaSequence, lastSequence) << "the media sequence went back";
    if (lastSequence >= 0 && p.mediaSequence > lastSequence) {
      ++removals;
      EXPECT_GE(p.Duration() + 0.001, 3.0 * target) << "a segment left a window shorter than three target durations\n"
                                                    << reply.body;
    }
    lastSequence = p.mediaSequence;
    std::set<std::string> now;
    const long long wallMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (std::size_t k = 0; k < p.entries.size(); ++k) {
      const long long n = p.mediaSequence + static_cast<long long>(k);
      const std::string& uri = p.entries[k].uri;
      const auto [it, fresh] = uriOf.emplace(n, uri);
      EXPECT_EQ(it->second, uri) << "sequence number " << n << " names another segment";
      const LivePlaylist::Entry& e = p.entries[k];
      ASSERT_GE(e.dateMs, 0) << uri << " has no date\n" << reply.body;
      EXPECT_EQ(dateOf.emplace(uri, e.dateMs).first->second, e.dateMs) << uri << "'s date changed at a reload";
      // Sent by the box during this run: neither ahead of this clock nor before the run.
      EXPECT_LE(e.dateMs, wallMs) << uri;
      EXPECT_GE(e.dateMs, wallMs - 120000) << uri;
      if (k > 0 && !e.discontinuity) {
        const LivePlaylist::Entry& before = p.entries[k - 1];
        EXPECT_NEAR(static_cast<double>(e.dateMs - before.dateMs), before.duration * 1000, 1.0)
            << uri << " does not follow on from " << before.uri;
      }
      now.insert(uri);
      if (fresh) {
        // Two readers of the same new segment: the second is not refused.
        EXPECT_EQ(nettest::HttpGet(port, "/" + uri).status, 200) << uri;
        EXPECT_EQ(nettest::HttpGet(port, "/" + uri).status, 200) << uri << " taken by the first reader";
      }
      listed.insert(uri);
    }
    for (const auto& uri : listed) {
      if (now.contains(uri) || checkedGone.contains(uri)) continue;
      checkedGone.insert(uri);
      EXPECT_EQ(nettest::HttpGet(port, "/" + uri).status, 200) << uri << " gone as it left the window";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(removals, 4) << "the window never slid in " << reloads << " reloads";
  EXPECT_EQ(target, 2);
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectACleanDirectory());
}

}  // namespace
