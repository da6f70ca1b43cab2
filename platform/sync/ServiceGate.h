#pragma once
// Where a service thread stops or pauses. Nothing suspends or kills a thread
// from outside: each thread calls Pass() at the top of every pass of its
// work; Pass() parks the thread while the gate is paused and tells it to end
// once a stop was requested. The controlling thread pauses, resumes and stops,
// and can wait until every thread of the gate is parked, so that "paused"
// means no pass is running.
//
//   while (gate.Pass()) {
//     DoOnePass();
//     gate.Sleep(std::chrono::milliseconds(200));
//   }

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class ManualResetEvent;

class ServiceGate {
 public:
  ServiceGate() = default;
  ServiceGate(const ServiceGate&) = delete;
  ServiceGate& operator=(const ServiceGate&) = delete;

  // Service threads. Blocks while paused; false once a stop was requested.
  bool Pass();
  // The same for a thread that also ends on a stop of its own: setting
  // `ownStop` releases it from the gate (false), paused or not.
  bool Pass(const ManualResetEvent* ownStop);
  // Sleeps up to `duration`, waking early for a pause or a stop; false once a
  // stop was requested.
  bool Sleep(std::chrono::milliseconds duration);

  // Controlling thread.
  void Pause();
  void Resume();
  void RequestStop();  // also releases parked threads, whose Pass() returns false
  [[nodiscard]] bool IsPaused() const;
  [[nodiscard]] bool StopRequested() const;
  // Threads parked in Pass() right now.
  [[nodiscard]] int ParkedCount() const;
  // Waits until at least `threads` threads are parked; false on time-out or
  // when the gate is not paused (nothing would park).
  bool WaitUntilParked(int threads, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool paused_ = false;
  bool stop_ = false;
  int parked_ = 0;
};

}  // namespace platform
