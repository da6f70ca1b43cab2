#pragma once
// A doorbell for threads that wait for work: whoever adds work rings it, and a
// waiter wakes at once instead of at its next interval. A waiter reads the
// generation before it looks for work, so work added while it looked wakes it
// straight away and is never slept through.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class WorkSignal {
 public:
  WorkSignal() = default;
  WorkSignal(const WorkSignal&) = delete;
  WorkSignal& operator=(const WorkSignal&) = delete;

  [[nodiscard]] uint64_t Generation() const;
  void Notify();
  // Waits until the generation differs from `seen` or `timeout` has passed;
  // true when it changed.
  bool WaitForChange(uint64_t seen, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  uint64_t generation_ = 0;
};

}  // namespace platform
