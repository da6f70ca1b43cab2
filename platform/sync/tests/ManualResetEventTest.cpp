/*
 * Checks that a set event stays set through repeated waits until Reset(), and that one Set()
 * releases three blocked threads.
 */
#include "platform/sync/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::ManualResetEvent;

TEST(ManualResetEvent, StaysSetUntilReset) {
  ManualResetEvent event;
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.WaitFor(20ms));
  event.Set();
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.WaitFor(0ms));
  EXPECT_TRUE(event.WaitFor(0ms)) << "a manual-reset event is not consumed by a wait";
  event.Reset();
  EXPECT_FALSE(event.WaitFor(10ms));
  EXPECT_TRUE(ManualResetEvent(true).IsSet());
}

TEST(ManualResetEvent, SetReleasesEveryWaiter) {
  ManualResetEvent event;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      event.Wait();
      ++released;
    });
  // Gives the threads time to block. One that starts late still passes, because the event stays
  // set, so the test does not depend on this delay.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(released, 0);
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 3);
}
