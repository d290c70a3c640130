/*
 * Holds the state of a live picture that can be paused and rewound, and answers each key or tick
 * with an action for the caller to carry out. pauseLive leads from Live to Paused, play or a step
 * on to Behind, and end back to Live. Until the kept playlist is in use (m_onKept), seekTo answers
 * Open, afterwards Seek. Positions are measured against m_kept, which pauseLive sets and tick
 * renews.
 */
#include "viewer/QdTimeshift.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace viewer {

double Timeshift::position(double movieTime) const {
  switch (m_mode) {
    case TimeshiftMode::Live:
      return m_kept.live;
    case TimeshiftMode::Paused:
      return m_paused;
    case TimeshiftMode::Behind:
      break;
  }
  // A movie time that is not finite or not above 0 counts as the playlist's start.
  return m_openedFrom + (std::isfinite(movieTime) && movieTime > 0 ? movieTime : 0.0);
}

double Timeshift::behind(double movieTime) const {
  if (m_mode == TimeshiftMode::Live) return 0;
  return std::max(0.0, m_kept.live - position(movieTime));
}

TimeshiftAction Timeshift::pauseLive(double at, const KeptRange& kept) {
  if (m_mode != TimeshiftMode::Live || !kept.active) return {};
  m_kept = kept;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  m_paused = std::clamp(at, kept.from, std::max(kept.from, kept.live));
  m_onKept = false;
  m_mode = TimeshiftMode::Paused;
  return {TimeshiftAction::Kind::Pause};
}

TimeshiftAction Timeshift::pause(double movieTime) {
  if (m_mode != TimeshiftMode::Behind) return {};
  m_paused = position(movieTime);
  m_mode = TimeshiftMode::Paused;
  return {TimeshiftAction::Kind::Pause};
}

TimeshiftAction Timeshift::play() {
  if (m_mode != TimeshiftMode::Paused) return {};
  m_mode = TimeshiftMode::Behind;
  // A pause made on the kept playlist just plays on; one made on the live movie has to open that
  // playlist at the paused point first.
  if (m_onKept) return {TimeshiftAction::Kind::Play};
  return seekTo(m_paused);
}

void Timeshift::settle(double at) {
  if (!pausedOnLive() || !std::isfinite(at)) return;
  m_paused = std::clamp(at, m_kept.from, std::max(m_kept.from, m_kept.live));
}

TimeshiftAction Timeshift::toggle(double at, const KeptRange& kept, double movieTime) {
  switch (m_mode) {
    case TimeshiftMode::Live:
      return pauseLive(at, kept);
    case TimeshiftMode::Paused:
      return play();
    case TimeshiftMode::Behind:
      break;
  }
  return pause(movieTime);
}

TimeshiftAction Timeshift::seekTo(double target) {
  m_mode = TimeshiftMode::Behind;
  if (!m_onKept) {
    // The kept playlist begins at the oldest kept (opened() says so once it is open).
    m_onKept = true;
    m_openedFrom = m_kept.from;
    return {TimeshiftAction::Kind::Open, target};
  }
  return {TimeshiftAction::Kind::Seek, target};
}

TimeshiftAction Timeshift::stepBack(double movieTime) {
  if (m_mode == TimeshiftMode::Live) return {};
  return seekTo(std::max(m_kept.from, position(movieTime) - m_settings.stepSeconds));
}

TimeshiftAction Timeshift::stepForward(double movieTime) {
  if (m_mode == TimeshiftMode::Live) return {};
  const double target = position(movieTime) + m_settings.stepSeconds;
  // With the live edge at 100 and the default settings, a step from 86 aims at 96, past 94, and so
  // goes live.
  if (target > m_kept.live - m_settings.liveMarginSeconds) return live();
  return seekTo(target);
}

TimeshiftAction Timeshift::reopen(double movieTime) {
  if (m_mode != TimeshiftMode::Behind) return {};
  const double at = std::max(position(movieTime), m_kept.from);
  // Cleared so that seekTo answers Open instead of Seek.
  m_onKept = false;
  return seekTo(at);
}

TimeshiftAction Timeshift::live() {
  if (!end()) return {};
  return {TimeshiftAction::Kind::Live};
}

TimeshiftAction Timeshift::tick(const KeptRange& kept, double movieTime) {
  if (m_mode == TimeshiftMode::Live) return {};
  if (!kept.active) return live();
  TimeshiftAction action;
  // Compared before m_kept is overwritten, or the change in moved would be lost.
  action.trimmed = kept.moved > m_kept.moved;
  m_kept = kept;
  if (m_mode == TimeshiftMode::Paused) {
    m_paused = std::max(m_paused, kept.from);
  } else if (position(movieTime) < kept.from) {
    // The segments under the picture went (the kept time, a full disk): it goes on from
    // the oldest kept.
    action = seekTo(kept.from);
    action.trimmed = true;
  }
  return action;
}

bool Timeshift::end() {
  // Read before the mode is reset; live() relies on the result to answer nothing when already
  // live.
  const bool was = active();
  m_mode = TimeshiftMode::Live;
  m_onKept = false;
  m_kept = {};
  m_paused = 0;
  m_openedFrom = 0;
  return was;
}

std::string BehindText(double seconds) {
  // Rounded down, so 65.9 shows as -1:05.
  const long s = std::isfinite(seconds) && seconds > 0 ? std::lround(std::floor(seconds)) : 0;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "-%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "-%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace viewer
