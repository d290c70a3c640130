// Reconnecting by itself: the step of each session code in each phase, and the window
// controller logging in again after a lost link, giving up, and stopping at a refusal.
#include <gtest/gtest.h>

#include "Net/NetCodes.h"
#include "tests/support/FakePorts.h"
#include "viewer/QdReconnect.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;
using Phase = ReconnectPhase;
using Step = ReconnectStep;

TEST(ReconnectRule, StepOfEachCodeInEachPhase) {
  const struct {
    Phase phase;
    int code;
    int linkType;
    Step step;
  } cases[] = {
      // Playing: only a lost link starts it.
      {Phase::Off, NET_AV_DATA_ERROR, 2, Step::Begin},
      {Phase::Off, NET_CMD_DATA_ERROR, 2, Step::Begin},
      {Phase::Off, NET_AV_NO_DATA, 2, Step::Begin},
      {Phase::Off, NET_LINK_FAILED, 0, Step::None},
      {Phase::Off, NET_LOGIN_PAW_ERR, 2, Step::None},
      {Phase::Off, NET_START_PLAY, 2, Step::None},
      // Between attempts: what the old link still says is dropped; a refusal ends it.
      {Phase::Pausing, NET_CMD_DATA_ERROR, 2, Step::Ignore},
      {Phase::Pausing, NET_LINK_FAILED, 0, Step::Ignore},
      {Phase::Pausing, NET_LOGOUT_ACK, 2, Step::None},
      {Phase::Pausing, VCP_OTHER_NOTICE_FORCE_LOGOUT, 2, Step::Abandon},
      {Phase::Pausing, NET_LOGIN_FAILED, 2, Step::Ignore},  // the login given up on answers late
      // An attempt under way.
      {Phase::LoggingIn, NET_LOGIN_OK, 2, Step::None},
      {Phase::LoggingIn, NET_SET_AV_FORMAT_SUCCEEDED, 2, Step::None},
      {Phase::LoggingIn, NET_START_PLAY, 2, Step::Resume},
      {Phase::LoggingIn, NET_LINK_FAILED, 0, Step::Retry},
      {Phase::LoggingIn, NET_LINK_FAILED, 2, Step::Retry},
      {Phase::LoggingIn, NET_LINK_FAILED, 1, Step::None},  // the usual search for the box
      {Phase::LoggingIn, NET_BOX_NO_ONLINE, 2, Step::Retry},
      {Phase::LoggingIn, NET_CONNECT_P2PSERVER_FAILED, 2, Step::Retry},
      {Phase::LoggingIn, NET_CMS_NO_REPLY, 2, Step::Retry},
      {Phase::LoggingIn, NET_CMS_DEVICE_OFFLINE, 2, Step::Retry},
      {Phase::LoggingIn, NET_AV_NO_DATA, 2, Step::Retry},
      {Phase::LoggingIn, NET_LOGIN_PAW_ERR, 2, Step::Abandon},
      {Phase::LoggingIn, NET_BOX_SN_ERROR, 2, Step::Abandon},
      {Phase::LoggingIn, NET_CMS_PASSWORD_ERROR, 2, Step::Abandon},
      {Phase::LoggingIn, NET_LOGIN_BOX_BUSY, 2, Step::Abandon},
      {Phase::LoggingIn, NET_LOGIN_FAILED, 2, Step::Retry},  // no reason, or no answer in time
      {Phase::LoggingIn, NET_LOGIN_REFUSED, 2, Step::Abandon},
      {Phase::LoggingIn, NET_VESK_MSG3, 2, Step::Abandon},
      {Phase::LoggingIn, VCP_OTHER_NOTICE_FORCE_LOGOUT, 2, Step::Abandon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.phase) << " 0x" << std::hex << c.code);
    EXPECT_EQ(ReconnectStepFor(c.phase, c.code, c.linkType), c.step);
  }
}

class Reconnect : public ControllerTest {
 protected:
  void SetUp() override {
    settings.reconnect.enabled = true;
    settings.reconnect.pauses = {std::chrono::milliseconds(10), std::chrono::milliseconds(20),
                                 std::chrono::milliseconds(40)};
    ControllerTest::SetUp();
  }
  // The newest timer: the reconnection's pause or its attempt's wait.
  std::size_t Newest() const { return timers.timers.size() - 1; }
  void LoseLinkWhilePlaying() {
    session.user.video_source = 2;
    LoggedIn(3);
    properties.channel = 23;
    controller->handleNetNotify(NET_CMD_DATA_ERROR);
  }
};

TEST_F(Reconnect, ALostLinkLogsInAgainOverTheLastPictureAndReturnsToTheChannel) {
  LoseLinkWhilePlaying();
  EXPECT_TRUE(controller->reconnecting());
  EXPECT_EQ(SessionCalls(), (Lines{"session.NetLogOut"}));
  EXPECT_TRUE(log.has("window.status <strReconnecting>"));
  EXPECT_TRUE(log.has("window.showStatus 1"));
  EXPECT_FALSE(log.has("window.showLoginView 1"));
  EXPECT_TRUE(Alerts().empty());
  EXPECT_TRUE(log.with("movie.").empty());  // the last picture stays

  // A late code of the old link while pausing does nothing; the pause ends in a login.
  log.clear();
  controller->handleNetNotify(NET_AV_DATA_ERROR);
  EXPECT_TRUE(log.lines.empty());
  timers.fire(Newest());
  EXPECT_EQ(SessionCalls(), (Lines{"session.NetLogin linktype=0 cancelRecord=0"}));
  EXPECT_EQ(controller->sLogInPMValue().uLastChnID, 23U);
  EXPECT_EQ(std::string(FieldText(controller->sLogInPMValue().SN)), "qzG0012345");

  // The tick keeps the reconnecting text while the login chain runs.
  controller->handleNetNotify(NET_LOGIN_OK);
  log.clear();
  Tick();
  EXPECT_TRUE(log.with("window.status").empty());

  // The box came back on channel 7: the viewer tunes back to 23.
  session.tuner.channel = 7;
  controller->handleNetNotify(NET_START_PLAY);
  EXPECT_FALSE(controller->reconnecting());
  EXPECT_EQ(controller->getUiState(), kStateTv);
  EXPECT_EQ(controller->mLogInStateValue(), 3);
  EXPECT_EQ(log.with("movie.open").size(), 1U);
  EXPECT_TRUE(log.has("session.SetTunnerChn 23"));
  EXPECT_TRUE(Alerts().empty());
  EXPECT_FALSE(log.has("window.showLoginView 1"));
}

TEST_F(Reconnect, EachFailedAttemptWaitsLongerThenItGivesUpAsWithoutIt) {
  LoseLinkWhilePlaying();
  std::vector<std::chrono::milliseconds> pauses;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(controller->reconnecting());
    pauses.push_back(timers.timers.back()->interval);
    EXPECT_TRUE(Alerts().empty());
    timers.fire(Newest());
    // The first attempt finds no box; the second gets no answer in time; the third loses
    // the link before the stream starts.
    if (attempt == 0) controller->handleNetNotify(NET_LINK_FAILED);
    if (attempt == 1) timers.fire(Newest());
    if (attempt == 2) {
      controller->handleNetNotify(NET_LOGIN_OK);
      controller->handleNetNotify(NET_AV_NO_DATA);
    }
  }
  EXPECT_EQ(pauses, settings.reconnect.pauses);
  EXPECT_FALSE(controller->reconnecting());
  EXPECT_EQ(log.with("session.NetLogin").size(), 3U);
  EXPECT_EQ(Alerts(), (Lines{"alert strLinkInterrupted"}));
  EXPECT_TRUE(log.has("window.showLoginView 1"));
  EXPECT_EQ(controller->getUiState(), kStateIdle);
}

TEST_F(Reconnect, ARefusalEndsItWithTheLoginViewAndItsAlert) {
  const struct {
    int code;
    const char* alert;
  } cases[] = {
      {NET_LOGIN_PAW_ERR, "alert strAccOrPawError"},
      {NET_LOGIN_REFUSED, "alert strLoginFailed"},
      {VCP_OTHER_NOTICE_FORCE_LOGOUT, "alert strLinkInterrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TearDown();
    SetUp();
    LoseLinkWhilePlaying();
    timers.fire(Newest());
    log.clear();
    controller->handleNetNotify(c.code);
    EXPECT_FALSE(controller->reconnecting());
    EXPECT_EQ(Alerts(), (Lines{c.alert}));
    EXPECT_TRUE(log.has("window.showLoginView 1"));
    // No attempt follows.
    log.clear();
    for (const auto& t : timers.timers) {
      if (t->valid && !t->repeat) t->fire();
    }
    EXPECT_TRUE(log.with("session.NetLogin").empty());
  }
}

// A login the box never answers (the session reports it as a failed login once its reply
// wait has passed) is one failed attempt: the next one follows, and it can succeed.
TEST_F(Reconnect, ALoginWithoutAnAnswerIsAFailedAttemptLikeAnyOther) {
  LoseLinkWhilePlaying();
  timers.fire(Newest());
  controller->handleNetNotify(NET_LOGIN_FAILED);
  EXPECT_TRUE(controller->reconnecting());
  EXPECT_TRUE(Alerts().empty());
  EXPECT_FALSE(log.has("window.showLoginView 1"));
  EXPECT_EQ(timers.timers.back()->interval, settings.reconnect.pauses[1]);
  // Its answer, should one still come, changes nothing while pausing.
  controller->handleNetNotify(NET_LOGIN_FAILED);
  EXPECT_TRUE(controller->reconnecting());
  log.clear();
  timers.fire(Newest());
  EXPECT_EQ(SessionCalls(), (Lines{"session.NetLogin linktype=0 cancelRecord=0"}));
  controller->handleNetNotify(NET_LOGIN_OK);
  controller->handleNetNotify(NET_START_PLAY);
  EXPECT_FALSE(controller->reconnecting());
  EXPECT_EQ(controller->getUiState(), kStateTv);
  EXPECT_TRUE(Alerts().empty());
}

// However long each attempt waits for its stream (a box that takes every login and sends
// no picture), the reconnection gives up at its deadline with the link alert; the deadline
// is never shorter than the first pause and one attempt.
TEST_F(Reconnect, TheAttemptsEndAtTheDeadline) {
  const struct {
    std::chrono::milliseconds giveUpAfter, firstPause, attemptWait, deadline;
  } cases[] = {
      {std::chrono::milliseconds(30000), std::chrono::milliseconds(1000), std::chrono::milliseconds(15000),
       std::chrono::milliseconds(30000)},
      {std::chrono::milliseconds(1000), std::chrono::milliseconds(500), std::chrono::milliseconds(15000),
       std::chrono::milliseconds(15500)},
  };
  for (const auto& c : cases) {
    ReconnectSettings r;
    r.giveUpAfter = c.giveUpAfter;
    r.pauses = {c.firstPause};
    r.attemptWait = c.attemptWait;
    EXPECT_EQ(ReconnectDeadline(r), c.deadline);
  }
  // The defaults: from the loss to the alert about 30 s.
  EXPECT_EQ(ReconnectDeadline(ReconnectSettings{}), std::chrono::milliseconds(30000));

  LoseLinkWhilePlaying();
  const auto deadline = ReconnectDeadline(settings.reconnect);
  std::size_t deadlineTimer = timers.timers.size();
  for (std::size_t i = 0; i < timers.timers.size(); ++i) {
    if (timers.timers[i]->valid && timers.timers[i]->interval == deadline) deadlineTimer = i;
  }
  ASSERT_LT(deadlineTimer, timers.timers.size());
  timers.fire(Newest());
  controller->handleNetNotify(NET_LOGIN_OK);  // logged in; the stream never starts
  EXPECT_TRUE(Alerts().empty());
  timers.fire(deadlineTimer);
  EXPECT_FALSE(controller->reconnecting());
  EXPECT_EQ(Alerts(), (Lines{"alert strLinkInterrupted"}));
  EXPECT_TRUE(log.has("window.showLoginView 1"));
  EXPECT_EQ(controller->getUiState(), kStateIdle);
  // Nothing of the reconnection is left to fire.
  log.clear();
  for (const auto& t : timers.timers) {
    if (t->valid && !t->repeat) t->fire();
  }
  EXPECT_TRUE(log.with("session.NetLogin").empty());
}

TEST_F(Reconnect, NotAfterAForcedLogoutNorWhenOffNorOnceStopped) {
  // The box sent the viewer away: its closing link ends viewing as it always did.
  session.user.video_source = 2;
  LoggedIn(3);
  controller->handleNetNotify(VCP_OTHER_NOTICE_FORCE_LOGOUT);
  controller->handleNetNotify(NET_CMD_DATA_ERROR);
  EXPECT_FALSE(controller->reconnecting());
  EXPECT_EQ(Alerts(), (Lines{"alert strLinkInterrupted"}));

  // Turned off.
  TearDown();
  SetUp();
  controller->setReconnect(false);
  LoggedIn(3);
  controller->handleNetNotify(NET_AV_DATA_ERROR);
  EXPECT_FALSE(controller->reconnecting());
  EXPECT_EQ(Alerts(), (Lines{"alert strLinkInterrupted"}));

  // A stop from the tool bar while pausing: no login follows.
  TearDown();
  SetUp();
  LoseLinkWhilePlaying();
  controller->OnButtonClicked(button::kStop);
  EXPECT_FALSE(controller->reconnecting());
  EXPECT_FALSE(timers.timers.back()->valid);
}

}  // namespace
}  // namespace viewer::test
