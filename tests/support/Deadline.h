#pragma once
// A test's deadline that does not count the time the whole machine stood still. The
// virtual machines the suite runs on can stop every process for a few seconds at a time
// (2.5 s seen, at random); a wait of a second or two that such a hold-up falls into
// would then fail although the program it waits for has had no time to answer. The
// waiter checks the deadline every step; a check that comes much later than the step
// means nothing here ran in between, and that stretch is added to the deadline (up to
// kMaxHeldUp in all, so a wait always ends).
#include <algorithm>
#include <chrono>

namespace testsupport {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSlack{250};
  static constexpr std::chrono::milliseconds kMaxHeldUp{20000};

  // step: how often the waiter looks (a wait on a condition with that timeout, a sleep).
  explicit Deadline(int timeoutMs, std::chrono::milliseconds step = std::chrono::milliseconds(50))
      : m_last(Clock::now()), m_end(m_last + std::chrono::milliseconds(timeoutMs)), m_step(step) {}

  // Whether the time is up; a look that comes more than kSlack after the step was due
  // moves the deadline on by that hold-up.
  bool Passed() {
    const Clock::time_point now = Clock::now();
    const Clock::duration late = now - m_last - m_step;
    if (late > kSlack && m_heldUp < kMaxHeldUp) {
      const Clock::duration add = std::min<Clock::duration>(late, kMaxHeldUp - m_heldUp);
      m_end += add;
      m_heldUp += add;
    }
    m_last = now;
    return now >= m_end;
  }

  // How long the waiter may wait before it looks again.
  std::chrono::milliseconds Step() const { return m_step; }
  // The stretch added for hold-ups so far.
  Clock::duration HeldUp() const { return m_heldUp; }

 private:
  Clock::time_point m_last;
  Clock::time_point m_end;
  std::chrono::milliseconds m_step;
  Clock::duration m_heldUp{};
};

}  // namespace testsupport
