/*
 * Queues tasks under a mutex and runs them, in the order posted, on the thread that pumps the
 * loop. An eventfd links the two sides: it is signalled when a task enters an empty queue and
 * cleared when the pump finds the queue empty. The timed runs switch between running tasks and
 * polling that descriptor until their deadline.
 */
#include "platform/eventloop/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform {

EventLoop::EventLoop() : owner_(std::this_thread::get_id()) {
  eventFd_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!eventFd_) throw std::system_error(ErrnoCode(), "eventfd");
}

void EventLoop::Post(Task task) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (wasEmpty) {
    const uint64_t one = 1;
    // The counter only saturates far beyond anything posted here; a failed
    // write still leaves the task queued for the next pump.
    [[maybe_unused]] ssize_t n = ::write(eventFd_.get(), &one, sizeof one);
  }
}

bool EventLoop::RunOne() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) {
      uint64_t count;
      // Clearing under the lock while the queue is empty loses no wake-up, because the next Post
      // sees an empty queue and writes again.
      [[maybe_unused]] ssize_t n = ::read(eventFd_.get(), &count, sizeof count);
      return false;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Runs without the lock, so a task may itself call Post.
  task();
  return true;
}

std::size_t EventLoop::RunPending() {
  std::size_t ran = 0;
  while (RunOne()) ++ran;
  return ran;
}

void EventLoop::WaitForPost(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return;
  // The extra millisecond makes up for the fraction cut off above, and the cap keeps the value
  // within an int; callers loop, so waking early does no harm.
  pollfd pfd{eventFd_.get(), POLLIN, 0};
  ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 60000)));
}

std::size_t EventLoop::RunFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::size_t ran = RunPending();
  while (std::chrono::steady_clock::now() < deadline) {
    WaitForPost(deadline);
    ran += RunPending();
  }
  return ran;
}

bool EventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // One task at a time, so `done` is checked after each and later tasks stay queued.
    if (RunOne()) continue;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    WaitForPost(deadline);
  }
  return true;
}

std::size_t EventLoop::PendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

EventLoop& MainEventLoop() {
  // Built on the first call, whose thread becomes the loop's owner_.
  static EventLoop loop;
  return loop;
}

}  // namespace platform
