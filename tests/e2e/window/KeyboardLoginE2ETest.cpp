// zarnex under Xvfb used from the keyboard alone: the password typed into the login view
// (its empty field has the focus from the start, the serial number given), Return logs in
// and the picture plays; F1 shows the key help over it and "?" (Shift first) closes it;
// Tab into the tool bar and Space on its stop key log out; the password field has the
// focus again, and what is typed there and Return log in once more. Screenshots go to <build>/artefacts/window.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-keys";

class KeyboardLoginE2E : public e2e::WindowTest {
 protected:
  KeyboardLoginE2E()
      : WindowTest({ZARNEX_BOXSIM_PATH, "zarnex-keys-e2e", kPassword, {"Xvfb", "xdotool", "import", "convert"}}) {}

  void TearDown() override {
    app.reset();
    WindowTest::TearDown();
  }

  // zarnex with the box's serial number and address given: no password, no login by itself.
  void Start() {
    std::string rtsp;
    ASSERT_NO_FATAL_FAILURE(StartBox({"--channel-gap-ms", "100"}, &rtsp));
    app = std::make_unique<e2e::ChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "DISPLAY=" + x->Display(), ZARNEX_APP_PATH, "--sn", Serial(),
                                 "--direct", rtsp, "--settings-dir", work + "/settings", "--http-port", "0",
                                 "--stats-file", stats(), "--audio-sink", "fakesink sync=true", "-v"});
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(e2e::WaitUntil([&] { return !WindowId().empty(); }, 20000)) << app->ErrText();
    ASSERT_EQ(x->Run("xdotool windowfocus --sync " + WindowId()), 0);
  }
  std::string WindowId() {
    const std::string out = x->Output("xdotool search --onlyvisible --name '^Zarnex 2012'");
    return out.substr(0, out.find('\n'));
  }
  void Keys(const std::string& keys) { x->Run("xdotool key --delay 60 " + keys); }
  void Type(const std::string& text) { x->Run("xdotool type --delay 60 '" + text + "'"); }
  // The mean brightness of the middle of the window, from a screenshot kept as name.
  double Middle(const std::string& name) {
    Shot(name);
    e2e::Geometry g;
    std::istringstream out(x->Output("xdotool getwindowgeometry --shell " + WindowId()));
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("X=", 0) == 0) g.x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) g.y = std::stoi(line.substr(2));
      if (line.rfind("WIDTH=", 0) == 0) g.w = std::stoi(line.substr(6));
      if (line.rfind("HEIGHT=", 0) == 0) g.h = std::stoi(line.substr(7));
    }
    return x->MeanBrightness(e2e::ArtefactDir() + "/" + name + ".png", g.x + g.w / 2 - 50, g.y + g.h / 2 - 50, 100,
                             100);
  }
  bool AppLogged(const std::string& text, int timeoutMs) {
    return e2e::WaitUntil([&] { return app->ErrText().find(text) != std::string::npos; }, timeoutMs);
  }

  std::unique_ptr<e2e::ChildProcess> app;
};

TEST_F(KeyboardLoginE2E, LogsInPlaysAndStopsFromTheKeyboardAlone) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first picture is drawn
  Shot("keyboard-login-view");
  // Typed where the focus is from the start: the password.
  Type(Password());
  Keys("Return");
  ASSERT_TRUE(BoxSaw({"EV login ", "result=200"}, 15000)) << app->ErrText();
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();

  // The key help over the picture, and "?" closes it: its Shift alone does not.
  const double picture = Middle("keyboard-playing");
  Keys("F1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double help = Middle("keyboard-key-help");
  Keys("question");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double after = Middle("keyboard-key-help-closed");
  EXPECT_LT(help, picture - 0.1) << "the help is drawn over the middle";
  EXPECT_GT(after, help + 0.1) << "the help is closed again";

  // Tab from the picture into the tool bar, left to right: full screen, source, record,
  // volume, pause, stop; Space presses the stop key.
  const std::size_t beforeStop = box->OutLines().size();
  Keys("Tab Tab Tab Tab Tab Tab");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the panels fade in over 0.5 s
  Shot("keyboard-stop-key-focus");
  Keys("space");
  EXPECT_TRUE(BoxSaw({"EV cmd-close", "reason=logout"}, 10000, beforeStop)) << app->ErrText();

  // Back at the login view the password field has the focus (the password may be filled
  // in again from memory): typed over and Return, and the login runs again.
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["playing"] == 0; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot("keyboard-login-view-again");
  const std::size_t beforeLogin = box->OutLines().size();
  Keys("ctrl+a");
  Type(Password());
  Keys("Return");
  EXPECT_TRUE(BoxSaw({"EV login ", "result=200"}, 15000, beforeLogin)) << app->ErrText();
  EXPECT_FALSE(app->WaitExit(0));
}

}  // namespace
