/*
 * Starts children by one of two routes and follows them to their end. An ordinary start goes
 * through posix_spawn; a start as another user forks, because the identity has to change between
 * fork and exec. Both routes hand back a pid and the write end of the standard input pipe, which a
 * Process then owns. A child is reaped either by Collect, which keeps the status that ExitCode and
 * TermSignal read, or by a background thread when the handle is given up first.
 */
#include "platform/process/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/base/UniqueFd.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::error_code Errno(int e) { return ErrnoCode(e); }

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;  // older kernel: waits poll waitpid instead
}

// Reaps a child nobody waits for any more, so it leaves no zombie.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Names are compared up to the first '='. With PATH=/bin in `overrides`, our own PATH item is left
// out and PATH=/bin is appended, so the child gets no second PATH.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides, bool replace) {
  std::vector<std::string> env;
  if (replace) return overrides;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view item(*e);
    const std::string_view name = item.substr(0, item.find('='));
    const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
      return std::string_view(o).substr(0, o.find('=')) == name;
    });
    if (!replaced) env.emplace_back(item);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The pointers lead into the strings' own buffers, so `items` must outlive the result and stay
// unchanged. The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawn attributes and file actions, freed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct Spawned {
  pid_t pid = 0;
  UniqueFd stdinWrite;
};

// Everything the child needs, built before the fork: after it, the child of
// a threaded parent may only make async-signal-safe calls.
struct ChildImage {
  std::vector<std::string> argvItems;
  std::vector<std::string> envItems;
  std::vector<char*> argv;
  std::vector<char*> envp;
  // Pointers are taken once argvItems is complete, since a growing vector moves its strings. Pass
  // the image by reference: a copy's argv and envp would still point into the first one's strings.
  explicit ChildImage(const ProcessStart& start)
      : argvItems{start.program}, envItems(ChildEnvironment(start.environment, start.replaceEnvironment)) {
    argvItems.insert(argvItems.end(), start.args.begin(), start.args.end());
    argv = Pointers(argvItems);
    envp = Pointers(envItems);
  }
};

// The child side of a start as another user. Reports the errno of the step
// that failed on `report` and ends; a successful exec closes `report`.
[[noreturn]] void BecomeUserAndExec(const ProcessStart& start, ChildImage& image, int stdinFd, int devNull,
                                    int report) {
  // _exit skips the exit handlers and buffered output that the child has copied from us; running
  // them here would do our work twice.
  auto fail = [report](int e) {
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  };
  sigset_t none;
  sigemptyset(&none);
  // Dispositions go back to default before the mask is opened, so a signal that was held back
  // cannot run one of our handlers in the child.
  for (int sig = 1; sig < 32; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (start.ownProcessGroup && ::setpgid(0, 0) != 0) fail(errno);
  if (stdinFd >= 0 && ::dup2(stdinFd, STDIN_FILENO) < 0) fail(errno);
  if (devNull >= 0 && (::dup2(devNull, STDOUT_FILENO) < 0 ||
                       (!start.keepStderr && ::dup2(devNull, STDERR_FILENO) < 0)))
    fail(errno);
  const ProcessStart::User& user = *start.asUser;
  // Order matters: once setuid has given up root, the kernel refuses to change the groups and the
  // group. A failed step ends the child, so the program cannot start with part of our identity.
  if (::setgroups(user.groups.size(), user.groups.data()) != 0) fail(errno);
  if (::setgid(user.gid) != 0) fail(errno);
  if (::setuid(user.uid) != 0) fail(errno);
  // The folder is entered as the user, so a folder closed to them stays closed.
  if (!start.workingDir.empty() && ::chdir(start.workingDir.c_str()) != 0) fail(errno);
  // Our descriptors (locks above all) must not live on in the program.
  ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  // A bare name is looked up in our PATH, not in the one in image.envp: execvpe searches with the
  // caller's environment.
  if (start.program.find('/') == std::string::npos)
    ::execvpe(start.program.c_str(), image.argv.data(), image.envp.data());
  else
    ::execve(start.program.c_str(), image.argv.data(), image.envp.data());
  // Reached only when exec failed. `report` can still carry the errno because the descriptors
  // above were marked to close at exec, not closed.
  fail(errno);
  ::_exit(127);
}

// The report pipe tells a good start from a bad one: a successful exec closes the child's end and
// the parent reads 0 bytes, while a failed step sends one int, its errno.
Spawned SpawnAsUser(const ProcessStart& start, std::error_code& ec) {
  ChildImage image(start);
  UniqueFd stdinRead, stdinWrite, devNull, reportRead, reportWrite;
  int fds[2];
  if (start.stdinData || start.stdinPipe) {
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ec = Errno(errno);
      return {};
    }
    stdinRead.Reset(fds[0]);
    stdinWrite.Reset(fds[1]);
  }
  if (start.discardOutput) {
    devNull.Reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!devNull) {
      ec = Errno(errno);
      return {};
    }
  }
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ec = Errno(errno);
    return {};
  }
  reportRead.Reset(fds[0]);
  reportWrite.Reset(fds[1]);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ec = Errno(errno);
    return {};
  }
  if (pid == 0) BecomeUserAndExec(start, image, stdinRead.get(), devNull.get(), reportWrite.get());
  // While we hold a write end ourselves, the read below would never see end of file and a good
  // start would hang here.
  reportWrite.Reset();
  stdinRead.Reset();
  int childErrno = 0;
  ssize_t n;
  do {
    n = ::read(reportRead.get(), &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    // The start failed in the child: collect it, so no zombie stays.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ec = Errno(childErrno);
    return {};
  }
  return {pid, std::move(stdinWrite)};
}

Spawned Spawn(const ProcessStart& start, bool detached, std::error_code& ec) {
  ec.clear();
  if (start.program.empty()) {
    ec = Errno(ENOENT);
    return {};
  }
  if (start.asUser) {
    if (detached) {
      ec = std::make_error_code(std::errc::operation_not_supported);
      return {};
    }
    return SpawnAsUser(start, ec);
  }
  SpawnSetup setup;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (detached) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (start.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  // Ignored signals (SIGPIPE in a server) would otherwise stay ignored in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig = 1; sig < 32; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);

  UniqueFd stdinRead, stdinWrite;
  const bool wantPipe = !detached && (start.stdinData || start.stdinPipe);
  if (wantPipe) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      ec = Errno(errno);
      return {};
    }
    stdinRead.Reset(pipeFds[0]);
    stdinWrite.Reset(pipeFds[1]);
    posix_spawn_file_actions_adddup2(&setup.actions, stdinRead.get(), STDIN_FILENO);
  } else if (detached) {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // A program that outlives us must hold none of our output pipes either:
  // whoever reads them (a shell, a test runner) would wait for it to end.
  if (detached || start.discardOutput) {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (detached || !start.keepStderr)
      posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // File actions run in the order they were added, before the exec, so a relative path is found
  // from workingDir. Closing comes last, since the dup2 above still needs the pipe's descriptor.
  if (!start.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, start.workingDir.c_str());
  // Our descriptors (locks above all) must not live on in the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  ChildImage image(start);
  std::vector<char*>& argv = image.argv;
  std::vector<char*>& envp = image.envp;

  pid_t pid = 0;
  const bool search = start.program.find('/') == std::string::npos;
  // posix_spawn returns the error number instead of setting errno, and glibc passes back failures
  // of the child's own steps, such as chdir or exec, in the same way.
  const int rc = search
                     ? posix_spawnp(&pid, start.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data())
                     : posix_spawn(&pid, start.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  // If we kept the read end, writing to a child that has closed its input would fill the pipe and
  // block instead of failing with broken_pipe.
  stdinRead.Reset();
  if (rc != 0) {
    ec = Errno(rc);
    return {};
  }
  return {pid, std::move(stdinWrite)};
}

std::error_code WriteNoSigpipe(int fd, std::string_view data) {
  // A child that closed its standard input must not kill us with SIGPIPE.
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  std::error_code ec;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = Errno(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ec == std::errc::broken_pipe) {
    sigset_t pending;
    sigpending(&pending);
    // Restoring the mask would deliver a SIGPIPE left pending. When the caller had it blocked
    // already, the pending one may be the caller's, so it stays. The zero timeout keeps
    // sigtimedwait from waiting.
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old, SIGPIPE)) {
      const timespec zero{0, 0};
      sigtimedwait(&pipeOnly, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ec;
}

}  // namespace

Process Process::Start(const ProcessStart& start, std::error_code& ec) {
  Spawned spawned = Spawn(start, false, ec);
  Process p;
  if (ec) return p;
  p.pid_ = spawned.pid;
  p.pidfd_.Reset(OpenPidFd(spawned.pid));
  p.stdin_ = std::move(spawned.stdinWrite);
  if (start.stdinData) {
    // The child may end without reading everything; that is its business.
    (void)p.WriteStdin(*start.stdinData);
    // Closing gives the child its end of input. With stdinPipe also set, stdinData goes first and
    // the pipe stays open for more.
    if (!start.stdinPipe) p.CloseStdin();
  }
  return p;
}

pid_t Process::StartDetached(const ProcessStart& start, std::error_code& ec) {
  const Spawned spawned = Spawn(start, true, ec);
  if (ec) return 0;
  ReapInBackground(spawned.pid);
  return spawned.pid;
}

Process::~Process() { Release(); }

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, 0);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    exited_ = std::exchange(other.exited_, false);
    status_ = std::exchange(other.status_, 0);
  }
  return *this;
}

// Gives the child up without ending it: it loses its input pipe and runs on. One that has already
// ended is reaped here, without a thread.
void Process::Release() {
  CloseStdin();
  pidfd_.Reset();
  if (pid_ > 0 && !exited_ && !Collect(WNOHANG)) ReapInBackground(pid_);
  pid_ = 0;
  exited_ = false;
}

// False means not reaped: with WNOHANG the child still runs (waitpid gives 0), or waitpid failed.
// After true the pid is free for reuse, which is why Kill and Release check exited_ first.
bool Process::Collect(int options) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  exited_ = true;
  status_ = status;
  return true;
}

bool Process::WaitFor(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return false;
  if (exited_) return true;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Collecting comes before the deadline check, so a timeout of 0 still notices a child that has
    // ended; IsRunning depends on it.
    if (Collect(WNOHANG)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return false;
    if (pidfd_) {
      pollfd pfd{pidfd_.get(), POLLIN, 0};
      // poll takes an int, so one sleep is capped at 2^30 ms, about 12 days; a longer wait goes
      // round again. Its result is not needed, as the next turn asks waitpid.
      const auto ms = std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30);
      ::poll(&pfd, 1, static_cast<int>(ms));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

void Process::Wait() {
  if (pid_ > 0 && !exited_) Collect(0);
}

// Only sends the signal; the status is set later, by WaitFor or Wait. A child already collected
// counts as success, and its old pid is not touched.
std::error_code Process::Kill() {
  if (pid_ <= 0) return std::make_error_code(std::errc::no_such_process);
  if (exited_) return {};
#ifdef SYS_pidfd_send_signal
  if (pidfd_ && ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0) return {};
#endif
  // Not yet reaped by us, so the pid is still this child's.
  if (::kill(pid_, SIGKILL) != 0) return Errno(errno);
  return {};
}

std::error_code Process::SignalGroup(int signal) {
  // Without this check an empty handle would call kill(0), which signals our own process group.
  // exited_ is not checked, since group members may outlive the child.
  if (pid_ <= 0) return std::make_error_code(std::errc::no_such_process);
  // The group keeps the leader's pid from reuse while any member lives, so
  // this reaches only what the child left, even after it was collected.
  if (::kill(-pid_, signal) != 0) return Errno(errno);
  return {};
}

// exit(3) gives 3, SIGKILL gives 128 + 9 = 137. A program may also exit with 137 itself;
// TermSignal tells the two apart.
std::optional<int> Process::ExitCode() const {
  if (!exited_) return std::nullopt;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return std::nullopt;
}

std::optional<int> Process::TermSignal() const {
  if (!exited_ || !WIFSIGNALED(status_)) return std::nullopt;
  return WTERMSIG(status_);
}

std::error_code Process::WriteStdin(std::string_view data) {
  if (!stdin_) return std::make_error_code(std::errc::bad_file_descriptor);
  return WriteNoSigpipe(stdin_.get(), data);
}

void Process::CloseStdin() { stdin_.Reset(); }

}  // namespace platform
