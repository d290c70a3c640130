#pragma once
// QdMainWindow: the controller of the player window. It turns every notification code
// of the session manager into a state change, an alert, a new request to the manager or
// the start of playback; it takes the panels' button codes, the windows' interface
// messages and the keyboard; and its one-second tick drives the buffering, the panels'
// auto-hiding, the bit-rate text and the channel and IR digit entry. It owns no widget:
// everything it shows goes through the ports (viewer/ports/). Main thread only.
//
// The files of the class, each with its section below (the data of all of them at the end):
//   QdMainWindow.cpp          start-up, login, the notification codes, sheets, the
//                             recording warning and the stop sequences
//   QdMainWindowTick.cpp      the one-second tick, the buffering and the frozen-picture watch
//   QdMainWindowEntry.cpp     channel entry, AV keys, source switch, the steering operations
//   QdMainWindowPanels.cpp    panels, tool bar, interface messages, keys, layout, full screen
//   QdMainWindowReconnect.cpp reconnecting by itself after a lost link
//   QdMainWindowCapture.cpp   recording the live stream, the snapshot, fast zap
//   QdMainWindowLists.cpp     the channel list, favourites and the key help
//   QdMainWindowSession.cpp   the session's directory while playing
//   QdMainWindowTimeshift.cpp pausing and rewinding the live picture
//   QdMainWindowNotes.cpp     the recording mark and the notes over the picture, the wheel
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Net/Login_Pm.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secret.h"
#include "viewer/LoginDialog.h"
#include "viewer/QdChannelSteps.h"
#include "viewer/QdPictureFlow.h"
#include "viewer/QdPictureWatch.h"
#include "viewer/QdReconnect.h"
#include "viewer/QdTimeshift.h"
#include "viewer/QdTimeshiftNotice.h"
#include "viewer/QdWindowMemory.h"
#include "viewer/ViewerRules.h"
#include "viewer/ports/AlertPort.h"
#include "viewer/ports/ConfigWindowPort.h"
#include "viewer/ports/Geometry.h"
#include "viewer/ports/LoginDialogView.h"
#include "viewer/ports/MainWindowView.h"
#include "viewer/ports/MoviePort.h"
#include "viewer/ports/OverlayPort.h"
#include "viewer/ports/PictureNotePort.h"
#include "viewer/ports/PropertyPort.h"
#include "viewer/ports/RecorderPort.h"
#include "viewer/ports/SessionPort.h"
#include "viewer/ports/SnapshotPort.h"
#include "viewer/ports/TimerPort.h"
#include "viewer/ports/ViewerSettings.h"

namespace viewer {

// Source, channel-entry and IR-entry state.
struct UISetting {
  int nSource = 0;     // 0 tuner side (TV, or the camera of type 4), 1 AV input, 2 the further input
  int nReturnChn = 0;  // the channel before the last successful change
  bool isHaveFreTable = false;
  bool isHaveAVSignel = false;
  int channel[3] = {0, 0, 0};  // digits of the channel number being typed
  int nchannelIndex = 0;       // digits typed, 0 to 3
  bool isChannel100 = false;
  bool isChangeChn = false;  // a number is being typed and waits for its commit
  int nChannelCount = 0;     // ticks since typing began
  int nIR[3] = {0, 0, 0};    // digits of the IR digit display
  int nIRIndex = 0;
  bool isShowIR = false;
  std::uint8_t showIRCount = 0;
};

struct UISheet {
  SheetId sheetId = SheetId::kSheetCancelPreRecord;
};

// Interface states (mUiState).
inline constexpr int kStateIdle = 0;
inline constexpr int kStateTv = 1;
inline constexpr int kStateAv = 2;
inline constexpr int kStateAv2 = 3;

// What the buffering rule did on a tick (for the movie layer's measurements).
struct BufferingEvent {
  float delay = 0;     // mDelayTimes
  double written = 0;  // seconds the segmenter has written
  double current = 0;  // the movie's current time, seconds
  enum class Action { None, Play, Stop, Rearm } action = Action::None;
};

class QdMainWindow {
 public:
  struct Ports {
    SessionPort& session;
    PropertyPort& properties;
    MoviePort& movie;
    MainWindowView& window;
    LoginDialogView& loginView;
    AlertPort& alerts;
    TimerPort& timers;
    ConfigWindowPort& config;
  };

  // ---- QdMainWindow.cpp: start-up, login, the notification codes, sheets, the recording
  // warning and the stop sequences -----------------------------------------------------

  explicit QdMainWindow(Ports ports, ViewerSettings settings = {});
  ~QdMainWindow();
  QdMainWindow(const QdMainWindow&) = delete;
  QdMainWindow& operator=(const QdMainWindow&) = delete;

  // Start-up once the window has loaded: title, login dialog, panels hidden and placed,
  // the one-second timer, and the three notifications observed.
  void windowDidLoad();

  // The notification handlers (also called directly by a front end or a test).
  void handleNetNotify(int code);

  // A login with a record already filled (zarnex-cli fills it from its options): what the
  // login button does after its record is built.
  void startLogin(const Login_Pm& pm, int playerType);

  void readFromURL(const std::string& url);
  void setMovieIsPlaying(bool play);
  bool movieIsPlaying() const { return mMovieRate != 0; }
  int getUiState() const { return mUiState; }
  void CloseMessageBox();
  // Leaves full screen, logs out, goes idle and asks the application to end; YES.
  bool windowShouldClose();
  // The front end is going away: the notifications are no longer observed, and any that
  // are already on their way (and the timers) are ignored from now on.
  void detach();

  // The movie's notifications.
  void movieLoadStateChanged(int state);
  void movieRateChanged(double rate);

  // Read access for front ends and tests.
  int mLogInStateValue() const { return mLogInState; }
  int mEPlayerTypeValue() const { return mEPlayerType; }
  const UISetting& mSettingValue() const { return mSetting; }
  const Login_Pm& sLogInPMValue() const { return sLogInPM; }
  float mDelayTimesValue() const { return mDelayTimes; }
  bool mIsPlayValue() const { return mIsPlay; }
  int mToolBarStateValue() const { return mToolBarState; }
  int mTVPanelStateValue() const { return mTVPanelState; }
  bool mIsClosePanelValue() const { return mIsClosePanel; }
  bool recordWarningOpen() const { return mTimerCanceDlg && mTimerCanceDlg->isValid(); }
  LoginDialog& loginDialog() { return *mLoginDialog; }

  // The frequency-table repeats after a failure, counted for the whole run of the program
  // (at most three). Tests set it back.
  static int& FrqTableRetries();

 private:
  // Texts.
  std::string Text(const std::string& key);
  void showErrorAlertDlg(const std::string& key);
  void AlertWithEpilogue(const std::string& key);
  void Epilogue();

  void resetWindowFrame();

  // Reactions.
  void loginButton();
  void loginSucceeded();
  void streamReady();
  void boxBusy();
  void recordWarning();
  void recordWarningCountdown();  // the panel's countdown, once a second
  // The warning's timers stop; closePanel: its panel closes too, unanswered (the session
  // it came from has ended).
  void endRecordWarning(bool closePanel);
  void cmsInforReceived();
  void linkLost();
  void endViewing();
  void stopFromToolBar();
  void stopForRecording();
  void sheetClosed(SheetId id, SheetAnswer answer);
  std::string serialNumber() const;
  void saveBoxProperties();
  bool playing() const { return mUiState >= kStateTv && mUiState <= kStateAv2; }
  // NetLogin with sLogInPM, the session's fast zap set first from the login record.
  void sessionLogin();
  void setSessionFastZap(bool on);
  std::string playUrl();  // the live playlist of the local HTTP server

  // ---- QdMainWindowTick.cpp: the one-second tick, the buffering and the frozen-picture
  // watch -------------------------------------------------------------------------------
 public:
  void showBitRate();  // the one-second tick

  // Called on every tick with what the buffering rule saw and did.
  std::function<void(const BufferingEvent&)> onBuffering;

  // The picture moves: the movie plays and new frames reach its sink (what the desktop is
  // told: playing, and the screensaver held off).
  bool pictureMoving() const { return movieIsPlaying() && !mPictureFlow.stalled(); }
  bool pictureStalled() const { return mPictureFlow.stalled(); }

 private:
  // A movie that should play but shows no new frame while the segmenter writes on is
  // opened again at the live edge.
  void watchPicture(double written);
  // A picture that should move and stands shows the spinner with "Buffering…" until
  // frames come again.
  void watchFlow();

  // ---- QdMainWindowEntry.cpp: channel entry, AV keys, source switch, the steering
  // operations -------------------------------------------------------------------------
 public:
  void beforeSwithChn();
  void changeChannel();
  void tvPanelBtnClicked(int code);
  void avPanelBtnClicked(int code);

  // Steering for a front end without panels (zarnex-cli): each request goes to the box at
  // once (no merging with a change in flight, no digit display); true when the session
  // sent it.
  bool tuneChannel(int channel);
  void stepChannel(bool up);
  bool returnChannel();  // the channel before the last successful change
  bool setSource(char letter, int value);
  bool setQuality(int index);
  bool sendIrKey(int key);
  SessionPort::FrqTable frequencyTable();
  void readSchedule();
  void writeTask(const RecordEntry& task, bool add);  // add: a new task, else the one of task.Id
  void deleteTask(int taskId);
  void answerRecordWarning(int answer);  // the box's recording warning, answered without its panel

 private:
  void channelChanged();
  // A channel change the box refused (or did not allow).
  void channelRefused();
  void sourceChanged();
  void sourceRefused();
  void sendSourceSwitch(int iSysValue, bool setSource);
  void restoreAvLabel();
  // Channel changes, one in flight at a time: sends what the request asks for (nothing
  // while one is in flight: it was merged); typed: a number the digits committed (its
  // outcome logged and a refusal shown).
  void askChannel(std::optional<ChannelRequest> request, bool typed = false);
  // The box answered a change (or did not in time): the merged one goes out.
  void channelAnswered();
  void resetChannelSteps();

  // ---- QdMainWindowPanels.cpp: panels, tool bar, interface messages, keys, layout, full
  // screen -------------------------------------------------------------------------------
 public:
  void OnButtonClicked(int code);
  void handleUserNotify(int code);
  // A key press: the first character of the event (viewer::key codes for the arrows).
  // True when handled.
  bool onKeyDown(int key);
  void toolBarBtnClicked(int code);
  void openConfig();
  void setFullscreen(bool on);
  bool isFullscreen() const { return mFullscreen; }
  // The window's resize notification: the panel layout.
  void windowDidResize();
  // A double click on the picture: full screen on or off, as W.
  void pictureDoubleClicked();
  // The sound off (the slider shows 0 and keeps the volume) or on again; M. Any volume
  // set ends it.
  void toggleMute();
  bool muted() const { return mMuted; }

 private:
  // Panels and views.
  void showPanel(bool show);
  void showPanelWindow(bool show, Panel panel);
  void showLogInView(bool show);
  void showLogInInfor(bool show);
  void layoutPanels(bool sourcePanels);
  void setVolume(double v);
  Panel sourcePanelOfState() const;

  // ---- QdMainWindowReconnect.cpp: reconnecting by itself after a lost link -------------
 public:
  // Reconnecting by itself after a lost link (the front end's setting).
  void setReconnect(bool on);
  bool reconnecting() const { return mReconnectPhase != ReconnectPhase::Off; }

 private:
  bool reconnectStep(int code);  // true when the code was taken
  void beginReconnect();
  void reconnectAttempt();
  void attemptFailed();
  void endReconnect();
  void returnToChannel();

  // ---- QdMainWindowCapture.cpp: recording the live stream, the snapshot, fast zap -------
 public:
  // Recording the live stream and the snapshot. Without a file name the recording goes
  // into the videos directory and the snapshot into the pictures directory, named by box,
  // channel and time. Both only while playing.
  void setCapture(RecorderPort* recorder, SnapshotPort* snapshots);
  bool startRecording(const std::string& file = {});
  void stopRecording();
  bool toggleRecording();  // true when a recording runs afterwards
  bool recordingActive() const;
  bool takeSnapshot(const std::string& file = {});

  // Fast zap: the mode (the front end's setting) and whether it applies to this session
  // (decided when the stream starts).
  void setFastZap(FastZapMode mode);
  bool fastZapActive() const { return mFastZap; }

 private:
  std::string pictureLabel() const;
  void recordKey();
  // A recording that stopped by itself (a write failed): found, ended and told to the user.
  void checkRecording();

  // ---- QdMainWindowLists.cpp: the channel list, favourites and the key help -------------
 public:
  // The channel list (L), favourites (F toggles the channel, N tunes the next one) and
  // the key help (F1 or ?), over the picture.
  void setOverlays(OverlayPort* overlays);
  bool channelListOpen() const { return mChannelListOpen; }
  bool keyHelpOpen() const { return mKeyHelpOpen; }
  const ChannelListModel& channelList() const { return mChannelList; }

 private:
  bool overlayKey(int key);
  void openChannelList();
  void closeOverlays();
  int playingChannel();

  // ---- QdMainWindowSession.cpp: the session's directory while playing -------------------
  // A full disk told once, a deleted directory made again and the stream restarted in it.
  void watchSessionDir();
  void checkSessionDir();

  // ---- QdMainWindowTimeshift.cpp: pausing and rewinding the live picture ----------------
 public:
  // The tool bar's pause key, the media keys, MPRIS and the keys of the key help come
  // here. Only while playing; a channel change, a source change and a logout end it.
  void pausePicture();
  void playPicture();
  void togglePicturePause();
  void stepBack();
  void stepForward();
  void goLive();
  const Timeshift& timeshift() const { return mTimeshift; }

 private:
  void applyTimeshift(const TimeshiftAction& action);
  void timeshiftTick();
  void showTimeshift();
  // Ends a timeshift and its hold (true when one was under way); live: the live playlist
  // opens again.
  bool endTimeshift(bool live);
  void closeTimeshift(bool live);  // the hold ends (the model has ended already)
  // The picture behind live stood still: the kept playlist opens again where it stands
  // (false when it is not behind live).
  bool reopenTimeshift();
  std::string timeshiftUrl();

  // ---- QdMainWindowNotes.cpp: the recording mark and the notes over the picture, the
  // wheel ----------------------------------------------------------------------------------
 public:
  // The recording mark and the short notes over the picture (a snapshot's file name, the
  // first run's hint), and how long the notes stay.
  void setPictureNotes(PictureNotePort* notes, PictureNoteTimes times = {});
  // The first run's hint: pending shows it when the picture first plays; shown is called
  // then (the front end remembers it).
  void setFirstRunHint(bool pending, std::function<void()> shown);
  // The mouse wheel over the picture (the toolkit's angle delta): the volume, while playing.
  void wheelTurned(int delta);
  // The volume, 0 to 100: the volume window, the tool bar's button and the movie.
  void setVolumeLevel(double v);
  double volumeLevel() { return m_ports.window.volumeValue(); }

 private:
  void updateRecordMark();
  void showNote(const std::string& text, std::chrono::milliseconds stay);
  void firstPictureNote();

  // ---- The data of all the files --------------------------------------------------------
  Ports m_ports;
  ViewerSettings m_settings;

  // Data model.
  float mMovieRate = 0;
  float mDelayTimes = 0;
  bool mIsPlay = false;
  bool mFullscreen = false;
  Rect mLastRectFrame;
  std::unique_ptr<LoginDialog> mLoginDialog;
  int mUiState = kStateIdle;
  int mLogInState = 0;
  int mToolBarState = 0;
  int mTVPanelState = 0;
  int mTvPanelShowSecond = 0;
  int mToolBarShowSecond = 0;
  bool mIsClosePanel = false;
  UISetting mSetting;
  int mEPlayerType = 0;
  std::unique_ptr<TimerHandle> m_timerBitRate;
  std::unique_ptr<TimerHandle> mTimerCanceDlg;
  std::unique_ptr<TimerHandle> mTimerWarnCountdown;  // the warning's countdown line
  int mWarnSecondsShown = 0;                         // seconds of the warning gone by
  // The login record, the password with it, kept for the logins that follow (retries,
  // reconnects) in pages left out of core dumps.
  Platform::Secret<Login_Pm> mLoginRecord;
  Login_Pm& sLogInPM = *mLoginRecord;
  UISheet mSheet;
  bool mSheetOpen = false;

  int mCurVocieBtnIndex = kStartVolumeButton;  // the tool bar's visible volume button
  bool mMuted = false;                         // M: the sound is off, the volume kept
  // The segmenter's written seconds at the last tick (the buffering rule's trim allowance).
  std::optional<double> mLastWrittenSeconds;
  // The frozen-picture watch and the standing picture (QdMainWindowTick.cpp).
  PictureWatch mPictureWatch{m_settings.pictureWatch};
  PictureFlow mPictureFlow{m_settings.pictureFlow};
  bool mStatusShown = false;      // the status text and spinner are up
  bool mFlowStatusShown = false;  // ... put up by the standing picture, and nobody since

  // Reconnecting (QdMainWindowReconnect.cpp).
  ReconnectPhase mReconnectPhase = ReconnectPhase::Off;
  std::size_t mReconnectAttempt = 0;
  int mReconnectChannel = 0;
  int mReconnectSource = 0;
  bool mForcedOut = false;
  bool mLinkLossTold = false;  // the lost link of this session has been told
  bool mResuming = false;
  bool mFastZap = false;
  bool mSessionFastZap = false;  // what the session's segmenter was last told (its default: off)
  bool mShortBufferSet = false;  // the movie was told to start on its short buffer
  OverlayPort* m_overlays = nullptr;
  ChannelListModel mChannelList;
  bool mChannelListOpen = false;
  bool mKeyHelpOpen = false;
  std::unique_ptr<TimerHandle> mReconnectTimer;
  std::unique_ptr<TimerHandle> mReconnectDeadline;  // giving up, whatever the attempt is doing
  RecorderPort* m_recorder = nullptr;
  SnapshotPort* m_snapshots = nullptr;

  // Channel changes (QdMainWindowEntry.cpp).
  ChannelSteps mChannelSteps;
  std::unique_ptr<TimerHandle> mChannelReplyTimer;
  // A recording that stopped by itself (QdMainWindowCapture.cpp).
  std::unique_ptr<TimerHandle> mRecordWatch;
  // The session's directory while playing (QdMainWindowSession.cpp).
  std::unique_ptr<TimerHandle> mSessionDirWatch;
  bool mSessionDiskFullTold = false;

  // The pause of the picture (QdMainWindowTimeshift.cpp).
  Timeshift mTimeshift{m_settings.timeshift};
  std::optional<double> mTimeshiftSeek;  // the kept playlist's movie seeks there once playable
  TimeshiftNotice mTimeshiftNotice;      // the notice that the kept time moved the paused point on

  // The notes over the picture (QdMainWindowNotes.cpp).
  PictureNotePort* m_notes = nullptr;
  PictureNoteTimes mNoteTimes;
  std::unique_ptr<TimerHandle> mNoteTimer;
  WheelVolume mWheel;
  bool mHintPending = false;
  std::function<void()> mHintShown;

  std::array<Platform::NotificationCenter::Token, 3> m_observers{};
  bool m_observing = false;
  bool m_detached = false;
};

}  // namespace viewer
