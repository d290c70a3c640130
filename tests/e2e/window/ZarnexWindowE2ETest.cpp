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

using e2e::ChildProcess;

constexpr const char* kSerial = "qzG0012345";
constexpr const char* kPassword = "z4rnex-e2e";

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

class ZarnexWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::HaveTool("Xvfb") || !e2e::HaveTool("xdotool") || !e2e::HaveTool("import")) {
      GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
    }
    std::string pattern = std::string(::testing::TempDir()) + "/zarnex-app-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    work = pattern;
    std::ofstream(work + "/password") << kPassword << "\n";
    x = std::make_unique<e2e::Xvfb>();
    ASSERT_TRUE(x->Ready()) << "no Xvfb";
  }
  void TearDown() override {
    app.reset();
    box.reset();
    x.reset();
    if (!work.empty()) std::filesystem::remove_all(work);
  }

  void Start(std::vector<std::string> appExtra = {}) {
    box = std::make_unique<ChildProcess>(std::vector<std::string>{
        ZARNEX_BOXSIM_PATH, "--rtsp-port", "0", "--cmd-port", "0", "--av-port", "0", "--lan-port", "0",
        "--password-file", work + "/password", "--sn", kSerial, "--channel-gap-ms", "100"});
    auto ready = box->WaitForPrefix("READY ", 5000);
    ASSERT_TRUE(ready) << box->ErrText();
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "DISPLAY=" + x->Display(),
                                     ZARNEX_APP_PATH,
                                     "--sn",
                                     kSerial,
                                     "--password-stdin",
                                     "--direct",
                                     "127.0.0.1:" + e2e::Field(*ready, "rtsp"),
                                     "--login",
                                     "--settings-dir",
                                     work + "/settings",
                                     "--http-port",
                                     "0",
                                     "--stats-file",
                                     stats(),
                                     "--audio-sink",
                                     "fakesink sync=true",
                                     "-v"};
    argv.insert(argv.end(), appExtra.begin(), appExtra.end());
    app = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(app->Started());
    app->WriteLine(kPassword);
  }
  std::string stats() const { return work + "/stats"; }

  // The visible windows titled "Zarnex 2012…" (Qt adds the program's name to each title):
  // the player window and any alert on it.
  std::vector<std::pair<std::string, Geometry>> TitledWindows() {
    std::vector<std::pair<std::string, Geometry>> windows;
    std::istringstream ids(x->Output("xdotool search --onlyvisible --name '^Zarnex 2012'"));
    std::string id;
    while (ids >> id) {
      Geometry g;
      std::istringstream out(x->Output("xdotool getwindowgeometry --shell " + id));
      std::string line;
      while (std::getline(out, line)) {
        if (line.rfind("X=", 0) == 0) g.x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0) g.y = std::stoi(line.substr(2));
        if (line.rfind("WIDTH=", 0) == 0) g.w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) g.h = std::stoi(line.substr(7));
      }
      windows.emplace_back(id, g);
    }
    return windows;
  }
  // The player window: the largest of them.
  std::pair<std::string, Geometry> Window() {
    std::pair<std::string, Geometry> best;
    for (const auto& w : TitledWindows()) {
      if (w.second.w * w.second.h > best.second.w * best.second.h) best = w;
    }
    return best;
  }
  bool AlertShown() { return TitledWindows().size() >= 2; }
  bool BoxSaw(const std::vector<std::string>& needles, int timeoutMs, std::size_t from = 0) {
    return box
        ->WaitForLine(
            [&](const std::string& l) {
              for (const auto& n : needles) {
                if (l.find(n) == std::string::npos) return false;
              }
              return true;
            },
            timeoutMs, from)
        .has_value();
  }
  bool AppLogged(const std::string& text, int timeoutMs) {
    return e2e::WaitUntil([&] { return app->ErrText().find(text) != std::string::npos; }, timeoutMs);
  }
  void Shot(const std::string& name) { x->Screenshot(e2e::ArtefactDir() + "/" + name + ".png"); }

  std::string work;
  std::unique_ptr<e2e::Xvfb> x;
  std::unique_ptr<ChildProcess> box, app;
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
  x->Run("xdotool mousemove " + std::to_string(win.x + win.w - 36) + " " + std::to_string(win.y + 62) + " click 1");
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
