// QdMainWindow: pausing and rewinding the live picture. The store keeps the segments
// from the paused point on; play opens the playlist of what it keeps at that point, and
// the steps seek in it. The buffering rule leaves such a movie alone, and the frozen-picture
// watch opens the kept playlist again where a picture behind live stands still
// (QdMainWindowTick.cpp).
#include <algorithm>
#include <string>

#include "Platform/Log.h"
#include "viewer/QdMainWindow.h"

namespace viewer {

std::string QdMainWindow::timeshiftUrl() {
  return "http://127.0.0.1:" + std::to_string(m_ports.session.GetHttpPort()) + "/timeshift.m3u8";
}

void QdMainWindow::pausePicture() {
  if (!m_settings.timeshift.enabled || !playing() || reconnecting()) return;
  if (mTimeshift.active()) {
    applyTimeshift(mTimeshift.pause(m_ports.movie.currentTime()));
    return;
  }
  SessionPort& s = m_ports.session;
  const double at = s.timeshiftPicture(m_ports.movie.currentTime());
  const KeptRange kept = s.timeshiftHold(at, m_settings.timeshift.keepSeconds);
  const TimeshiftAction action = mTimeshift.pauseLive(at, kept);
  if (action.kind == TimeshiftAction::Kind::None) {
    // Nothing finished to keep yet: the picture plays on.
    s.timeshiftEnd();
    Platform::Log("timeshift: nothing to keep yet; the picture plays on\n");
    return;
  }
  Platform::Log("timeshift: paused at %.3f s (kept from %.3f s, live %.3f s)\n", at, kept.from, kept.live);
  // What the live movie itself could seek to: its one-entry playlist lists the segment
  // it plays, so its own seeking reaches no further back than that.
  double start = 0, end = 0;
  if (m_ports.movie.seekableRange(start, end)) {
    Platform::Log("timeshift: the live movie can seek %.3f to %.3f s\n", start, end);
  } else {
    Platform::Log("timeshift: the live movie cannot seek\n");
  }
  applyTimeshift(action);
}

void QdMainWindow::playPicture() {
  if (!playing()) return;
  // The live movie stopped a frame or two after it was asked to: the frame it rests on is
  // the one on the screen, and play goes on from that one.
  if (mTimeshift.pausedOnLive()) mTimeshift.settle(m_ports.session.timeshiftPicture(m_ports.movie.currentTime()));
  applyTimeshift(mTimeshift.play());
}

void QdMainWindow::togglePicturePause() {
  if (!playing()) return;
  if (mTimeshift.mode() == TimeshiftMode::Paused) {
    playPicture();
  } else {
    pausePicture();
  }
}

void QdMainWindow::stepBack() {
  if (playing()) applyTimeshift(mTimeshift.stepBack(m_ports.movie.currentTime()));
}

void QdMainWindow::stepForward() {
  if (playing()) applyTimeshift(mTimeshift.stepForward(m_ports.movie.currentTime()));
}

void QdMainWindow::goLive() {
  if (playing()) applyTimeshift(mTimeshift.live());
}

void QdMainWindow::applyTimeshift(const TimeshiftAction& action) {
  using Kind = TimeshiftAction::Kind;
  if (action.kind == Kind::None && !mTimeshift.active()) return;
  switch (action.kind) {
    case Kind::None:
      break;
    case Kind::Pause:
      setMovieIsPlaying(false);
      break;
    case Kind::Open: {
      // The kept playlist begins at the oldest kept segment; the movie seeks to the point
      // once it can play.
      const KeptRange kept = m_ports.session.timeshiftKept();
      mTimeshift.opened(kept.from);
      // (The kept start may have moved past the point since: it goes on from the start.)
      mTimeshiftSeek = std::max(0.0, mTimeshift.movieTimeOf(action.target));
      Platform::Log("timeshift: playing the kept segments from %.3f s (%.3f s into them), %.1f s behind live\n",
                    action.target, *mTimeshiftSeek, kept.live - action.target);
      readFromURL(timeshiftUrl());
      setMovieIsPlaying(true);
      break;
    }
    case Kind::Seek:
      mTimeshiftSeek.reset();
      Platform::Log("timeshift: to %.3f s\n", action.target);
      if (!m_ports.movie.seek(mTimeshift.movieTimeOf(action.target))) {
        // Not seekable (yet): it plays on from where it is.
        Platform::Log("timeshift: the movie cannot seek now\n");
      }
      setMovieIsPlaying(true);
      break;
    case Kind::Play:
      setMovieIsPlaying(true);
      break;
    case Kind::Live:
      closeTimeshift(true);
      return;
  }
  showTimeshift();
}

bool QdMainWindow::endTimeshift(bool live) {
  if (!mTimeshift.end()) {
    m_ports.session.timeshiftEnd();
    return false;
  }
  closeTimeshift(live);
  return true;
}

void QdMainWindow::closeTimeshift(bool live) {
  mTimeshiftSeek.reset();
  mTimeshiftNotice.reset();
  m_ports.session.timeshiftEnd();
  Platform::Log("timeshift: ended%s\n", live ? "; back to the live picture" : "");
  if (live && playing()) {
    readFromURL(playUrl());
    setMovieIsPlaying(true);
  }
  m_ports.window.showTimeshift("", false);
}

void QdMainWindow::timeshiftTick() {
  if (!mTimeshift.active()) return;
  const TimeshiftAction action = mTimeshift.tick(m_ports.session.timeshiftKept(), m_ports.movie.currentTime());
  // Past the kept time the oldest goes with every new segment: told when it begins, and
  // again when it begins anew after a quiet while.
  if (mTimeshiftNotice.tick(action.trimmed)) {
    Platform::Log("timeshift: the kept time is full; the oldest kept went, the paused point moved on\n");
  }
  applyTimeshift(action);
}

bool QdMainWindow::reopenTimeshift() {
  const TimeshiftAction action = mTimeshift.reopen(m_ports.movie.currentTime());
  if (action.kind == TimeshiftAction::Kind::None) return false;
  applyTimeshift(action);
  return true;
}

void QdMainWindow::showTimeshift() {
  if (!mTimeshift.active()) {
    m_ports.window.showTimeshift("", false);
    return;
  }
  const bool paused = mTimeshift.mode() == TimeshiftMode::Paused;
  std::string text = Text(paused ? "strTimeshiftPaused" : "strTimeshiftBehind") + " " +
                     BehindText(mTimeshift.behind(m_ports.movie.currentTime()));
  if (mTimeshiftNotice.shown()) text += "\n" + Text("strTimeshiftTrimmed");
  m_ports.window.showTimeshift(text, paused);
}

}  // namespace viewer
