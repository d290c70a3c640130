#pragma once
// A monotonic clock in milliseconds that tests can replace, and the wall clock.
#include <cstdint>
#include <functional>

namespace Platform {

// Milliseconds since an arbitrary start, never going back.
std::uint64_t MonotonicMs();
// Microseconds, same origin.
std::uint64_t MonotonicUs();
// Replaces the monotonic source (microseconds); pass {} to restore the real clock.
void SetMonotonicSource(std::function<std::uint64_t()> microseconds);

// Seconds since the Unix epoch.
std::int64_t WallSeconds();

}  // namespace Platform
