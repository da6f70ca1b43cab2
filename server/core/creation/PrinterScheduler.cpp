/*
 * Decides whether a creation job may be taken by probing the scheduler's Unix socket.
 * PrinterSchedulerReady asks ExpectedScheduler for a path, tries one connection through Listens,
 * and folds the outcome into g_silence. That shared state times a silence from its first failed
 * look and keeps its log lines from repeating at every call.
 */
#include "server/core/creation/PrinterScheduler.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/UniqueFd.h"
#include "server/core/log/ServerLog.h"

namespace {

// Where the machine's scheduler listens when no CUPS_SERVER says otherwise.
constexpr char kMachineSocket[] = "/run/cups/cups.sock";

std::string_view Environment(const char* name) {
  // An unset variable reads like an empty one, and the string_view is never built from null.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool Listens(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, which the copy below includes; a longer path
  // counts as not answering.
  if (socketPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The socket of the scheduler to wait for; nullopt when none is to be
// waited for (none expected, or one reached over the network, which the
// creator finds out about itself).
std::optional<std::string> ExpectedScheduler() {
  const std::string_view kind = Environment("QUORBIS_PRINTER_SCHEDULER");
  if (kind != "private" && kind != "machine") return std::nullopt;
  std::string server(Environment("CUPS_SERVER"));
  if (server.empty()) {
    // Returned ahead of the '/' test, so a private installation without CUPS_SERVER still waits,
    // and the log shows this text as the socket.
    if (kind == "private") return std::string("(none named)");
    if (::access(kMachineSocket, F_OK) != 0) return std::nullopt;
    server = kMachineSocket;
  }
  // A host name such as "localhost:631" ends here.
  if (server.front() != '/') return std::nullopt;
  return server;
}

// givenUp is true only while since is set; both change under lock.
struct Silence {
  std::mutex lock;
  std::optional<std::chrono::steady_clock::time_point> since;  // first look without an answer
  bool givenUp = false;
};
Silence g_silence;

void WriteLine(const std::string& line, bool error) {
  if (const auto log = g_pLog.Get()) log->WriteLine(line);
  if (!error) return;
  if (const auto errorLog = g_pErrorLog.Get()) errorLog->WriteLine(line);
}

}  // namespace

bool PrinterSchedulerReady() {
  const std::optional<std::string> socketPath = ExpectedScheduler();
  // Probed before the lock is taken, so a slow connect holds up no other caller. When answers is
  // false, socketPath has a value, which the messages below rely on.
  const bool answers = !socketPath || Listens(*socketPath);
  std::lock_guard hold(g_silence.lock);
  if (answers) {
    if (g_silence.since) WriteLine("The printer's CUPS scheduler answers: the documents to create go on", false);
    g_silence.since.reset();
    g_silence.givenUp = false;
    return true;
  }
  const auto now = platform::Clock().SteadyNow();
  if (!g_silence.since) {
    g_silence.since = now;
    WriteLine("The printer's CUPS scheduler (" + *socketPath +
                  ") does not answer: the documents to create wait for it, at most " +
                  std::to_string(kSchedulerPatience.count()) + " minutes",
              false);
  }
  // With a first failed look at 10:00, calls return false until 10:05 and true from then on, until
  // an answer resets both fields.
  if (now - *g_silence.since < kSchedulerPatience) return false;
  if (!g_silence.givenUp) {
    g_silence.givenUp = true;
    WriteLine("Error: the printer's CUPS scheduler (" + *socketPath + ") has not answered for " +
                  std::to_string(kSchedulerPatience.count()) + " minutes: the documents to create are tried without it",
              true);
  }
  return true;
}
