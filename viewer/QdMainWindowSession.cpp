// QdMainWindow: the session's directory while the picture plays (see QdSessionDir.h).
#include <string>

#include "Net/NetCodes.h"
#include "Platform/Log.h"
#include "viewer/QdMainWindow.h"
#include "viewer/QdSessionDir.h"

namespace viewer {

void QdMainWindow::watchSessionDir() {
  if (mSessionDirWatch || FieldText(sLogInPM.dir).empty()) return;
  mSessionDirWatch = m_ports.timers.start(m_settings.sessionDirCheck, true, [this] { checkSessionDir(); });
}

namespace {
// A full disk while paused: at most this many of the oldest kept segments go at one look.
constexpr int kMostDroppedAtOnce = 16;
}  // namespace

void QdMainWindow::checkSessionDir() {
  if (m_detached || !playing()) return;
  const std::string dir(FieldText(sLogInPM.dir));
  if (dir.empty()) return;
  switch (SessionDirStateOf(dir, m_settings.sessionDirLowBytes)) {
    case SessionDirState::Ok:
      mSessionDiskFullTold = false;  // told again should it fill up again
      return;
    case SessionDirState::Full:
      // A pause keeps segments: the oldest kept go first (the tick tells the user), the
      // live picture is not lost for them.
      if (mTimeshift.active()) {
        // More than the segmenter writes between two looks, until there is room again.
        int dropped = 0;
        while (dropped < kMostDroppedAtOnce && m_ports.session.timeshiftDropOldest()) {
          ++dropped;
          if (SessionDirStateOf(dir, m_settings.sessionDirLowBytes) != SessionDirState::Full) break;
        }
        if (dropped > 0) {
          Platform::Log("session: the disk of %s is full; %d of the oldest kept segments of the pause go\n",
                        dir.c_str(), dropped);
          return;
        }
      }
      if (mSessionDiskFullTold) return;
      mSessionDiskFullTold = true;
      Platform::Log("session: the disk of %s is full; the picture stalls until there is space\n", dir.c_str());
      showErrorAlertDlg("strSessionDiskFull");
      return;
    case SessionDirState::Missing:
      break;
  }
  std::string error;
  if (!RemakeSessionDir(dir, error)) {
    Platform::Log("session: the directory %s is gone and %s; viewing ends\n", dir.c_str(), error.c_str());
    endViewing();
    showPanel(false);
    showLogInInfor(false);
    showLogInView(true);
    showErrorAlertDlg("strSessionDirLost");
    resetWindowFrame();
    return;
  }
  // The segmenter and the server start again in it, and the stream's start opens the
  // movie again.
  Platform::Log("session: the directory %s was deleted; made again, the stream restarts\n", dir.c_str());
  showErrorAlertDlg("strSessionDirRemade");
  handleNetNotify(NET_HTTPSERVER_STOPPED);
}

}  // namespace viewer
