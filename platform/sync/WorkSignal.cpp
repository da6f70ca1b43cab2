/*
 * Counts notifications under a mutex, so a waiter that passes in the count it read earlier returns
 * at once if Notify() ran since.
 */
#include "platform/sync/WorkSignal.h"

namespace platform {

uint64_t WorkSignal::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void WorkSignal::Notify() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

bool WorkSignal::WaitForChange(uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return generation_ != seen; });
}

}  // namespace platform
