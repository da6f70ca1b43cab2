/*
 * Owns the process's Qt application and turns termination signals into ordinary calls on the
 * loop's thread. The constructor builds the application, the pump, the presenter on a desktop and
 * then the signal path; the destructor takes them down in reverse. A signal goes from the handler
 * through a pipe to a socket notifier, which runs the registered callback or quits. The pipe is
 * file-scope state, so two live Application objects would replace each other's ends.
 */
#include "platform/ui/Application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/base/MessageBox.h"
#include "platform/base/UniqueFd.h"
#include "platform/ui/EventLoopPump.h"
#include "platform/ui/MessageBoxPresenter.h"

namespace platform::ui {

namespace {

// A variable set to nothing counts as unset, so an empty DISPLAY still leads to the offscreen
// platform.
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// An exception that reaches the toolkit's loop cannot be carried through it:
// it ends the process the way any unhandled exception does.
class GuardedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      std::terminate();
    }
  }
};

// Termination signals reach the loop through a pipe: a handler may only write.
UniqueFd g_signalRead;
UniqueFd g_signalWrite;

// Interrupted code may be about to read errno, so it is put back. A full pipe only drops the byte,
// as those already waiting will wake the loop.
void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalWrite.get(), &byte, 1);
  errno = saved;
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

bool UseOffscreenWithoutDisplay() {
  if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}

struct Application::Impl {
  std::unique_ptr<GuardedApplication> app;
  std::unique_ptr<EventLoopPump> pump;
  std::unique_ptr<QSocketNotifier> signalNotifier;
  std::function<void()> onTermination;
  bool presenterInstalled = false;
  struct sigaction previous[std::size(kTerminationSignals)] = {};
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  UseOffscreenWithoutDisplay();
  impl_->app = std::make_unique<GuardedApplication>(argc, argv);
  impl_->pump = std::make_unique<EventLoopPump>();
  if (HasDesktop()) {
    InstallMessageBoxPresenter();
    impl_->presenterInstalled = true;
  }

  int signalPipe[2];
  // When the pipe cannot be made, no handler is installed and the signals keep their earlier
  // action.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_signalRead.Reset(signalPipe[0]);
    g_signalWrite.Reset(signalPipe[1]);
    impl_->signalNotifier = std::make_unique<QSocketNotifier>(g_signalRead.get(), QSocketNotifier::Read);
    QObject::connect(impl_->signalNotifier.get(), &QSocketNotifier::activated, [this] {
      char buffer[64];
      // Emptied completely, or the notifier would fire again; several signals queued together thus
      // give one callback. The pipe does not block, so the last read fails instead of waiting.
      while (::read(g_signalRead.get(), buffer, sizeof buffer) > 0) {
      }
      if (impl_->onTermination)
        impl_->onTermination();
      else
        Quit(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
      ::sigaction(kTerminationSignals[i], &action, &impl_->previous[i]);
  }
}

Application::~Application() {
  if (impl_->signalNotifier) {
    // The old actions return before the pipe closes, so that no late signal writes to a closed
    // descriptor.
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
      ::sigaction(kTerminationSignals[i], &impl_->previous[i], nullptr);
    impl_->signalNotifier.reset();
    g_signalRead.Reset();
    g_signalWrite.Reset();
  }
  if (impl_->presenterInstalled) platform::SetMessageBoxPresenter(nullptr);
  impl_->pump.reset();
  impl_->app.reset();
}

bool Application::HasDesktop() const {
  const QString name = QGuiApplication::platformName();
  return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

int Application::Exec() { return QApplication::exec(); }

void Application::Quit(int code) { QApplication::exit(code); }

void Application::OnTerminationRequest(std::function<void()> handler) { impl_->onTermination = std::move(handler); }

}  // namespace platform::ui
