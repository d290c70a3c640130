/*
 * Runs the main window's controller without a network, a movie or a screen, and records what it
 * asks of its ports as text lines. The fakes share one CallLog, so the order of calls can be
 * checked across ports as well as within one. Public fields of the fakes decide what the
 * controller is told, and several plain getters answer from them without a log line. Time and user
 * answers come from the test, through FakeTimers::fire and FakeAlerts::answer. ControllerTest owns
 * the log, the fakes and the controller, and clears the log after loading and after login, so a
 * test sees just the calls it caused.
 */
#pragma once
// Fakes of the viewer's ports that write every call they take into one shared log, and a
// fixture holding a controller over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "viewer/NullPorts.h"
#include "viewer/QdMainWindow.h"
#include "viewer/ports/Codes.h"
#include "viewer/ports/PictureNotePort.h"
#include "viewer/ports/SnapshotPort.h"

namespace viewer::test {

// The lines stand in the order of the calls, whichever fake wrote them, so comparing two indexes
// from find tells which call came first.
struct CallLog {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  // The lines that start with prefix, in order.
  std::vector<std::string> with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      // Matches at the start of the line only, so "session.SetTunner" picks up both SetTunnerChn
      // and SetTunnerUpDown, and an empty prefix returns the whole log.
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // Compares whole lines, arguments included: "session.SetTunnerChn" alone does not match
  // "session.SetTunnerChn 7".
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Index of the first line equal to line at or after from; -1 when none.
  int find(const std::string& line, int from = 0) const {
    // To find a later match, pass the previous index plus one. A from of -1 turns into a huge
    // index, so the loop does not run and the answer is -1 again.
    for (std::size_t i = static_cast<std::size_t>(from); i < lines.size(); ++i) {
      if (lines[i] == line) return static_cast<int>(i);
    }
    return -1;
  }
  void clear() { lines.clear(); }
};

// A bool passed here converts to int, which is why flags appear in the log as 1 and 0.
inline std::string S(int v) { return std::to_string(v); }

// Sending calls succeed at once and change no other answer: after SetTunnerChn the tuner field
// still holds what the test put there. A test that needs the box to follow a command must set the
// reply itself.
class FakeSession : public SessionPort {
 public:
  explicit FakeSession(CallLog& log) : m_log(log) {}
  int NetLogin(const Login_Pm& pm) override {
    // The log line carries just two fields of the login; the rest, such as the serial number, can
    // be checked here.
    lastLogin = pm;
    m_log.add("session.NetLogin linktype=" + S(pm.linktype) + " cancelRecord=" + S(pm.cancelRecord));
    return 1;
  }
  int NetLogOut() override {
    m_log.add("session.NetLogOut");
    return 1;
  }
  int GetLinkType() override {
    m_log.add("session.GetLinkType");
    return linkType;
  }
  int SendSetAvAttr(int index, int quality) override {
    m_log.add("session.SendSetAvAttr " + S(index) + " " + S(quality));
    return 1;
  }
  CmsInfor GetCmsInfor() override {
    m_log.add("session.GetCmsInfor");
    return cms;
  }
  BoxAddress GetRtspInfor() override {
    m_log.add("session.GetRtspInfor");
    return address;
  }
  usermanager GetUserManagerInfor() override {
    m_log.add("session.GetUserManagerInfor");
    return user;
  }
  // These four getters leave no line, so how often the controller asks for them does not disturb a
  // comparison of the log.
  int GetHttpPort() override { return httpPort; }
  int GetBufferPercent() override { return bufferPercent; }
  int GetBandWidth() override { return bandWidth; }
  double getMuterDuration() override { return writtenMs; }
  void ChangeChannel(bool changed, float delayTime) override {
    // The cast drops the fraction, so a delay of 2.9 is logged as 2.
    m_log.add("session.ChangeChannel " + S(changed) + " " + S(static_cast<int>(delayTime)));
  }
  void SetFastZap(bool on) override { m_log.add("session.SetFastZap " + S(on)); }
  TunerChannel GetTunnerChn() override {
    m_log.add("session.GetTunnerChn");
    return tuner;
  }
  int SetTunnerChn(int chn) override {
    // Logged before the result is given, so a channel change that the test makes fail through
    // setTunnerResult still shows in the log.
    m_log.add("session.SetTunnerChn " + S(chn));
    return setTunnerResult;
  }
  int SetTunnerUpDown(int direction) override {
    m_log.add("session.SetTunnerUpDown " + S(direction));
    return 1;
  }
  int SndSetSource(const CMD_Setsource& s) override {
    m_log.add(std::string("session.SndSetSource ") + s.source + " flag=" + S(s.iSysFlay) + " value=" + S(s.iSysValue));
    return 1;
  }
  CMD_Setsource GetSourceInfor() override {
    m_log.add("session.GetSourceInfor");
    return sourceReply;
  }
  int SndGetFrqTable() override {
    m_log.add("session.SndGetFrqTable");
    return 1;
  }
  FrqTable GetFrqTable() override {
    m_log.add("session.GetFrqTable");
    return {};
  }
  void SndGetIRTable() override { m_log.add("session.SndGetIRTable"); }
  int SndSetIRRemote(int key) override {
    m_log.add("session.SndSetIRRemote " + S(key));
    return 1;
  }
  bool ReStartHttpServer() override {
    m_log.add("session.ReStartHttpServer");
    return true;
  }
  void OperationBoxRecord(int operation, const RecordEntry*, int len, int taskId) override {
    // The entry itself is neither read nor logged; FakeRecordSession in the configuration fakes is
    // the one that keeps it.
    m_log.add("session.OperationBoxRecord " + S(operation) + " " + S(len) + " " + S(taskId));
  }
  void CancelPreRecord(int answer) override { m_log.add("session.CancelPreRecord " + S(answer)); }
  bool loginTimedOut() override { return loginTimeout; }
  // The store's pause, logged apart from the manager's calls ("ts.").
  double timeshiftPicture(double movieTime) override {
    // Remembers the movie time asked about; it stays -1 until the first question, and the answer
    // is the same picture value for any time.
    pictureAskedAt = movieTime;
    return picture;
  }
  void entryMovieOpened() override { m_log.add("session.entryMovieOpened"); }
  KeptRange timeshiftHold(double at, double keepSeconds) override {
    m_log.add("ts.hold " + S(static_cast<int>(at)) + " keep=" + S(static_cast<int>(keepSeconds)));
    // The range becomes the kept one as the test prepared it in holdAnswer. Unless that was marked
    // active, the hold counts as refused for timeshiftEnd and timeshiftDropOldest.
    kept = holdAnswer;
    return kept;
  }
  KeptRange timeshiftKept() override { return kept; }
  void timeshiftEnd() override {
    // Logged only while a range is held, so ending twice gives one line and an end without a hold
    // gives none.
    if (kept.active) m_log.add("ts.end");
    kept = {};
  }
  std::vector<int> timeshiftSegments(double at) override {
    m_log.add("ts.segments " + S(static_cast<int>(at)));
    return {10049, 10050, 10051};
  }
  bool timeshiftDropOldest() override {
    m_log.add("ts.dropOldest");
    // Each drop moves the start on by 2 and may reach live but not pass it. With from 10 and live
    // 13 the first call moves from to 12 and returns true; the second would need 14, so it returns
    // false and changes nothing. The refused call is in the log too.
    if (!kept.active || kept.from + 2 > kept.live) return false;  // the newest stays
    kept.from += 2;
    ++kept.moved;
    return true;
  }
  void keepRecentSegments(bool on) override { recentKept = on; }

  int linkType = 2;
  CmsInfor cms{"cms1", "cms2", "p2p1", "p2p2"};
  BoxAddress address{"127.0.0.9", 5554};
  usermanager user;
  int httpPort = 8080;
  int bufferPercent = 40;
  int bandWidth = 1024;
  double writtenMs = 0;
  TunerChannel tuner{1, 7, 474000};
  int setTunnerResult = 1;
  bool loginTimeout = false;
  CMD_Setsource sourceReply;
  Login_Pm lastLogin;
  double picture = 0;
  double pictureAskedAt = -1;
  KeptRange holdAnswer;
  KeptRange kept;
  bool recentKept = false;

 private:
  CallLog& m_log;
};

// Loads and saves are logged, the setters are not: they write the public fields, where a test
// reads the new value. Loading changes no field, so values set before it are still there
// afterwards.
class FakeProperties : public PropertyPort {
 public:
  explicit FakeProperties(CallLog& log) : m_log(log) {}
  bool loadProperty() override {
    m_log.add("prop.loadProperty");
    return true;
  }
  bool loadProperty(const std::string& id) override {
    m_log.add("prop.loadProperty " + id);
    return true;
  }
  bool saveProperty() override {
    m_log.add("prop.saveProperty");
    return true;
  }
  bool saveProperty(const std::string& id) override {
    m_log.add("prop.saveProperty " + id);
    return true;
  }
  void sortBoxId(const std::string& id, const std::string&) override { m_log.add("prop.sortBoxId " + id); }
  std::optional<std::string> getLanguageString(const std::string& key) override {
    // A key without a text comes back in angle brackets, which lets a test see which key was asked
    // for. FakeAlerts relies on this for its button, so an entry for strButtonOk in texts would
    // make its check fail.
    const auto text = texts.find(key);
    return text != texts.end() ? text->second : "<" + key + ">";
  }
  std::vector<std::string> boxIds() override { return ids; }
  std::vector<std::string> boxPasswords() override { return passwords; }
  int lastSource() override { return source; }
  void setLastSource(int v) override { source = v; }
  int lastChannel() override { return channel; }
  void setLastChannel(int v) override { channel = v; }
  int lastFrequency() override { return frequency; }
  void setLastFrequency(int v) override { frequency = v; }
  int lastQuality() override { return quality; }
  void setLastQuality(int v) override { quality = v; }
  int lastLanguage() override { return language; }
  void setLastLanguage(int v) override { language = v; }
  std::string lastIp() override { return ip; }
  void setLastIp(const std::string& v) override { ip = v; }
  int lastPort() override { return port; }
  void setLastPort(int v) override { port = v; }
  std::string userIp() override { return "127.0.0.5"; }
  int userPort() override { return 554; }
  int directConnect() override { return 1; }
  std::string cmsMainName() override { return cmsMain; }
  void setCmsMainName(const std::string& v) override { cmsMain = v; }
  std::string cmsSecondName() override { return cmsSecond; }
  void setCmsSecondName(const std::string& v) override { cmsSecond = v; }
  std::string p2pMainIp() override { return p2pMain; }
  void setP2pMainIp(const std::string& v) override { p2pMain = v; }
  std::string p2pSecondIp() override { return p2pSecond; }
  void setP2pSecondIp(const std::string& v) override { p2pSecond = v; }
  std::vector<std::string> extraStrings() override { return extra; }
  void setExtraStrings(const std::vector<std::string>& v) override { extra = v; }
  std::string documentDirectory() override { return "/tmp/docs"; }

  std::vector<std::string> ids = {"", "", "", "", ""};
  std::vector<std::string> passwords = {"", "", "", "", ""};
  int source = 0, channel = 18, frequency = 2324, quality = 2, language = 0, port = 554;
  std::string ip = "127.0.0.1", cmsMain = "cms-main", cmsSecond = "cms-second", p2pMain = "p2p-main",
              p2pSecond = "p2p-second";
  std::vector<std::string> extra;
  std::map<std::string, std::string> texts;  // texts of keys; any other key reads "<key>"

 private:
  CallLog& m_log;
};

// The calls are logged but do not move the movie on: after open or play, state, current and frames
// stay as the test left them, and the test sets them to act out loading and playing.
class FakeMovie : public MoviePort {
 public:
  explicit FakeMovie(CallLog& log) : m_log(log) {}
  void open(const std::string& url) override { m_log.add("movie.open " + url); }
  void setShortBuffer(bool on) override { m_log.add("movie.setShortBuffer " + S(on)); }
  void close() override { m_log.add("movie.close"); }
  int loadState() const override { return state; }
  void play() override { m_log.add("movie.play"); }
  void stop() override { m_log.add("movie.stop"); }
  double rate() const override { return 0; }
  double currentTime() const override { return current; }
  std::int64_t framesShown() const override { return frames; }
  double duration() const override { return 0; }
  // Logged in hundredths and rounded, because 0.29 * 100 comes out just under 29 in floating point
  // and a plain cast would log 28.
  void setVolume(double v) override { m_log.add("movie.setVolume " + S(static_cast<int>(std::lround(v * 100)))); }
  bool seek(double seconds) override {
    // Logged in tenths of a second: a seek to 12.34 reads "123ds". The position in current does
    // not follow the seek.
    m_log.add("movie.seek " + S(static_cast<int>(std::lround(seconds * 10))) + "ds");
    return seekable;
  }
  int state = 0;
  bool seekable = true;
  double current = 0;
  std::int64_t frames = -1;

 private:
  CallLog& m_log;
};

inline const char* PanelName(Panel p) {
  switch (p) {
    case Panel::ToolBar:
      return "toolbar";
    case Panel::Tv:
      return "tv";
    case Panel::Av:
      return "av";
    case Panel::Av2:
      return "av2";
    case Panel::Volume:
      return "volume";
  }
  // Reached only by a value outside the listed panels; with no default case, a compiler that
  // checks switches can point out a panel added later.
  return "?";
}

// Methods that are not overridden here keep the base's behaviour and leave no line. Of the
// overridden ones, setVolumeValue and animateWindowFrame also call the base; the others only log.
class FakeWindow : public NullMainWindowView {
 public:
  explicit FakeWindow(CallLog& log) : m_log(log) {}
  void setStatusText(const std::string& t) override { m_log.add("window.status " + t); }
  void showStatus(bool show) override { m_log.add("window.showStatus " + S(show)); }
  void showLoginView(bool show) override { m_log.add("window.showLoginView " + S(show)); }
  void setPanelOpacity(Panel p, double o) override {
    // Opacity is logged in rounded tenths, so 0.3 reads 3 and 0.75 reads 8.
    m_log.add(std::string("window.opacity ") + PanelName(p) + " " + S(static_cast<int>(std::lround(o * 10))));
  }
  void fadePanel(Panel p, bool show) override { m_log.add(std::string("window.fade ") + PanelName(p) + " " + S(show)); }
  void movePanel(Panel p, Point o) override {
    m_log.add(std::string("window.move ") + PanelName(p) + " " + S(static_cast<int>(o.x)) + "," +
              S(static_cast<int>(o.y)));
  }
  void setChannelText(const std::string& t, Color) override { m_log.add("window.channel " + t); }
  void setAvText(const std::string& t) override { m_log.add("window.av " + t); }
  void setSourceButtonEnabled(bool e) override { m_log.add("window.sourceButton " + S(e)); }
  void showVolumeButton(int i) override { m_log.add("window.volumeButton " + S(i)); }
  void showRecording(bool on) override { m_log.add("window.recording " + S(on)); }
  void showTimeshift(const std::string& text, bool paused) override {
    m_log.add("window.timeshift " + text + (paused ? " (paused)" : ""));
  }
  void setVolumeValue(double v, bool mute) override {
    NullMainWindowView::setVolumeValue(v, mute);
    // Unlike the movie's volume this value is neither scaled nor rounded: 55.7 is logged as 55.
    m_log.add("window.volume " + S(static_cast<int>(v)));
  }
  void showMovieView(bool show) override { m_log.add("window.movieView " + S(show)); }
  void paintBlack() override { m_log.add("window.black"); }
  void animateWindowFrame(const Rect& f) override {
    NullMainWindowView::animateWindowFrame(f);
    m_log.add("window.frame " + S(static_cast<int>(f.x)) + "," + S(static_cast<int>(f.y)) + "," +
              S(static_cast<int>(f.w)) + "," + S(static_cast<int>(f.h)));
  }
  void enterFullScreen() override { m_log.add("window.enterFullScreen"); }
  void leaveFullScreen() override { m_log.add("window.leaveFullScreen"); }
  void requestTerminate() override { m_log.add("window.terminate"); }
  // Sets the inherited value directly and without a line, so a test can change the volume without
  // it looking like a call from the controller.
  void setVolume(double v) { m_volume = v; }

 private:
  CallLog& m_log;
};

// A recorder that records nothing; start fails while failStart is set.
class FakeRecorder : public RecorderPort {
 public:
  explicit FakeRecorder(CallLog& log) : m_log(log) {}
  bool start(const std::string&, const std::string& file, std::string& error) override {
    m_log.add("recorder.start");
    // A failed start leaves m_on and m_file alone, so file() still gives the name from the last
    // start that worked.
    if (failStart) {
      error = "cannot make " + file;
      return false;
    }
    m_file = file;
    m_on = true;
    return true;
  }
  bool startFrom(const std::string& dir, const std::string& file, std::function<std::vector<int>()> backlog,
                 std::string& error) override {
    std::string names;
    // The callback runs at once and before the line is added, so anything it logs itself comes
    // first. Numbers 10049 and 10050 give "recorder.startFrom 10049 10050", followed by the
    // "recorder.start" line of the call below.
    for (const int n : backlog()) names += " " + S(n);
    m_log.add("recorder.startFrom" + names);
    const bool started = start(dir, file, error);
    return started;
  }
  void stop() override {
    m_log.add("recorder.stop");
    m_on = false;
  }
  bool recording() const override { return m_on; }
  std::string file() const override { return m_file; }
  // The error shows only between a start and a stop. Setting failWith does not end the recording
  // by itself: recording() stays true until stop is called.
  int failure() const override { return m_on ? failWith : 0; }
  bool failStart = false;
  int failWith = 0;  // the errno of a write that stopped the recording by itself

 private:
  CallLog& m_log;
  bool m_on = false;
  std::string m_file;
};

// The marks and notes over the picture, as log lines "notes.mark 1 TEXT NAME",
// "notes.note TEXT" and "notes.hide".
class FakePictureNotes : public PictureNotePort {
 public:
  explicit FakePictureNotes(CallLog& log) : m_log(log) {}
  void showRecordMark(bool shown, const std::string& text, const std::string& name) override {
    // The blanks are written even when the texts are empty, so a hidden mark without texts ends in
    // two blanks, which matters when the whole line is compared.
    m_log.add("notes.mark " + S(shown) + " " + text + " " + name);
  }
  void showNote(const std::string& text) override { m_log.add("notes.note " + text); }
  void hideNote() override { m_log.add("notes.hide"); }

 private:
  CallLog& m_log;
};

// A snapshot that writes nothing ("snapshot FILE"); it fails while error is set.
class FakeSnapshots : public SnapshotPort {
 public:
  explicit FakeSnapshots(CallLog& log) : m_log(log) {}
  bool snapshot(const std::string& file, std::string& why) override {
    m_log.add("snapshot " + file);
    // Assigned on success as well, which empties whatever the caller's string held before.
    why = error;
    return error.empty();
  }
  std::string error;

 private:
  CallLog& m_log;
};

// Plays the user's side of the login view by setting the inherited fields directly; neither method
// writes to the log.
class FakeLoginView : public NullLoginDialogView {
 public:
  void type(const std::string& sn) { m_combo = sn; }
  void clearSelection() { m_selected.reset(); }
};

class FakeAlerts : public AlertPort {
 public:
  explicit FakeAlerts(CallLog& log) : m_log(log) {}
  void showAlert(const std::string& title, const std::string& key, const std::string& text,
                 const std::string& button) override {
    // These checks do not stop the call, so the alert is still logged when a title or button is
    // wrong.
    EXPECT_EQ(title, kAppTitle);
    EXPECT_EQ(button, "<strButtonOk>");
    m_log.add("alert " + key);
    lastText = text;
  }
  void showQuestion(SheetId id, const std::string& title, const std::string& message, const std::string& def,
                    const std::string& alt, SheetEnd end) override {
    EXPECT_EQ(title, kAppTitle);
    m_log.add("question " + S(static_cast<int>(id)) + " " + def + "/" + alt);
    lastMessage = message;
    // Holds one question at a time: a second one before the answer replaces the first callback,
    // which is then never called.
    pending = std::move(end);
    pendingId = id;
  }
  void openRecordWarning(const RecordWarningTexts& t) override {
    m_log.add("warning.open " + t.title + " " + t.message + " " + t.keepWatching + " " + t.letRecordingStart);
    countdown = t.countdown;
  }
  void closeRecordWarning() override { m_log.add("warning.close"); }
  // Leaves no line; the new text is found in countdown.
  void updateRecordWarning(const std::string& text) override { countdown = text; }
  void answer(SheetAnswer a) {
    // The callback is taken out and pending cleared before it runs, because it may open another
    // question. Clearing afterwards would throw that new question away. Answering when nothing is
    // pending fails the test.
    auto end = std::move(pending);
    pending = nullptr;
    ASSERT_TRUE(end);
    end(pendingId, a);
  }
  std::string lastMessage;
  std::string lastText;   // of the last one-button alert
  std::string countdown;  // the recording warning's countdown line
  SheetEnd pending;
  SheetId pendingId{};

 private:
  CallLog& m_log;
};

// No time passes here: a timer runs only when the test fires it, whatever its interval. Entries
// are not removed when they become invalid, so an index keeps meaning the same timer until the
// list is cleared.
class FakeTimers : public TimerPort {
 public:
  struct Timer {
    std::chrono::milliseconds interval;
    bool repeat;
    std::function<void()> fire;
    bool valid = true;
  };
  std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat,
                                     std::function<void()> fire) override {
    auto t = std::make_shared<Timer>(Timer{interval, repeat, std::move(fire)});
    timers.push_back(t);
    // The list and the handle share the entry, so the test can still look at a timer whose handle
    // the controller has dropped.
    return std::make_unique<SharedTimerHandle<Timer>>(t);
  }
  // Fires the timer (a one-shot one becomes invalid first, as a real one does).
  void fire(std::size_t i) {
    // Holds its own share of the entry, since the callback may start another timer and make the
    // vector move its elements. An index past the end throws, and firing an invalid timer fails
    // the test.
    auto t = timers.at(i);
    ASSERT_TRUE(t->valid);
    if (!t->repeat) t->valid = false;
    t->fire();
  }
  std::vector<std::shared_ptr<Timer>> timers;
};

class FakeConfig : public ConfigWindowPort {
 public:
  explicit FakeConfig(CallLog& log) : m_log(log) {}
  void updateState(bool playing, int type) override { m_log.add("config.updateState " + S(playing) + " " + S(type)); }
  void updateSchedule() override { m_log.add("config.updateSchedule"); }
  int getResolutionIndex() override { return resolution; }
  void bringToFront() override { m_log.add("config.front"); }
  int resolution = 1;

 private:
  CallLog& m_log;
};

// A controller over the fakes, loaded as the window does at start.
class ControllerTest : public ::testing::Test {
 protected:
  // Observers and the retry count belong to the whole process, so they are reset here to keep one
  // test's leftovers out of the next.
  ControllerTest() {
    Platform::SetLogQuiet(true);
    Platform::NotificationCenter::Instance().RemoveAllObservers();
    QdMainWindow::FrqTableRetries() = 0;
  }
  // This body runs before the members are destroyed, so the observers are gone before the
  // controller is.
  ~ControllerTest() override { Platform::NotificationCenter::Instance().RemoveAllObservers(); }

  void SetUp() override {
    // The old controller has to go first: the assignment below builds the new one before it lets
    // go of the old, and both would exist for a moment.
    controller.reset();
    timers.timers.clear();
    controller = std::make_unique<QdMainWindow>(
        QdMainWindow::Ports{session, properties, movie, window, loginView, alerts, timers, config}, settings);
    controller->windowDidLoad();
    // Drops the lines from loading; timers started while loading stay in the list.
    log.clear();
  }

  // A login on a box of this type (the record as the CLI hands it) and, when asked, the
  // stream up to playing.
  void LoggedIn(int type, bool play = true) {
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    CopyField(pm.PW, "secret");
    controller->startLogin(pm, type);
    controller->handleNetNotify(0x2000);
    // With play false the login stops after the first notification. Either way the log is cleared
    // afterwards, so checks on the login's own calls need a test that does these steps itself.
    if (play) controller->handleNetNotify(0x2050);
    log.clear();
  }
  // Fires the first timer started since SetUp, so it depends on the order in which the controller
  // starts its timers.
  void Tick() { timers.fire(0); }
  std::vector<std::string> SessionCalls() const { return log.with("session."); }
  std::vector<std::string> Alerts() const { return log.with("alert "); }

  // Declared before the fakes that hold a reference to it, with the controller last. Members are
  // destroyed in reverse order, so the controller goes while its ports and the log still exist.
  CallLog log;
  FakeSession session{log};
  FakeProperties properties{log};
  FakeMovie movie{log};
  FakeWindow window{log};
  FakeLoginView loginView;
  FakeAlerts alerts{log};
  FakeTimers timers;
  FakeConfig config{log};
  ViewerSettings settings;
  std::unique_ptr<QdMainWindow> controller;
};

}  // namespace viewer::test
