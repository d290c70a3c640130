// zarnex under Xvfb against zarnex-boxsim, playing its one-entry playlist, while two
// other players read the standard live playlist from the window's own loopback server:
// ffmpeg, and a small reader that reloads the playlist and fetches every segment it
// lists, as a player does. Each reader gets every segment it is listed, whole and in
// order (their time stamps follow on by the listed durations); the window's picture goes
// on through it all (frames at the sink over the stream time the box sent); nobody takes
// a segment from anybody.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/window/WindowSupport.h"
#include "tests/support/Loopback.h"

namespace {

constexpr const char* kPassword = "z4rnex-readers";

// The time stamp (seconds) of the first video frame in a transport stream, or nothing
// if the bytes are not one (a packet without its sync byte, a length not whole packets).
std::optional<double> FirstVideoPts(const std::string& ts) {
  if (ts.empty() || ts.size() % 188 != 0) return std::nullopt;
  std::optional<double> pts;
  for (std::size_t at = 0; at < ts.size(); at += 188) {
    const auto* p = reinterpret_cast<const unsigned char*>(ts.data() + at);
    if (p[0] != 0x47) return std::nullopt;
    if (pts || !(p[1] & 0x40)) continue;  // only the start of a PES packet
    std::size_t payload = 4;
    const int control = (p[3] >> 4) & 3;
    if (control == 2) continue;
    if (control == 3) payload += 1 + p[4];
    if (payload + 14 > 188) continue;
    const unsigned char* pes = p + payload;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xF0) != 0xE0 || !(pes[7] & 0x80)) continue;
    const std::uint64_t v = (static_cast<std::uint64_t>(pes[9] & 0x0E) << 29) |
                            (static_cast<std::uint64_t>(pes[10]) << 22) |
                            (static_cast<std::uint64_t>(pes[11] & 0xFE) << 14) |
                            (static_cast<std::uint64_t>(pes[12]) << 7) | (pes[13] >> 1);
    pts = static_cast<double>(v) / 90000.0;
  }
  return pts;
}

// One segment as the small reader got it.
struct Fetched {
  long long sequence = 0;
  std::string uri;
  double duration = 0;  // its EXTINF
  bool discontinuity = false;
  int status = 0;
  std::optional<double> pts;  // its first video frame's
};

// One load of the standard playlist: its media sequence and entries.
struct Listing {
  long long sequence = -1;
  std::vector<Fetched> entries;
};

Listing ParseListing(const std::string& text) {
  Listing l;
  std::istringstream in(text);
  std::string line;
  double duration = -1;
  bool discontinuity = false;
  while (std::getline(in, line)) {
    if (line.rfind("#EXT-X-MEDIA-SEQUENCE:", 0) == 0) {
      l.sequence = std::atoll(line.c_str() + 22);
    } else if (line.rfind("#EXTINF:", 0) == 0) {
      duration = std::atof(line.c_str() + 8);
    } else if (line == "#EXT-X-DISCONTINUITY") {
      discontinuity = true;
    } else if (!line.empty() && line[0] != '#') {
      Fetched f;
      f.sequence = l.sequence + static_cast<long long>(l.entries.size());
      f.uri = line;
      f.duration = duration;
      f.discontinuity = discontinuity;
      l.entries.push_back(f);
      duration = -1;
      discontinuity = false;
    }
  }
  return l;
}

// The segment number of ffmpeg's "Opening 'http://…/lumivexaN.ts' for reading" line.
std::optional<int> OpenedSegment(const std::string& line) {
  const auto at = line.find("lumivexa");
  if (line.find("Opening '") == std::string::npos || at == std::string::npos) return std::nullopt;
  if (line.find(".ts' for reading", at) == std::string::npos) return std::nullopt;
  return std::atoi(line.c_str() + at + 8);
}

class StandardReadersE2E : public e2e::AppWindowTest {
 protected:
  StandardReadersE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-readers-e2e", kPassword, {"Xvfb", "ffmpeg"}},
                      {ZARNEX_APP_PATH, {"--stats-interval-ms", "100"}}) {}
  void TearDown() override {
    ffmpeg.reset();
    AppWindowTest::TearDown();
  }
  std::map<std::string, double> Stats() { return e2e::ReadStats(stats()); }
  std::unique_ptr<testsupport::ChildProcess> ffmpeg;
};

TEST_F(StandardReadersE2E, TwoPlayersAndTheWindowEachSeeEverySegment) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  // The window's loopback server answers the standard playlist beside its own.
  int port = 0;
  {
    const std::string log = app->ErrText();
    const auto at = log.find("HttpServer Port: ");
    ASSERT_NE(at, std::string::npos) << log;
    port = std::atoi(log.c_str() + at + 17);
    ASSERT_GT(port, 0);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.m3u8";

  const auto s0 = Stats();
  const std::size_t logFrom = app->ErrText().size();
  ffmpeg = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
      "/usr/bin/env", "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "level+info", "-copyts", "-i", url,
      "-map", "0:v:0", "-vf", "showinfo", "-f", "null", "-"});
  ASSERT_TRUE(ffmpeg->Started());

  // The small reader: reloads twice a target duration, fetches each segment once as it
  // first appears, until some 16 s of new stream have been listed.
  std::vector<Fetched> got;
  std::vector<std::string> problems;
  double listedSeconds = 0;  // stream time of the segments new in the list meanwhile
  long long next = -1;
  bool firstLoad = true;
  testsupport::Deadline deadline(60000, std::chrono::milliseconds(500));
  while (listedSeconds < 16 && !deadline.Passed()) {
    const auto reply = testsupport::HttpGet(static_cast<std::uint16_t>(port), "/live.m3u8", 5000);
    if (reply.status != 200) {
      problems.push_back("the playlist: HTTP " + std::to_string(reply.status));
    } else {
      const Listing l = ParseListing(reply.body);
      if (next >= 0 && l.sequence > next) {
        problems.push_back("segments " + std::to_string(next) + ".." + std::to_string(l.sequence - 1) +
                           " left the list before the reader saw them");
      }
      for (Fetched f : l.entries) {
        if (f.sequence < next) continue;
        if (!firstLoad) listedSeconds += f.duration;
        const auto seg = testsupport::HttpGet(static_cast<std::uint16_t>(port), "/" + f.uri, 10000);
        f.status = seg.status;
        f.pts = FirstVideoPts(seg.body);
        got.push_back(f);
        next = f.sequence + 1;
      }
      if (!l.entries.empty()) firstLoad = false;
    }
    std::this_thread::sleep_for(deadline.Step());
  }
  ASSERT_GE(listedSeconds, 16) << "the standard playlist stood still\n" << app->ErrText();

  // Every segment the reader was listed, whole, with time stamps that follow on.
  for (std::size_t k = 0; k < got.size(); ++k) {
    const Fetched& f = got[k];
    EXPECT_EQ(f.status, 200) << f.uri;
    EXPECT_TRUE(f.pts.has_value()) << f.uri << " is not a whole transport stream";
    if (k == 0) continue;
    EXPECT_EQ(f.sequence, got[k - 1].sequence + 1);
    if (!f.discontinuity && f.pts && got[k - 1].pts) {
      EXPECT_NEAR(*f.pts - *got[k - 1].pts, got[k - 1].duration, 0.1) << f.uri << " does not follow on";
    }
  }
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);

  // The window: the picture went on over the stream time the box sent meanwhile (short
  // of a segment at each end, and of what the segmenter drops by design at its tenth
  // segment end); a machine that was held up may show it a little later.
  double dropped = 0;
  {
    const std::string log = app->ErrText().substr(logFrom);
    for (auto at = log.find("lost pack = "); at != std::string::npos; at = log.find("lost pack = ", at + 1)) {
      dropped += std::atof(log.c_str() + at + 12) / 25.0;  // frames, at the lowest frame rate
    }
  }
  const double wanted = s0.at("shown_s") + listedSeconds - dropped - 5;
  EXPECT_TRUE(e2e::WaitUntil([&] { return Stats()["shown_s"] >= wanted; }, 20000))
      << "the window showed " << Stats()["shown_s"] - s0.at("shown_s") << " s of stream while " << listedSeconds
      << " s were listed\n"
      << app->ErrText();
  const auto s1 = Stats();
  const double shown = s1.at("shown_s") - s0.at("shown_s");
  EXPECT_EQ(s1.at("opens"), s0.at("opens")) << "the window's movie was opened again";
  EXPECT_EQ(s1.at("errors"), s0.at("errors"));
  // Stream time the window jumped over: no segment of its own went missing.
  EXPECT_LE(s1.at("frame_pts") - s0.at("frame_pts") - shown, dropped + 0.5);
  const double perSecond = (s1.at("frames") - s0.at("frames")) / shown;
  EXPECT_GT(perSecond, 24);
  EXPECT_LT(perSecond, 35);
  RecordProperty("window_stalls", std::to_string(s1.at("stalls") - s0.at("stalls")));
  RecordProperty("listed_s", std::to_string(listedSeconds));
  RecordProperty("window_shown_s", std::to_string(shown));

  // ffmpeg: every segment from the one it started at on, none skipped, nothing refused.
  ffmpeg->Signal(SIGTERM);
  ffmpeg->WaitExit(10000);
  const std::string flog = ffmpeg->ErrText();
  std::vector<int> opened;
  std::istringstream lines(flog);
  int frames = 0;
  for (std::string line; std::getline(lines, line);) {
    if (const auto n = OpenedSegment(line)) opened.push_back(*n);
    if (line.find("Parsed_showinfo") != std::string::npos && line.find(" pts_time:") != std::string::npos) ++frames;
    EXPECT_EQ(line.find("HTTP error"), std::string::npos) << line;
    EXPECT_EQ(line.find("skipping"), std::string::npos) << line;
    EXPECT_EQ(line.find("expired"), std::string::npos) << line;
  }
  ASSERT_GE(opened.size(), 5u) << flog.substr(0, 4000);
  for (std::size_t k = 1; k < opened.size(); ++k) EXPECT_EQ(opened[k], opened[k - 1] + 1) << "ffmpeg skipped";
  // Its frames fill the stream time of the segments it opened (the last two may still
  // have been under way), at the lowest frame rate.
  std::map<std::string, double> durationOf;
  for (const Fetched& f : got) durationOf[f.uri] = f.duration;
  double openedSeconds = 0;
  for (std::size_t k = 0; k + 2 < opened.size(); ++k) {
    openedSeconds += durationOf.count("lumivexa" + std::to_string(opened[k]) + ".ts")
                         ? durationOf["lumivexa" + std::to_string(opened[k]) + ".ts"]
                         : 0;
  }
  EXPECT_GT(frames, 24 * openedSeconds) << "ffmpeg decoded too few frames of " << ::testing::PrintToString(opened);
  RecordProperty("ffmpeg_segments", std::to_string(opened.size()));
}

}  // namespace
