#include "viewer/QdReconnect.h"

#include <algorithm>

#include "Net/NetCodes.h"

namespace viewer {

bool IsLinkLossCode(int code) {
  return code == NET_AV_DATA_ERROR || code == NET_CMD_DATA_ERROR || code == NET_AV_NO_DATA;
}

namespace {

// The box or the server said no: another attempt would get the same answer.
bool IsRefusal(int code) {
  switch (code) {
    case NET_BOX_SN_ERROR:
    case NET_LOGIN_USER_ERR:
    case NET_LOGIN_PAW_ERR:
    case NET_LOGIN_BOX_BUSY:
    case NET_LOGIN_DIF_CLI:
    case NET_LOGIN_REFUSED:
    case NET_LOGIN_NO_LOG_WHEN_REC:
    case NET_CMS_PASSWORD_ERROR:
    case NET_CMS_SN_NOT_REGISTERED:
    case NET_CMS_NO_P2PSERVER:
    case NET_CMS_NO_FREE_DEVICE:
    case NET_CMS_DEVICE_SERVICE_OFF:
    case NET_VESK_MSG0:
    case NET_VESK_MSG1:
    case NET_VESK_MSG2:
    case NET_VESK_MSG3:
    case NET_VESK_MSG4:
    case NET_VESK_MSG5:
    case NET_VESK_MSG6:
    case VCP_OTHER_NOTICE_FORCE_LOGOUT:
      return true;
    default:
      return false;
  }
}

// The box could not be reached this time: it may be back for the next attempt.
bool IsUnreachable(int code, int linkType) {
  switch (code) {
    case NET_LINK_FAILED:
      return linkType != 1;
    // A login refused without a reason, or one the box never answered (the session reports
    // both so): the box may answer the next one.
    case NET_LOGIN_FAILED:
    case NET_CONNECT_P2PSERVER_FAILED:
    case NET_CMS_NO_REPLY:
    case NET_CMS_NO_CMS_INFO:
    case NET_BOX_NO_ONLINE:
    case NET_CMS_DEVICE_OFFLINE:
      return true;
    default:
      return IsLinkLossCode(code);
  }
}

}  // namespace

std::chrono::milliseconds ReconnectDeadline(const ReconnectSettings& settings) {
  const std::chrono::milliseconds first =
      (settings.pauses.empty() ? std::chrono::milliseconds(0) : settings.pauses.front()) + settings.attemptWait;
  return std::max(settings.giveUpAfter, first);
}

ReconnectStep ReconnectStepFor(ReconnectPhase phase, int code, int linkType) {
  switch (phase) {
    case ReconnectPhase::Off:
      return IsLinkLossCode(code) ? ReconnectStep::Begin : ReconnectStep::None;
    case ReconnectPhase::Pausing:
      // No login is under way: what the old link still reports is of no interest, but a
      // refusal (a forced logout arriving late) still ends it.
      if (IsRefusal(code)) return ReconnectStep::Abandon;
      return IsUnreachable(code, linkType) ? ReconnectStep::Ignore : ReconnectStep::None;
    case ReconnectPhase::LoggingIn:
      if (IsRefusal(code)) return ReconnectStep::Abandon;
      if (IsUnreachable(code, linkType)) return ReconnectStep::Retry;
      if (code == NET_START_PLAY) return ReconnectStep::Resume;
      return ReconnectStep::None;
  }
  return ReconnectStep::None;
}

}  // namespace viewer
