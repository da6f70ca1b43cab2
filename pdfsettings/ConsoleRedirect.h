#pragma once
// Runs a console program (a converter, a script) for a front-end and shows
// its output live: standard output and standard error go to one pipe, every
// chunk read from it is appended to the front-end's output control, and the
// front-end's own events are handled between polls so its window stays
// responsive and its stop button can call Stop. Run blocks its caller until
// the program ends or is stopped; every failure is written into the output.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace pdfsettings {

// The multi-line text control the output goes to; it keeps its end in view.
class RedirectOutput {
 public:
  virtual ~RedirectOutput() = default;
  // Puts `text` at the end of the control's text.
  virtual void Insert(std::string_view text) = 0;
};

inline constexpr std::string_view kRedirectEndedText = "\r\nProcess terminated successfully.\r\n";
inline constexpr std::string_view kRedirectCancelledText = "\r\nCancelled.\r\n\r\nProcess terminated successfully.\r\n";
inline constexpr std::string_view kRedirectWarningCut = "WARNING: could not properly";
inline constexpr std::string_view kRedirectPausePrompt = "Press any key to continue . . .";

class CRedirect {
 public:
  // `commandLine` is split like any command line of ours (CommandLineToArgvA)
  // and started without a shell; an empty `workingDir` keeps ours. A null
  // `output` discards the output.
  CRedirect(std::string commandLine, RedirectOutput* output, std::string workingDir = {});
  virtual ~CRedirect() = default;
  CRedirect(const CRedirect&) = delete;
  CRedirect& operator=(const CRedirect&) = delete;

  // Runs the program to its end, or until Stop; all results go to the output.
  virtual void Run();
  // Asks Run to end the program at its next idle poll. The flag stays set:
  // a stopped object stops its next program too.
  virtual void Stop() { stop_ = true; }

  // Called between polls to handle the front-end's pending events (the
  // message pump of its window).
  void SetEventPump(std::function<void()> pump) { pump_ = std::move(pump); }

 protected:
  void SetSleepInterval(unsigned milliseconds) { sleepMs_ = milliseconds; }
  // Appends `text`, cut at the warning that ends a converter's useful output.
  void AppendText(std::string text);
  // `caption`, CR LF and the reason of the last error (errno).
  void ShowLastError(std::string_view caption, int error);
  void PeekAndPump();

 private:
  std::atomic<bool> stop_{false};
  unsigned sleepMs_ = 100;
  RedirectOutput* output_;
  std::string commandLine_;
  std::string workingDir_;
  std::function<void()> pump_;
};

}  // namespace pdfsettings
