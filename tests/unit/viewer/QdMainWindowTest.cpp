// The window controller against fakes of its ports: the reactions to every session code,
// the login, channel and IR entry, buffering, volume, keys, source switch, box busy and
// the recording warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "Net/NetCodes.h"
#include "tests/support/FakePorts.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// Session codes

struct CodeCase {
  int code;
  int playerType;
  // The link type the fake session reports. It decides the outcome of 0x1002: with 1 the
  // controller logs out and tries again with linktype=2, while 0 and 2 end in two different
  // alerts.
  int linkType;
  Lines session;  // the session calls, in order
  Lines alerts;
  bool epilogue;  // status hidden and login view shown after the alert
};

class Controller : public ControllerTest {};

// The login is started but never confirmed, so each row shows the reaction of a controller that is
// still waiting for the box. Codes such as 0x2046 behave differently once a picture plays, which
// later tests cover.
TEST_F(Controller, EachCodeMakesItsCallsAndAlerts) {
  // The player type matters as much as the code. For 0x2043, type 3 asks for nothing more, type 4
  // goes on to the IR table and type 6 calls GetFrqTable. A new code needs one row for each type
  // that it treats differently.
  const CodeCase cases[] = {
      {0x1000, 3, 2, {}, {"alert strLinkSvrFailed"}, true},
      {0xDF8010, 3, 2, {}, {"alert strLinkSvrFailed"}, true},
      {0xDF8016, 3, 2, {}, {"alert strLinkSvrFailed"}, true},
      {0x1001, 3, 2, {}, {"alert strNoFoundBox"}, true},
      {0x1002,
       3,
       1,
       {"session.GetLinkType", "session.NetLogOut", "session.NetLogin linktype=2 cancelRecord=0"},
       {},
       false},
      {0x1002, 3, 0, {"session.GetLinkType"}, {"alert strDirectLinkError"}, true},
      {0x1002, 3, 2, {"session.GetLinkType"}, {"alert strRtspFailed"}, true},
      {0x1004, 3, 2, {"session.NetLogOut"}, {"alert strAccOrPawError"}, true},
      {0x2003, 3, 2, {"session.NetLogOut"}, {"alert strAccOrPawError"}, true},
      {0xDF800A, 3, 2, {}, {"alert strAccOrPawError"}, true},
      {0x2001, 3, 2, {"session.NetLogOut"}, {"alert strLoginFailed"}, true},
      {0x2002, 3, 2, {"session.NetLogOut"}, {"alert strLoginFailed"}, true},
      {0x2005, 3, 2, {"session.NetLogOut"}, {"alert strLoginFailed"}, true},
      {0x2006, 3, 2, {"session.NetLogOut"}, {"alert strLoginFailed"}, true},
      {0x2007, 3, 2, {"session.NetLogOut"}, {"alert strBoxBusyRecording"}, true},
      {0x2004, 5, 2, {"session.GetUserManagerInfor", "session.NetLogOut"}, {"alert strBoxLogining"}, true},
      {0x2031, 3, 2, {"session.GetTunnerChn"}, {"alert strOperationFail"}, false},
      {0x2043, 3, 2, {}, {}, false},
      {0x2043, 4, 2, {"session.SndGetIRTable"}, {}, false},
      {0x2043, 6, 2, {"session.GetFrqTable"}, {}, false},
      {0x2044, 3, 2, {"session.SndGetFrqTable"}, {}, false},
      {0x2045, 4, 2, {"session.SndGetIRTable", "session.SndGetFrqTable"}, {}, false},
      {0x2046, 3, 2, {"session.SndGetFrqTable"}, {}, false},  // idle: the login chain
      {0x2053, 3, 2, {"session.SndGetFrqTable"}, {"alert strOperationFail"}, false},
      {0x2054, 3, 2, {"session.SndGetFrqTable"}, {"alert strOperationFail"}, false},
      {0x2060, 3, 2, {"session.ReStartHttpServer"}, {}, false},
      {0x2062, 3, 2, {"session.SndGetFrqTable"}, {}, false},
      {0x2064, 3, 2, {"session.OperationBoxRecord 3 0 0"}, {}, false},
      {0x2066, 3, 2, {"session.OperationBoxRecord 3 0 0"}, {}, false},
      {0x2068, 3, 2, {"session.OperationBoxRecord 3 0 0"}, {}, false},
      {0x2065, 3, 2, {}, {"alert strRecAddTasksError"}, false},
      {0x2067, 3, 2, {}, {"alert strRecTaskNoExists"}, false},
      {0x2069, 3, 2, {}, {"alert strRecTaskNoExists"}, false},
      {0x3001, 3, 2, {"session.GetCmsInfor"}, {}, false},
      {0xED16, 6, 2, {}, {"alert strVeskMsg0"}, true},
      {0xED17, 6, 2, {}, {"alert strVeskMsg1"}, true},
      {0xED18, 6, 2, {}, {"alert strVeskMsg3"}, true},
      {0xED19, 6, 2, {}, {"alert strVeskMsg5"}, true},
      {0xED1A, 6, 2, {}, {"alert strVeskMsg4"}, true},
      {0xED1B, 6, 2, {}, {"alert strVeskMsg6"}, true},
      {0xED1C, 6, 2, {}, {"alert strVeskMsg2"}, true},
      {0xDF800D, 3, 2, {}, {"alert strCmsSnNoRegister"}, true},
      {0xDF8014, 3, 2, {}, {"alert strCmsNoP2PServer"}, true},
      {0xDF8015, 3, 2, {}, {"alert strBoxLogining"}, true},
      {0xDF8069, 3, 2, {}, {"alert strDeviceOffline"}, true},
      {0xDF806A, 3, 2, {}, {"alert strCmsOffUse"}, true},
      {0x2036, 3, 2, {}, {}, false},  // not a code the window reacts to
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "0x" << c.code << " type " << c.playerType);
    // Each row starts from a fresh fixture. Several rows expect a SndGetFrqTable, and a controller
    // sends only three of those in a run, so rows sharing one controller would use up each other's
    // requests.
    TearDown();
    SetUp();
    session.linkType = c.linkType;
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    controller->startLogin(pm, c.playerType);
    // The login's own calls are dropped here, so the row lists only what the code itself causes.
    log.clear();
    controller->handleNetNotify(c.code);
    EXPECT_EQ(SessionCalls(), c.session);
    EXPECT_EQ(Alerts(), c.alerts);
    // The search for the epilogue begins at the alert, or at the start of the log when the row has
    // none. The status must be hidden after the alert and the login view shown after that; a
    // negative index means the line was not found.
    const int alert = c.alerts.empty() ? 0 : log.find(c.alerts[0]);
    const int hidden = log.find("window.showStatus 0", alert);
    const bool epilogue = hidden >= 0 && log.find("window.showLoginView 1", hidden) >= 0;
    EXPECT_EQ(epilogue, c.epilogue);
    // Even the rows without an epilogue stay idle, because the state changes with the start of the
    // stream and not with a login code.
    EXPECT_EQ(controller->getUiState(), kStateIdle);
  }
}

TEST_F(Controller, CodesArriveThroughTheNotificationCentre) {
  // Posted through the centre rather than by calling the handlers, so this fails if the controller
  // does not observe these names and keys. The calls are checked right after the posts, so
  // delivery has to be immediate.
  Platform::NotificationCenter::Instance().Post(kNetMessageHandle, kNetMessageKey, 0x2060);
  Platform::NotificationCenter::Instance().Post(kButtonClicked, kButtonMessageKey, button::kTvUp);
  EXPECT_EQ(SessionCalls(), (Lines{"session.ReStartHttpServer", "session.SetTunnerUpDown 1"}));
}

TEST_F(Controller, LoginSucceededStoresWhatTheBoxSaysAndAsksForTheQuality) {
  struct Case {
    // The stored quality and the code sent with it: 0 goes with 9, 1 with 7 and 2 with 6. The
    // value 3 is not a preset and is sent with code 0.
    int quality, code;
    // The box's video source is turned into the stored source number: 0 becomes 1, 1 becomes 2 and
    // 2 becomes 0. The unknown value 5 also ends as 0.
    int videoSource, lastSource;
  } cases[] = {{0, 9, 0, 1}, {1, 7, 1, 2}, {2, 6, 2, 0}, {3, 0, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    properties.quality = c.quality;
    session.user.video_source = static_cast<std::uint8_t>(c.videoSource);
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    controller->startLogin(pm, 3);
    log.clear();
    controller->handleNetNotify(0x2000);
    // Only the first call is compared in this loop; the full sequence after a login is checked
    // once below.
    EXPECT_EQ(SessionCalls().front(), "session.SendSetAvAttr " + S(c.quality) + " " + S(c.code));
    EXPECT_EQ(properties.source, c.lastSource);
    EXPECT_EQ(controller->mSettingValue().nSource, c.lastSource);
  }
  properties.quality = 1;
  Login_Pm pm;
  CopyField(pm.SN, "qzG0012345");
  controller->startLogin(pm, 3);
  log.clear();
  controller->handleNetNotify(0x2000);
  // The order counts: the quality is set first, and the stream's address, the user data and the
  // tuner's channel are asked for after it.
  EXPECT_EQ(SessionCalls(), (Lines{"session.SendSetAvAttr 1 7", "session.GetRtspInfor", "session.GetUserManagerInfor",
                                   "session.GetTunnerChn"}));
  // The channel the box plays (its reply), not the remembered 18, is remembered from now on.
  EXPECT_EQ(std::make_pair(properties.channel, properties.frequency), std::make_pair(7, 474000));
  EXPECT_EQ(properties.ip, "127.0.0.9");
  EXPECT_EQ(properties.port, 5554);
  EXPECT_TRUE(log.has("prop.sortBoxId qzG0012345"));
  EXPECT_TRUE(log.has("prop.saveProperty qzG0012345"));
  EXPECT_TRUE(log.has("window.showLoginView 0"));
  // The login state runs 1 when the login is sent, 2 when the box accepts it and 3 when the stream
  // is ready.
  EXPECT_EQ(controller->mLogInStateValue(), 2);
  // The progress text is written by the tick, not by the login code, so one tick has to pass
  // before it can be seen.
  Tick();
  EXPECT_TRUE(log.has("window.status 40% <strInitBuffer>"));
}

// The flag depends on the player type, the video source and rerserver4. With rerserver4 at 0, type
// 3 has a signal on source 2 but type 4 has none there; a nonzero rerserver4, 1 or 7 in these
// rows, gives a signal.
TEST_F(Controller, AvSignalAtLoginPerPlayerType) {
  struct Case {
    int type, videoSource, reserve4;
    bool signal;
  } cases[] = {
      {3, 0, 0, false},  // AV input without a signal
      {3, 0, 1, true},  {3, 2, 0, true}, {5, 0, 0, false}, {4, 2, 0, false}, {4, 2, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.videoSource << " " << c.reserve4);
    TearDown();
    SetUp();
    session.user.video_source = static_cast<std::uint8_t>(c.videoSource);
    session.user.rerserver4 = c.reserve4;
    // Passing false stops before the stream starts, so the flag seen here was set by the login
    // alone.
    LoggedIn(c.type, false);
    EXPECT_EQ(controller->mSettingValue().isHaveAVSignel, c.signal);
  }
}

TEST_F(Controller, StreamReadyOpensThePlaylistAndShowsThePanelOfTheSource) {
  struct Case {
    int type, videoSource;
    // Whether the frequency table arrived, as code 0x2043, before the stream. Only the type 3 row
    // on the tuner raises an alert without it; type 5 shows DVB-T and type 4 its camera label with
    // no complaint.
    bool table;
    int state;
    Lines texts;
    Lines alerts;
  } cases[] = {
      {3, 2, true, kStateTv, {"window.channel C7"}, {}},  // the box's channel, not the remembered 18
      {3, 2, false, kStateTv, {"window.channel C7"}, {"alert strNoFreTable"}},
      {5, 2, false, kStateTv, {"window.channel DVB-T"}, {}},
      {3, 0, true, kStateAv, {"window.av AV"}, {"alert strNoSignal"}},
      {4, 2, false, kStateAv, {"window.av CAM"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.videoSource);
    TearDown();
    SetUp();
    session.user.video_source = static_cast<std::uint8_t>(c.videoSource);
    session.httpPort = 8083;
    LoggedIn(c.type, false);
    // The table's arrival has to come before 0x2050, since the missing table is reported at the
    // moment the stream starts.
    if (c.table) controller->handleNetNotify(0x2043);
    log.clear();
    controller->handleNetNotify(0x2050);
    // The port comes from the session, here 8083, so a session that serves on another port moves
    // the playlist's address with it.
    EXPECT_TRUE(log.has("movie.open http://127.0.0.1:8083/index2.m3u8"));
    EXPECT_TRUE(log.has("movie.setVolume 50"));
    EXPECT_TRUE(controller->movieIsPlaying());
    EXPECT_EQ(controller->getUiState(), c.state);
    EXPECT_TRUE(log.has(std::string("window.fade ") + (c.state == kStateTv ? "tv" : "av") + " 1"));
    EXPECT_TRUE(log.has("window.fade toolbar 1"));
    // The texts of both panels go into one list, so a row also fails when the panel of the other
    // source is written to.
    Lines texts = log.with("window.channel ");
    for (const auto& l : log.with("window.av ")) texts.push_back(l);
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(Alerts(), c.alerts);
    EXPECT_EQ(controller->mLogInStateValue(), 3);
    EXPECT_TRUE(log.has("window.status <strInitWaiting>"));
  }
}

// Opening the playlist must not start the movie by itself: play is called only when the load state
// reaches 10000, and 2000 is not enough.
TEST_F(Controller, AMoviePlaysOnlyOnceItIsPlayableAndItsRateHidesTheSpinner) {
  LoggedIn(3, false);
  controller->handleNetNotify(0x2050);
  EXPECT_TRUE(log.with("movie.play").empty());
  log.clear();
  // The field and the callback's argument are given the same value, so the test holds whichever of
  // the two the handler reads.
  movie.state = 2000;
  movie.onLoadStateChanged(2000);
  EXPECT_TRUE(log.with("movie.play").empty());
  movie.state = 10000;
  movie.onLoadStateChanged(10000);
  EXPECT_EQ(log.with("movie."), (Lines{"movie.play"}));
  movie.onRateChanged(1.0);
  EXPECT_TRUE(log.has("window.showStatus 0"));
}

TEST_F(Controller, ALostLinkEndsViewingWithTheAlertAfterTheLoginView) {
  for (int code : {0x2020, 0x2021, 0x2022}) {
    SCOPED_TRACE(code);
    TearDown();
    SetUp();
    session.user.video_source = 2;
    LoggedIn(3);
    // Full screen is entered first so that leaving it is part of what is checked: it has to be the
    // first thing logged, before the logout and the login view.
    controller->setFullscreen(true);
    log.clear();
    controller->handleNetNotify(code);
    EXPECT_EQ(log.lines.front(), "window.leaveFullScreen");
    EXPECT_EQ(SessionCalls(), (Lines{"session.NetLogOut"}));
    EXPECT_EQ(controller->getUiState(), kStateIdle);
    EXPECT_FALSE(controller->isFullscreen());
    const int shown = log.find("window.showLoginView 1");
    // This has to stop the test. A login view that was never shown gives a negative index, and the
    // comparison below would then pass on the alert alone.
    ASSERT_GE(shown, 0);
    EXPECT_GT(log.find("alert strLinkInterrupted"), shown);
    EXPECT_TRUE(log.has("window.opacity tv 0"));
    EXPECT_TRUE(log.has("window.frame 376,208,528,384"));
    // A lost link leaves the movie alone, unlike the stop button in the next test, which stops it,
    // hides its view and blackens the window.
    EXPECT_TRUE(log.with("movie.").empty());
  }
}

TEST_F(Controller, TheToolBarStopEndsWithABlackWindow) {
  session.user.video_source = 2;
  LoggedIn(3);
  // A stop by the user takes the same logout as a lost link but raises no alert, and hiding the
  // status is its last step.
  controller->OnButtonClicked(button::kStop);
  EXPECT_EQ(SessionCalls(), (Lines{"session.NetLogOut"}));
  EXPECT_TRUE(Alerts().empty());
  EXPECT_TRUE(log.has("movie.stop"));
  EXPECT_TRUE(log.has("window.movieView 0"));
  EXPECT_TRUE(log.has("window.black"));
  EXPECT_TRUE(log.has("window.frame 376,208,528,384"));
  EXPECT_EQ(log.lines.back(), "window.showStatus 0");
  EXPECT_EQ(controller->getUiState(), kStateIdle);
}

// Three logins with two 0x2044 codes each make six chances to ask, yet only three requests go out.
// The count therefore belongs to the run of the controller, and a new login must not reset it.
TEST_F(Controller, FrequencyTableRepeatsAtMostThreeTimesInARunAcrossLogins) {
  int requests = 0;
  for (int login = 0; login < 3; ++login) {
    LoggedIn(3, false);
    for (int i = 0; i < 2; ++i) {
      // Cleared before each code, so that a request is counted once and the login's own calls are
      // left out.
      log.clear();
      controller->handleNetNotify(0x2044);
      requests += static_cast<int>(log.with("session.SndGetFrqTable").size());
    }
  }
  EXPECT_EQ(requests, 3);
  // Told at the stream's start on a tuner that needs the table.
  session.user.video_source = 2;
  LoggedIn(3, false);
  // The table never arrived in this run, as no 0x2043 was sent, so a stream that starts on the
  // tuner has to report it missing.
  controller->handleNetNotify(0x2050);
  EXPECT_TRUE(log.has("alert strNoFreTable"));
}

// The same code 0x2046 carries on the login chain when idle. While playing it means the box took
// the quality picked in the configuration window, so that value is stored and no further request
// is sent.
TEST_F(Controller, QualityConfirmedWhilePlayingIsStored) {
  LoggedIn(3);
  config.resolution = 0;
  controller->handleNetNotify(0x2046);
  EXPECT_TRUE(SessionCalls().empty());
  EXPECT_EQ(properties.quality, 0);
  // Two saves are needed: one without a serial number and one under the serial number of this box.
  EXPECT_TRUE(log.has("prop.saveProperty"));
  EXPECT_TRUE(log.has("prop.saveProperty qzG0012345"));
}

// ---------------------------------------------------------------------------------------
// The login button

TEST_F(Controller, TheLoginButtonValidatesAndFillsTheRecord) {
  // The rows run through the checks before a login: a serial number of ten characters, a password
  // that is not empty, then a known prefix. The first two failures share one alert, while an
  // unknown prefix is reported as a wrong account.
  struct Case {
    const char* sn;
    const char* psw;
    const char* alert;  // nullptr: the login starts
  } cases[] = {
      {"qzG001234", "pw", "alert strIDIvalied"},       // 9 characters
      {"qzG0012345", "", "alert strIDIvalied"},        // no password
      {"ab12345678", "pw", "alert strAccOrPawError"},  // no known prefix
      {"qzG0012345", "pw", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn);
    TearDown();
    SetUp();
    // The dialog starts with the first remembered box preset. Dropping that selection makes the
    // typed serial number count and leaves the box an unknown one.
    loginView.selectComboEntry(-1);
    loginView.type(c.sn);
    loginView.setPasswordText(c.psw);
    controller->OnButtonClicked(button::kLogin);
    if (c.alert) {
      EXPECT_EQ(Alerts(), Lines{c.alert});
      EXPECT_TRUE(log.with("session.NetLogin").empty());
      // The login view is there again for the next try.
      const Lines shown = log.with("window.showLoginView");
      EXPECT_TRUE(shown.empty() || shown.back() == "window.showLoginView 1");
      continue;
    }
    EXPECT_TRUE(Alerts().empty());
    ASSERT_EQ(log.with("session.NetLogin").size(), 1U);
    // The record as the session received it. Serial number and password were typed, while channel,
    // frequency, servers, directory and user address come from elsewhere than the dialog's two
    // fields. A field left unfilled would only show up here.
    const Login_Pm& pm = session.lastLogin;
    EXPECT_EQ(FieldText(pm.SN), "qzG0012345");
    EXPECT_EQ(FieldText(pm.PW), "pw");
    EXPECT_EQ(FieldText(pm.PlayerType), "K100RZPlayer");
    EXPECT_EQ(pm.uNetType, 1);
    EXPECT_EQ(pm.uLastSource, 2U);  // type 3, last source 0
    EXPECT_EQ(pm.uLastChnID, 18U);
    EXPECT_EQ(pm.uLastFreq, 2324U);
    EXPECT_EQ(FieldText(pm.CmsDnsMainName), "cms-main");
    EXPECT_EQ(FieldText(pm.p2pSecondIp), "p2p-second");
    EXPECT_EQ(FieldText(pm.dir), "/tmp/docs");
    EXPECT_EQ(pm.isDirect, 1);
    EXPECT_EQ(FieldText(pm.userIp), "127.0.0.5");
    EXPECT_EQ(pm.linktype, 0);
    // A first login never asks the box to give up its recordings; that takes the user's answer to
    // the box busy question.
    EXPECT_EQ(pm.cancelRecord, 0);
    EXPECT_TRUE(log.has("prop.loadProperty"));  // not a remembered box
    EXPECT_TRUE(log.has("window.sourceButton 1"));
    EXPECT_EQ(controller->mLogInStateValue(), 1);
    EXPECT_TRUE(log.has("window.status <strLoginWaiting>"));
  }
}

TEST_F(Controller, SBoxLoginTakesItsServersFromTheExtraList) {
  struct Case {
    // Two entries are needed for the list to be used: the first becomes the main server and the
    // second the second one. With a single entry it is passed over and both fields keep the
    // default.
    std::vector<std::string> extra;
    const char* main;
    const char* second;
  } cases[] = {{{"10.0.0.1", "10.0.0.2"}, "10.0.0.1", "10.0.0.2"}, {{"10.0.0.1"}, "127.0.0.1", "127.0.0.1"}};
  for (const auto& c : cases) {
    // Set before SetUp, because the dialog is filled with the first remembered box there and the
    // button below logs in with that preset.
    properties.extra = c.extra;
    properties.ids[0] = "ve00123456";
    properties.passwords[0] = "pw";
    TearDown();
    SetUp();  // the first remembered box is preset in the dialog
    controller->OnButtonClicked(button::kLogin);
    EXPECT_TRUE(log.has("prop.loadProperty ve00123456"));
    EXPECT_EQ(FieldText(session.lastLogin.CmsDnsMainName), c.main);
    EXPECT_EQ(FieldText(session.lastLogin.CmsDnsSecondName), c.second);
    EXPECT_TRUE(log.has("window.sourceButton 0"));
  }
}

// ---------------------------------------------------------------------------------------
// Channel entry

TEST_F(Controller, ChannelEntryShowsTheDigitsAndTunesOnTheThirdDigitOrTick) {
  // In "h23" the hundred key shows 100, the 2 makes it 102 and the 3 makes it 123, which is tuned
  // at once as the third key. In "4.2.." the tick after the 4 already counts, so two more ticks
  // reach three: the second digit does not restart the wait.
  struct Case {
    const char* name;
    const char* keys;  // digits, 'h' the hundred key, '.' a tick
    Lines expected;    // channel texts and tunings, in order
  } cases[] = {
      {"three digits",
       "234",
       {"window.channel C2", "window.channel C23", "window.channel C234", "session.SetTunnerChn 134"}},
      {"hundred and one digit", "h5..", {"window.channel C100", "window.channel C105"}},
      {"hundred and one digit, third tick",
       "h5...",
       {"window.channel C100", "window.channel C105", "session.SetTunnerChn 105"}},
      {"hundred and two digits",
       "h23",
       {"window.channel C100", "window.channel C102", "window.channel C123", "session.SetTunnerChn 123"}},
      {"one digit", "7...", {"window.channel C7", "session.SetTunnerChn 7"}},
      {"a second digit joins", "4.2..", {"window.channel C4", "window.channel C42", "session.SetTunnerChn 42"}},
      {"hundred alone", "h...", {"window.channel C100", "session.SetTunnerChn 100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    session.user.video_source = 2;
    LoggedIn(3);
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '.') {
        Tick();
      } else if (*k == 'h') {
        controller->OnButtonClicked(button::kTvHundred);
      } else {
        // Digit buttons have consecutive codes, so the digit's value is added to the code of the
        // zero.
        controller->OnButtonClicked(button::kTvDigit0 + (*k - '0'));
      }
    }
    // Texts and tunings are picked from one log to keep their order, since the number has to be on
    // screen before its request goes out.
    Lines got;
    for (const auto& l : log.lines) {
      if (l.rfind("window.channel ", 0) == 0 || l.rfind("session.SetTunnerChn", 0) == 0) got.push_back(l);
    }
    EXPECT_EQ(got, c.expected);
    // The flag stays up while an entry that began with the hundred key is unfinished. In this
    // table that is the row ending after two ticks, the only one whose last line is not a tuning
    // request; in the others the tuning has cleared it.
    EXPECT_EQ(controller->mSettingValue().isChannel100, c.expected.back().rfind("session.", 0) != 0);
  }
}

TEST_F(Controller, ARefusedChannelShowsTheStoredOne) {
  session.user.video_source = 2;
  LoggedIn(3);
  // The session turns the request down. The typed digits are already on the panel by then, so the
  // controller has to write the stored channel 7 over them.
  session.setTunnerResult = 0;
  for (char k : std::string("555")) controller->OnButtonClicked(button::kTvDigit0 + (k - '0'));
  EXPECT_EQ(log.with("window.channel ").back(), "window.channel C7");
}

TEST_F(Controller, ReturnGoesBackToTheChannelBeforeTheLastChange) {
  session.user.video_source = 2;
  LoggedIn(3);
  // The box confirms 5 and then 9. The first confirmation makes 5 the current channel and the
  // second moves it to the place the return key goes back to.
  for (int chn : {5, 9}) {
    // The reply has to be in place before 0x2030 is handled, because channel and frequency are
    // read from it: 9 comes with 474009, and both are stored.
    session.tuner = {1, chn, 474000 + chn};
    controller->handleNetNotify(0x2030);
  }
  EXPECT_EQ(properties.channel, 9);
  EXPECT_EQ(properties.frequency, 474009);
  EXPECT_EQ(log.with("window.channel ").back(), "window.channel C9");
  EXPECT_TRUE(log.has("session.ChangeChannel 1 0"));
  log.clear();
  controller->OnButtonClicked(button::kTvReturn);
  EXPECT_EQ(SessionCalls(), (Lines{"session.SetTunnerChn 5"}));
  // The return key only sends the request. The panel changes when the box confirms the channel, so
  // no text may appear yet.
  EXPECT_TRUE(log.with("window.channel ").empty());
}

TEST_F(Controller, AvKeysSendIrKeysAndShowTheLastThreeDigits) {
  session.user.video_source = 0;
  LoggedIn(3);
  const int digits[] = {1, 2, 3, 4};
  // Digits go out at once as IR keys, digit d as 26 + d, so 1 is sent as 27 and 4 as 30. The text
  // keeps the last three digits only: the fourth key turns 123 into 234.
  for (int d : digits) controller->OnButtonClicked(button::kAvDigit0 + d);
  EXPECT_EQ(SessionCalls(), (Lines{"session.SndSetIRRemote 27", "session.SndSetIRRemote 28",
                                   "session.SndSetIRRemote 29", "session.SndSetIRRemote 30"}));
  EXPECT_EQ(log.with("window.av "), (Lines{"window.av 1", "window.av 12", "window.av 123", "window.av 234"}));
  log.clear();
  // Three ticks without another key clear the digits and bring back the name of the input.
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(log.with("window.av "), (Lines{"window.av AV"}));

  // Samples of the table from button code to IR key. The key numbers do not follow the order of
  // the button codes, so they cannot be worked out from an offset.
  const struct {
    int code, key;
  } keys[] = {{0x4001, 36}, {0x400B, 1}, {0x400E, 12}, {0x401E, 3}, {0x4023, 14}, {0x402E, 22}, {0x402C, 9}};
  for (const auto& k : keys) {
    log.clear();
    controller->OnButtonClicked(k.code);
    EXPECT_EQ(SessionCalls(), Lines{"session.SndSetIRRemote " + S(k.key)}) << std::hex << k.code;
  }
  log.clear();
  controller->OnButtonClicked(button::kAvPage2);
  EXPECT_EQ(controller->getUiState(), kStateAv2);
  // Changing the page is local: the two panels swap their opacity and nothing is sent to the box.
  EXPECT_EQ(log.lines, (Lines{"window.opacity av 0", "window.opacity av2 8"}));
  controller->OnButtonClicked(button::kAvPage1);
  EXPECT_EQ(controller->getUiState(), kStateAv);
}

// ---------------------------------------------------------------------------------------
// Buffering

TEST_F(Controller, BufferingPlaysAboveTenAndStopsAtEight) {
  struct Step {
    // The rule works on the seconds buffered ahead, which is written minus current. The first step
    // has 3 - 1 = 2 and waits; the second has 12 - 1.5 = 10.5, more than ten, and plays.
    double writtenS, currentS;
    const char* action;  // movie call on this tick, "" none
  };
  // Between eight and ten the rule keeps what it last did. At 14 - 5 = 9 the movie plays on, while
  // after the stop at 15 - 7 = 8 the same nine seconds, 16 - 7, are not enough to start it again.
  // Without this gap it would start and stop around one limit.
  const std::vector<Step> steps = {
      {3, 1, ""},
      {12, 1.5, "movie.play"},  // 11 s ahead
      {13, 3, ""},
      {14, 5, ""},            // 10, 9: inside the band
      {15, 7, "movie.stop"},  // 8
      {16, 7, ""},
      {17.5, 7, "movie.play"},  // 9, then 10.5
  };
  session.user.video_source = 2;
  LoggedIn(3);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    // The session counts written time in milliseconds and the movie its position in seconds, hence
    // the factor.
    session.writtenMs = steps[i].writtenS * 1000;
    movie.current = steps[i].currentS;
    log.clear();
    Tick();
    const Lines calls = log.with("movie.");
    if (*steps[i].action) {
      EXPECT_EQ(calls, Lines{steps[i].action});
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
  // This flag belongs to the rule and does not simply say that the movie runs: while it is up, a
  // fall to eight seconds calls for a stop.
  EXPECT_TRUE(controller->mIsPlayValue());

  // A logout leaves the rule armed: after a new login the first tick at 8 s or less
  // stops the movie until more than 10 s are buffered.
  controller->OnButtonClicked(button::kStop);
  LoggedIn(3);
  // Two seconds ahead is far below eight, and the flag left up by the earlier viewing turns this
  // first tick into a stop.
  session.writtenMs = 2000;
  movie.current = 0;
  Tick();
  EXPECT_EQ(log.with("movie."), Lines{"movie.stop"});
}

TEST_F(Controller, BufferingLetsTheSegmentersTrimStand) {
  using A = BufferingEvent::Action;
  struct Case {
    // The advance of written time, in seconds per tick, below which the segmenter counts as
    // holding back. With 0.5 a tick without growth counts as a trim; with -1 none can, as written
    // time does not go backwards here, so the plain rule decides.
    double writerStillBelow;
    std::vector<A> actions;
    bool stopped;
  } cases[] = {
      {0.5, {A::Play, A::None, A::None, A::None, A::Rearm, A::None, A::None}, false},
      {-1, {A::Play, A::None, A::None, A::None, A::Stop, A::None, A::None}, true},  // the rule alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writerStillBelow);
    // Changed before SetUp, so that the new controller starts out with the value.
    settings.writerStillBelow = c.writerStillBelow;
    TearDown();
    SetUp();
    session.user.video_source = 2;
    LoggedIn(3);
    std::vector<A> actions;
    // The callback reports on every tick, also when nothing is done, which is why seven ticks give
    // seven actions.
    controller->onBuffering = [&](const BufferingEvent& e) { actions.push_back(e.action); };
    // Eleven seconds ahead; then the segmenter holds its output back for four ticks
    // while the movie plays on; then both run at the same pace again.
    const double written[] = {20, 21, 21, 21, 21, 22, 23};
    const double current[] = {9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 7; ++i) {
      session.writtenMs = written[i] * 1000;
      movie.current = current[i];
      Tick();
    }
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(!log.with("movie.stop").empty(), c.stopped);
    // Down in both cases: a Rearm lowers the flag as a stop does, although the movie goes on
    // playing. The later ticks at eight seconds therefore cause nothing more.
    EXPECT_FALSE(controller->mIsPlayValue());
  }
}

// ---------------------------------------------------------------------------------------
// Volume and keys

TEST_F(Controller, VolumeKeysStayWithinZeroAndHundred) {
  // An arrow key moves the volume by ten and is held at the ends: 5 goes to 0 and not to -5, and
  // 95 goes to 100. The button's picture follows the new value, with 7 for zero, 6 for 40 and 4
  // for 80 and for 100.
  struct Case {
    double start;
    int key;
    const char* volume;
    const char* button;
    const char* movie;
  } cases[] = {
      {5, key::kLeftArrow, "window.volume 0", "window.volumeButton 7", "movie.setVolume 0"},
      {95, key::kRightArrow, "window.volume 100", "window.volumeButton 4", "movie.setVolume 100"},
      {50, key::kLeftArrow, "window.volume 40", "window.volumeButton 6", "movie.setVolume 40"},
  };
  for (const auto& c : cases) {
    // Once idle and once playing: the keys have to work the same without a picture, and the movie
    // is given the volume either way.
    for (int state : {0, 1}) {
      TearDown();
      SetUp();
      if (state) LoggedIn(3);
      window.setVolume(c.start);
      EXPECT_TRUE(controller->onKeyDown(c.key));
      EXPECT_EQ(log.lines, (Lines{c.volume, c.button, c.movie}));
    }
  }
  window.setVolume(80);
  log.clear();
  // A change made in the volume window is read from there, so only the button and the movie are
  // updated. The value is not written back to the window it came from.
  controller->handleUserNotify(usermsg::kVolumeChanged);
  EXPECT_EQ(log.lines, (Lines{"window.volumeButton 4", "movie.setVolume 80"}));
}

TEST_F(Controller, TheKeyMapPerState) {
  struct Case {
    int state;  // 0 idle, 1 tuner, 2 AV
    int key;
    // Whether the controller takes the key. Known keys are taken even when they have no effect in
    // that state, such as an arrow while idle; only keys outside the map are handed back.
    bool handled;
    Lines session;
  } cases[] = {
      {1, '5', true, {}},  // typed: tuned on the third tick
      {2, '5', true, {}},
      {0, '5', true, {}},
      {1, key::kUpArrow, true, {"session.SetTunnerUpDown 1"}},
      {1, key::kDownArrow, true, {"session.SetTunnerUpDown 0"}},
      {2, key::kUpArrow, true, {}},
      {0, key::kDownArrow, true, {}},
      {1, key::kEscape, true, {}},
      {1, key::kEnter, true, {}},
      {1, key::kReturn, true, {}},
      {1, key::kSpace, true, {}},
      {1, 'x', false, {}},
      {0, 'q', false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.state << " " << c.key);
    TearDown();
    SetUp();
    if (c.state) {
      // Video source 2 leads to the tuner panel and 0 to the AV panel. The check below guards
      // that, since the row's expectations mean nothing in another state.
      session.user.video_source = c.state == 1 ? 2 : 0;
      LoggedIn(3);
      ASSERT_EQ(controller->getUiState(), c.state);
    }
    EXPECT_EQ(controller->onKeyDown(c.key), c.handled);
    // A typed digit sends nothing in the AV state, although the digit buttons of the AV panel send
    // an IR key there.
    EXPECT_EQ(SessionCalls(), c.session);
    EXPECT_EQ(!log.with("window.channel C5").empty(), c.state == 1 && c.key == '5');
    EXPECT_FALSE(controller->isFullscreen());
  }
}

TEST_F(Controller, FullScreenOnlyWhilePlaying) {
  // The key is taken while idle, but without a picture it must leave no trace, not even a window
  // call.
  EXPECT_TRUE(controller->onKeyDown('w'));
  EXPECT_FALSE(controller->isFullscreen());
  EXPECT_TRUE(log.lines.empty());
  LoggedIn(3);
  EXPECT_TRUE(controller->onKeyDown('W'));
  EXPECT_TRUE(controller->isFullscreen());
  EXPECT_EQ(log.lines.front(), "window.enterFullScreen");
  // One move for each panel that lies over the picture: the tool bar, the tuner panel, both AV
  // pages and the volume window.
  EXPECT_EQ(log.with("window.move ").size(), 5U);
  controller->setFullscreen(true);  // again: nothing
  EXPECT_EQ(log.with("window.enterFullScreen").size(), 1U);
  EXPECT_TRUE(controller->onKeyDown(key::kEscape));
  EXPECT_FALSE(controller->isFullscreen());
}

TEST_F(Controller, PanelsHideFiveTicksAfterThePointerLeft) {
  session.user.video_source = 2;
  LoggedIn(3);
  controller->handleUserNotify(usermsg::kPointerElsewhere);
  // Four ticks must leave the panels alone and the fifth hides them, so the loop stops one short
  // on purpose.
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_TRUE(log.with("window.fade").empty());
  Tick();
  EXPECT_TRUE(log.has("window.fade tv 0"));
  EXPECT_TRUE(log.has("window.fade toolbar 0"));
  EXPECT_TRUE(log.has("window.fade volume 0"));
  EXPECT_EQ(controller->mTVPanelStateValue(), 0);
  EXPECT_EQ(controller->mToolBarStateValue(), 0);
  log.clear();
  controller->handleUserNotify(usermsg::kPointerInColumn);
  // The pointer's return brings back the source's panel and the tool bar but not the volume
  // window, which was hidden along with them.
  EXPECT_EQ(log.lines, (Lines{"window.fade tv 1", "window.fade toolbar 1"}));
  // Six ticks are more than the five that hide the panels, so this fails if the count still runs
  // while the pointer is over the column.
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_TRUE(log.with("window.fade tv 0").empty());
}

// ---------------------------------------------------------------------------------------
// Source switch

TEST_F(Controller, TheSourceButtonSendsTheLetterOfThePlayerType) {
  struct Case {
    int type, lastSource;
    const char* sent;  // nullptr: nothing
    // The source number after the press: the stored 0 turns to 1 and the stored 1 to 0. The letter
    // for the way back differs by type, T for 3 and 6 but D for 4. Type 2 has no other source and
    // sends nothing.
    int nSource;
  } cases[] = {
      {2, 0, nullptr, 0},
      {3, 0, "session.SndSetSource C flag=0 value=0", 1},
      {4, 0, "session.SndSetSource C flag=0 value=0", 1},
      {5, 0, "session.SndSetSource C flag=0 value=0", 1},
      {6, 0, "session.SndSetSource T flag=0 value=0", 1},
      {3, 1, "session.SndSetSource T flag=0 value=0", 0},
      {4, 1, "session.SndSetSource D flag=0 value=0", 0},
      {6, 1, "session.SndSetSource T flag=0 value=0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.lastSource);
    TearDown();
    SetUp();
    session.user.video_source = 2;
    LoggedIn(c.type);
    // Has to follow the login, which stores a source of its own, 0 for video source 2, and would
    // overwrite the row's value.
    properties.source = c.lastSource;
    controller->OnButtonClicked(button::kSource);
    EXPECT_EQ(SessionCalls(), c.sent ? Lines{c.sent} : Lines{});
    if (c.sent) {
      // The controller's own number changes as soon as the request is sent. The stored one follows
      // only when the box confirms the switch, as the next test shows.
      EXPECT_EQ(controller->mSettingValue().nSource, c.nSource);
    }
  }
}

TEST_F(Controller, AConfirmedSourceShowsItsPanel) {
  struct Case {
    int type, videoSource, lastSource;  // at login; the last source before the switch
    int state;
    const char* label;
    int signal;
    Lines alerts;
    // The local server is started again when the box had no signal at login and reports one with
    // the switch, as in the first row.
    bool restart;
  } cases[] = {
      {3, 0, 0, kStateAv, "window.av AV", 1, {}, true},  // a signal after none: the server again
      {3, 2, 0, kStateAv, "window.av AV", 0, {"alert strNoSignal"}, false},
      {3, 2, 1, kStateTv, "window.channel C7", 0, {}, false},
      {4, 2, 0, kStateAv, "window.av AV", 0, {"alert strNoSignal"}, false},
      {5, 2, 1, kStateTv, "window.channel DVB-T", 1, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.videoSource << " " << c.lastSource << " " << c.signal);
    TearDown();
    SetUp();
    session.user.video_source = static_cast<std::uint8_t>(c.videoSource);
    session.user.rerserver4 = 0;
    LoggedIn(c.type);
    // With the frequency table in place, the tuner rows cannot raise the alert for a missing one.
    controller->handleNetNotify(0x2043);
    properties.source = c.lastSource;
    controller->OnButtonClicked(button::kSource);
    // The box reports the signal in its reply to the switch, so it is set before the confirmation
    // is handled. A 0 raises the no-signal alert for types 3 and 4 on the AV input, but not on the
    // tuner.
    session.sourceReply.iSysFlay = c.signal;
    log.clear();
    controller->handleNetNotify(0x2033);
    EXPECT_EQ(properties.source, controller->mSettingValue().nSource);
    EXPECT_EQ(controller->getUiState(), c.state);
    EXPECT_TRUE(log.has(c.label));
    EXPECT_EQ(log.has("session.ReStartHttpServer"), c.restart);
    EXPECT_EQ(Alerts(), c.alerts);
    EXPECT_TRUE(log.has("prop.saveProperty qzG0012345"));
  }
}

TEST_F(Controller, ASourceRefusedForARecordingAsksAndSendsAgainWithTheRecordingGivenUp) {
  LoggedIn(3);
  properties.source = 0;
  // The value 1 in the refusal leads to a question, and going ahead sends the same source again
  // with value=1. The refusal with 2 below ends in an alert and offers no choice.
  session.sourceReply.iSysValue = 1;
  controller->handleNetNotify(0x2035);
  EXPECT_EQ(log.with("question "), (Lines{"question 1 <strStopRecording>/<strExit>"}));
  EXPECT_EQ(alerts.lastMessage, "<strSelSourceCancelR>");
  log.clear();
  alerts.answer(SheetAnswer::Default);
  EXPECT_EQ(SessionCalls(), (Lines{"session.SndSetSource C flag=0 value=1"}));

  session.sourceReply.iSysValue = 2;
  controller->handleNetNotify(0x2034);
  EXPECT_EQ(Alerts(), (Lines{"alert strSwitchSource"}));
}

// ---------------------------------------------------------------------------------------
// Recording from the tool bar and the keyboard

// The record button and the R key take one path: a recording on or off while playing,
// the button told what runs; nothing while not playing; a recording that cannot start
// leaves the button showing none and says why.
TEST_F(Controller, TheRecordButtonAndTheRKeyTurnTheRecordingOnAndOff) {
  struct Case {
    enum { Button, Key } input;
    int key;
    bool play, recording, failStart;
    Lines calls;  // recorder, window and alert lines
    // Whether a recording runs afterwards. A failed start has to leave this false and the button
    // untouched: the recorder was asked, and the only other line is the alert.
    bool after;
  } cases[] = {
      {Case::Button, 0, true, false, false, {"recorder.start", "window.recording 1"}, true},
      {Case::Button, 0, true, true, false, {"recorder.stop", "window.recording 0"}, false},
      {Case::Key, 'r', true, false, false, {"recorder.start", "window.recording 1"}, true},
      {Case::Key, 'R', true, true, false, {"recorder.stop", "window.recording 0"}, false},
      {Case::Button, 0, false, false, false, {}, false},
      {Case::Key, 'r', false, false, false, {}, false},
      {Case::Button, 0, true, false, true, {"recorder.start", "alert strRecordFileFailed"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << &c - cases);
    TearDown();
    SetUp();
    FakeRecorder recorder(log);
    controller->setCapture(&recorder, nullptr);
    LoggedIn(3, c.play);
    if (c.recording) {
      // Started directly rather than with the button, so that the input under test does nothing
      // but the stop. The log is cleared afterwards.
      ASSERT_TRUE(controller->startRecording());
    }
    recorder.failStart = c.failStart;
    log.clear();
    if (c.input == Case::Button) {
      controller->OnButtonClicked(button::kRecord);
    } else {
      EXPECT_TRUE(controller->onKeyDown(c.key));
    }
    Lines calls = log.with("recorder.");
    for (const auto& l : log.lines) {
      if (l.rfind("window.recording", 0) == 0 || l.rfind("alert ", 0) == 0) calls.push_back(l);
    }
    // Both lists are sorted because the order between recorder, button and alert is not part of
    // what is checked here.
    std::sort(calls.begin(), calls.end());
    Lines want = c.calls;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(calls, want);
    EXPECT_EQ(controller->recordingActive(), c.after);
    // The recorder lives only for this pass of the loop and the controller keeps a pointer to it,
    // so the pointer has to be taken back before the recorder goes.
    controller->setCapture(nullptr, nullptr);
  }
}

// Whatever ends the viewing ends the recording, and the button shows it ended.
TEST_F(Controller, TheEndOfViewingEndsTheRecordingAndTheButtonShowsIt) {
  const struct {
    const char* what;
    std::function<void(QdMainWindow&)> end;
  } cases[] = {
      {"stop key", [](QdMainWindow& w) { w.OnButtonClicked(button::kStop); }},
      {"lost link", [](QdMainWindow& w) { w.handleNetNotify(0x2020); }},
      {"window closed", [](QdMainWindow& w) { w.windowShouldClose(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    FakeRecorder recorder(log);
    controller->setCapture(&recorder, nullptr);
    LoggedIn(3);
    controller->OnButtonClicked(button::kRecord);
    ASSERT_TRUE(controller->recordingActive());
    log.clear();
    c.end(*controller);
    EXPECT_FALSE(controller->recordingActive());
    // Exactly one stop: several steps of ending the viewing could each try to end the recording,
    // and the recorder must still be told once.
    EXPECT_EQ(log.with("recorder."), (Lines{"recorder.stop"}));
    EXPECT_EQ(log.with("window.recording"), (Lines{"window.recording 0"}));
    controller->setCapture(nullptr, nullptr);
  }
}

// A recording that a write failure stopped (a full disk) ends as a stop does, the file
// kept, and the user is told why with the file's name; the watch goes with the recording.
TEST_F(Controller, ARecordingThatCannotBeWrittenOnEndsAndSaysWhy) {
  const struct {
    int error;
    const char* alert;
  } cases[] = {
      {ENOSPC, "alert strRecordDiskFull"}, {EDQUOT, "alert strRecordDiskFull"}, {EIO, "alert strRecordWriteFailed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TearDown();
    SetUp();
    FakeRecorder recorder(log);
    controller->setCapture(&recorder, nullptr);
    LoggedIn(3);
    ASSERT_TRUE(controller->startRecording("/videos/rec.ts"));
    std::vector<std::size_t> watches;
    for (std::size_t i = 0; i < timers.timers.size(); ++i) {
      // Timer 0 is the window's own tick, which also repeats. The one other repeating timer that
      // is still valid has to be the watch on the recording.
      if (timers.timers[i]->valid && timers.timers[i]->repeat && i != 0) watches.push_back(i);
    }
    ASSERT_EQ(watches.size(), 1U);
    log.clear();
    timers.fire(watches[0]);  // still writing: nothing happens
    EXPECT_TRUE(log.lines.empty());
    // The recorder's error is noticed only when the watch next fires. A full disk and a used-up
    // quota share one alert; another error such as EIO has its own.
    recorder.failWith = c.error;
    timers.fire(watches[0]);
    EXPECT_FALSE(controller->recordingActive());
    EXPECT_EQ(log.with("recorder."), (Lines{"recorder.stop"}));
    EXPECT_EQ(log.with("window.recording"), (Lines{"window.recording 0"}));
    EXPECT_EQ(Alerts(), (Lines{c.alert}));
    EXPECT_NE(alerts.lastText.find("/videos/rec.ts"), std::string::npos) << alerts.lastText;
    // The watch has to go with its recording, or it would fire again for one that is over.
    EXPECT_FALSE(timers.timers[watches[0]]->valid);
    EXPECT_NE(controller->getUiState(), kStateIdle);  // the picture plays on
    controller->setCapture(nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// Box busy and the recording warning

TEST_F(Controller, ABusyBoxAsksWhetherToStopItsRecordings) {
  // The message adds the first two numbers, 2 + 1 = 3, and shows the third on its own. The third
  // also decides whether a question is asked at all.
  session.user.rerserver1 = 2;
  session.user.rerserver2 = 1;
  session.user.rerserver3 = 1;
  Login_Pm pm;
  CopyField(pm.SN, "qzG0012345");
  controller->startLogin(pm, 3);
  log.clear();
  controller->handleNetNotify(0x2004);
  // The refused login is closed before the question appears, so the user's answer starts from a
  // session that is logged out.
  EXPECT_EQ(SessionCalls(), (Lines{"session.GetUserManagerInfor", "session.NetLogOut"}));
  EXPECT_EQ(log.with("question "), (Lines{"question 0 <strStopRecording>/<strExit>"}));
  EXPECT_EQ(alerts.lastMessage, "<strRecordTask>\n<strNet> 3   <strPreRecord> 1 ");
  log.clear();
  alerts.answer(SheetAnswer::Default);
  // Going ahead repeats the login with the same record and cancelRecord=1, the sign for the box to
  // give up its recordings.
  EXPECT_EQ(SessionCalls(), (Lines{"session.NetLogin linktype=0 cancelRecord=1"}));

  controller->handleNetNotify(0x2004);
  log.clear();
  alerts.answer(SheetAnswer::Alternate);
  // Declining only brings the login view back; there is no second logout, as the session was
  // already closed before the question.
  EXPECT_EQ(log.lines, (Lines{"window.showStatus 0", "window.showLoginView 1"}));

  session.user.rerserver3 = 0;
  log.clear();
  controller->handleNetNotify(0x2004);
  EXPECT_EQ(Alerts(), (Lines{"alert strBoxBusyRecording"}));  // it records: not another viewer
}

TEST_F(Controller, AnUnansweredRecordingWarningLogsOutAsGoingAheadDoes) {
  // The full log of both runs is kept and compared at the end, so a step added to only one of the
  // two ways out is noticed.
  std::vector<Lines> runs;
  for (bool answered : {true, false}) {
    TearDown();
    SetUp();
    session.user.video_source = 2;
    LoggedIn(3);
    controller->handleNetNotify(0x507003F);
    EXPECT_EQ(log.with("warning.open"),
              (Lines{"warning.open <strAppName> <strBoxRecWarn> <strRecWarnKeepWatching> <strRecWarnLetStart>"}));
    ASSERT_EQ(timers.timers.size(), 3U);  // the tick, the warning's end and its countdown
    // The user has thirty seconds, and the timer fires once. Its index counts on the tick having
    // been created first and the warning's end next.
    EXPECT_EQ(timers.timers[1]->interval, std::chrono::milliseconds(30000));
    EXPECT_FALSE(timers.timers[1]->repeat);
    EXPECT_TRUE(controller->recordWarningOpen());
    log.clear();
    if (answered) {
      controller->handleUserNotify(usermsg::kRecordGoAhead);
    } else {
      timers.fire(1);
      EXPECT_EQ(log.lines.front(), "warning.close");
      // Only the timeout closes the warning by a call of its own. That line is taken out so that
      // the rest can be compared with the answered run.
      log.lines.erase(log.lines.begin());
    }
    EXPECT_FALSE(controller->recordWarningOpen());
    // A 2 lets the recording start, and the logout follows it; the 1 in the next test cancels the
    // recording and keeps the session.
    EXPECT_EQ(SessionCalls(), (Lines{"session.CancelPreRecord 2", "session.NetLogOut"}));
    EXPECT_EQ(controller->getUiState(), kStateIdle);
    EXPECT_TRUE(log.has("window.showLoginView 1"));
    runs.push_back(log.lines);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(Controller, CancellingTheRecordingKeepsViewing) {
  LoggedIn(3);
  controller->handleNetNotify(0x507003F);
  log.clear();
  controller->handleUserNotify(usermsg::kRecordCancel);
  EXPECT_EQ(SessionCalls(), (Lines{"session.CancelPreRecord 1"}));
  EXPECT_FALSE(controller->recordWarningOpen());
  EXPECT_NE(controller->getUiState(), kStateIdle);
}

TEST_F(Controller, ClosingTheWindowLogsOutAndEnds) {
  LoggedIn(3);
  controller->setFullscreen(true);
  log.clear();
  EXPECT_TRUE(controller->windowShouldClose());
  // The whole order is fixed: full screen is left and the panels go back to their places first,
  // then the session logs out, and ending the program comes last.
  EXPECT_EQ(log.lines, (Lines{"window.leaveFullScreen", "window.move toolbar 631,510", "window.move tv 631,215",
                              "window.move av 631,215", "window.move av2 631,215", "window.move volume 739,510",
                              "session.NetLogOut", "window.terminate"}));
}

TEST_F(Controller, SettingsOpenTheConfigurationWindow) {
  controller->OnButtonClicked(button::kTvSettings);
  // While idle there is no box to ask, so the window opens with a state of 0 and a type of 0.
  // While playing the record block is requested first, and the player type is passed on.
  EXPECT_EQ(log.lines, (Lines{"config.updateState 0 0", "config.front"}));
  LoggedIn(4);
  controller->OnButtonClicked(button::kAvSettings);
  EXPECT_EQ(log.lines, (Lines{"session.OperationBoxRecord 3 0 0", "config.updateState 1 4", "config.front"}));
}

// The steering operations of a front end without panels: each sends its one request at
// once, even while a step of the panel waits for the box's answer, and shows nothing.
TEST_F(Controller, SteeringOperationsSendTheirRequestAtOnce) {
  RecordEntry task;
  task.Id = 7;
  const struct {
    // Each operation is checked against the complete log, so a panel text or any other window call
    // would fail the row. The first number sent tells the record operations apart: 0 and 2 for
    // writing a task, 1 for deleting and 3 for reading.
    std::function<void(QdMainWindow&)> operation;
    Lines session;
  } cases[] = {
      {[](QdMainWindow& c) { EXPECT_TRUE(c.tuneChannel(12)); }, {"session.SetTunnerChn 12"}},
      {[](QdMainWindow& c) { c.stepChannel(true); }, {"session.SetTunnerUpDown 1"}},
      {[](QdMainWindow& c) { c.stepChannel(false); }, {"session.SetTunnerUpDown 0"}},
      {[](QdMainWindow& c) { EXPECT_TRUE(c.setSource('C', 2)); }, {"session.SndSetSource C flag=0 value=2"}},
      {[](QdMainWindow& c) { EXPECT_TRUE(c.setQuality(2)); }, {"session.SendSetAvAttr 2 6"}},
      {[](QdMainWindow& c) { EXPECT_TRUE(c.sendIrKey(27)); }, {"session.SndSetIRRemote 27"}},
      {[](QdMainWindow& c) { c.frequencyTable(); }, {"session.GetFrqTable"}},
      {[](QdMainWindow& c) { c.readSchedule(); }, {"session.OperationBoxRecord 3 0 0"}},
      {[&](QdMainWindow& c) { c.writeTask(task, true); }, {"session.OperationBoxRecord 0 86 0"}},
      {[&](QdMainWindow& c) { c.writeTask(task, false); }, {"session.OperationBoxRecord 2 86 0"}},
      {[](QdMainWindow& c) { c.deleteTask(5); }, {"session.OperationBoxRecord 1 0 5"}},
      {[](QdMainWindow& c) { c.answerRecordWarning(1); }, {"session.CancelPreRecord 1"}},
  };
  LoggedIn(3);
  // The box never answers this step, so it stays open through the whole loop and shows that no
  // operation waits for it.
  controller->tvPanelBtnClicked(button::kTvUp);
  for (const auto& c : cases) {
    log.clear();
    c.operation(*controller);
    EXPECT_EQ(log.lines, c.session);
  }
  // Refused by the session: told to the caller.
  session.setTunnerResult = 0;
  // The session's refusal has to reach the caller as false, since a front end without panels has
  // no text on screen to tell it.
  EXPECT_FALSE(controller->tuneChannel(12));
  EXPECT_FALSE(controller->returnChannel());
}

}  // namespace
}  // namespace viewer::test
