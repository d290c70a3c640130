// QdMainWindow: panels, the tool bar, interface messages, the keyboard, the panel layout
// and full screen.
#include <algorithm>

#include "Net/SessionNumbers.h"
#include "viewer/QdMainWindow.h"
#include "viewer/ports/Codes.h"

namespace viewer {

namespace {

// Sends button codes, interface messages and keys to the actions behind them, and keeps the panels
// shown and in place. OnButtonClicked sorts codes by range, while onKeyDown offers a key to
// overlayKey first and then uses the same actions as the buttons. mUiState tells whether something
// plays and which source panel belongs to it. mToolBarState and mTVPanelState mark a panel as
// already shown, so that repeated pointer messages do not fade it in again.
constexpr Panel kAllPanels[] = {Panel::ToolBar, Panel::Tv, Panel::Av, Panel::Av2, Panel::Volume};

}  // namespace

// Idle also gives the TV panel, so a caller that must show nothing when idle has to test playing()
// first.
Panel QdMainWindow::sourcePanelOfState() const {
  switch (mUiState) {
    case kStateAv:
      return Panel::Av;
    case kStateAv2:
      return Panel::Av2;
    default:
      return Panel::Tv;
  }
}

void QdMainWindow::showPanelWindow(bool show, Panel panel) { m_ports.window.fadePanel(panel, show); }

// Sets the opacity at once, where showPanelWindow fades. Clearing mToolBarState on hiding lets the
// next pointer message bring the tool bar back.
void QdMainWindow::showPanel(bool show) {
  for (Panel panel : kAllPanels) m_ports.window.setPanelOpacity(panel, show ? kPanelShownOpacity : 0.0);
  if (!show) mToolBarState = 0;
}

void QdMainWindow::showLogInView(bool show) {
  m_ports.window.showLoginView(show);
  // mLoginDialog starts out null, hence the test.
  if (mLoginDialog) mLoginDialog->setEnable(show);
}

void QdMainWindow::showLogInInfor(bool show) {
  mStatusShown = show;
  mFlowStatusShown = false;
  m_ports.window.showStatus(show);
}

// Without sourcePanels only the tool bar and the volume panel are placed, and the TV and AV panels
// stay where they are.
void QdMainWindow::layoutPanels(bool sourcePanels) {
  MainWindowView& w = m_ports.window;
  const Rect frame = w.windowFrame();
  for (Panel panel : kAllPanels) {
    const bool source = panel == Panel::Tv || panel == Panel::Av || panel == Panel::Av2;
    if (source && !sourcePanels) continue;
    w.movePanel(panel, PanelOrigin(panel, frame, w.panelSize(panel)));
  }
}

void QdMainWindow::windowDidResize() {
  // Skipped in full screen, so mLastRectFrame keeps the frame of the normal window. The source
  // panels are placed again only when the size differs from that one.
  if (!mFullscreen) {
    const Rect frame = m_ports.window.windowFrame();
    const bool resized = frame.size() != mLastRectFrame.size();
    layoutPanels(resized);
    if (resized) mLastRectFrame = frame;
  }
  if (mUiState == kStateIdle) m_ports.window.centreLoginView();
}

void QdMainWindow::setFullscreen(bool on) {
  if (on == mFullscreen) return;
  // Entering needs playback, leaving does not, so full screen can still be left after viewing has
  // ended.
  if (on && !playing()) return;
  if (on) {
    m_ports.window.enterFullScreen();
  } else {
    m_ports.window.leaveFullScreen();
  }
  mFullscreen = on;
  // windowDidResize places no panels in full screen, so it has to be done here.
  layoutPanels(true);
}

void QdMainWindow::setVolume(double v) {
  MainWindowView& w = m_ports.window;
  mMuted = false;  // any volume set ends the mute
  mCurVocieBtnIndex = VolumeButtonFor(v, mCurVocieBtnIndex);
  w.showVolumeButton(mCurVocieBtnIndex);
  m_ports.movie.setVolume(std::clamp(v, 0.0, 100.0) / 100.0);
}

void QdMainWindow::toggleMute() {
  MainWindowView& w = m_ports.window;
  const double v = w.volumeValue();  // the slider keeps the volume while it shows 0
  if (mMuted) {
    w.setVolumeValue(v, false);
    setVolume(v);
    return;
  }
  mMuted = true;
  w.setVolumeValue(v, true);
  mCurVocieBtnIndex = VolumeButtonFor(0, mCurVocieBtnIndex);
  w.showVolumeButton(mCurVocieBtnIndex);
  m_ports.movie.setVolume(0);
}

void QdMainWindow::pictureDoubleClicked() { setFullscreen(!mFullscreen); }

void QdMainWindow::openConfig() {
  if (playing()) {
    // The read request goes out only while playing; otherwise the settings window is just told
    // that nothing plays.
    m_ports.session.OperationBoxRecord(kRecordRead, nullptr, 0, 0);
    m_ports.config.updateState(true, mEPlayerType);
  } else {
    m_ports.config.updateState(false, mEPlayerType);
  }
  m_ports.config.bringToFront();
}

// ---------------------------------------------------------------------------------------
// Buttons and interface messages

void QdMainWindow::OnButtonClicked(int code) {
  // After detach() messages may still arrive and must change nothing.
  if (m_detached) return;
  if (code == button::kLogin) {
    loginButton();
  } else if (code >= button::kToolBarFirst && code <= button::kToolBarLast) {
    toolBarBtnClicked(code);
  } else if (code >= button::kTvFirst && code <= button::kTvLast) {
    tvPanelBtnClicked(code);
  } else {
    // Takes whatever is left over; avPanelBtnClicked ignores codes that have no IR key.
    avPanelBtnClicked(code);
  }
}

void QdMainWindow::toolBarBtnClicked(int code) {
  switch (code) {
    case button::kFullScreen:
      setFullscreen(!mFullscreen);
      break;
    case button::kSource:
      if (mEPlayerType != kPlayerK100RY) sendSourceSwitch(0, true);
      break;
    case button::kStop:
      stopFromToolBar();
      break;
    case button::kVolume:
      if (playing()) showPanelWindow(true, Panel::Volume);
      break;
    case button::kRecord:
      recordKey();
      break;
    case button::kPausePlay:
      togglePicturePause();
      break;
    case button::kPause:
      pausePicture();
      break;
    case button::kPlay:
      playPicture();
      break;
    case button::kLive:
      goLive();
      break;
    case button::kStepBack:
      stepBack();
      break;
    case button::kStepForward:
      stepForward();
      break;
    default:
      break;
  }
}

void QdMainWindow::handleUserNotify(int code) {
  if (m_detached) return;
  switch (code) {
    case usermsg::kVolumeChanged:
      setVolume(m_ports.window.volumeValue());
      break;
    case usermsg::kPointerInColumn:
      mIsClosePanel = false;
      if (playing()) {
        if (mTVPanelState == 0) {
          mTVPanelState = 1;
          showPanelWindow(true, sourcePanelOfState());
        }
        if (mToolBarState == 0) {
          mToolBarState = 1;
          showPanelWindow(true, Panel::ToolBar);
        }
      }
      break;
    case usermsg::kPointerElsewhere:
      mIsClosePanel = true;
      break;
    case usermsg::kVolumeReleased:
      showPanelWindow(false, Panel::Volume);
      break;
    case usermsg::kRecordCancel:
      m_ports.session.CancelPreRecord(kPreRecordCancel);
      endRecordWarning(false);
      break;
    case usermsg::kRecordGoAhead:
      endRecordWarning(false);
      m_ports.session.CancelPreRecord(kPreRecordGoAhead);
      stopForRecording();
      break;
    case usermsg::kSnSelectionChanged:
      if (mLoginDialog) {
        if (auto row = PlayerTypeForSerial(mLoginDialog->mStrSN())) mEPlayerType = row->type;
      }
      m_ports.config.updateState(playing(), mEPlayerType);
      break;
    case usermsg::kConfigClosed:
      if (mLoginDialog) {
        // The settings go into the archive of the box they are for: the one playing, else
        // the remembered box the login view names (a box not remembered yet gets its
        // archive from them at its first login).
        const std::string sn = playing() ? serialNumber() : mLoginDialog->RememberedSn();
        if (!sn.empty()) m_ports.properties.saveProperty(sn);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Keyboard

bool QdMainWindow::onKeyDown(int k) {
  // A key without a character of its own (Shift, Ctrl, Alt alone) does nothing: it neither
  // closes the key help nor reaches the table below.
  if (k == 0) return false;
  if (overlayKey(k)) return true;
  switch (k) {
    case key::kEscape:
      if (mFullscreen) setFullscreen(false);
      return true;
    case 'W':
    case 'w':
    case key::kF11:
      setFullscreen(!mFullscreen);
      return true;
    case key::kEnter:
    case key::kReturn:
      // While idle they belong to the login view (Return in the password field logs in).
      return playing();
    case key::kSpace:
      return true;
    case key::kTab:
    case key::kBacktab:
      // Hidden panels cannot take the focus: while playing Tab shows them first, as the
      // pointer over their column does; the window then moves the focus on.
      if (playing()) handleUserNotify(usermsg::kPointerInColumn);
      return false;
    case 'M':
    case 'm':
      toggleMute();
      return true;
    case key::kUpArrow:
    case key::kDownArrow:
      if (mUiState == kStateTv) askChannel(mChannelSteps.step(k == key::kUpArrow));
      return true;
    case key::kLeftArrow:
    case key::kRightArrow: {
      MainWindowView& w = m_ports.window;
      const double v = std::clamp(w.volumeValue() + (k == key::kRightArrow ? 10.0 : -10.0), 0.0, 100.0);
      w.setVolumeValue(v, false);
      setVolume(v);
      return true;
    }
    default:
      break;
  }
  if (k >= '0' && k <= '9') {
    if (mUiState == kStateTv) tvPanelBtnClicked(button::kTvDigit0 + (k - '0'));
    return true;
  }
  // The recording on and off, and the snapshot.
  if (k == 'R' || k == 'r') {
    recordKey();
    return true;
  }
  if (k == 'P' || k == 'p') {
    if (playing()) takeSnapshot();
    return true;
  }
  // Pausing and rewinding the live picture.
  switch (k) {
    case 'K':
    case 'k':
    case key::kMediaPlayPause:
      togglePicturePause();
      return true;
    case key::kMediaPause:
      pausePicture();
      return true;
    case key::kMediaPlay:
      playPicture();
      return true;
    case ',':
      stepBack();
      return true;
    case '.':
      stepForward();
      return true;
    case 'G':
    case 'g':
      goLive();
      return true;
    default:
      break;
  }
  return false;
}

}  // namespace viewer
