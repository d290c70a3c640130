// The window shows what the box confirms: the channel its login reply names (not the
// remembered one it does not have), the channel it stays on when it refuses a change, and
// one alert for one lost link. And the settings the user made are kept for the box they
// are for.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Net/NetCodes.h"
#include "tests/support/FakePorts.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;

class BoxConfirms : public ControllerTest {
 protected:
  // Remembered: channel 18; the box lacks it and plays channel 1.
  void LogInToABoxOnChannelOne() {
    properties.channel = 18;
    properties.frequency = 2324;
    session.tuner = {1, 1, 474000};
    session.user.video_source = 2;  // the tuner
    LoggedIn(3, false);
    controller->handleNetNotify(NET_GET_FRQ_TABLE_SUCCEEDED);
    log.clear();
    controller->handleNetNotify(NET_START_PLAY);
  }
};

TEST_F(BoxConfirms, TheChannelShownAndRememberedIsTheOneTheBoxPlays) {
  LogInToABoxOnChannelOne();
  EXPECT_EQ(log.with("window.channel "), (Lines{"window.channel C1"}));
  // Remembered (and so named by the desktop's player title) from now on.
  EXPECT_EQ(std::make_pair(properties.channel, properties.frequency), std::make_pair(1, 474000));
}

TEST_F(BoxConfirms, ARefusedChangeShowsTheChannelTheBoxStaysOn) {
  struct Case {
    const char* name;
    int answer;  // the box's answer to the change
  } cases[] = {
      {"refused", NET_SET_CHANNEL_FAILED},
      {"not allowed", NET_OPERATION_NOTALLOW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    LogInToABoxOnChannelOne();
    controller->OnButtonClicked(button::kTvDigit0 + 4);
    for (int i = 0; i < 3; ++i) Tick();  // committed on the third tick
    ASSERT_TRUE(log.has("session.SetTunnerChn 4"));
    EXPECT_EQ(log.with("window.channel ").back(), "window.channel C4");
    log.clear();
    controller->handleNetNotify(c.answer);  // the box stays on channel 1
    EXPECT_EQ(log.with("window.channel "), (Lines{"window.channel C1"}));
    EXPECT_EQ(Alerts(), (Lines{"alert strOperationFail"}));
    EXPECT_TRUE(log.with("question ").empty());  // not taken for a refused source
    EXPECT_EQ(properties.channel, 1);
  }
}

TEST_F(BoxConfirms, ALostLinkIsToldOnceWhicheverConnectionsReportIt) {
  const std::vector<std::vector<int>> losses = {
      {NET_CMD_DATA_ERROR, NET_AV_NO_DATA},
      {NET_AV_DATA_ERROR, NET_CMD_DATA_ERROR, NET_AV_NO_DATA},
      {NET_AV_NO_DATA, NET_AV_NO_DATA},
  };
  settings.reconnect.enabled = false;
  for (const auto& codes : losses) {
    SCOPED_TRACE(::testing::Message() << std::hex << codes[0] << " then " << codes[1]);
    TearDown();
    SetUp();
    LogInToABoxOnChannelOne();
    log.clear();
    for (int code : codes) controller->handleNetNotify(code);
    EXPECT_EQ(Alerts(), (Lines{"alert strLinkInterrupted"}));
    EXPECT_EQ(controller->getUiState(), kStateIdle);
    // The next session's loss is told again.
    LogInToABoxOnChannelOne();
    log.clear();
    for (int code : codes) controller->handleNetNotify(code);
    EXPECT_EQ(Alerts(), (Lines{"alert strLinkInterrupted"}));
  }
}

// The settings window closed while logged out: its settings go into the archive of the
// remembered box the login view names, selected or typed (a login loads that archive).
TEST_F(BoxConfirms, ClosedSettingsGoIntoTheArchiveOfTheBoxTheLoginViewNames) {
  struct Case {
    const char* name;
    bool selected;     // the list entry stays selected
    const char* text;  // else this is typed
    Lines saved;
  } cases[] = {
      {"selected", true, "", {"prop.saveProperty qzG0012345"}},
      {"typed, remembered", false, "qzG0012345", {"prop.saveProperty qzG0012345"}},
      {"typed, new", false, "qzG0099999", {}},
  };
  properties.ids = {"qzG0012345", "", "", "", ""};
  properties.passwords = {"secret", "", "", "", ""};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!c.selected) {
      loginView.clearSelection();
      loginView.type(c.text);
    }
    controller->handleUserNotify(usermsg::kConfigClosed);
    EXPECT_EQ(log.with("prop.saveProperty "), c.saved);
  }
}

}  // namespace
}  // namespace viewer::test
