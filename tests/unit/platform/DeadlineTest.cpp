// The tests' deadline: a wait ends at its time, but not while the machine stood still.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/Deadline.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Deadline;

TEST(Deadline, EndsAtItsTimeAndNotWhileNothingRan) {
  Deadline plain(100, 10ms);
  const auto start = Deadline::Clock::now();
  int looks = 0;
  while (!plain.Passed() && looks < 10000) {
    std::this_thread::sleep_for(plain.Step());
    ++looks;
  }
  EXPECT_GE(Deadline::Clock::now() - start, 100ms);
  EXPECT_LT(looks, 10000);

  // A look that comes 600 ms after the last, where 10 ms were due: those 600 ms did not
  // count, so the 300 ms are not up, and they run out again when looked at in steps.
  Deadline held(300, 10ms);
  EXPECT_FALSE(held.Passed());
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(held.Passed());
  EXPECT_GE(held.HeldUp(), 600ms - 10ms - Deadline::kSlack);
  looks = 0;
  while (!held.Passed() && looks < 10000) {
    std::this_thread::sleep_for(held.Step());
    ++looks;
  }
  EXPECT_LT(looks, 10000);
}

}  // namespace
