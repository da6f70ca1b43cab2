#include "platform/sync/ServiceGate.h"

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
  return changed_.wait_for(lock, timeout, [&] { return !paused_ || stop_ || parked_ >= threads; }) && paused_ &&
         parked_ >= threads;
}

}  // namespace platform
