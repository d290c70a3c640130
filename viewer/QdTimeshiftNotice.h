#pragma once
// The notice that the kept time (or a full disk) moved the paused point on. While a pause
// lasts past the kept time the oldest segment goes with every new one, so the notice is
// short: it shows when the point first moves, for a few ticks, and again only when the
// point moves once more after a quiet while. Pure: fed one call per one-second tick.
namespace viewer {

struct TimeshiftNoticeSettings {
  int shownTicks = 4;   // how long it stays
  int quietTicks = 60;  // ticks without a move before a move is told again
};

class TimeshiftNotice {
 public:
  explicit TimeshiftNotice(TimeshiftNoticeSettings settings = {}) : m_settings(settings) {}

  // One tick: moved, the paused point moved on since the last one. True when the notice
  // has just come up (the caller logs it once).
  bool tick(bool moved);
  bool shown() const { return m_shownTicks > 0; }
  // The timeshift ended: the next move is told at once.
  void reset() { *this = TimeshiftNotice(m_settings); }

 private:
  TimeshiftNoticeSettings m_settings;
  int m_shownTicks = 0;  // ticks it stays up
  int m_quiet = -1;      // ticks since the last move; -1: none yet
};

}  // namespace viewer
