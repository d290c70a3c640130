// QdMainWindow: reconnecting by itself after the link to the box is lost while playing.
#include <string>

#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"
#include "viewer/QdMainWindow.h"

namespace viewer {

void QdMainWindow::setReconnect(bool on) { m_settings.reconnect.enabled = on; }

bool QdMainWindow::reconnectStep(int code) {
  const bool askLink = mReconnectPhase != ReconnectPhase::Off && code == NET_LINK_FAILED;
  const int linkType = askLink ? m_ports.session.GetLinkType() : 0;
  if (mReconnectPhase == ReconnectPhase::Off && code == VCP_OTHER_NOTICE_FORCE_LOGOUT) {
    // The box sent the viewer away: the link it closes next is no loss to repair.
    mForcedOut = true;
    return false;
  }
  if (mReconnectPhase == ReconnectPhase::Off && code == NET_LOGIN_OK) mForcedOut = false;
  switch (ReconnectStepFor(mReconnectPhase, code, linkType)) {
    case ReconnectStep::None:
      return false;
    case ReconnectStep::Ignore:
      return true;
    case ReconnectStep::Begin: {
      const bool forced = mForcedOut;
      mForcedOut = false;
      if (!m_settings.reconnect.enabled || forced || !playing() || m_settings.reconnect.pauses.empty()) return false;
      beginReconnect();
      return true;
    }
    case ReconnectStep::Retry:
      attemptFailed();
      return true;
    case ReconnectStep::Resume:
      endReconnect();
      mResuming = true;
      streamReady();
      mResuming = false;
      returnToChannel();
      return true;
    case ReconnectStep::Abandon:
      Platform::Log("reconnect: the box refused the login (0x%x)\n", static_cast<unsigned>(code));
      endReconnect();
      if (code == VCP_OTHER_NOTICE_FORCE_LOGOUT) {
        linkLost();
        return true;
      }
      return false;  // shown as at any login
  }
  return false;
}

void QdMainWindow::beginReconnect() {
  Platform::Log("reconnect: the link is lost; logging in again\n");
  endRecordWarning(true);
  endTimeshift(false);
  mReconnectChannel = m_ports.properties.lastChannel();
  mReconnectSource = mSetting.nSource;
  mReconnectAttempt = 0;
  resetChannelSteps();
  stopRecording();  // a lost link ends the recording: it holds every whole packet so far
  m_ports.session.NetLogOut();
  // The login chain runs again as at any login; the last picture stays in the window.
  mUiState = kStateIdle;
  mLogInState = 1;
  mIsPlay = false;
  mLastWrittenSeconds.reset();
  mSetting.isChangeChn = false;
  mSetting.nchannelIndex = 0;
  showPanel(false);
  m_ports.window.setStatusText(Text("strReconnecting"));
  showLogInInfor(true);
  mReconnectPhase = ReconnectPhase::Pausing;
  mReconnectDeadline = m_ports.timers.start(ReconnectDeadline(m_settings.reconnect), false, [this] {
    if (m_detached || mReconnectPhase == ReconnectPhase::Off) return;
    Platform::Log("reconnect: the box is not back in time\n");
    endReconnect();
    linkLost();
  });
  mReconnectTimer = m_ports.timers.start(m_settings.reconnect.pauses[0], false, [this] { reconnectAttempt(); });
}

void QdMainWindow::reconnectAttempt() {
  if (m_detached || mReconnectPhase != ReconnectPhase::Pausing) return;
  PropertyPort& p = m_ports.properties;
  Login_Pm& pm = sLogInPM;
  // Back to where the picture was: the box tunes to the record's channel at login.
  pm.uLastChnID = static_cast<std::uint32_t>(mReconnectChannel);
  pm.uLastFreq = static_cast<std::uint32_t>(p.lastFrequency());
  pm.uLastSource = LastSourceField(mEPlayerType, mReconnectSource, pm.uLastSource);
  CopyField(pm.lastIp, p.lastIp());
  pm.lastPort = static_cast<std::int16_t>(p.lastPort());
  pm.cancelRecord = 0;
  pm.linktype = 0;
  mReconnectPhase = ReconnectPhase::LoggingIn;
  Platform::Log("reconnect: attempt %zu\n", mReconnectAttempt + 1);
  mReconnectTimer = m_ports.timers.start(m_settings.reconnect.attemptWait, false, [this] {
    if (!m_detached && mReconnectPhase == ReconnectPhase::LoggingIn) attemptFailed();
  });
  sessionLogin();
}

void QdMainWindow::attemptFailed() {
  ++mReconnectAttempt;
  if (mReconnectAttempt >= m_settings.reconnect.pauses.size()) {
    Platform::Log("reconnect: no attempt left\n");
    endReconnect();
    linkLost();
    return;
  }
  m_ports.session.NetLogOut();
  mUiState = kStateIdle;
  mLogInState = 1;
  mReconnectPhase = ReconnectPhase::Pausing;
  mReconnectTimer =
      m_ports.timers.start(m_settings.reconnect.pauses[mReconnectAttempt], false, [this] { reconnectAttempt(); });
}

void QdMainWindow::endReconnect() {
  mReconnectPhase = ReconnectPhase::Off;
  mReconnectTimer.reset();
  mReconnectDeadline.reset();
}

void QdMainWindow::returnToChannel() {
  SessionPort& s = m_ports.session;
  if (mReconnectSource != mSetting.nSource && (mReconnectSource == 0 || mReconnectSource == 1) &&
      mEPlayerType != kPlayerK100RY && mEPlayerType != kPlayerVesk) {
    // The box came back on the other input: switch back to the one that played.
    sendSourceSwitch(0, true);
    return;
  }
  if (mSetting.nSource != 0 || mEPlayerType == kPlayerK100RW || mEPlayerType == kPlayerK100RV || mReconnectChannel <= 0)
    return;
  const SessionPort::TunerChannel t = s.GetTunnerChn();
  if (t.channel != mReconnectChannel) askChannel(mChannelSteps.channel(mReconnectChannel));
}

}  // namespace viewer
