#include "platform/ui/EventLoopPump.h"

#include <QSocketNotifier>

#include "platform/eventloop/EventLoop.h"

namespace platform::ui {

EventLoopPump::EventLoopPump() {
  platform::EventLoop& loop = platform::MainEventLoop();
  loop.AdoptCurrentThread();
  // Tasks posted before the toolkit's loop started keep the descriptor
  // readable, so they run at its first pass.
  notifier_ = std::make_unique<QSocketNotifier>(loop.NotifyFd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [&loop] { loop.RunPending(); });
}

EventLoopPump::~EventLoopPump() = default;

}  // namespace platform::ui
