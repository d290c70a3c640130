/*
 * Supplies monotonic and wall-clock time, with a replaceable source behind the monotonic readings
 * only.
 */
#include "Platform/Clock.h"

#include <chrono>
#include <mutex>

namespace Platform {
namespace {
std::mutex g_mutex;
std::function<std::uint64_t()> g_source;
}  // namespace

std::uint64_t MonotonicUs() {
  {
    // The source runs with the mutex held, so it must not call MonotonicUs, MonotonicMs or
    // SetMonotonicSource itself.
    std::lock_guard lock(g_mutex);
    if (g_source) return g_source();
  }
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// Rounds down: 1999 microseconds read as 1 millisecond.
std::uint64_t MonotonicMs() { return MonotonicUs() / 1000; }

void SetMonotonicSource(std::function<std::uint64_t()> microseconds) {
  std::lock_guard lock(g_mutex);
  g_source = std::move(microseconds);
}

std::int64_t WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace Platform
