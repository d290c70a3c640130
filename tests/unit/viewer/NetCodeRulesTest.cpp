// What each session code means: its kind, the window's alert, whether it logs out, ends a
// session and is tried again, and that the codes outside the table mean none of these.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

#include "Net/NetCodes.h"
#include "viewer/NetCodeRules.h"

namespace viewer {
namespace {

using K = CodeKind;

TEST(NetCodeRules, MeaningOfTheSessionCodes) {
  const struct {
    int code;
    K kind;
    const char* alert;
    bool logsOut, ends, retried;
  } cases[] = {
      {NET_LOGIN_OK, K::kLoginOk, nullptr, false, false, false},
      {NET_START_PLAY, K::kStreamReady, nullptr, false, false, false},
      {VCP_BOXREC_SEND_REMIND, K::kRecordWarning, nullptr, false, false, false},
      // A forced logout stops a reconnection but leaves a CLI session to its own end.
      {VCP_OTHER_NOTICE_FORCE_LOGOUT, K::kForcedLogout, nullptr, false, false, false},
      {NET_LOGIN_BOX_BUSY, K::kBoxBusy, nullptr, false, true, false},
      {NET_LINK_FAILED, K::kLinkFailed, nullptr, false, true, true},
      {NET_AV_DATA_ERROR, K::kLinkLost, nullptr, false, true, true},
      {NET_CMD_DATA_ERROR, K::kLinkLost, nullptr, false, true, true},
      {NET_AV_NO_DATA, K::kLinkLost, nullptr, false, true, true},
      {NET_CONNECT_P2PSERVER_FAILED, K::kNotReached, "strLinkSvrFailed", false, true, true},
      {NET_CMS_NO_CMS_INFO, K::kNotReached, "strLinkSvrFailed", false, true, true},
      {NET_BOX_NO_ONLINE, K::kNotReached, "strNoFoundBox", false, true, true},
      {NET_CMS_DEVICE_OFFLINE, K::kNotReached, "strDeviceOffline", false, true, true},
      // A login refused without a reason is shown as a refusal but tried again.
      {NET_LOGIN_FAILED, K::kNotReached, "strLoginFailed", true, true, true},
      {NET_BOX_SN_ERROR, K::kRefused, "strAccOrPawError", true, true, false},
      {NET_LOGIN_PAW_ERR, K::kRefused, "strAccOrPawError", true, true, false},
      // The CMS's password refusal leaves the session as it is.
      {NET_CMS_PASSWORD_ERROR, K::kRefused, "strAccOrPawError", false, true, false},
      {NET_LOGIN_NO_LOG_WHEN_REC, K::kRefused, "strBoxBusyRecording", true, true, false},
      {NET_CMS_NO_FREE_DEVICE, K::kRefused, "strBoxLogining", false, true, false},
      {NET_CMS_DEVICE_SERVICE_OFF, K::kRefused, "strCmsOffUse", false, true, false},
      {NET_VESK_MSG3, K::kRefused, "strVeskMsg3", false, true, false},
      {NET_VESK_MSG2, K::kRefused, "strVeskMsg2", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "0x" << std::hex << c.code);
    const NetCodeRule* rule = NetCodeRuleFor(c.code);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->kind, c.kind);
    EXPECT_STREQ(rule->alert ? rule->alert : "(none)", c.alert ? c.alert : "(none)");
    EXPECT_EQ(rule->logsOut, c.logsOut);
    EXPECT_EQ(rule->endsSession, c.ends);
    EXPECT_EQ(rule->retried, c.retried);
    EXPECT_TRUE(IsKind(c.code, c.kind));
    EXPECT_EQ(IsRefusalCode(c.code), c.kind == K::kRefused || c.kind == K::kBoxBusy || c.kind == K::kForcedLogout);
  }
  // The answers to operations are no session codes.
  for (int code : std::initializer_list<int>{0, NET_LOGOUT_ACK, NET_SET_CHANNEL_SUCCEEDED, NET_OPERATION_NOTALLOW,
                                             NET_HTTPSERVER_STOPPED, NET_CMS_INFO_CHANGED, 0x1234}) {
    SCOPED_TRACE(::testing::Message() << "0x" << std::hex << code);
    EXPECT_EQ(NetCodeRuleFor(code), nullptr);
    EXPECT_FALSE(IsRefusalCode(code));
  }
}

// Every code of the table is a named code, and each has one meaning; an alert belongs
// to the refusals and the boxes not reached, and only a code that ends a session is
// tried again.
TEST(NetCodeRules, EveryRuleIsConsistent) {
  std::set<int> seen;
  const int named[] = {NET_CONNECT_P2PSERVER_FAILED,
                       NET_BOX_NO_ONLINE,
                       NET_LINK_FAILED,
                       NET_BOX_SN_ERROR,
                       NET_LOGIN_OK,
                       NET_LOGIN_FAILED,
                       NET_LOGIN_USER_ERR,
                       NET_LOGIN_PAW_ERR,
                       NET_LOGIN_BOX_BUSY,
                       NET_LOGIN_DIF_CLI,
                       NET_LOGIN_REFUSED,
                       NET_LOGIN_NO_LOG_WHEN_REC,
                       NET_AV_DATA_ERROR,
                       NET_CMD_DATA_ERROR,
                       NET_AV_NO_DATA,
                       NET_START_PLAY,
                       VCP_BOXREC_SEND_REMIND,
                       VCP_OTHER_NOTICE_FORCE_LOGOUT,
                       NET_CMS_PASSWORD_ERROR,
                       NET_CMS_SN_NOT_REGISTERED,
                       NET_CMS_NO_REPLY,
                       NET_CMS_NO_P2PSERVER,
                       NET_CMS_NO_FREE_DEVICE,
                       NET_CMS_NO_CMS_INFO,
                       NET_CMS_DEVICE_OFFLINE,
                       NET_CMS_DEVICE_SERVICE_OFF,
                       NET_VESK_MSG0,
                       NET_VESK_MSG1,
                       NET_VESK_MSG2,
                       NET_VESK_MSG3,
                       NET_VESK_MSG4,
                       NET_VESK_MSG5,
                       NET_VESK_MSG6};
  for (int code : named) {
    SCOPED_TRACE(::testing::Message() << "0x" << std::hex << code);
    const NetCodeRule* rule = NetCodeRuleFor(code);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->code, code);
    EXPECT_TRUE(NetCodeName(code).has_value());
    EXPECT_TRUE(seen.insert(code).second);
    const bool shown = rule->kind == K::kRefused || rule->kind == K::kNotReached;
    EXPECT_EQ(rule->alert != nullptr, shown);
    EXPECT_TRUE(!rule->logsOut || shown);
    EXPECT_TRUE(!rule->retried || rule->endsSession);
  }
}

}  // namespace
}  // namespace viewer
