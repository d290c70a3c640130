#pragma once
// When the screensaver is held off: while a session plays and its picture moves, and
// through a buffering pause until it has lasted the grace time; never while idle.
#include <chrono>

namespace zarnex::desktop {

class InhibitRule {
 public:
  using Clock = std::chrono::steady_clock;
  explicit InhibitRule(std::chrono::milliseconds grace) : m_grace(grace) {}

  // The player's state now; true while the screensaver is to be held off.
  bool wanted(bool active, bool moving, Clock::time_point now) {
    if (!active) {
      m_paused = false;
      m_held = false;
      return false;
    }
    if (moving) {
      m_paused = false;
      m_held = true;
      return true;
    }
    // A pause only keeps what playing took: a session that never moved holds nothing.
    if (!m_held) return false;
    if (!m_paused) {
      m_paused = true;
      m_pausedSince = now;
    }
    if (now - m_pausedSince >= m_grace) m_held = false;
    return m_held;
  }

 private:
  std::chrono::milliseconds m_grace;
  bool m_paused = false;
  Clock::time_point m_pausedSince{};
  bool m_held = false;
};

}  // namespace zarnex::desktop
