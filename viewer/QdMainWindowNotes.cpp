// QdMainWindow: the recording mark and the short notes over the picture, and the volume
// the mouse wheel sets.
#include <algorithm>
#include <string>
#include <utility>

#include "Platform/Log.h"
#include "viewer/QdMainWindow.h"

namespace viewer {

void QdMainWindow::setPictureNotes(PictureNotePort* notes, PictureNoteTimes times) {
  m_notes = notes;
  mNoteTimes = times;
  updateRecordMark();
}

void QdMainWindow::setFirstRunHint(bool pending, std::function<void()> shown) {
  mHintPending = pending;
  mHintShown = std::move(shown);
}

void QdMainWindow::updateRecordMark() {
  if (m_notes == nullptr) return;
  m_notes->showRecordMark(RecordMarkShown(recordingActive(), mUiState), Text("strRecMark"), Text("strRecMarkName"));
}

void QdMainWindow::showNote(const std::string& text, std::chrono::milliseconds stay) {
  if (m_notes == nullptr) return;
  m_notes->showNote(text);
  mNoteTimer = m_ports.timers.start(stay, false, [this] {
    if (m_detached || m_notes == nullptr) return;
    m_notes->hideNote();
  });
}

// The picture plays for the first time since the program was first run: where the
// panels are and which key shows the others, once.
void QdMainWindow::firstPictureNote() {
  if (!mHintPending) return;
  mHintPending = false;
  Platform::Log("window: the first run's hint\n");
  showNote(Text("strFirstRunHint"), mNoteTimes.hint);
  if (mHintShown) mHintShown();
}

void QdMainWindow::wheelTurned(int delta) {
  if (!playing()) return;
  const double now = m_ports.window.volumeValue();
  const double v = mWheel.turn(now, delta);
  if (v == now) return;
  setVolumeLevel(v);
}

void QdMainWindow::setVolumeLevel(double v) {
  v = std::clamp(v, 0.0, 100.0);
  m_ports.window.setVolumeValue(v, false);
  setVolume(v);
}

}  // namespace viewer
