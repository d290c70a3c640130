// The texts say what happened: a login the box never answered is not a refusal, a box
// busy with its recordings is not one used by another viewer, and the quality presets
// are named alike everywhere with the rate the box streams them at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/BoxControlProtocol.h"
#include "Net/LeBytes.h"
#include "Net/NetCodes.h"
#include "tests/support/FakePorts.h"
#include "viewer/QdQualityText.h"
#include "viewer/ViewerRules.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;

class HonestTexts : public ControllerTest {
 protected:
  void LoggingIn(int type) {
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    controller->startLogin(pm, type);
    log.clear();
  }
};

TEST_F(HonestTexts, AFailedLoginSaysWhetherTheBoxAnswered) {
  struct Case {
    bool timedOut;
    const char* alert;
  } cases[] = {
      {true, "alert strLoginTimeout"},
      {false, "alert strLoginFailed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    SetUp();
    session.loginTimeout = c.timedOut;
    LoggingIn(3);
    controller->handleNetNotify(NET_LOGIN_FAILED);
    EXPECT_EQ(Alerts(), (Lines{c.alert}));
    EXPECT_TRUE(log.has("session.NetLogOut"));
  }
}

TEST_F(HonestTexts, ABusyBoxSaysWhetherItRecords) {
  struct Case {
    int type;
    int recordings1, recordings2;
    const char* alert;
  } cases[] = {
      {3, 1, 0, "alert strBoxBusyRecording"}, {3, 0, 2, "alert strBoxBusyRecording"},
      {3, 0, 0, "alert strBoxLogining"},      {5, 1, 0, "alert strBoxBusyRecording"},
      {5, 0, 0, "alert strBoxLogining"},      {2, 3, 0, "alert strBoxBusyRecording"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.recordings1 << "+" << c.recordings2);
    SetUp();
    session.user.rerserver1 = c.recordings1;
    session.user.rerserver2 = c.recordings2;
    session.user.rerserver3 = 0;  // nothing to give up: no question
    LoggingIn(c.type);
    controller->handleNetNotify(NET_LOGIN_BOX_BUSY);
    EXPECT_EQ(Alerts(), (Lines{c.alert}));
  }
  SetUp();
  LoggingIn(3);
  controller->handleNetNotify(NET_LOGIN_NO_LOG_WHEN_REC);
  EXPECT_EQ(Alerts(), (Lines{"alert strBoxBusyRecording"}));
}

TEST(QualityText, ThePresetsAreNamedAsThePanelsNameThemWithTheirRate) {
  struct Case {
    int index;
    const char* choice;
  } cases[] = {
      {0, "D1 (2048 kbps)"}, {1, "H-D1 (384 kbps)"}, {2, "CIF (200 kbps)"}, {3, ""}, {-1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(QualityChoiceText(c.index), c.choice);
    if (c.index < 0 || c.index > 2) continue;
    // The name is the panels' bit-rate name; the rate is what the box is asked to stream.
    EXPECT_EQ(QualityChoiceText(c.index).rfind(std::string(QualityName(c.index)) + " (", 0), 0U);
    const auto record = boxctl::EncodeAvAttrRecord(c.index, QualityCode(c.index));
    EXPECT_EQ(static_cast<int>(lebytes::GetU32(record.data())), QualityPresetKbps(c.index));
  }
}

}  // namespace
}  // namespace viewer::test
