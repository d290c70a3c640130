// zarnex under Xvfb against zarnex-boxsim, on a session bus of the test's own with the
// fake screensaver: the box sends nothing for a while (its AV stream stands, time runs
// on). The picture stops moving; the window puts up its spinner, the media-player
// interface says the player is paused, and the screensaver hold is let go after its
// grace. When the box streams again the frames come back, and with them the player's
// "Playing" and a new hold. Judged by the stream time of the frames at the sink and by
// the states the window and the bus report, never by how fast any of it went.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";

class StandingPictureE2E : public e2e::AppWindowTest {
 protected:
  StandingPictureE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-standing-e2e", kPassword, {"Xvfb", "dbus-daemon", "dbus-send"}},
                      {ZARNEX_APP_PATH, {}}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AppWindowTest::SetUp());
    if (IsSkipped()) return;
    // The bus is the test's own (never the desktop's the tests run on): every program
    // started from here on finds it.
    bus = std::make_unique<e2e::ChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "dbus-daemon", "--session", "--nofork", "--print-address=1"});
    auto address = bus->WaitForLine([](const std::string& l) { return l.rfind("unix:", 0) == 0; }, 10000);
    ASSERT_TRUE(address) << bus->ErrText();
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    desktop = std::make_unique<e2e::ChildProcess>(std::vector<std::string>{ZARNEX_FAKE_PATH},
                                                  std::vector<std::string>{"ZARNEX_PRIVATE_BUS=1"});
    ASSERT_TRUE(desktop->WaitForPrefix("READY", 10000)) << desktop->ErrText();
  }
  void TearDown() override {
    app.reset();  // its hold is let go while the fake screensaver still listens
    desktop.reset();
    bus.reset();
    AppWindowTest::TearDown();
  }

  double Stat(const char* key) { return e2e::ReadStats(stats())[key]; }
  // What the media-player interface says ("Playing", "Paused", "Stopped"), empty when
  // nobody answers. (A run with its own settings directory names its player by its
  // process; /usr/bin/env ran zarnex in its own.)
  std::string PlaybackStatus() {
    const std::string out = x->Output(
        "dbus-send --session --print-reply --reply-timeout=2000 --dest=org.mpris.MediaPlayer2.zarnex.instance" +
        std::to_string(app->Pid()) +
        " /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "
        "string:PlaybackStatus");
    for (const char* status : {"Playing", "Paused", "Stopped"}) {
      if (out.find("\"" + std::string(status) + "\"") != std::string::npos) return status;
    }
    return {};
  }
  bool StatusIs(const std::string& status, int timeoutMs) {
    return e2e::WaitUntil([&] { return PlaybackStatus() == status; }, timeoutMs, 200);
  }
  // The window's log from offset on holds line, then after it later.
  bool LoggedInOrder(std::size_t from, const std::string& line, const std::string& later, int timeoutMs) {
    return e2e::WaitUntil(
        [&] {
          const std::string text = app->ErrText();
          const auto at = text.find(line, from);
          return at != std::string::npos && text.find(later, at) != std::string::npos;
        },
        timeoutMs);
  }

  std::unique_ptr<e2e::ChildProcess> bus;
  std::unique_ptr<e2e::ChildProcess> desktop;
};

TEST_F(StandingPictureE2E, AStandingPictureShowsBufferingAndLetsTheScreensaverIn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::WaitUntil([&] { return Stat("shown_s") >= 3; }, 60000)) << app->ErrText();
  ASSERT_TRUE(StatusIs("Playing", 30000)) << app->ErrText();
  ASSERT_TRUE(desktop->WaitForCount("inhibit ", 1, 30000)) << desktop->OutText();

  // The box's stream stands.
  std::size_t from = app->ErrText().size();
  box->WriteLine("fault stall-av");
  EXPECT_TRUE(LoggedInOrder(from, "picture: no new frame", "window: status shown:", 60000)) << app->ErrText();
  ASSERT_TRUE(StatusIs("Paused", 60000)) << app->ErrText();
  const double standing = Stat("shown_s");
  EXPECT_TRUE(desktop->WaitForCount("uninhibit ", 1, 60000)) << desktop->OutText();
  Shot("standing-picture");
  // All through the hold's grace the picture stood (no stream time shown), and the
  // player stayed paused.
  EXPECT_LT(Stat("shown_s") - standing, 0.05);
  EXPECT_EQ(PlaybackStatus(), "Paused");
  EXPECT_EQ(desktop->CountContaining("inhibit app="), 1);

  // The box streams again: frames, "Playing", a new hold, the spinner gone.
  from = app->ErrText().size();
  box->WriteLine("clear");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Stat("shown_s") >= standing + 3; }, 90000))
      << "the picture stands at " << Stat("shown_s") << " s of stream time\n"
      << app->ErrText();
  EXPECT_TRUE(StatusIs("Playing", 30000));
  EXPECT_TRUE(desktop->WaitForCount("inhibit ", 2, 30000)) << desktop->OutText();
  EXPECT_TRUE(LoggedInOrder(from, "picture: new frames again", "window: status hidden", 30000)) << app->ErrText();
}

}  // namespace
