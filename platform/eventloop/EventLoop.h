#pragma once
// A queue of tasks run by one thread. Any thread may Post; the owning thread
// runs the tasks in the order they were posted, one at a time, also when a task
// itself pumps the loop again (a nested run carries on with the next task in
// order). The main window's thread owns MainEventLoop(); a window toolkit pumps
// it by watching NotifyFd() and calling RunPending().

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/UniqueFd.h"

namespace platform {

class EventLoop {
 public:
  using Task = std::function<void()>;

  // The calling thread becomes the owner.
  EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Queues `task`; callable from any thread.
  void Post(Task task);

  // Runs the tasks queued now and those they post, until the queue is empty.
  // Returns how many ran.
  std::size_t RunPending();
  // Runs tasks as they arrive for `duration`; returns how many ran.
  std::size_t RunFor(std::chrono::milliseconds duration);
  // Runs tasks as they arrive until `done` returns true (checked after each
  // task and each wake) or `timeout` passes; returns done().
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Readable while tasks are queued: for a toolkit's socket notifier.
  [[nodiscard]] int NotifyFd() const { return eventFd_.get(); }
  [[nodiscard]] bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }
  // Makes the calling thread the owner (for a loop made on one thread and run on another).
  void AdoptCurrentThread() { owner_ = std::this_thread::get_id(); }
  [[nodiscard]] std::size_t PendingCount() const;

 private:
  bool RunOne();
  void WaitForPost(std::chrono::steady_clock::time_point deadline);

  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  UniqueFd eventFd_;
  std::thread::id owner_;
};

// The main thread's loop, made by its first caller, which becomes its owner.
EventLoop& MainEventLoop();

}  // namespace platform
