#pragma once
// Pauses of the session core's worker threads that a close can cut short, and the one
// seam through which tests replace real waiting (with Platform's replaceable clock, a
// test advances a virtual time instead of sleeping).
#include <condition_variable>
#include <functional>
#include <mutex>

class CQD_Net_Pause {
 public:
  CQD_Net_Pause() = default;
  CQD_Net_Pause(const CQD_Net_Pause&) = delete;
  CQD_Net_Pause& operator=(const CQD_Net_Pause&) = delete;

  // Waits ms milliseconds, or less when Wake() comes first (also a Wake() that came
  // before the call and was not Reset()). True when woken.
  bool Sleep(int ms);
  // Ends the current and every later Sleep at once, until Reset().
  void Wake();
  void Reset();

  // Process-wide: with a hook set, every Sleep calls hook(ms) instead of waiting (a
  // woken pause still returns at once). Pass {} to restore real waiting.
  static void SetSleepHook(std::function<void(int ms)> hook);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_bWoken = false;
};
