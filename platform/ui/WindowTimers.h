#pragma once
// A window's numbered timers: SetTimer(id, interval) starts or restarts the
// timer `id`; every interval the window's handler runs with that id on the
// window's thread. A handler that takes longer than the interval does not
// pile up calls: the next one comes after it returned.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace platform::ui {

class WindowTimers {
 public:
  using Handler = std::function<void(int id)>;

  // Made on the window's thread; `onTimer` runs there.
  explicit WindowTimers(Handler onTimer);
  ~WindowTimers();
  WindowTimers(const WindowTimers&) = delete;
  WindowTimers& operator=(const WindowTimers&) = delete;

  // Starts timer `id`, or restarts it with the new interval when it runs.
  void SetTimer(int id, std::chrono::milliseconds interval);
  // False when no timer `id` runs.
  bool KillTimer(int id);

  // Tests: runs the handler of timer `id` now, as when its interval
  // elapses, and starts its interval anew. False when no timer `id` runs.
  bool Fire(int id);

  [[nodiscard]] bool IsSet(int id) const;
  // Zero when no timer `id` runs.
  [[nodiscard]] std::chrono::milliseconds Interval(int id) const;
  [[nodiscard]] std::vector<int> Ids() const;

 private:
  Handler onTimer_;
  std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace platform::ui
