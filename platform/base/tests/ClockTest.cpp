/*
 * Checks that a fake clock replaces the real one for the life of a scope object and that advancing
 * it moves local and steady time together.
 */
#include "platform/base/Clock.h"

#include <gtest/gtest.h>

using namespace platform;

// Three seconds after 23:59:58 is 00:00:01, so the day and weekday must roll over too.
TEST(Clock, FakeClockDrivesLocalTimeAndSteadyTime) {
  FakeClock fake({2024, 3, 5, 23, 59, 58});
  ScopedClock scope(fake);
  const auto steady0 = Clock().SteadyNow();
  fake.Advance(std::chrono::seconds(3));
  const LocalTime t = Clock().Local();
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 6);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.weekday, 3);  // 6 March 2024 was a Wednesday
  EXPECT_EQ(Clock().SteadyNow() - steady0, std::chrono::seconds(3));
}

TEST(Clock, RealClockIsRestoredAfterScope) {
  {
    FakeClock fake({2001, 1, 1, 0, 0, 0});
    ScopedClock scope(fake);
    EXPECT_EQ(Clock().Local().year, 2001);
  }
  EXPECT_GE(Clock().Local().year, 2024);
}
