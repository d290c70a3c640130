#include "Platform/EventCount.h"

#include <chrono>

namespace Platform {

void EventCount::Notify() {
  m_nCount.fetch_add(1, std::memory_order_seq_cst);
  // Without a waiter the producer pays no lock and no system call. A waiter registers
  // before it checks the count under the lock, so the count it sees is either the new one
  // or this notify finds it registered and wakes it.
  if (m_nWaiters.load(std::memory_order_seq_cst) == 0) return;
  { std::lock_guard lock(m_mutex); }
  m_cond.notify_all();
}

bool EventCount::WaitPast(std::uint64_t seen, int ms, const std::atomic<bool>& run) {
  std::unique_lock lock(m_mutex);
  m_nWaiters.fetch_add(1, std::memory_order_seq_cst);
  const bool moved = m_cond.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                     [&] { return m_nCount.load(std::memory_order_seq_cst) != seen || !run.load(); });
  m_nWaiters.fetch_sub(1, std::memory_order_seq_cst);
  return moved && m_nCount.load() != seen;
}

}  // namespace Platform
