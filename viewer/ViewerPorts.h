#pragma once
// The small interfaces the viewer's controller is written against. The Qt front end
// implements the view ports with widgets and the movie port with GStreamer; zarnex-cli
// implements them with printed lines and no-ops; the tests implement them with fakes.
// Everything here is called on the main thread only.
//
// Geometry: plain structs in points. Unless a comment says otherwise the origin is the
// BOTTOM-LEFT corner and y grows upward (the window arithmetic of the viewer is stated
// that way); ToTopLeft converts a rectangle for a toolkit whose y grows downward.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Net/BoxControlProtocol.h"
#include "Net/Login_Pm.h"
#include "Net/RecordProtocol.h"
#include "Net/VcpProtocol.h"
#include "Platform/Secret.h"
#include "viewer/QdChannelList.h"
#include "viewer/QdFastZap.h"
#include "viewer/QdPictureWatch.h"
#include "viewer/QdReconnect.h"
#include "viewer/QdTimeshift.h"

namespace viewer {

// ---------------------------------------------------------------------------------------
// Geometry

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double w = 0;
  double h = 0;
  bool operator==(const Size&) const = default;
};

// x, y: the bottom-left corner (y upward) unless stated otherwise.
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double right() const { return x + w; }
  double top() const { return y + h; }
  Size size() const { return {w, h}; }
  bool operator==(const Rect&) const = default;
};

// The same rectangle with a top-left origin (y downward) inside a container of the given
// height: the form Qt uses for child widgets and screens.
inline Rect ToTopLeft(const Rect& r, double containerHeight) { return {r.x, containerHeight - r.y - r.h, r.w, r.h}; }

// ---------------------------------------------------------------------------------------
// The notification names and keys the viewer posts and observes are those of
// Net/NetCodes.h (kNetMessageHandle, kButtonClicked, kUserMessageHandle and their keys).

// The title of the player window and of every alert.
inline constexpr const char* kAppTitle = "Zarnex 2012";

// ---------------------------------------------------------------------------------------
// Button codes ("ButtonClicked" / "ButtonMessage"): every button posts its tag on press.
namespace button {
inline constexpr int kLogin = 0x1001;  // the login dialog's login button

// Tool bar.
inline constexpr int kFullScreen = 0x2001;
inline constexpr int kSource = 0x2002;
inline constexpr int kStop = 0x2003;
inline constexpr int kVolume = 0x2004;       // the five stacked volume buttons
inline constexpr int kVolumeEnter = 0x2005;  // pointer entered a volume button
inline constexpr int kVolumeLeave = 0x2006;  // pointer left a volume button
inline constexpr int kRecord = 0x2007;       // recording on or off (as the R key)
// Pausing the live picture: the tool bar's pause key (and the media key) pauses or plays;
// pause, play (MPRIS), back to live, a step back and forward.
inline constexpr int kPausePlay = 0x2008;
inline constexpr int kPause = 0x2009;
inline constexpr int kPlay = 0x200A;
inline constexpr int kLive = 0x200B;
inline constexpr int kStepBack = 0x200C;
inline constexpr int kStepForward = 0x200D;
inline constexpr int kToolBarFirst = 0x2001;
inline constexpr int kToolBarLast = 0x2FFF;

// TV panel: tag 0x3001 + index.
inline constexpr int kTvDigit0 = 0x3001;  // digits 0..9 are 0x3001..0x300A
inline constexpr int kTvDigit9 = 0x300A;
inline constexpr int kTvHundred = 0x300B;
inline constexpr int kTvReturn = 0x300C;
inline constexpr int kTvUp = 0x300D;
inline constexpr int kTvDown = 0x300E;
inline constexpr int kTvSettings = 0x300F;
inline constexpr int kTvFirst = 0x3001;
inline constexpr int kTvLast = 0x3FFF;

// AV panel, page 1: tag 0x4001 + index.
inline constexpr int kAvDigit0 = 0x4001;  // digits 0..9 are 0x4001..0x400A
inline constexpr int kAvDigit9 = 0x400A;
inline constexpr int kAvKey0B = 0x400B;  // where the TV panel has the hundred key
inline constexpr int kAvKey0C = 0x400C;  // ... the return key
inline constexpr int kAvKey0D = 0x400D;  // ... channel up
inline constexpr int kAvKey0E = 0x400E;  // ... channel down
inline constexpr int kAvPage2 = 0x400F;
inline constexpr int kAvSettings = 0x4010;
// AV panel, page 2: tag 0x401E + index, 18 keys; 0x402F goes back to page 1.
inline constexpr int kAv2First = 0x401E;
inline constexpr int kAv2Last = 0x402F;
inline constexpr int kAvPage1 = 0x402F;
}  // namespace button

// Interface messages ("UserMessageHandle" / "UserMessage").
namespace usermsg {
inline constexpr int kVolumeChanged = 0x10001;     // slider moved (value: volume window)
inline constexpr int kPointerInColumn = 0x10002;   // pointer over the panel column
inline constexpr int kPointerElsewhere = 0x10003;  // pointer elsewhere
inline constexpr int kVolumeReleased = 0x10004;    // slider released
inline constexpr int kRecordCancel = 0x10005;      // warning panel: cancel the recording
inline constexpr int kRecordGoAhead = 0x10006;     // warning panel: let the recording run
inline constexpr int kSnSelectionChanged = 0x10007;
inline constexpr int kConfigClosed = 0x10008;
}  // namespace usermsg

// Keys handed to QdMainWindow::onKeyDown: the first character of the key event, with
// the arrow keys as these private-use codes (a Qt front end maps Qt::Key_Up etc.).
namespace key {
inline constexpr int kEnter = 0x03;
inline constexpr int kReturn = 0x0D;
inline constexpr int kEscape = 0x1B;
inline constexpr int kSpace = 0x20;
inline constexpr int kUpArrow = 0xF700;
inline constexpr int kDownArrow = 0xF701;
inline constexpr int kLeftArrow = 0xF702;
inline constexpr int kRightArrow = 0xF703;
inline constexpr int kF1 = 0xF704;  // the help key
// The keyboard's media keys.
inline constexpr int kMediaPlayPause = 0xF710;
inline constexpr int kMediaPlay = 0xF711;
inline constexpr int kMediaPause = 0xF712;
}  // namespace key

// The pointer zone: the player window and the full-screen window post, for every event
// they receive, 0x10002 when the pointer is over the column of the panels along their
// right edge and 0x10003 otherwise. d = window width - pointer x, truncated to whole
// points, lies in 1 to 277 (player window) or 1 to 274 (full-screen window); on the
// edge itself (d = 0) the pointer is outside.
inline constexpr int kPlayerWindowColumn = 277;
inline constexpr int kFullScreenWindowColumn = 274;
inline int PointerZoneMessage(double windowWidth, double pointerX, int column) {
  const double d = windowWidth - pointerX;
  if (!(d >= 1.0) || d >= static_cast<double>(column) + 1.0) return usermsg::kPointerElsewhere;
  return usermsg::kPointerInColumn;
}

// ---------------------------------------------------------------------------------------
// The movie player: plays the local live playlist. Every call on the main thread.
class MoviePort {
 public:
  virtual ~MoviePort() = default;
  virtual void open(const std::string& url) = 0;  // asynchronous; releases a previous movie
  virtual void close() = 0;                       // releases the movie (no-op when none)
  virtual int loadState() const = 0;              // -1 error, 0 none/loading, 2000 loaded, 10000 playable
  virtual void play() = 0;                        // rate 1
  virtual void stop() = 0;                        // rate 0
  virtual double rate() const = 0;
  virtual double currentTime() const = 0;     // seconds of stream time shown so far
  virtual double duration() const = 0;        // seconds (what the player knows of the stream)
  virtual void setVolume(double volume) = 0;  // 0.0 .. 1.0
  // Fast zap: the movies opened from now on start on a short buffer (one short segment
  // is enough to begin). Off by default; a movie without a buffer of its own ignores it.
  virtual void setShortBuffer(bool /*on*/) {}
  // Frames that reached the picture's sink since the program started, across movies;
  // negative for a movie that cannot tell (the window then never calls its picture frozen).
  virtual std::int64_t framesShown() const { return -1; }
  // Seeking, on a playlist that keeps what it lists (the segments a pause keeps): the
  // movie shows the stream from seconds of its time on; false when it cannot (nothing
  // open, not seekable). The range is what it can seek to now (false: nothing).
  virtual bool seek(double /*seconds*/) { return false; }
  virtual bool seekableRange(double& /*start*/, double& /*end*/) const { return false; }
  // Set by the controller; the movie calls them on the main thread on every change.
  std::function<void(int)> onLoadStateChanged;
  std::function<void(double)> onRateChanged;
};

inline constexpr int kLoadStateError = -1;
inline constexpr int kLoadStateLoaded = 2000;
inline constexpr int kLoadStatePlayable = 10000;

// ---------------------------------------------------------------------------------------
// The session manager operations the viewer uses. Implemented over CQD_Net_Manager by
// ManagerSession (viewer/ManagerSession.h) and by a fake in the tests.
class SessionPort {
 public:
  // The four cloud strings of GetCmsInfor, each cut at its field's first zero.
  struct CmsInfor {
    std::string cmsMain;
    std::string cmsSecond;
    std::string p2pMain;
    std::string p2pSecond;
  };
  struct BoxAddress {
    std::string ip;
    int port = 0;
  };
  struct TunerChannel {
    int result = 0;
    int channel = 0;
    int frequency = 0;
  };
  using FrqTable = std::map<std::string, std::string>;

  virtual ~SessionPort() = default;
  virtual int NetLogin(const Login_Pm& pm) = 0;
  virtual int NetLogOut() = 0;
  virtual int GetLinkType() = 0;
  virtual int SendSetAvAttr(int index, int quality) = 0;
  virtual CmsInfor GetCmsInfor() = 0;
  virtual BoxAddress GetRtspInfor() = 0;
  virtual usermanager GetUserManagerInfor() = 0;
  virtual int GetHttpPort() = 0;
  virtual int GetBufferPercent() = 0;
  virtual int GetBandWidth() = 0;
  virtual double getMuterDuration() = 0;  // milliseconds written by the segmenter
  virtual void ChangeChannel(bool changed, float delayTime) = 0;
  // Fast zap for the segmenter runs from the next login or server restart on.
  virtual void SetFastZap(bool on) = 0;
  virtual TunerChannel GetTunnerChn() = 0;
  virtual int SetTunnerChn(int chn) = 0;  // non-zero: accepted
  virtual int SetTunnerUpDown(int direction) = 0;
  virtual int SndSetSource(const CMD_Setsource& source) = 0;
  virtual CMD_Setsource GetSourceInfor() = 0;
  virtual int SndGetFrqTable() = 0;
  virtual FrqTable GetFrqTable() = 0;
  virtual void SndGetIRTable() = 0;
  virtual int SndSetIRRemote(int key) = 0;
  virtual bool ReStartHttpServer() = 0;
  virtual void OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId) = 0;
  virtual void CancelPreRecord(int answer) = 0;

  // A pause of the picture (timeshift), in seconds of the session's stream. Where the
  // window's picture is; hold: keep every segment from at on, at most keepSeconds behind
  // the live edge; what is kept now; the end of the hold; a full disk's drop of the oldest
  // kept (false: nothing more to drop). recentKept: the window's newest segments stay a
  // little after they were fetched, so that a pause keeps the one on the screen.
  virtual double timeshiftPicture() { return 0; }
  virtual KeptRange timeshiftHold(double /*at*/, double /*keepSeconds*/) { return {}; }
  virtual KeptRange timeshiftKept() { return {}; }
  virtual void timeshiftEnd() {}
  virtual bool timeshiftDropOldest() { return false; }
  // The finished segments kept from the one that holds at on (a recording from there).
  virtual std::vector<int> timeshiftSegments(double /*at*/) { return {}; }
  virtual void keepRecentSegments(bool /*on*/) {}
};

// ---------------------------------------------------------------------------------------
// The property store operations the viewer uses. Implemented over KDProperty by
// PropertyStore (viewer/PropertyStore.h) and by a fake in the tests.
class PropertyPort {
 public:
  virtual ~PropertyPort() = default;
  virtual bool loadProperty() = 0;
  virtual bool loadProperty(const std::string& boxId) = 0;
  virtual bool saveProperty() = 0;
  virtual bool saveProperty(const std::string& boxId) = 0;
  virtual void sortBoxId(const std::string& boxId, const std::string& psw) = 0;
  virtual std::optional<std::string> getLanguageString(const std::string& key) = 0;

  // The five remembered boxes, slot 0 first (empty IDs where a slot is free).
  virtual std::vector<std::string> boxIds() = 0;
  virtual std::vector<std::string> boxPasswords() = 0;

  virtual int lastSource() = 0;
  virtual void setLastSource(int v) = 0;
  virtual int lastChannel() = 0;
  virtual void setLastChannel(int v) = 0;
  virtual int lastFrequency() = 0;
  virtual void setLastFrequency(int v) = 0;
  virtual int lastQuality() = 0;
  virtual void setLastQuality(int v) = 0;
  virtual int lastLanguage() = 0;
  virtual void setLastLanguage(int v) = 0;
  virtual std::string lastIp() = 0;
  virtual void setLastIp(const std::string& v) = 0;
  virtual int lastPort() = 0;
  virtual void setLastPort(int v) = 0;
  virtual std::string userIp() = 0;
  virtual int userPort() = 0;
  virtual int directConnect() = 0;
  virtual std::string cmsMainName() = 0;
  virtual void setCmsMainName(const std::string& v) = 0;
  virtual std::string cmsSecondName() = 0;
  virtual void setCmsSecondName(const std::string& v) = 0;
  virtual std::string p2pMainIp() = 0;
  virtual void setP2pMainIp(const std::string& v) = 0;
  virtual std::string p2pSecondIp() = 0;
  virtual void setP2pSecondIp(const std::string& v) = 0;
  virtual std::vector<std::string> extraStrings() = 0;
  virtual void setExtraStrings(const std::vector<std::string>& v) = 0;
  virtual std::string documentDirectory() = 0;  // the directory of the segment files
  // The favourite channels of the box last loaded, in order (a store without them has none).
  virtual std::vector<int> favouriteChannels() { return {}; }
  virtual void setFavouriteChannels(const std::vector<int>&) {}
};

// ---------------------------------------------------------------------------------------
// The main window.

// The floating child windows against the right edge of the player window.
enum class Panel { ToolBar, Tv, Av, Av2, Volume };

// The opacity of a shown panel.
inline constexpr double kPanelShownOpacity = 0.8;

struct Color {
  std::uint8_t r = 255, g = 255, b = 255;
  bool operator==(const Color&) const = default;
};
inline constexpr Color kWhite{255, 255, 255};

class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void setTitle(const std::string& title) = 0;

  // Status text over the video and the buffering spinner (rotating while shown).
  virtual void setStatusText(const std::string& text) = 0;
  virtual void showStatus(bool show) = 0;  // opacity 1 and spin / opacity 0

  // The login view (the login dialog) in the middle of the window: shown and enabled,
  // or hidden and disabled.
  virtual void showLoginView(bool show) = 0;
  virtual void centreLoginView() = 0;

  // Panels. setPanelOpacity: at once. fadePanel: over 0.5 s; showing from 0 to 0.8,
  // hiding from 0.8 (when not fully transparent) to 0.
  virtual void setPanelOpacity(Panel panel, double opacity) = 0;
  virtual void fadePanel(Panel panel, bool show) = 0;
  virtual double panelOpacity(Panel panel) = 0;
  virtual Size panelSize(Panel panel) = 0;
  // Places a panel: origin is its bottom-left corner in screen coordinates (y upward).
  virtual void movePanel(Panel panel, Point origin) = 0;

  // TV panel texts, AV labels (both AV pages) and the bit-rate label of one panel.
  virtual void setChannelText(const std::string& text, Color color) = 0;
  virtual void setAvText(const std::string& text) = 0;
  virtual void setBitRateText(Panel panel, const std::string& text) = 0;

  // Tool bar: the source button, the visible volume button (4 to 7, the rest hidden).
  virtual void setSourceButtonEnabled(bool enabled) = 0;
  virtual void showVolumeButton(int index) = 0;
  // The record button: whether a recording runs (its picture and accessible name).
  virtual void showRecording(bool recording) = 0;
  // How far behind the live edge a paused or rewound picture is, or a short notice, over
  // the picture; empty: nothing (live). The tool bar's pause key shows whether the picture
  // is held (paused).
  virtual void showTimeshift(const std::string& /*text*/, bool /*paused*/) {}

  // Volume window slider, 0 to 100 (with mute the slider shows 0, the value is kept).
  virtual double volumeValue() = 0;
  virtual void setVolumeValue(double value, bool mute) = 0;

  // The movie view: shown while a movie is open. paintBlack fills the window black.
  virtual void showMovieView(bool show) = 0;
  virtual void paintBlack() = 0;

  // Frames (bottom-left origin, screen coordinates).
  virtual Rect windowFrame() = 0;  // the player window, or the full-screen window when on
  virtual Rect screenFrame() = 0;  // the main screen
  virtual void animateWindowFrame(const Rect& frame) = 0;

  // Full screen: a borderless window over the player window's screen takes the movie
  // view and the panels (the view saves and restores the movie view's frame and the
  // presentation options); leaving puts them back and raises the player window.
  virtual void enterFullScreen() = 0;
  virtual void leaveFullScreen() = 0;

  virtual void requestTerminate() = 0;
};

// The configuration window (its own controller decides what it shows).
class ConfigWindowPort {
 public:
  virtual ~ConfigWindowPort() = default;
  virtual void updateState(bool playing, int playerType) = 0;
  virtual void updateSchedule() = 0;
  virtual int getResolutionIndex() = 0;
  virtual void bringToFront() = 0;
};

// What the configuration window and the schedule editor ask of the session manager.
class RecordSessionPort {
 public:
  virtual ~RecordSessionPort() = default;
  virtual int getPlayerType() = 0;               // 0 to 6
  virtual int GetSourceSystem() = 0;             // the box's video system (0 or not)
  virtual RecordDataBlock GetBoxRecInfor() = 0;  // the box's recording block last read
  virtual SessionPort::FrqTable GetFrqTable() = 0;
  virtual int SendSetAvAttr(int index, int quality) = 0;
  virtual void OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId) = 0;
};

// The settings the configuration window changes (over KDProperty).
class ConfigStorePort {
 public:
  virtual ~ConfigStorePort() = default;
  virtual int lastQuality() = 0;
  virtual void setLastQuality(int v) = 0;
  virtual int directConnect() = 0;
  virtual void setDirectConnect(int v) = 0;
  virtual std::string userIp() = 0;
  virtual void setUserIp(const std::string& v) = 0;
  virtual int userPort() = 0;
  virtual void setUserPort(int v) = 0;
  // Logging in again by itself after a lost link, and the fast zap mode.
  virtual bool reconnectByItself() = 0;
  virtual void setReconnectByItself(bool on) = 0;
  virtual FastZapMode fastZapMode() = 0;
  virtual void setFastZapMode(FastZapMode mode) = 0;
  virtual bool saveProperty() = 0;
  virtual std::optional<std::string> getLanguageString(const std::string& key) = 0;
};

// ---------------------------------------------------------------------------------------
// Recording the live stream to a file (viewer/QdRecorder.h) and the snapshot of the
// picture (the Qt front end).
class RecorderPort {
 public:
  virtual ~RecorderPort() = default;
  virtual bool start(const std::string& segmentDir, const std::string& file, std::string& error) = 0;
  // The same, with what a pause keeps first: backlog, asked once the directory is
  // watched, names the finished segments to copy before the ones that close from then on.
  virtual bool startFrom(const std::string& segmentDir, const std::string& file,
                         std::function<std::vector<int>()> /*backlog*/, std::string& error) {
    return start(segmentDir, file, error);
  }
  virtual void stop() = 0;
  virtual bool recording() const = 0;
  virtual std::string file() const = 0;
  // While recording() still holds: the errno of the write that stopped the recording by
  // itself (ENOSPC for a full disk), 0 while it runs. What was written before stays.
  virtual int failure() const { return 0; }
};

// The channel list and the key help over the picture (the Qt front end's overlays).
class OverlayPort {
 public:
  virtual ~OverlayPort() = default;
  // The rows with the selected one (-1: none) and the number typed so far.
  virtual void showChannelList(const std::vector<ChannelRow>& rows, int selected, const std::string& typed,
                               const std::string& title) = 0;
  virtual void hideChannelList() = 0;
  virtual void showKeyHelp(const std::string& title, const std::string& text) = 0;
  virtual void hideKeyHelp() = 0;
};

class SnapshotPort {
 public:
  virtual ~SnapshotPort() = default;
  // The picture shown now into a PNG file; false with error when there is none.
  virtual bool snapshot(const std::string& file, std::string& error) = 0;
};

// ---------------------------------------------------------------------------------------
// The login dialog's controls (the model is viewer::LoginDialog).
class LoginDialogView {
 public:
  virtual ~LoginDialogView() = default;
  virtual std::string comboText() = 0;  // typed or picked serial number
  virtual void setComboList(const std::vector<std::string>& entries) = 0;
  virtual void selectComboEntry(int index) = 0;
  virtual std::optional<int> selectedComboEntry() = 0;  // nullopt when none is selected
  virtual std::string passwordText() = 0;
  virtual void setPasswordText(std::string_view text) = 0;
  virtual void setEnabled(bool enabled) = 0;  // the login button
  // The password in UTF-8 straight into out (size bytes), with no copy on the way; its
  // length, or nothing when it does not fit. The default goes through passwordText.
  virtual std::optional<std::size_t> passwordInto(char* out, std::size_t size) {
    std::string text = passwordText();
    std::optional<std::size_t> length;
    if (text.size() <= size) {
      std::memcpy(out, text.data(), text.size());
      length = text.size();
    }
    Platform::WipeSecret(text.data(), text.size());
    return length;
  }
  // Empties the password field, wiping what the view held of it where it can.
  virtual void clearPassword() { setPasswordText({}); }
};

// ---------------------------------------------------------------------------------------
// Alerts and sheets, on the player window, window-modal.

enum class SheetId { kSheetCancelPreRecord = 0, kSheetChangeSource = 1 };
enum class SheetAnswer { Default, Alternate };

// The texts of the recording-warning panel (QdAlertPanel).
struct RecordWarningTexts {
  std::string title;    // "strAppName"
  std::string message;  // "strBoxRecWarn"
  std::string ok;       // "strDonotCancel": the recording goes ahead (posts 0x10006)
  std::string cancel;   // "strButtonCancel": the recording is cancelled (posts 0x10005)
};

class AlertPort {
 public:
  using SheetEnd = std::function<void(SheetId, SheetAnswer)>;
  virtual ~AlertPort() = default;
  // One button (its title: button); key is the string key the text came from.
  virtual void showAlert(const std::string& title, const std::string& key, const std::string& text,
                         const std::string& button) = 0;
  // A question with a default and an alternate button; end is called once with the answer.
  virtual void showQuestion(SheetId id, const std::string& title, const std::string& message,
                            const std::string& defaultButton, const std::string& alternateButton, SheetEnd end) = 0;
  // The recording warning: its buttons post "UserMessageHandle" 0x10006 (ok) or 0x10005
  // (cancel) and close it. closeRecordWarning does nothing when it is not shown.
  virtual void openRecordWarning(const RecordWarningTexts& texts) = 0;
  virtual void closeRecordWarning() = 0;
};

// ---------------------------------------------------------------------------------------
// Timers on the main thread.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;  // destroying the handle stops the timer
  virtual bool isValid() const = 0;  // a one-shot timer is invalid once it has fired
  virtual void invalidate() = 0;
};

class TimerPort {
 public:
  virtual ~TimerPort() = default;
  virtual std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat,
                                             std::function<void()> fire) = 0;
};

// The lengths of the controller's timers (settings, so a front end or a test may shorten them).
struct ViewerSettings {
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds recordWarning{30000};
  // The buffering rule: the movie plays when more than playAbove seconds are buffered
  // ahead of it and stops at stopAtOrBelow or fewer.
  float playAbove = 10;
  float stopAtOrBelow = 8;
  // A fall in the buffered seconds on a tick in which the segmenter wrote less than this
  // many seconds comes from the segmenter holding its output back (its lag trim): the rule
  // then re-arms without stopping the movie, so the lag the trim cut stays cut. Negative:
  // the rule stops the movie whatever the segmenter did.
  double writerStillBelow = 0.5;
  // Logging in again by itself after a lost link (off unless the front end turns it on).
  ReconnectSettings reconnect;
  // Where recordings and snapshots go without a file name (the front end sets the
  // desktop's videos and pictures directories).
  std::string videosDir;
  std::string picturesDir;
  // Fast zap: where it applies the buffering rule plays above fastPlayAbove seconds and
  // stops at fastStopAtOrBelow (off unless the front end sets the mode).
  FastZapMode fastZap = FastZapMode::Off;
  float fastPlayAbove = 2;
  float fastStopAtOrBelow = 0.5F;
  // How long a channel change may wait for the box's answer before the changes asked for
  // meanwhile are sent anyway.
  std::chrono::milliseconds channelReplyWait{5000};
  // The session's directory is looked at this often while the picture plays; fewer free
  // bytes than sessionDirLowBytes on its disk count as a full disk.
  std::chrono::milliseconds sessionDirCheck{2000};
  std::uint64_t sessionDirLowBytes = 4 * 1024 * 1024;
  // When a movie that should play is called frozen and opened again.
  PictureWatchSettings pictureWatch;
  // Pausing the live picture: the kept time and the steps.
  TimeshiftSettings timeshift;
};

}  // namespace viewer
