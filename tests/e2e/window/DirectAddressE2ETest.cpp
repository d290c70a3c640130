// The direct address the user gave holds at every later login: a first run of zarnex with
// --direct alone (no box named; the serial number and the password typed into the login
// view) logs in to the box; a second run with only the box's serial number, no address,
// logs in to it directly again, from what the first login stored. (The servers' default
// names end in .invalid: a login that went to them would fail without leaving the host.)
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-direct";

class DirectAddressE2E : public e2e::WindowTest {
 protected:
  DirectAddressE2E() : WindowTest({ZARNEX_BOXSIM_PATH, "zarnex-direct-e2e", kPassword, {"Xvfb", "xdotool"}}) {}

  void TearDown() override {
    app.reset();
    WindowTest::TearDown();
  }

  void StartApp(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "DISPLAY=" + x->Display(),
                                     ZARNEX_APP_PATH,
                                     "--settings-dir",
                                     settings(),
                                     "--http-port",
                                     "0",
                                     "--stats-file",
                                     stats(),
                                     "--audio-sink",
                                     "fakesink sync=true",
                                     "-v"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    app = std::make_unique<e2e::ChildProcess>(argv);
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(e2e::WaitUntil([&] { return !WindowId().empty(); }, 20000)) << app->ErrText();
    ASSERT_EQ(x->Run("xdotool windowfocus --sync " + WindowId()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the login view has the focus
  }
  std::string settings() const { return work + "/settings"; }
  std::string WindowId() {
    const std::string out = x->Output("xdotool search --onlyvisible --name '^Zarnex 2012'");
    return out.substr(0, out.find('\n'));
  }
  void Keys(const std::string& keys) { x->Run("xdotool key --delay 60 " + keys); }
  void Type(const std::string& text) { x->Run("xdotool type --delay 60 '" + text + "'"); }

  std::unique_ptr<e2e::ChildProcess> app;
};

TEST_F(DirectAddressE2E, TheAddressGivenOnceHoldsAtTheNextRunsLogin) {
  std::string rtsp;
  ASSERT_NO_FATAL_FAILURE(StartBox({}, &rtsp));

  // First run: the address alone; the serial number and the password typed.
  ASSERT_NO_FATAL_FAILURE(StartApp({"--direct", rtsp}));
  Type(Serial());
  Keys("Tab");
  Type(Password());
  Keys("Return");
  ASSERT_TRUE(BoxSaw({"EV login ", "result=200"}, 15000)) << app->ErrText();
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  app.reset();

  // Second run: the box named, no address; only the password is typed.
  const std::size_t before = box->OutLines().size();
  ASSERT_NO_FATAL_FAILURE(StartApp({"--sn", Serial()}));
  Type(Password());
  Keys("Return");
  EXPECT_TRUE(BoxSaw({"EV login ", "result=200"}, 15000, before)) << app->ErrText();
  EXPECT_EQ(app->ErrText().find("Could not reach"), std::string::npos) << app->ErrText();
}

}  // namespace
