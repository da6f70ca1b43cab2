/*
 * Checks posting order, the notify descriptor, cross-thread posting and timed waits, all on real
 * loops. Each test's own thread builds the loop and so becomes its owner, which lets tasks touch
 * plain locals without locks. The long timeouts only bound a failing run.
 */
#include "platform/eventloop/EventLoop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

bool Readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  // The zero timeout makes this a look, not a wait.
  return ::poll(&pfd, 1, 0) == 1;
}

TEST(EventLoopTest, NestedPumpKeepsPostingOrder) {
  platform::EventLoop loop;
  std::vector<int> order;
  loop.Post([&] {
    order.push_back(1);
    // A task that waits for something pumps the loop itself; the tasks behind
    // it must still run in the order they were posted.
    loop.RunPending();
    order.push_back(4);
  });
  loop.Post([&] { order.push_back(2); });
  loop.Post([&] {
    order.push_back(3);
    loop.Post([&] { order.push_back(5); });
  });
  // The first task's nested run takes 2 and 3, then the 5 that 3 queued; only when the queue is
  // empty does it return and push 4.
  loop.RunPending();
  EXPECT_EQ(loop.PendingCount(), 0u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 5, 4}));
}

TEST(EventLoopTest, NotifyFdTracksQueuedTasks) {
  platform::EventLoop loop;
  EXPECT_FALSE(Readable(loop.NotifyFd()));
  loop.Post([] {});
  loop.Post([] {});
  EXPECT_TRUE(Readable(loop.NotifyFd()));
  EXPECT_EQ(loop.PendingCount(), 2u);
  // Two posts were queued, and one drain has to clear the descriptor for both.
  loop.RunPending();
  EXPECT_FALSE(Readable(loop.NotifyFd()));
}

TEST(EventLoopTest, TasksFromManyThreadsAllRunOnTheOwner) {
  platform::EventLoop loop;
  constexpr int kThreads = 4;
  constexpr int kTasks = 2000;
  std::atomic<int> ran{0};
  std::atomic<bool> offOwner{false};
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int n = 0; n < kTasks; ++n) {
        loop.Post([&, t, n] {
          if (!loop.IsOwnerThread()) offOwner = true;
          seen[t].push_back(n);
          ++ran;
        });
      }
    });
  }
  // Tasks run here while the posters are still posting, so `seen` is written by this thread alone;
  // the wait ends at 4 * 2000 = 8000.
  EXPECT_TRUE(loop.RunUntil([&] { return ran == kThreads * kTasks; }, std::chrono::seconds(30)));
  for (auto& p : posters) p.join();
  EXPECT_FALSE(offOwner);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), std::size_t{kTasks});
    for (int n = 0; n < kTasks; ++n) ASSERT_EQ(s[n], n);  // each poster's order kept
  }
}

TEST(EventLoopTest, RunUntilWakesForLatePostAndTimesOut) {
  platform::EventLoop loop;
  bool done = false;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.Post([&] { done = true; });
  });
  // The task sets `done` on this thread, so a plain bool is enough.
  EXPECT_TRUE(loop.RunUntil([&] { return done; }, std::chrono::seconds(30)));
  late.join();
  EXPECT_FALSE(loop.RunUntil([] { return false; }, std::chrono::milliseconds(10)));
  EXPECT_EQ(loop.RunFor(std::chrono::milliseconds(5)), 0u);
}

}  // namespace
