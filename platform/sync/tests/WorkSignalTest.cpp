#include "platform/sync/WorkSignal.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using platform::WorkSignal;

// Work announced between reading the generation and waiting must not be
// slept through: that is the whole point of waiting on a generation.
TEST(WorkSignal, NoticeBeforeTheWaitIsNotMissed) {
  WorkSignal signal;
  const uint64_t seen = signal.Generation();
  signal.Notify();
  EXPECT_TRUE(signal.WaitForChange(seen, 0ms));
  EXPECT_FALSE(signal.WaitForChange(signal.Generation(), 0ms)) << "nothing new since the last look";
}

TEST(WorkSignal, NoticeWakesAWaiter) {
  WorkSignal signal;
  const uint64_t seen = signal.Generation();
  bool woke = false;
  // The bound only fails a hung test; the notice ends the wait.
  std::thread waiter([&] { woke = signal.WaitForChange(seen, 60s); });
  signal.Notify();
  waiter.join();
  EXPECT_TRUE(woke);
}
