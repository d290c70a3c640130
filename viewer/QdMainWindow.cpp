// QdMainWindow: start-up, the login, the reactions to the session manager's codes, the
// question sheets, the recording warning and the stop sequences.
#include "viewer/QdMainWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"
#include "Segments/SegmentNames.h"
#include "viewer/LoginRecord.h"
#include "viewer/NetCodeRules.h"
#include "viewer/QdRecordWarning.h"
#include "viewer/ports/Codes.h"

namespace viewer {

namespace {

// The box's counts are 32-bit; their sum is shown, so it is taken wide.
std::string Count(std::int64_t n) { return std::to_string(n); }

}  // namespace

int& QdMainWindow::FrqTableRetries() {
  // One counter for the whole process: it outlives a session and is shared by any window. The
  // reference lets the caller count up in place.
  static int retries = 0;
  return retries;
}

QdMainWindow::QdMainWindow(Ports ports, ViewerSettings settings) : m_ports(ports), m_settings(settings) {
  // The callbacks capture this, so the destructor has to clear them before the window object goes.
  m_ports.movie.onLoadStateChanged = [this](int state) { movieLoadStateChanged(state); };
  m_ports.movie.onRateChanged = [this](double rate) { movieRateChanged(rate); };
}

QdMainWindow::~QdMainWindow() {
  detach();
  m_ports.movie.onLoadStateChanged = nullptr;
  m_ports.movie.onRateChanged = nullptr;
}

void QdMainWindow::detach() {
  // May run more than once: m_observing keeps the observers from being removed twice. Once
  // m_detached is set, handleNetNotify ignores codes and windowDidLoad registers no observers.
  m_detached = true;
  if (m_observing) {
    for (auto token : m_observers) Platform::NotificationCenter::Instance().RemoveObserver(token);
    m_observing = false;
  }
  m_timerBitRate.reset();
  mTimerCanceDlg.reset();
  mTimerWarnCountdown.reset();
}

void QdMainWindow::windowDidLoad() {
  MainWindowView& w = m_ports.window;
  PropertyPort& p = m_ports.properties;
  w.setTitle(kAppTitle);

  mLoginDialog = std::make_unique<LoginDialog>(m_ports.loginView, p);
  const std::vector<std::string> ids = p.boxIds();
  const std::vector<std::string> passwords = p.boxPasswords();
  if (!ids.empty() && !passwords.empty() && !ids[0].empty() && !passwords[0].empty()) {
    mLoginDialog->setUserInfor(ids[0], passwords[0]);
  }
  w.showLoginView(true);
  w.centreLoginView();
  // The remembered box's own properties are loaded before the source and channel are read, so that
  // both are this box's values and not the general ones.
  if (!mLoginDialog->mStrSN().empty()) p.loadProperty(mLoginDialog->mStrSN());
  mSetting.nSource = p.lastSource();
  mSetting.nReturnChn = p.lastChannel();

  w.showStatus(false);
  w.showVolumeButton(mCurVocieBtnIndex);
  layoutPanels(true);
  mLastRectFrame = w.windowFrame();
  showPanel(false);

  m_timerBitRate = m_ports.timers.start(m_settings.tick, true, [this] { showBitRate(); });

  // Registered last, when the dialog and the settings that the handlers use exist. The guard keeps
  // a second call from registering the handlers twice, which would make each code act twice.
  if (!m_observing && !m_detached) {
    auto& centre = Platform::NotificationCenter::Instance();
    m_observers[0] = centre.AddObserver(kNetMessageHandle, [this](const std::string&, int v) { handleNetNotify(v); });
    m_observers[1] = centre.AddObserver(kButtonClicked, [this](const std::string&, int v) { OnButtonClicked(v); });
    m_observers[2] = centre.AddObserver(kUserMessageHandle, [this](const std::string&, int v) { handleUserNotify(v); });
    m_observing = true;
  }
}

// ---------------------------------------------------------------------------------------
// Texts and alerts

std::string QdMainWindow::Text(const std::string& key) {
  // A key without a text shows the key itself, which at least names what is missing.
  return m_ports.properties.getLanguageString(key).value_or(key);
}

void QdMainWindow::showErrorAlertDlg(const std::string& key) {
  m_ports.alerts.showAlert(kAppTitle, key, Text(key), Text("strButtonOk"));
}

void QdMainWindow::Epilogue() {
  showLogInInfor(false);
  showLogInView(true);
}

void QdMainWindow::AlertWithEpilogue(const std::string& key) {
  showErrorAlertDlg(key);
  Epilogue();
}

std::string QdMainWindow::serialNumber() const { return std::string(FieldText(sLogInPM.SN)); }

void QdMainWindow::saveBoxProperties() {
  // Saved twice: once under the general name and once under the box's serial number, which
  // loginButton loads when it knows the box. Without a serial number only the general save is
  // made.
  m_ports.properties.saveProperty();
  const std::string sn = serialNumber();
  if (!sn.empty()) m_ports.properties.saveProperty(sn);
}

// ---------------------------------------------------------------------------------------
// Login

void QdMainWindow::loginButton() {
  // A login runs from the dialog to the session in a fixed order: the dialog accepts the input,
  // the box's properties are loaded, the serial number gives the player type, the login record is
  // filled from all of these, and sessionLogin sends it.
  if (!mLoginDialog->doLogIn(button::kLogin)) {
    showErrorAlertDlg("strIDIvalied");
    return;
  }
  mLogInState = 1;
  showLogInView(false);
  m_ports.window.setStatusText(Text("strLoginWaiting"));
  showLogInInfor(true);

  PropertyPort& p = m_ports.properties;
  const std::string sn = mLoginDialog->mStrSN();
  const std::string_view psw = mLoginDialog->mStrPsw();  // no copy of the password of our own
  const std::vector<std::string> ids = p.boxIds();
  // A box in the list has properties of its own; a new serial number starts from the general ones.
  // This has to come before lastSource() and the filling of the record, which read what was
  // loaded.
  if (std::find(ids.begin(), ids.end(), sn) != ids.end()) {
    p.loadProperty(sn);
  } else {
    p.loadProperty();
  }
  const int last = p.lastSource();
  mSetting.nSource = last;

  const std::optional<PlayerTypeRow> row = PlayerTypeForSerial(sn);
  if (!row) {
    // No login starts: the login view comes back instead of a spinner that never ends.
    AlertWithEpilogue("strAccOrPawError");
    return;
  }
  FillLoginRecord(sLogInPM, LoginInputsFromProperties(p, *row, sn, psw, last));

  // Set before sessionLogin, which reads the type to decide on fast zap.
  mEPlayerType = row->type;
  sessionLogin();
  m_ports.window.setSourceButtonEnabled(mEPlayerType != kPlayerK100RY && mEPlayerType != kPlayerVesk);
}

void QdMainWindow::startLogin(const Login_Pm& pm, int playerType) {
  // The same steps as loginButton from the waiting text on, but with a finished record and type
  // from the caller, so neither the dialog nor loadProperty is involved.
  mLogInState = 1;
  showLogInView(false);
  m_ports.window.setStatusText(Text("strLoginWaiting"));
  showLogInInfor(true);
  mSetting.nSource = m_ports.properties.lastSource();
  sLogInPM = pm;
  mEPlayerType = playerType;
  sessionLogin();
  m_ports.window.setSourceButtonEnabled(mEPlayerType != kPlayerK100RY && mEPlayerType != kPlayerVesk);
}

// ---------------------------------------------------------------------------------------
// The session manager's codes

void QdMainWindow::handleNetNotify(int code) {
  if (m_detached) return;
  Platform::Log("---------UI recv Net MessageType 0x%0x\n", static_cast<unsigned>(code));
  // A reconnect in progress sees the code first; when it returns true the code is used up and none
  // of the reactions below run.
  if (reconnectStep(code)) return;
  SessionPort& s = m_ports.session;
  // Codes with a rule are settled inside this block, since each path in it returns. The switch
  // further down therefore sees only codes without a rule, and a case added there for a code that
  // has one would not be reached.
  if (const NetCodeRule* rule = NetCodeRuleFor(code)) {
    if (rule->alert != nullptr) {
      // A login the box never answered was not refused: the text says which.
      const char* alert = code == NET_LOGIN_FAILED && s.loginTimedOut() ? "strLoginTimeout" : rule->alert;
      // The text was chosen before this, because loginTimedOut() asks the session that is now
      // being closed.
      if (rule->logsOut) s.NetLogOut();
      AlertWithEpilogue(alert);
      return;
    }
    switch (rule->kind) {
      case CodeKind::kLinkFailed: {
        // The link type says which way was tried. Type 1 is retried with the record changed to 2;
        // if that attempt fails as type 2, it ends in the last branch with an alert, so the retry
        // does not repeat itself.
        const int linkType = s.GetLinkType();
        if (linkType == 1) {
          // The remembered address failed: once more, seeking the box.
          sLogInPM.linktype = 2;
          s.NetLogOut();
          sessionLogin();
        } else if (linkType == 0) {
          AlertWithEpilogue("strDirectLinkError");
        } else {
          AlertWithEpilogue("strRtspFailed");
        }
        return;
      }
      case CodeKind::kLoginOk:
        loginSucceeded();
        return;
      case CodeKind::kBoxBusy:
        boxBusy();
        return;
      case CodeKind::kLinkLost:
        linkLost();
        return;
      case CodeKind::kStreamReady:
        streamReady();
        return;
      case CodeKind::kRecordWarning:
        recordWarning();
        return;
      default:
        return;
    }
  }
  switch (code) {
    case NET_SET_CHANNEL_SUCCEEDED:
      channelChanged();
      channelAnswered();
      break;
    case NET_SET_CHANNEL_FAILED:
      channelRefused();
      channelAnswered();
      break;
    case NET_CHANGE_SOURCE_SUCCEEDED:
      sourceChanged();
      break;
    case NET_CHANGE_SOURCE_FAILED:
      sourceRefused();
      break;
    case NET_OPERATION_NOTALLOW:  // a source or a channel change not allowed
      // The same code answers two kinds of request, and only the channel change still in flight
      // tells them apart. It is asked before channelAnswered(), which runs in both cases.
      if (mChannelSteps.inFlight()) {
        // The channel change's answer: the box stays on its channel.
        channelRefused();
      } else {
        sourceRefused();
      }
      channelAnswered();
      break;
    case NET_GET_FRQ_TABLE_SUCCEEDED:
      mSetting.isHaveFreTable = true;
      if (mEPlayerType == kPlayerK100RW) s.SndGetIRTable();
      if (mEPlayerType == kPlayerVesk) s.GetFrqTable();
      break;
    case NET_GET_FRQ_TABLE_FAILED:
    case NET_GET_FRQ_TABLE_NOTALLOW:
      mSetting.isHaveFreTable = false;
      if (mEPlayerType == kPlayerK100RW) s.SndGetIRTable();
      // The counter is tested before it is raised, so failures at 0, 1 and 2 each ask again and
      // the fourth does not: three retries. Nothing in this function sets it back, so later
      // failures share the same allowance.
      if (FrqTableRetries() <= 2) {
        s.SndGetFrqTable();
        ++FrqTableRetries();
      }
      break;
    case NET_SET_AV_FORMAT_SUCCEEDED:
      // While idle, this is the reply to the quality that loginSucceeded sent. Once a picture
      // state is set, it answers a change made in the settings, which is stored only now that the
      // box has accepted it.
      if (mUiState == kStateIdle) {
        s.SndGetFrqTable();  // the login chain: quality, then the table
      } else {
        m_ports.properties.setLastQuality(m_ports.config.getResolutionIndex());
        saveBoxProperties();
      }
      break;
    case NET_SET_AV_FORMAT_FAILED:
    case NET_SET_AV_FORMAT_NOTALLOW:
      // The table is asked for here too, so a refused quality during login does not break the
      // chain that leads to the frequency table.
      s.SndGetFrqTable();
      showErrorAlertDlg("strOperationFail");
      break;
    case NET_HTTPSERVER_STOPPED:
      s.ReStartHttpServer();
      break;
    case NET_GET_BOXREC_INFO_SUCCEEDED:
      if (!mSetting.isHaveFreTable) s.SndGetFrqTable();
      m_ports.config.updateSchedule();
      break;
    case NET_ADD_BOXREC_TASK_SUCCESS:
    case NET_DEL_BOXREC_TASK_SUCCESS:
    case NET_MODIFY_BOXREC_TASK_SUCCESS:
      // After a task change the list is read back from the box. Its reply,
      // NET_GET_BOXREC_INFO_SUCCEEDED, refreshes the schedule, so the table shows what the box
      // holds and not what was asked of it.
      s.OperationBoxRecord(kRecordRead, nullptr, 0, 0);
      break;
    case NET_ADD_BOXREC_TASK_FAILED:
      showErrorAlertDlg("strRecAddTasksError");
      break;
    case NET_DEL_BOXREC_TASK_FAILED:
    case NET_MODIFY_BOXREC_TASK_FAILED:
      showErrorAlertDlg("strRecTaskNoExists");
      break;
    case NET_CMS_INFO_CHANGED:
      cmsInforReceived();
      break;
    default:
      break;
  }
}

void QdMainWindow::loginSucceeded() {
  // Steps left over from an earlier session must not be taken for changes in flight in this one.
  resetChannelSteps();
  SessionPort& s = m_ports.session;
  PropertyPort& p = m_ports.properties;
  const int quality = p.lastQuality();
  // The reply to this drives the next step: handleNetNotify asks for the frequency table when it
  // arrives in the idle state.
  s.SendSetAvAttr(quality, QualityCode(quality));

  if (mEPlayerType == kPlayerVesk) {
    const SessionPort::CmsInfor cms = s.GetCmsInfor();
    std::vector<std::string> extra = p.extraStrings();
    // Grown to two entries when shorter, so the assignments below stay in range; entries after the
    // second are kept.
    if (extra.size() < 2) extra.resize(2);
    extra[0] = cms.cmsMain;
    extra[1] = cms.cmsSecond;
    p.setExtraStrings(extra);
  }

  const SessionPort::BoxAddress address = s.GetRtspInfor();
  p.setLastIp(address.ip);
  p.setLastPort(address.port);

  const usermanager user = s.GetUserManagerInfor();
  // The box numbers its sources differently from the viewer: its 0 becomes 1, its 1 becomes 2, and
  // any other value becomes 0.
  const int last = user.video_source == 0 ? 1 : user.video_source == 1 ? 2 : 0;
  p.setLastSource(last);
  mSetting.nSource = last;

  // The box tunes to the remembered channel only when it has it: the channel it plays is
  // the one its reply names, and the one shown, named and remembered from now on.
  const SessionPort::TunerChannel tuned = s.GetTunnerChn();
  if (tuned.channel > 0) {
    p.setLastChannel(tuned.channel);
    p.setLastFrequency(tuned.frequency);
  }

  const std::string sn = serialNumber();
  p.sortBoxId(sn, std::string(FieldText(sLogInPM.PW)));
  // Saved after the address, source and channel are set, so that the next login to this box finds
  // all of them.
  if (!sn.empty()) p.saveProperty(sn);

  if (mEPlayerType == kPlayerK100RZ || mEPlayerType == kPlayerK100RV) {
    // For these types the signal counts as missing only when source 1 is in use and rerserver4 is
    // 0; with source 0 or 2 the flag stays true.
    mSetting.isHaveAVSignel = !(mSetting.nSource == 1 && user.rerserver4 == 0);
  } else if (mEPlayerType == kPlayerK100RW) {
    mSetting.isHaveAVSignel = user.rerserver4 != 0;
  }

  showLogInView(false);
  // mLogInState goes from 1 (login sent) to 2 here and to 3 in streamReady, when the picture is
  // opened.
  mLogInState = 2;
}

std::string QdMainWindow::playUrl() {
  return segments::LoopbackUrl(m_ports.session.GetHttpPort(), segments::kMasterPlaylist);
}

void QdMainWindow::setSessionFastZap(bool on) {
  // The session is told only about changes. That holds only while each change goes through this
  // method, since mSessionFastZap stands for what the session was last told.
  if (on == mSessionFastZap) return;
  mSessionFastZap = on;
  m_ports.session.SetFastZap(on);
}

void QdMainWindow::sessionLogin() {
  // A new session may report its own loss, so the mark set by linkLost is cleared first. Fast zap
  // is set before NetLogin because the session's segmenter is set up with it.
  mLinkLossTold = false;
  setSessionFastZap(FastZapAtLogin(m_settings.fastZap, sLogInPM, mEPlayerType));
  m_ports.session.NetLogin(sLogInPM);
}

void QdMainWindow::streamReady() {
  // Decided a second time, now from the link type and address the session really used. The login
  // could only judge by its record, so the two answers may differ.
  mFastZap = FastZapApplies(m_settings.fastZap, m_ports.session.GetLinkType(), m_ports.session.GetRtspInfor().ip,
                            mEPlayerType);
  // The way the box was reached decides for the segmenter's later runs (a restart).
  setSessionFastZap(mFastZap);
  // The newest segments stay a little after the movie fetched them: a pause keeps the one
  // on the screen.
  if (m_settings.timeshift.enabled) m_ports.session.keepRecentSegments(true);
  // The movie is opened before play is asked for. If it is not playable yet, setMovieIsPlaying
  // only notes the wanted rate, and movieLoadStateChanged starts the movie later.
  readFromURL(playUrl());
  setMovieIsPlaying(true);
  watchSessionDir();

  // Source 0 means the TV panel, except for kPlayerK100RW, which gets the AV panel with any
  // source.
  mUiState = (mSetting.nSource != 0 || mEPlayerType == kPlayerK100RW) ? kStateAv : kStateTv;
  MainWindowView& w = m_ports.window;
  if (mUiState == kStateTv) {
    showPanelWindow(true, Panel::Tv);
    w.setChannelText(mEPlayerType == kPlayerK100RV ? "DVB-T" : "C" + std::to_string(m_ports.properties.lastChannel()),
                     kWhite);
  } else {
    showPanelWindow(true, Panel::Av);
    // Source 1 is tested before the player type: a kPlayerK100RV shows "AV" on source 1 and
    // "DVB-T" on source 2, while its source 0 was handled in the TV branch.
    if (mSetting.nSource == 1) {
      w.setAvText("AV");
    } else if (mEPlayerType == kPlayerK100RW) {
      w.setAvText("CAM");
    } else if (mEPlayerType == kPlayerK100RV) {
      w.setAvText("DVB-T");
    }
  }
  showPanelWindow(true, Panel::ToolBar);
  mIsClosePanel = true;
  mTVPanelState = 1;
  mToolBarState = 1;
  mLogInState = 3;
  w.setStatusText(Text("strInitWaiting"));
  firstPictureNote();

  // After reconnecting the viewer told these already: no alert stops the picture again.
  if (mResuming) return;
  if (!mSetting.isHaveAVSignel && mSetting.nSource == 1) showErrorAlertDlg("strNoSignal");
  if (!mSetting.isHaveFreTable && mSetting.nSource == 0 && mEPlayerType != kPlayerK100RW &&
      mEPlayerType != kPlayerK100RV) {
    showErrorAlertDlg("strNoFreTable");
  }
}

void QdMainWindow::readFromURL(const std::string& url) {
  MoviePort& movie = m_ports.movie;
  // The movie is told about its buffer only when the short one is wanted, or was set earlier and
  // has to be undone; otherwise its own setting is left alone. This comes before open() so that it
  // applies to the new movie.
  if (mFastZap || mShortBufferSet) {
    movie.setShortBuffer(mFastZap);
    mShortBufferSet = mFastZap;
  }
  movie.open(url);  // releases any previous movie
  // The live playlist's movie counts its time from 0 again: the store counts what it
  // fetches from here (the pause's paused point).
  if (url == playUrl()) m_ports.session.entryMovieOpened();
  m_ports.window.showMovieView(true);
  mLastWrittenSeconds.reset();
  mPictureWatch.movieOpened();
  // The state the movie already has is handled at once, so one that is ready on opening needs no
  // further change to get going.
  movieLoadStateChanged(movie.loadState());
  movie.setVolume(0.5);
}

void QdMainWindow::setMovieIsPlaying(bool play) {
  // The wanted rate is kept even when the movie cannot play yet; movieLoadStateChanged acts on it
  // as soon as the state reaches playable.
  mMovieRate = play ? 1.0F : 0.0F;
  if (m_ports.movie.loadState() >= kLoadStatePlayable) {
    if (play) {
      m_ports.movie.play();
    } else {
      m_ports.movie.stop();
    }
  }
}

void QdMainWindow::movieLoadStateChanged(int state) {
  if (state == kLoadStateError) {
    Platform::Log("movie load state error\n");
    return;
  }
  // The states are compared as rising numbers: below loaded nothing happens, from loaded on the
  // duration is logged, and from playable on the movie can seek and play.
  if (state < kLoadStateLoaded) return;
  Platform::Log("movie duration %f\n", m_ports.movie.duration());
  if (state >= kLoadStatePlayable) {
    if (mTimeshiftSeek) {
      // The kept playlist opened: it starts at the point asked for.
      const double to = *mTimeshiftSeek;
      // Cleared before the seek, so that state changes during or after it do not jump to the same
      // point again.
      mTimeshiftSeek.reset();
      if (!m_ports.movie.seek(to)) Platform::Log("timeshift: the movie cannot seek to %.3f s\n", to);
    }
    // Follows the last wanted or reported rate, so a movie whose rate is 0 is stopped and not
    // started by a mere state change.
    if (mMovieRate != 0) {
      m_ports.movie.play();
    } else {
      m_ports.movie.stop();
    }
  }
}

void QdMainWindow::movieRateChanged(double rate) {
  // A rate change takes the waiting note away, except during a reconnect, when the note has to
  // stay until that is over.
  if (!reconnecting()) showLogInInfor(false);
  mMovieRate = static_cast<float>(rate);
}

void QdMainWindow::cmsInforReceived() {
  const SessionPort::CmsInfor cms = m_ports.session.GetCmsInfor();
  PropertyPort& p = m_ports.properties;
  p.setCmsMainName(cms.cmsMain);
  p.setCmsSecondName(cms.cmsSecond);
  p.setP2pMainIp(cms.p2pMain);
  p.setP2pSecondIp(cms.p2pSecond);
  // Only the general properties are saved; the box's own set under its serial number is not
  // written here.
  p.saveProperty();
}

// ---------------------------------------------------------------------------------------
// Box busy, sheets and the recording warning

void QdMainWindow::boxBusy() {
  SessionPort& s = m_ports.session;
  // The busy reply counts the box's recordings: a box that records is not "in use by
  // another viewer".
  const usermanager user = s.GetUserManagerInfor();
  const char* busy =
      static_cast<std::int64_t>(user.rerserver1) + user.rerserver2 > 0 ? "strBoxBusyRecording" : "strBoxLogining";
  if (mEPlayerType == kPlayerK100RY || mEPlayerType == kPlayerK100RZ || mEPlayerType == kPlayerK100RW) {
    // The counts were fetched into user before the log out, so the message below can still use
    // them. The question is asked with no session open, and a yes logs in anew.
    s.NetLogOut();
    Platform::Log("--------------UI rerserver1 = %ld rerserver2 = %ld rerserver3 = %ld \n",
                  static_cast<long>(user.rerserver1), static_cast<long>(user.rerserver2),
                  static_cast<long>(user.rerserver3));
    if (user.rerserver3 > 0) {
      const std::string message = Text("strRecordTask") + "\n" + Text("strNet") + " " +
                                  Count(static_cast<std::int64_t>(user.rerserver1) + user.rerserver2) + "   " +
                                  Text("strPreRecord") + " " + Count(user.rerserver3) + " ";
      mSheet.sheetId = SheetId::kSheetCancelPreRecord;
      // Set before the question is shown, because sheetClosed clears it: an answer given during
      // the call would otherwise leave the sheet marked as open.
      mSheetOpen = true;
      m_ports.alerts.showQuestion(SheetId::kSheetCancelPreRecord, kAppTitle, message, Text("strStopRecording"),
                                  Text("strExit"), [this](SheetId id, SheetAnswer a) { sheetClosed(id, a); });
      return;
    }
    AlertWithEpilogue(busy);
    return;
  }
  s.NetLogOut();
  AlertWithEpilogue(busy);
}

void QdMainWindow::sheetClosed(SheetId id, SheetAnswer answer) {
  mSheetOpen = false;
  if (id == SheetId::kSheetCancelPreRecord) {
    if (answer == SheetAnswer::Default) {
      // The wish to cancel travels in the login record itself. It stays set there, so a repeat of
      // this login with the same record, such as the one for link type 1, carries it too.
      sLogInPM.cancelRecord = 1;
      sessionLogin();
    } else {
      showLogInInfor(false);
      showLogInView(true);
    }
    return;
  }
  // For the other sheets a yes switches to source 1; any other answer changes nothing.
  if (answer == SheetAnswer::Default) sendSourceSwitch(1, false);
}

void QdMainWindow::recordWarning() {
  mWarnSecondsShown = 0;
  const int left = RecordWarningSecondsLeft(m_settings.recordWarning, std::chrono::milliseconds(0));
  RecordWarningTexts texts{Text("strAppName"), Text("strBoxRecWarn"), Text("strRecWarnKeepWatching"),
                           Text("strRecWarnLetStart"), RecordWarningCountdown(Text("strRecWarnCountdown"), left)};
  m_ports.alerts.openRecordWarning(texts);
  // Two timers share the work: this one fires once after the full span and acts as the answer of a
  // user who gave none, while the one-second timer below only renews the text.
  mTimerCanceDlg = m_ports.timers.start(m_settings.recordWarning, false, [this] { CloseMessageBox(); });
  mTimerWarnCountdown = m_ports.timers.start(std::chrono::seconds(1), true, [this] { recordWarningCountdown(); });
}

void QdMainWindow::recordWarningCountdown() {
  // A tick may come when the warning has already been answered or closed; it must not write to a
  // panel that is gone.
  if (m_detached || !recordWarningOpen()) return;
  ++mWarnSecondsShown;
  // The time left is worked out from the ticks counted so far, so the third tick passes 3 seconds
  // as elapsed.
  const int left = RecordWarningSecondsLeft(m_settings.recordWarning, std::chrono::seconds(mWarnSecondsShown));
  m_ports.alerts.updateRecordWarning(RecordWarningCountdown(Text("strRecWarnCountdown"), left));
}

void QdMainWindow::endRecordWarning(bool closePanel) {
  // Read before the timers are stopped, so that stopping them cannot change the answer.
  const bool open = recordWarningOpen();
  // Only invalidated, not destroyed: CloseMessageBox runs from this very timer and comes back here
  // through stopForRecording and endViewing.
  if (mTimerCanceDlg && mTimerCanceDlg->isValid()) mTimerCanceDlg->invalidate();
  mTimerWarnCountdown.reset();
  if (closePanel && open) {
    Platform::Log("recording warning: the session ended; the warning closes unanswered\n");
    m_ports.alerts.closeRecordWarning();
  }
}

void QdMainWindow::CloseMessageBox() {
  mTimerWarnCountdown.reset();
  m_ports.alerts.closeRecordWarning();
  // The go-ahead has to be sent before stopForRecording, which logs the box out.
  m_ports.session.CancelPreRecord(kPreRecordGoAhead);
  stopForRecording();
}

// ---------------------------------------------------------------------------------------
// Stop sequences

void QdMainWindow::linkLost() {
  // The command and the AV connection each report the loss: it is told once.
  if (mLinkLossTold) return;
  // Set before anything is torn down, so a second report that comes in meanwhile returns at once.
  // The next sessionLogin clears it.
  mLinkLossTold = true;
  endRecordWarning(true);
  resetChannelSteps();
  stopRecording();
  if (m_overlays) closeOverlays();
  if (mFullscreen) setFullscreen(false);
  m_ports.session.NetLogOut();
  mUiState = kStateIdle;
  showPanel(false);
  showLogInInfor(false);
  showLogInView(true);
  showErrorAlertDlg("strLinkInterrupted");
  resetWindowFrame();
}

// What every stop the user or the box asks for begins with: no reconnect, no recording,
// no overlay, no full screen, and the box logged out.
void QdMainWindow::endViewing() {
  // What depends on the session is ended before NetLogOut closes it: the warning, the timeshift,
  // the reconnect, the channel steps and the recording. The idle state is set last.
  endRecordWarning(true);
  endTimeshift(false);
  if (m_settings.timeshift.enabled) m_ports.session.keepRecentSegments(false);
  endReconnect();
  resetChannelSteps();
  stopRecording();
  if (m_overlays) closeOverlays();
  if (mFullscreen) setFullscreen(false);
  m_ports.session.NetLogOut();
  mUiState = kStateIdle;
}

void QdMainWindow::stopFromToolBar() {
  endViewing();
  showPanel(false);
  showLogInView(true);
  resetWindowFrame();
  // endViewing leaves the movie alone, so it is stopped, closed and hidden here, and the area is
  // painted black so that no last picture remains.
  m_ports.movie.stop();
  // The movie's server is gone with the session: the movie goes too.
  m_ports.movie.close();
  m_ports.window.showMovieView(false);
  m_ports.window.paintBlack();
  showLogInInfor(false);
}

void QdMainWindow::stopForRecording() {
  // Reached from CloseMessageBox once the box has its go-ahead. It ends the session and returns to
  // the login view without touching the movie.
  endViewing();
  showPanel(false);
  showLogInView(true);
  resetWindowFrame();
}

bool QdMainWindow::windowShouldClose() {
  // The session is ended before termination is requested, so the box is logged out rather than
  // left with a viewer that has vanished.
  endViewing();
  m_ports.window.requestTerminate();
  return true;
}

void QdMainWindow::resetWindowFrame() {
  // The target is worked out from the current screen's frame, not from mLastRectFrame.
  m_ports.window.animateWindowFrame(ResetWindowFrame(m_ports.window.screenFrame()));
}

}  // namespace viewer
