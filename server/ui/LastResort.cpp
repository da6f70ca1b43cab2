/*
 * Routes uncaught exceptions and five fatal signals to handlers that write one line and leave
 * without running destructors or exit handlers.
 */
#include "server/ui/LastResort.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>

namespace {

// Uses write rather than stdio, which a signal handler must not call.
void WriteStderr(const char* text) { [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text)); }

[[noreturn]] void OnTerminate() {
  WriteStderr("quorbis: unhandled exception, ending\n");
  std::_Exit(0);
}

[[noreturn]] void OnCrashSignal(int) {
  WriteStderr("quorbis: fatal signal, ending\n");
  ::_exit(0);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

void InstallLastResortHandlers() {
  std::set_terminate(OnTerminate);
  // Sanitizer builds keep their own crash reports.
  if (kSanitized) return;
  struct sigaction action = {};
  action.sa_handler = OnCrashSignal;
  sigemptyset(&action.sa_mask);
  // The default action returns with the first signal, so a second fault inside the handler ends
  // the process instead of entering it again.
  action.sa_flags = SA_RESETHAND;
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(signal, &action, nullptr);
}
