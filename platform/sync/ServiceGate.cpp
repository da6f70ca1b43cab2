/*
 * Parks service threads while paused and turns them away once a stop is requested. The flags and
 * the parked count share one mutex and one condition variable. Controllers wake workers through
 * it, and a parking worker wakes WaitUntilParked(), so notify_all is needed to reach both kinds of
 * waiter.
 */
#include "platform/sync/ServiceGate.h"

#include "platform/sync/ManualResetEvent.h"

namespace platform {

bool ServiceGate::Pass() {
  std::unique_lock lock(mutex_);
  if (paused_ && !stop_) {
    ++parked_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !paused_ || stop_; });
    --parked_;
  }
  return !stop_;
}

bool ServiceGate::Pass(const ManualResetEvent* ownStop) {
  if (ownStop == nullptr) return Pass();
  // Guarded by mutex_. The wake takes mutex_ under the event's lock, so the
  // event is asked nothing while mutex_ is held.
  bool ownStopSet = false;
  const ManualResetEvent::WakeHandle wake = ownStop->WakeOnSet([this, &ownStopSet] {
    std::lock_guard lock(mutex_);
    ownStopSet = true;
    changed_.notify_all();
  });
  // A Set() before the registration called no wake, so the event is asked once here; a later one
  // reaches the lambda.
  if (ownStop->IsSet()) return false;
  // Declared after `wake`, so mutex_ is released before the handle's destructor takes the event's
  // lock; the reverse could deadlock with Set().
  std::unique_lock lock(mutex_);
  if (paused_ && !stop_ && !ownStopSet) {
    ++parked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !paused_ || stop_ || ownStopSet; });
    --parked_;
  }
  return !stop_ && !ownStopSet;
}

bool ServiceGate::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, duration, [this] { return paused_ || stop_; });
  return !stop_;
}

void ServiceGate::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
  changed_.notify_all();
}

void ServiceGate::Resume() {
  std::lock_guard lock(mutex_);
  paused_ = false;
  changed_.notify_all();
}

void ServiceGate::RequestStop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  changed_.notify_all();
}

bool ServiceGate::IsPaused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

bool ServiceGate::StopRequested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

int ServiceGate::ParkedCount() const {
  std::lock_guard lock(mutex_);
  return parked_;
}

bool ServiceGate::WaitUntilParked(int threads, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // A resume or a stop also ends the wait, so the pause and the count are tested again under the
  // same lock.
  return changed_.wait_for(lock, timeout, [&] { return !paused_ || stop_ || parked_ >= threads; }) && paused_ &&
         parked_ >= threads;
}

}  // namespace platform
