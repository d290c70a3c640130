/*
 * Sleeps on a condition variable guarded by a sticky flag, so a wake that comes before the sleep
 * still ends it, or hands the interval to a process-wide hook.
 */
#include "Net/NetSleep.h"

#include <chrono>

namespace {
std::mutex g_hookMutex;
std::function<void(int)> g_hook;

std::function<void(int)> CurrentHook() {
  std::lock_guard lock(g_hookMutex);
  return g_hook;
}
}  // namespace

void CQD_Net_Pause::SetSleepHook(std::function<void(int ms)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}

bool CQD_Net_Pause::Sleep(int ms) {
  if (auto hook = CurrentHook()) {
    {
      std::lock_guard lock(m_mutex);
      if (m_bWoken) return true;
    }
    // Called with m_mutex free, so the hook itself may call Wake() or Reset() without deadlock.
    hook(ms);
    std::lock_guard lock(m_mutex);
    return m_bWoken;
  }
  std::unique_lock lock(m_mutex);
  return m_cond.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return m_bWoken; });
}

void CQD_Net_Pause::Wake() {
  {
    std::lock_guard lock(m_mutex);
    m_bWoken = true;
  }
  m_cond.notify_all();
}

void CQD_Net_Pause::Reset() {
  std::lock_guard lock(m_mutex);
  m_bWoken = false;
}
