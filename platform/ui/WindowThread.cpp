/*
 * Hands tasks to the thread of the application object through Qt's queued calls, either without
 * waiting or blocking until done.
 */
#include "platform/ui/WindowThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform::ui {

bool IsWindowThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void PostToWindowThread(std::function<void()> task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !task) return;
  QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void SendToWindowThread(const std::function<void()>& task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !task) return;
  // A blocking queued call to one's own thread would deadlock, so the task runs directly.
  if (IsWindowThread()) {
    task();
    return;
  }
  // Capturing by reference is enough, as the caller waits here until the task has run.
  QMetaObject::invokeMethod(
      app, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

}  // namespace platform::ui
