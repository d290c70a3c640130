// QdMainWindow: recording the live stream to a file and the snapshot of the picture.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>

#include "Net/SessionNumbers.h"
#include "Platform/Log.h"
#include "viewer/QdMainWindow.h"
#include "viewer/QdRecorder.h"
#include "viewer/ports/Codes.h"

namespace viewer {

namespace {

// Records the session's stream and takes snapshots through the two ports that setCapture hands in.
// Both startRecording and takeSnapshot first check for their port and for a playing state, then
// use the caller's file name or build one from directory, serial number, picture label and local
// time. When a port fails, its error text goes to the log and the user gets an alert. Whether a
// recording runs is asked of the recorder, so no flag here can disagree with it.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// An empty directory leaves the name relative; "/a" and "/a/" both give "/a/name".
std::string InDir(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A text with the file's name in the place of its "%s" (after it when it has none).
std::string NamingFile(std::string text, const std::string& file) {
  const std::size_t at = text.find("%s");
  if (at == std::string::npos) return text + " " + file;
  return text.replace(at, 2, file);
}

// How often a running recording is looked at for a write that failed.
constexpr std::chrono::milliseconds kRecordCheck{500};

}  // namespace

// Changes the setting alone: mFastZap, which channelChanged reads, stays as it is.
void QdMainWindow::setFastZap(FastZapMode mode) { m_settings.fastZap = mode; }

// The ports are not owned and must stay valid while set; a null one makes its start method return
// false.
void QdMainWindow::setCapture(RecorderPort* recorder, SnapshotPort* snapshots) {
  m_recorder = recorder;
  m_snapshots = snapshots;
}

std::string QdMainWindow::pictureLabel() const {
  if (mUiState == kStateTv && mEPlayerType != kPlayerK100RV) {
    const int channel = m_ports.session.GetTunnerChn().channel;
    // A tuner channel of 0 or less falls back to the stored one: tuner 0 and stored 7 give "C7".
    return "C" + std::to_string(channel > 0 ? channel : m_ports.properties.lastChannel());
  }
  if (mEPlayerType == kPlayerK100RW && mSetting.nSource == 0) return "CAM";
  if (mEPlayerType == kPlayerK100RV) return "DVB-T";
  return "AV";
}

bool QdMainWindow::recordingActive() const { return m_recorder && m_recorder->recording(); }

bool QdMainWindow::startRecording(const std::string& file) {
  if (!m_recorder || !playing()) return false;
  if (m_recorder->recording()) return true;
  const std::string path =
      file.empty()
          ? FreeFileName(InDir(m_settings.videosDir, RecordingFileName(serialNumber(), pictureLabel(), LocalNow())))
          : file;
  std::string error;
  bool started = false;
  if (mTimeshift.active()) {
    // From the picture of a pause on: what the store keeps from there, then the live stream.
    const double at = mTimeshift.position(m_ports.movie.currentTime());
    Platform::Log("record: from the paused point at %.3f s\n", at);
    started = m_recorder->startFrom(
        std::string(FieldText(sLogInPM.dir)), path,
        // Asked on the recorder's thread: the store answers from any thread.
        [session = &m_ports.session, at] { return session->timeshiftSegments(at); }, error);
  } else {
    started = m_recorder->start(std::string(FieldText(sLogInPM.dir)), path, error);
  }
  if (!started) {
    Platform::Log("record: %s\n", error.c_str());
    showErrorAlertDlg("strRecordFileFailed");
    return false;
  }
  m_ports.window.showRecording(true);
  updateRecordMark();
  mRecordWatch = m_ports.timers.start(kRecordCheck, true, [this] { checkRecording(); });
  return true;
}

void QdMainWindow::checkRecording() {
  if (m_detached || !m_recorder || !m_recorder->recording()) {
    mRecordWatch.reset();
    return;
  }
  if (m_recorder->failure() != 0) stopRecording();
}

void QdMainWindow::stopRecording() {
  mRecordWatch.reset();
  if (!m_recorder || !m_recorder->recording()) return;
  const int failure = m_recorder->failure();
  const std::string file = m_recorder->file();
  m_recorder->stop();
  m_ports.window.showRecording(false);
  updateRecordMark();
  if (failure == 0) return;
  // The recording stopped by itself: what it holds so far stays in the file.
  const bool full = failure == ENOSPC || failure == EDQUOT;
  const std::string key = full ? "strRecordDiskFull" : "strRecordWriteFailed";
  Platform::Log("record: stopped, %s: %s\n", Platform::ErrnoText(failure).c_str(), file.c_str());
  m_ports.alerts.showAlert(kAppTitle, key, NamingFile(Text(key), file), Text("strButtonOk"));
}

bool QdMainWindow::toggleRecording() {
  if (recordingActive()) {
    stopRecording();
    return false;
  }
  return startRecording();
}

// The tool bar's record button and the R key: a recording on or off while playing.
void QdMainWindow::recordKey() {
  if (playing()) toggleRecording();
}

bool QdMainWindow::takeSnapshot(const std::string& file) {
  if (!m_snapshots || !playing()) return false;
  const std::string path =
      file.empty()
          ? FreeFileName(InDir(m_settings.picturesDir, SnapshotFileName(serialNumber(), pictureLabel(), LocalNow())))
          : file;
  std::string error;
  if (!m_snapshots->snapshot(path, error)) {
    Platform::Log("snapshot: %s\n", error.c_str());
    showErrorAlertDlg("strSnapshotFailed");
    return false;
  }
  Platform::Log("snapshot: %s\n", path.c_str());
  showNote(SnapshotNoteText(Text("strSnapshotNote"), path), mNoteTimes.snapshot);
  return true;
}

}  // namespace viewer
