#pragma once
// An event that stays set until reset: every waiter passes while it is set.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();
  [[nodiscard]] bool IsSet() const;
  void Wait() const;
  // True when the event was set within `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout) const;

  // For a thread that waits on something else (a gate, another event) and
  // must wake for this event as well: while the returned handle lives, Set()
  // calls `wake`. It runs under this event's lock, so it may take another
  // object's lock but must not call back into this event; a waiter must not
  // ask this event anything while it holds the lock that `wake` takes.
  class WakeHandle {
   public:
    WakeHandle() = default;
    WakeHandle(const WakeHandle&) = delete;
    WakeHandle& operator=(const WakeHandle&) = delete;
    WakeHandle(WakeHandle&& other) noexcept : event_(other.event_), id_(other.id_) { other.event_ = nullptr; }
    WakeHandle& operator=(WakeHandle&&) = delete;
    ~WakeHandle();

   private:
    friend class ManualResetEvent;
    WakeHandle(const ManualResetEvent* event, uint64_t id) : event_(event), id_(id) {}
    const ManualResetEvent* event_ = nullptr;
    uint64_t id_ = 0;
  };
  [[nodiscard]] WakeHandle WakeOnSet(std::function<void()> wake) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_;
  mutable uint64_t lastWakeId_ = 0;
  mutable std::map<uint64_t, std::function<void()>> wakes_;
};

}  // namespace platform
