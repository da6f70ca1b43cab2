#include "platform/sync/ManualResetEvent.h"

namespace platform {

void ManualResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
    // Under the lock: a handle that is being destroyed waits for this, so
    // no wake runs after its waiter has gone.
    for (const auto& [id, wake] : wakes_) wake();
  }
  changed_.notify_all();
}

ManualResetEvent::WakeHandle ManualResetEvent::WakeOnSet(std::function<void()> wake) const {
  std::lock_guard lock(mutex_);
  const uint64_t id = ++lastWakeId_;
  wakes_.emplace(id, std::move(wake));
  return WakeHandle(this, id);
}

ManualResetEvent::WakeHandle::~WakeHandle() {
  if (event_ == nullptr) return;
  std::lock_guard lock(event_->mutex_);
  event_->wakes_.erase(id_);
}

void ManualResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void ManualResetEvent::Wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return set_; });
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return set_; });
}

}  // namespace platform
