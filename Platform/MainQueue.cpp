/*
 * Queues tasks from any thread and runs them, in posting order, on whichever thread pumps. Post
 * wakes a waiting pumper through the condition variable and an outside event loop through the wake
 * hook.
 */
#include "Platform/MainQueue.h"

namespace Platform {

MainQueue& MainQueue::Instance() {
  static MainQueue queue;
  return queue;
}

void MainQueue::Post(Task task) {
  std::function<void()> hook;
  {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    // The hook is copied under the lock and called after its release, so it may use the queue
    // itself.
    hook = m_wakeHook;
  }
  m_cond.notify_all();
  if (hook) hook();
}

int MainQueue::Pump() {
  int ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(m_mutex);
      if (m_tasks.empty()) return ran;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    // Runs unlocked, so a task may post others; this same Pump call runs those too.
    task();
    ++ran;
  }
}

int MainQueue::WaitAndPump(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(m_mutex);
    m_cond.wait_for(lock, timeout, [this] { return !m_tasks.empty(); });
  }
  return Pump();
}

bool MainQueue::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Pump();
  while (!pred()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Waits at most 20 ms at a time, because pred may turn true without a task being posted.
    WaitAndPump(std::min(left, std::chrono::milliseconds(20)));
  }
  return true;
}

void MainQueue::SetWakeHook(std::function<void()> hook) {
  std::lock_guard lock(m_mutex);
  m_wakeHook = std::move(hook);
}

void MainQueue::Clear() {
  std::lock_guard lock(m_mutex);
  m_tasks.clear();
}

size_t MainQueue::Pending() {
  std::lock_guard lock(m_mutex);
  return m_tasks.size();
}

}  // namespace Platform
