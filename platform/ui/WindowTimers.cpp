/*
 * Maps ids to Qt timers that all report to one handler. An entry exists from SetTimer until
 * KillTimer, so being in the map is what counts as set.
 */
#include "platform/ui/WindowTimers.h"

#include <QTimer>

namespace platform::ui {

WindowTimers::WindowTimers(Handler onTimer) : onTimer_(std::move(onTimer)) {}

WindowTimers::~WindowTimers() = default;

void WindowTimers::SetTimer(int id, std::chrono::milliseconds interval) {
  auto& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::CoarseTimer);
    // Connected once, when the timer is made; setting the same id again just restarts it and does
    // not double the calls.
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
      if (onTimer_) onTimer_(id);
    });
  }
  timer->start(interval);
}

bool WindowTimers::KillTimer(int id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // A handler may kill its own timer: let the toolkit delete it after the call.
  it->second->stop();
  it->second.release()->deleteLater();
  timers_.erase(it);
  return true;
}

bool WindowTimers::Fire(int id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // Restarted before the handler runs, because the handler may kill this timer and leave the
  // iterator invalid.
  it->second->start();
  if (onTimer_) onTimer_(id);
  return true;
}

bool WindowTimers::IsSet(int id) const { return timers_.count(id) != 0; }

std::chrono::milliseconds WindowTimers::Interval(int id) const {
  const auto it = timers_.find(id);
  return it == timers_.end() ? std::chrono::milliseconds(0) : it->second->intervalAsDuration();
}

std::vector<int> WindowTimers::Ids() const {
  std::vector<int> ids;
  // The map is ordered, so the ids come out ascending.
  for (const auto& [id, timer] : timers_) ids.push_back(id);
  return ids;
}

}  // namespace platform::ui
