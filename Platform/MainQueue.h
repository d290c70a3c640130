#pragma once
// The run-on-main-thread queue. Any thread posts a task without waiting; the main
// thread runs them in posting order when it drains the queue (the Qt event loop, the
// CLI's main loop, or a test's explicit pump).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Platform {

class MainQueue {
 public:
  using Task = std::function<void()>;

  // The process-wide queue.
  static MainQueue& Instance();

  // Queues a task from any thread; never blocks on the main thread.
  void Post(Task task);
  // Runs every task queued so far (and those they queue); returns how many ran.
  int Pump();
  // Waits up to timeout for at least one task, then pumps; returns how many ran.
  int WaitAndPump(std::chrono::milliseconds timeout);
  // Pumps until pred() holds or the timeout passes; returns pred()'s last value.
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // Called whenever a task is posted (the Qt adapter uses it to wake its loop).
  void SetWakeHook(std::function<void()> hook);
  // Drops every queued task (tests start from an empty queue).
  void Clear();
  size_t Pending();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<Task> m_tasks;
  std::function<void()> m_wakeHook;
};

}  // namespace Platform
