#include "platform/sync/ServiceGate.h"

#include "platform/sync/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::ServiceGate;

namespace {

// Only keeps a broken gate from hanging the test program: a loaded machine
// may take its time parking and waking threads, and no check leans on it.
constexpr auto kHung = 5min;

// Service threads as the server runs them: a pass, a short sleep, again.
struct Workers {
  explicit Workers(ServiceGate& gate, int count) {
    for (int i = 0; i < count; ++i)
      threads.emplace_back([&gate, this] {
        while (gate.Pass()) {
          ++passes;
          gate.Sleep(1ms);
        }
      });
  }
  ~Workers() {
    for (auto& t : threads) t.join();
  }
  std::atomic<int> passes{0};
  std::vector<std::thread> threads;
};

TEST(ServiceGate, PauseParksEveryThreadAndResumeReleasesThem) {
  ServiceGate gate;
  Workers workers(gate, 3);
  while (workers.passes < 10) std::this_thread::yield();

  gate.Pause();
  ASSERT_TRUE(gate.WaitUntilParked(3, kHung));
  EXPECT_EQ(gate.ParkedCount(), 3);
  const int atPause = workers.passes;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(workers.passes, atPause) << "no pass runs while paused";

  gate.Resume();
  // One thread may still be waking while the others pass again: wait for
  // both (bounded, for a hung gate only).
  const auto deadline = std::chrono::steady_clock::now() + kHung;
  while ((workers.passes < atPause + 10 || gate.ParkedCount() != 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(gate.ParkedCount(), 0);
  gate.RequestStop();
}

TEST(ServiceGate, StopReleasesParkedThreadsAndEndsTheLoops) {
  ServiceGate gate;
  gate.Pause();
  Workers workers(gate, 2);
  ASSERT_TRUE(gate.WaitUntilParked(2, kHung));
  EXPECT_EQ(workers.passes, 0);
  gate.RequestStop();
  EXPECT_TRUE(gate.StopRequested());
  EXPECT_FALSE(gate.Pass()) << "a stopped gate never parks";
}

// A thread that also ends on a stop of its own is replaced while the gate is
// paused: its stop must release it from the gate, or whoever replaces it
// waits for it for ever. The others stay parked.
TEST(ServiceGate, AThreadsOwnStopReleasesItFromAPausedGate) {
  ServiceGate gate;
  gate.Pause();
  platform::ManualResetEvent ownStop;
  auto replaced = std::async(std::launch::async, [&] { return gate.Pass(&ownStop); });
  Workers others(gate, 1);
  ASSERT_TRUE(gate.WaitUntilParked(2, kHung));
  ownStop.Set();
  ASSERT_EQ(replaced.wait_for(kHung), std::future_status::ready) << "the own stop did not wake the parked thread";
  EXPECT_FALSE(replaced.get());
  EXPECT_EQ(gate.ParkedCount(), 1);
  EXPECT_FALSE(gate.Pass(&ownStop)) << "a set own stop never parks";
  gate.RequestStop();
}

TEST(ServiceGate, WaitUntilParkedFailsWhenNothingWillPark) {
  ServiceGate gate;
  EXPECT_FALSE(gate.WaitUntilParked(1, 5s)) << "not paused: returns at once";
  gate.Pause();
  EXPECT_FALSE(gate.WaitUntilParked(1, 10ms)) << "no thread at the gate";
}

// The sleeps outlast the bound, so only a wake can end them in time.
TEST(ServiceGate, SleepWakesForStopAndPause) {
  ServiceGate gate;
  auto sleeper = std::async(std::launch::async, [&] { return gate.Sleep(2 * kHung); });
  gate.RequestStop();
  ASSERT_EQ(sleeper.wait_for(kHung), std::future_status::ready);
  EXPECT_FALSE(sleeper.get());

  ServiceGate paused;
  auto napper = std::async(std::launch::async, [&] { return paused.Sleep(2 * kHung); });
  paused.Pause();
  ASSERT_EQ(napper.wait_for(kHung), std::future_status::ready);
  EXPECT_TRUE(napper.get());
}

}  // namespace
