/*
 * Holds the process's current clock in one atomic pointer and converts between time points and
 * broken-down local time. Installing another clock redirects every later Clock() call, while both
 * conversions go through the C library's time zone rules. The fake clock keeps a wall time and a
 * steady time under one mutex and moves them only on request.
 */
#include "platform/base/Clock.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {
SystemClock g_systemClock;
std::atomic<IClock*> g_clock{&g_systemClock};
}  // namespace

IClock& Clock() { return *g_clock.load(std::memory_order_acquire); }

// A reference already obtained from Clock() still points at the previous clock, so that object
// must outlive its last user.
void SetClock(IClock* clock) { g_clock.store(clock ? clock : &g_systemClock, std::memory_order_release); }

LocalTime IClock::Local() const { return ToLocalTime(Now()); }

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  // Rounding down rather than towards zero keeps the millisecond in 0..999 before 1970 too: -1 ms
  // gives second -1 and millisecond 999.
  const auto secs = floor<seconds>(since);
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  LocalTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.weekday = tm.tm_wday;
  lt.millisecond = static_cast<int>(duration_cast<milliseconds>(since - secs).count());
  return lt;
}

std::chrono::system_clock::time_point FromLocalTime(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value makes mktime work out itself whether summer time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t tt = mktime(&tm);
  return std::chrono::system_clock::from_time_t(tt) + std::chrono::milliseconds(t.millisecond);
}

std::chrono::system_clock::time_point SystemClock::Now() const { return std::chrono::system_clock::now(); }

std::chrono::steady_clock::time_point SystemClock::SteadyNow() const { return std::chrono::steady_clock::now(); }

FakeClock::FakeClock(const LocalTime& start)
    : now_(FromLocalTime(start)), steady_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)) {}

std::chrono::system_clock::time_point FakeClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::steady_clock::time_point FakeClock::SteadyNow() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

void FakeClock::Set(const LocalTime& t) {
  std::lock_guard lock(mutex_);
  const auto next = FromLocalTime(t);
  // Steady time must not run backwards, so setting an earlier wall time leaves it where it is.
  if (next > now_) steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(next - now_);
  now_ = next;
}

void FakeClock::Advance(std::chrono::milliseconds d) {
  std::lock_guard lock(mutex_);
  now_ += d;
  steady_ += d;
}

}  // namespace platform
