// The main window's side of the configuration window: opening it (the block asked for
// while playing), the block's arrival, the quality the box confirmed, and the serial
// number chosen in the login dialog.
#include <gtest/gtest.h>

#include "tests/support/FakePorts.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;

class ControllerConfig : public ControllerTest {};

TEST_F(ControllerConfig, OpeningAsksForTheBlockOnlyWhilePlaying) {
  struct Case {
    const char* name;
    bool login, play;
    Lines calls;
  } cases[] = {
      {"idle", false, false, {"config.updateState 0 0", "config.front"}},
      {"logging in", true, false, {"config.updateState 0 5", "config.front"}},
      {"playing", true, true, {"session.OperationBoxRecord 3 0 0", "config.updateState 1 5", "config.front"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.login) LoggedIn(5, c.play);
    controller->openConfig();
    Lines calls;
    for (const auto& l : log.lines) {
      if (l.rfind("session.", 0) == 0 || l.rfind("config.", 0) == 0) calls.push_back(l);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(ControllerConfig, TheBlockTheQualityAndTheSerialChoice) {
  LoggedIn(3);
  controller->handleNetNotify(0x2062);
  EXPECT_TRUE(log.has("config.updateSchedule"));

  // The box took the quality chosen in the window: stored and saved for the box.
  config.resolution = 2;
  log.clear();
  controller->handleNetNotify(0x2046);
  EXPECT_EQ(properties.quality, 2);
  EXPECT_EQ(log.with("prop.saveProperty"), (Lines{"prop.saveProperty", "prop.saveProperty qzG0012345"}));
  EXPECT_TRUE(SessionCalls().empty());

  log.clear();
  controller->handleUserNotify(usermsg::kSnSelectionChanged);
  EXPECT_EQ(log.with("config."), (Lines{"config.updateState 1 3"}));
}

}  // namespace
}  // namespace viewer::test
