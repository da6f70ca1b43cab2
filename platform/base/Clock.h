#pragma once
// One clock for the whole process. Production code asks Clock(); tests install
// a FakeClock so a day's timers and date roll-overs run in milliseconds.

#include <chrono>
#include <mutex>

namespace platform {

// Broken-down local time as the system's texts print it (no zero padding anywhere).
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 = Sunday
  int millisecond = 0;

  bool operator==(const LocalTime&) const = default;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Wall-clock time; local time is derived from it with the process's time zone.
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Monotonic time for time-outs; a fake clock moves it together with Now().
  virtual std::chrono::steady_clock::time_point SteadyNow() const = 0;

  LocalTime Local() const;
};

// The process clock: the real one unless a test installed another.
IClock& Clock();
// Installs `clock` (nullptr restores the real clock). The caller keeps ownership.
void SetClock(IClock* clock);

LocalTime ToLocalTime(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point FromLocalTime(const LocalTime& t);

class SystemClock final : public IClock {
 public:
  std::chrono::system_clock::time_point Now() const override;
  std::chrono::steady_clock::time_point SteadyNow() const override;
};

class FakeClock final : public IClock {
 public:
  explicit FakeClock(const LocalTime& start);
  std::chrono::system_clock::time_point Now() const override;
  std::chrono::steady_clock::time_point SteadyNow() const override;

  void Set(const LocalTime& t);
  void Advance(std::chrono::milliseconds d);

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
  std::chrono::steady_clock::time_point steady_;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(IClock& clock) { SetClock(&clock); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
