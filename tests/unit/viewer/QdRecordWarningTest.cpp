// The box's warning of a recording about to start: what each way out of its panel
// answers, the countdown it shows, and a warning whose session ends before an answer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/FakePorts.h"
#include "viewer/QdRecordWarning.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;

TEST(RecordWarning, LeavingWithoutAChoiceNeverCancelsTheRecording) {
  const struct {
    WarningExit exit;
    int message;
  } cases[] = {
      {WarningExit::KeepWatching, usermsg::kRecordCancel},
      {WarningExit::LetRecordingStart, usermsg::kRecordGoAhead},
      {WarningExit::Dismissed, usermsg::kRecordGoAhead},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordWarningMessage(c.exit), c.message) << static_cast<int>(c.exit);
  }
}

TEST(RecordWarning, CountdownLine) {
  const struct {
    milliseconds total, elapsed;
    int left;
  } seconds[] = {
      {milliseconds(30000), milliseconds(0), 30},    {milliseconds(30000), milliseconds(1000), 29},
      {milliseconds(30000), milliseconds(29001), 1}, {milliseconds(30000), milliseconds(30000), 0},
      {milliseconds(30000), milliseconds(45000), 0}, {milliseconds(1500), milliseconds(0), 2},
      {milliseconds(600000), milliseconds(0), 600},
  };
  for (const auto& c : seconds) {
    EXPECT_EQ(RecordWarningSecondsLeft(c.total, c.elapsed), c.left) << c.total.count() << " " << c.elapsed.count();
  }
  const struct {
    const char* text;
    int seconds;
    const char* line;
  } lines[] = {
      {"ends in %d s", 30, "ends in 30 s"},
      {"%d s, then %d", 5, "5 s, then %d"},  // the first only: a table text is no format
      {"no number", 7, "no number"},
      {"%s %d", 3, "%s 3"},
      {"", 1, ""},
  };
  for (const auto& c : lines) {
    EXPECT_EQ(RecordWarningCountdown(c.text, c.seconds), c.line) << c.text;
  }
}

class RecordWarningWindow : public ControllerTest {
 protected:
  void SetUp() override {
    properties.texts["strRecWarnCountdown"] = "in %d s";
    ControllerTest::SetUp();
  }
  // The warning's timers: after the tick, its end, then its countdown.
  void Countdown() { timers.fire(2); }
};

TEST_F(RecordWarningWindow, ThePanelCountsDownToTheAnswerOfNoAnswer) {
  LoggedIn(3);
  controller->handleNetNotify(0x507003F);
  ASSERT_EQ(timers.timers.size(), 3U);
  EXPECT_EQ(timers.timers[2]->interval, std::chrono::seconds(1));
  EXPECT_TRUE(timers.timers[2]->repeat);
  EXPECT_EQ(alerts.countdown, "in 30 s");
  Countdown();
  EXPECT_EQ(alerts.countdown, "in 29 s");
  for (int i = 0; i < 28; ++i) Countdown();
  EXPECT_EQ(alerts.countdown, "in 1 s");
  EXPECT_TRUE(SessionCalls().empty());
  // The answer ends the countdown with the warning.
  controller->handleUserNotify(usermsg::kRecordCancel);
  EXPECT_FALSE(timers.timers[2]->valid);
  EXPECT_EQ(SessionCalls(), (Lines{"session.CancelPreRecord 1"}));
}

// A session that ends while the warning is open takes the warning with it: no answer
// goes to the box, and the warning's end does not log out the session that follows.
TEST_F(RecordWarningWindow, ASessionEndingFirstClosesTheWarningUnanswered) {
  const struct {
    const char* what;
    std::function<void(QdMainWindow&)> end;
  } cases[] = {
      {"the link is lost", [](QdMainWindow& c) { c.handleNetNotify(0x2020); }},
      {"the tool bar's stop", [](QdMainWindow& c) { c.toolBarBtnClicked(button::kStop); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    LoggedIn(3);
    controller->handleNetNotify(0x507003F);
    log.clear();
    c.end(*controller);
    EXPECT_FALSE(controller->recordWarningOpen());
    EXPECT_EQ(log.with("warning."), (Lines{"warning.close"}));
    EXPECT_TRUE(log.with("session.CancelPreRecord").empty());
    EXPECT_FALSE(timers.timers[1]->valid);
    EXPECT_FALSE(timers.timers[2]->valid);
  }
}

}  // namespace
}  // namespace viewer::test
