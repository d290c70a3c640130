// The producer's count that the segmenter waits on: a bump before the wait is not lost,
// a bump from another thread ends the wait, a cleared run flag ends it, and without
// either the wait lasts its timeout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/EventCount.h"

namespace {

TEST(EventCount, WaitEndsOnABumpEvenOneBeforeTheWait) {
  Platform::EventCount count;
  std::atomic<bool> run{true};
  const std::uint64_t seen = count.Current();
  count.Notify();  // between looking for work and waiting
  EXPECT_TRUE(count.WaitPast(seen, 60'000, run));

  // From another thread, while the waiter sleeps (a wait that missed it would last
  // a minute and fail the deadline of the test run, not a timing assertion here).
  const std::uint64_t now = count.Current();
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count.Notify();
  });
  EXPECT_TRUE(count.WaitPast(now, 60'000, run));
  producer.join();
  EXPECT_EQ(count.Current(), now + 1);
}

TEST(EventCount, AClearedRunFlagEndsTheWaitAndATimeoutReportsNoBump) {
  Platform::EventCount count;
  std::atomic<bool> run{true};
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run = false;
    count.Notify();
  });
  const std::uint64_t seen = count.Current();
  count.WaitPast(seen, 60'000, run);
  closer.join();
  EXPECT_FALSE(run);
  EXPECT_FALSE(count.WaitPast(count.Current(), 60'000, run));  // cleared already: at once

  std::atomic<bool> running{true};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(count.WaitPast(count.Current(), 30, running));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
