// The movie in a bare window under Xvfb: zarnex-cli logged in to zarnex-boxsim serves
// the live playlist, zarnex-movie-harness plays it. The picture must appear on the sink
// with channel 1's look, its stream time must advance, and after a channel change the
// picture must take channel 2's look; closing and opening again must play again.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/window/WindowSupport.h"

namespace {

using testsupport::ChildProcess;

constexpr const char* kSerial = "qzG0012345";
constexpr const char* kPassword = "w1ndow-e2e";

class MovieWindowE2E : public e2e::WindowTest {
 protected:
  MovieWindowE2E() : WindowTest({ZARNEX_BOXSIM_PATH, "zarnex-window-e2e", kPassword, {"Xvfb", "import"}}) {}
  void TearDown() override {
    if (harness) harness->Quit(5000);
    harness.reset();
    if (cli) cli->Quit(5000);
    cli.reset();
    WindowTest::TearDown();
  }

  std::string Serve() {
    auto ready = LaunchBox({"--channel-gap-ms", "100"});
    if (!ready) return {};
    cli = std::make_unique<ChildProcess>(std::vector<std::string>{
        ZARNEX_CLI_PATH, "login", "--sn", kSerial, "--password-stdin", "--direct",
        "127.0.0.1:" + e2e::Field(*ready, "rtsp"), "--http-port", "0", "--channel", "1", "--freq", "474000"});
    cli->WriteLine(kPassword);
    auto play = cli->WaitForPrefix("play ", 20000);
    return play ? play->substr(5) : std::string();
  }
  void StartHarness(const std::string& url) {
    harness = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/env", "DISPLAY=" + x->Display(),
                                                                      ZARNEX_HARNESS_PATH, "--url", url, "--stats-file",
                                                                      stats(), "--audio-sink", "fakesink sync=true"});
    ASSERT_TRUE(harness->Started());
  }

  std::unique_ptr<ChildProcess> cli, harness;
  pid_t harnessPid = -1;
};

TEST_F(MovieWindowE2E, PlaysTheChannelAndFollowsAChange) {
  const std::string url = Serve();
  ASSERT_FALSE(url.empty()) << (cli ? cli->ErrText() : "no box");
  ASSERT_NO_FATAL_FAILURE(StartHarness(url));

  // Channel 1's clip: mean luma about 123 on the 16..235 scale.
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << harness->ErrText();
  EXPECT_TRUE(harness->WaitForPrefix("load 10000", 1000));
  EXPECT_TRUE(harness->WaitForPrefix("rate 1.0", 1000));
  // Ten seconds of stream time shown, at about 30 frames a stream second.
  auto first = e2e::ReadStats(stats());
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["frame_pts"] >= first["frame_pts"] + 10; }, 40000));
  auto later = e2e::ReadStats(stats());
  const double fps = (later["frames"] - first["frames"]) / (later["frame_pts"] - first["frame_pts"]);
  EXPECT_NEAR(fps, 29.97, 1.5);
  EXPECT_EQ(later["width"], 352);
  EXPECT_EQ(later["height"], 288);
  // The movie's current time is the stream time of what is on screen.
  EXPECT_NEAR(later["position"], later["frame_pts"], 0.5);

  const std::string shot = e2e::ArtefactDir() + "/harness-channel1.png";
  ASSERT_TRUE(x->Screenshot(shot));
  // The window (640 x 400 at the top left) shows a picture, the rest of the screen is black.
  EXPECT_GT(x->MeanBrightness(shot, 100, 50, 400, 300), 0.2);
  EXPECT_LT(x->MeanBrightness(shot, 800, 600, 400, 250), 0.02);

  cli->WriteLine("channel 2");
  ASSERT_TRUE(cli->WaitForPrefix("channel 2 ", 5000));
  // Channel 2's bars: mean luma about 98.
  EXPECT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000));
  x->Screenshot(e2e::ArtefactDir() + "/harness-channel2.png");

  // A new open releases the movie and plays the stream again.
  const double opensBefore = e2e::ReadStats(stats())["opens"];
  harness->WriteLine("open " + url);
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["opens"] == opensBefore + 1; }, 5000));
  EXPECT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000));
  EXPECT_EQ(e2e::ReadStats(stats())["errors"], 0);
}

// A main thread held up while the stream starves (here: the whole window stopped for
// 2.5 s right after the first picture, while the player waits for the playlist's next
// segment) hands the pipeline its buffering messages late; the picture must go on.
TEST_F(MovieWindowE2E, PlaysOnAfterTheWindowWasHeldUp) {
  const std::string url = Serve();
  ASSERT_FALSE(url.empty());
  ASSERT_NO_FATAL_FAILURE(StartHarness(url));
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["frames"] > 0; }, 30000, 20));
  ASSERT_EQ(kill(harnessPid, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(kill(harnessPid, SIGCONT), 0);
  const double pts = e2e::ReadStats(stats())["frame_pts"];
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["frame_pts"] > pts + 8; }, 40000))
      << "the picture stood still at " << e2e::ReadStats(stats())["frame_pts"] << " s";
  EXPECT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 10000));
}

TEST_F(MovieWindowE2E, AServerThatGoesAwayIsAnErrorNotAHang) {
  const std::string url = Serve();
  ASSERT_FALSE(url.empty());
  ASSERT_NO_FATAL_FAILURE(StartHarness(url));
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000));
  // The CLI logs out and its HTTP server stops: the movie reports the error, the window
  // stays and still answers.
  cli->WriteLine("quit");
  ASSERT_TRUE(cli->WaitExit(10000));
  EXPECT_TRUE(harness->WaitForPrefix("load -1", 30000)) << harness->ErrText();
  harness->WriteLine("close");
  harness->WriteLine("quit");
  EXPECT_EQ(harness->WaitExit(10000), 0);
}

}  // namespace
