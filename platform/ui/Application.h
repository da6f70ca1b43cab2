#pragma once
// The program's window toolkit: one Qt Widgets application per process.
//
// Without a display (no DISPLAY or WAYLAND_DISPLAY) windows go to the
// offscreen platform, so a server on a machine with no desktop runs all the
// same. Only on a real desktop are message boxes shown; otherwise they stay
// with the unattended path of the message-box service (log line, default
// button). The main-thread event loop (platform/eventloop) is pumped from the
// toolkit's loop, so tasks posted to it by other threads run on this thread.

#include <functional>
#include <memory>

class QApplication;

namespace platform::ui {

// Chooses the offscreen platform when there is no display and no platform
// was asked for. Call before the application exists. True when it did.
bool UseOffscreenWithoutDisplay();

class EventLoopPump;

class Application {
 public:
  // Must be made on the main thread; `argc` and `argv` must outlive it.
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // False for the offscreen and minimal platforms.
  [[nodiscard]] bool HasDesktop() const;

  // Runs the toolkit's loop until Quit; returns the code given to Quit.
  int Exec();
  void Quit(int code = 0);

  // `handler` runs on this thread when the process is asked to end (SIGTERM,
  // SIGINT, SIGHUP); without one those signals end the loop with code 0.
  void OnTerminationRequest(std::function<void()> handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
