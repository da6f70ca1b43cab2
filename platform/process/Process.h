#pragma once
// Starting and supervising other programs. Arguments always travel as
// separate argv items, never as one command line split again by the child.
// A failed start reports the reason and yields no handle; a handle always
// names a process we started and have not yet reaped, so its pid can never
// be someone else's.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace platform {

struct ProcessStart {
  ProcessStart() = default;
  ProcessStart(std::string program, std::vector<std::string> args = {})
      : program(std::move(program)), args(std::move(args)) {}

  // A path, or a bare name looked up in PATH. argv[0] is this text.
  std::string program;
  std::vector<std::string> args;  // argv[1], argv[2], ...
  // The child's working folder; empty keeps ours. A relative `program` with a
  // "/" is found from there.
  std::filesystem::path workingDir;
  // "NAME=value" items set in the child's environment on top of ours.
  std::vector<std::string> environment;
  // Written to the child's standard input, which is then closed. Start()
  // writes it before returning, so keep it small (a secret, a few lines) or
  // use stdinPipe and write from a thread of your own.
  std::optional<std::string> stdinData;
  // Keeps a pipe on the child's standard input for WriteStdin / CloseStdin.
  bool stdinPipe = false;
  // With this set, `environment` is the child's whole environment instead of
  // additions to ours (a program started for another user gets no trace of
  // our variables it was not meant to see).
  bool replaceEnvironment = false;
  // Standard output and error go to /dev/null instead of ours.
  bool discardOutput = false;
  // With discardOutput, standard error still goes to ours (a child's reasons
  // reach our log, its chatter does not). A detached child keeps none.
  bool keepStderr = false;
  // Starts the child as this user: groups, group and user are set in the
  // child before the program runs, so not one instruction of it runs as us.
  // Needs the right to change identity (root); without it the start fails
  // with operation_not_permitted and no child is left behind.
  struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups; empty clears ours
  };
  std::optional<User> asUser;
  // The child leads a process group of its own, so it and everything it
  // starts can be signalled together (SignalGroup), apart from ours.
  bool ownProcessGroup = false;
};

class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The started process, or an empty handle and `ec` (the errno of the failed
  // start: missing program, not executable, missing working folder...).
  static Process Start(const ProcessStart& start, std::error_code& ec);
  // Starts a program in a session of its own with standard input, output
  // and error on /dev/null, for programs that outlive us (the watchdog). Nobody waits for
  // it: it is reaped in the background when it ends. Returns its pid, or 0
  // and `ec`.
  static pid_t StartDetached(const ProcessStart& start, std::error_code& ec);

  explicit operator bool() const { return pid_ > 0; }
  [[nodiscard]] pid_t Pid() const { return pid_; }

  // True once the process has ended (then ExitCode is known).
  bool WaitFor(std::chrono::milliseconds timeout);
  void Wait();
  bool IsRunning() { return *this && !WaitFor(std::chrono::milliseconds(0)); }
  // Ends the process at once (SIGKILL); WaitFor then collects it.
  std::error_code Kill();
  // Sends `signal` to the child's process group (ProcessStart::ownProcessGroup):
  // the child and whatever it started that stayed in its group.
  // no_such_process when none of them is left.
  std::error_code SignalGroup(int signal);
  // After the end: the exit status, or 128 + the signal that ended it.
  [[nodiscard]] std::optional<int> ExitCode() const;
  // After the end by a signal: that signal.
  [[nodiscard]] std::optional<int> TermSignal() const;

  // With ProcessStart::stdinPipe. Writing after the child closed its end gives
  // broken_pipe, never a signal.
  std::error_code WriteStdin(std::string_view data);
  void CloseStdin();
  // The pipe itself, for a writer that must wait on it beside other
  // descriptors; -1 when there is none. It stays ours: do not close it.
  [[nodiscard]] int StdinFd() const { return stdin_.get(); }

 private:
  void Release();
  bool Collect(int options);

  pid_t pid_ = 0;
  UniqueFd pidfd_;
  UniqueFd stdin_;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace platform
