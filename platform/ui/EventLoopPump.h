#pragma once
// Runs the tasks posted to the main-thread event loop from inside the
// toolkit's loop: a notifier watches the loop's descriptor, so a posted task
// (a folder notice, a thread's request to the window) runs on the window's
// thread as soon as the toolkit is idle, also inside a modal box.

#include <memory>

class QSocketNotifier;

namespace platform::ui {

class EventLoopPump {
 public:
  // Made on the main thread, which then owns platform::MainEventLoop().
  EventLoopPump();
  ~EventLoopPump();
  EventLoopPump(const EventLoopPump&) = delete;
  EventLoopPump& operator=(const EventLoopPump&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform::ui
