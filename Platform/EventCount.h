#pragma once
// A counter that a producer thread bumps each time it has made something ready (a record
// queued), and that a consumer waits on instead of polling: the consumer reads the count,
// looks for work, and when there is none waits for the count to move on. A bump between
// the look and the wait is never lost.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform {

class EventCount {
 public:
  EventCount() = default;
  EventCount(const EventCount&) = delete;
  EventCount& operator=(const EventCount&) = delete;

  // The count now; pass it to WaitPast after finding nothing to do.
  std::uint64_t Current() const { return m_nCount.load(std::memory_order_acquire); }
  // Something is ready: moves the count on and wakes the waiters.
  void Notify();
  // Waits until the count has moved past seen, run has been cleared (checked each time the
  // waiter is woken: clear it, then call Notify), or ms milliseconds have passed. True
  // when the count moved.
  bool WaitPast(std::uint64_t seen, int ms, const std::atomic<bool>& run);

 private:
  std::atomic<std::uint64_t> m_nCount{0};
  std::atomic<int> m_nWaiters{0};
  std::mutex m_mutex;
  std::condition_variable m_cond;
};

}  // namespace Platform
