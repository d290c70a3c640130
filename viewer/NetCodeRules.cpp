/*
 * Holds one constant table that turns a session code into its rule, and the lookups over it.
 * NetCodeRuleFor scans the table, and IsKind and IsRefusalCode both go through it, so a new code
 * needs just a new row to be known to all three. A code without a row gives nullptr from the first
 * and false from the other two. The table is built at compile time and never changes, so the
 * lookups share no mutable state.
 */
#include "viewer/NetCodeRules.h"

#include <array>

#include "Net/NetCodes.h"

namespace viewer {
namespace {

using K = CodeKind;

// code, kind, alert, logs out, ends the session, retried
constexpr std::array kRules = {
    NetCodeRule{NET_LOGIN_OK, K::kLoginOk, nullptr, false, false, false},
    NetCodeRule{NET_START_PLAY, K::kStreamReady, nullptr, false, false, false},
    NetCodeRule{VCP_BOXREC_SEND_REMIND, K::kRecordWarning, nullptr, false, false, false},
    NetCodeRule{VCP_OTHER_NOTICE_FORCE_LOGOUT, K::kForcedLogout, nullptr, false, false, false},
    NetCodeRule{NET_LOGIN_BOX_BUSY, K::kBoxBusy, nullptr, false, true, false},
    NetCodeRule{NET_LINK_FAILED, K::kLinkFailed, nullptr, false, true, true},
    NetCodeRule{NET_AV_DATA_ERROR, K::kLinkLost, nullptr, false, true, true},
    NetCodeRule{NET_CMD_DATA_ERROR, K::kLinkLost, nullptr, false, true, true},
    NetCodeRule{NET_AV_NO_DATA, K::kLinkLost, nullptr, false, true, true},
    // Not reached: the box or the server may answer the next attempt. A login refused
    // without a reason, or one the box never answered, counts so (the session reports
    // both as NET_LOGIN_FAILED).
    NetCodeRule{NET_CONNECT_P2PSERVER_FAILED, K::kNotReached, "strLinkSvrFailed", false, true, true},
    NetCodeRule{NET_CMS_NO_REPLY, K::kNotReached, "strLinkSvrFailed", false, true, true},
    NetCodeRule{NET_CMS_NO_CMS_INFO, K::kNotReached, "strLinkSvrFailed", false, true, true},
    NetCodeRule{NET_BOX_NO_ONLINE, K::kNotReached, "strNoFoundBox", false, true, true},
    NetCodeRule{NET_CMS_DEVICE_OFFLINE, K::kNotReached, "strDeviceOffline", false, true, true},
    NetCodeRule{NET_LOGIN_FAILED, K::kNotReached, "strLoginFailed", true, true, true},
    // Refused.
    NetCodeRule{NET_BOX_SN_ERROR, K::kRefused, "strAccOrPawError", true, true, false},
    NetCodeRule{NET_LOGIN_PAW_ERR, K::kRefused, "strAccOrPawError", true, true, false},
    NetCodeRule{NET_CMS_PASSWORD_ERROR, K::kRefused, "strAccOrPawError", false, true, false},
    NetCodeRule{NET_LOGIN_USER_ERR, K::kRefused, "strLoginFailed", true, true, false},
    NetCodeRule{NET_LOGIN_DIF_CLI, K::kRefused, "strLoginFailed", true, true, false},
    NetCodeRule{NET_LOGIN_REFUSED, K::kRefused, "strLoginFailed", true, true, false},
    // No login while the box records: said so, not a bare refusal.
    NetCodeRule{NET_LOGIN_NO_LOG_WHEN_REC, K::kRefused, "strBoxBusyRecording", true, true, false},
    NetCodeRule{NET_CMS_SN_NOT_REGISTERED, K::kRefused, "strCmsSnNoRegister", false, true, false},
    NetCodeRule{NET_CMS_NO_P2PSERVER, K::kRefused, "strCmsNoP2PServer", false, true, false},
    NetCodeRule{NET_CMS_NO_FREE_DEVICE, K::kRefused, "strBoxLogining", false, true, false},
    NetCodeRule{NET_CMS_DEVICE_SERVICE_OFF, K::kRefused, "strCmsOffUse", false, true, false},
    NetCodeRule{NET_VESK_MSG0, K::kRefused, "strVeskMsg0", false, true, false},
    NetCodeRule{NET_VESK_MSG1, K::kRefused, "strVeskMsg1", false, true, false},
    NetCodeRule{NET_VESK_MSG2, K::kRefused, "strVeskMsg2", false, true, false},
    NetCodeRule{NET_VESK_MSG3, K::kRefused, "strVeskMsg3", false, true, false},
    NetCodeRule{NET_VESK_MSG4, K::kRefused, "strVeskMsg4", false, true, false},
    NetCodeRule{NET_VESK_MSG5, K::kRefused, "strVeskMsg5", false, true, false},
    NetCodeRule{NET_VESK_MSG6, K::kRefused, "strVeskMsg6", false, true, false},
};

}  // namespace

// Scans from the top and returns the first match, so a second row for the same code would have no
// effect. The pointer leads into the constant table: it stays valid for the whole run and must not
// be freed. Callers have to test it for nullptr, since session codes without a row are expected.
const NetCodeRule* NetCodeRuleFor(int code) {
  for (const NetCodeRule& rule : kRules) {
    if (rule.code == code) return &rule;
  }
  return nullptr;
}

// An unknown code is of no kind, so false can mean either another kind or no row at all.
bool IsKind(int code, CodeKind kind) {
  const NetCodeRule* rule = NetCodeRuleFor(code);
  return rule != nullptr && rule->kind == kind;
}

// Decides by kind, not by the retried column. NET_LOGIN_BOX_BUSY has kind kBoxBusy and gives true;
// NET_BOX_NO_ONLINE has kind kNotReached and gives false, so a reconnection may go on.
bool IsRefusalCode(int code) {
  const NetCodeRule* rule = NetCodeRuleFor(code);
  if (rule == nullptr) return false;
  // kForcedLogout has to be named here: its row has endsSession false, so that column would not
  // tell that the box said no.
  return rule->kind == CodeKind::kRefused || rule->kind == CodeKind::kBoxBusy || rule->kind == CodeKind::kForcedLogout;
}

}  // namespace viewer
