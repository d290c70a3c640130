// zarnex under Xvfb against zarnex-boxsim: the login through the dialog, the picture on
// screen (frames at the sink, channel 1's look), digits typed into the window tune the
// box and the picture changes, the stop key logs out; a command connection the box
// breaks brings the link-interrupted alert and the login view; an unanswered recording
// warning logs out. Screenshots go to <build>/artefacts/window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";

class ZarnexWindowE2E : public e2e::AppWindowTest {
 protected:
  ZarnexWindowE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-app-e2e", kPassword, {"Xvfb", "xdotool", "import"}},
                      {ZARNEX_APP_PATH, {}}) {}

  // The player window: the largest of the titled windows.
  std::pair<std::string, e2e::Geometry> Window() {
    std::pair<std::string, e2e::Geometry> best;
    for (const auto& w : TitledWindows()) {
      if (w.second.w * w.second.h > best.second.w * best.second.h) best = w;
    }
    return best;
  }
};

TEST_F(ZarnexWindowE2E, LogsInPlaysTunesByDigitsAndStops) {
  const std::string videos = work + "/videos";
  ASSERT_NO_FATAL_FAILURE(Start({"--videos-dir", videos}));
  ASSERT_TRUE(BoxSaw({"EV login ", "result=200"}, 15000)) << app->ErrText();
  // Channel 1's clip on screen.
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  Shot("zarnex-playing-channel1");
  const std::string shot = e2e::ArtefactDir() + "/zarnex-playing-channel1.png";
  const auto [windowId, win] = Window();
  ASSERT_GT(win.w, 0);
  EXPECT_FALSE(AlertShown());
  EXPECT_GT(x->MeanBrightness(shot, win.x + 60, win.y + 60, 150, 150), 0.2);

  // A digit typed into the window: committed on the third tick, the box tunes, the
  // picture changes to channel 2's bars.
  const std::size_t from = box->OutLines().size();
  x->Run("xdotool windowfocus --sync " + windowId);
  x->Run("xdotool key 2");
  EXPECT_TRUE(BoxSaw({"EV channel-request"}, 10000, from)) << app->ErrText();
  EXPECT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000));
  Shot("zarnex-playing-channel2");

  // The pointer in the panel column shows the tool bar; its right-hand key stops.
  x->Run("xdotool mousemove " + std::to_string(win.x + win.w - 20) + " " + std::to_string(win.y + win.h / 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the panels fade in over 0.5 s
  Shot("zarnex-panels");
  // The record key, between source and volume, starts a recording and stops it again.
  const std::string recordKey = std::to_string(win.x + win.w - 160) + " " + std::to_string(win.y + 62);
  x->Run("xdotool mousemove " + recordKey + " click 1");
  EXPECT_TRUE(AppLogged("record: into " + videos + "/Zarnex-qzG0012345-C2-", 10000)) << app->ErrText();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the key's new picture is drawn
  Shot("zarnex-recording");
  x->Run("xdotool mousemove " + recordKey + " click 1");
  EXPECT_TRUE(AppLogged("record: ended", 10000)) << app->ErrText();
  const std::size_t beforeStop = box->OutLines().size();
  x->Run("xdotool mousemove " + std::to_string(win.x + win.w - 20) + " " + std::to_string(win.y + 62) + " click 1");
  EXPECT_TRUE(BoxSaw({"EV cmd-close", "reason=logout"}, 10000, beforeStop)) << app->ErrText();
  // The movie is gone: no frame comes any more.
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["playing"] == 0; }, 5000));
  const double frames = e2e::ReadStats(stats())["frames"];
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(e2e::ReadStats(stats())["frames"], frames);
  Shot("zarnex-login-view-after-stop");
  EXPECT_FALSE(app->WaitExit(0));
}

TEST_F(ZarnexWindowE2E, ABrokenCommandConnectionShowsLinkInterrupted) {
  // Without logging in again by itself.
  ASSERT_NO_FATAL_FAILURE(Start({"--reconnect", "off"}));
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  EXPECT_FALSE(AlertShown());
  box->WriteLine("fault close-cmd");
  EXPECT_TRUE(AppLogged("UI recv Net MessageType 0x202", 15000)) << app->ErrText();
  EXPECT_TRUE(e2e::WaitUntil([&] { return AlertShown(); }, 10000));
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["playing"] == 0; }, 5000));
  Shot("zarnex-link-interrupted");
  EXPECT_FALSE(app->WaitExit(0));
}

TEST_F(ZarnexWindowE2E, AnUnansweredRecordingWarningLogsOut) {
  ASSERT_NO_FATAL_FAILURE(Start({"--remind-timeout-ms", "1500"}));
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  const std::size_t from = box->OutLines().size();
  box->WriteLine("notice remind");
  EXPECT_TRUE(AppLogged("UI recv Net MessageType 0x507003f", 10000)) << app->ErrText();
  Shot("zarnex-recording-warning");
  // Nobody answers: the warning closes itself and the viewer logs out.
  EXPECT_TRUE(BoxSaw({"EV cmd-close", "reason=logout"}, 15000, from)) << app->ErrText();
  Shot("zarnex-after-recording-warning");
  EXPECT_FALSE(app->WaitExit(0));
}

}  // namespace
