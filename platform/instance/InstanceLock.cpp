#include "platform/instance/InstanceLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::error_code Errno() { return ErrnoCode(); }

bool ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

fs::path RunDir() { return SystemDir() / "run"; }
fs::path LockPath(const std::string& name) { return RunDir() / (name + ".lock"); }
fs::path PidPath(const std::string& name) { return RunDir() / (name + ".pid"); }
fs::path FifoPath(const std::string& name) { return RunDir() / (name + ".show"); }

std::optional<pid_t> ReadPidFile(const std::string& name) {
  std::ifstream in(PidPath(name));
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

void WritePidFile(const std::string& name) {
  const fs::path tmp = RunDir() / ("." + name + ".pid." + std::to_string(getpid()));
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << getpid() << "\n";
    if (!out) return;
  }
  std::error_code ec;
  fs::rename(tmp, PidPath(name), ec);
  if (ec) fs::remove(tmp, ec);
}

struct LockEntry {
  pid_t pid;
  unsigned major;
  unsigned minor;
  unsigned long inode;
};

// Write locks taken with flock, as the kernel lists them; nullopt when the
// list cannot be read.
std::optional<std::vector<LockEntry>> KernelFlocks() {
  std::ifstream in("/proc/locks");
  if (!in) return std::nullopt;
  std::vector<LockEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, device;
    long pid = 0;
    if (!(fields >> id >> kind)) continue;
    if (kind == "->") continue;  // a waiter, not a holder
    if (kind != "FLOCK" || !(fields >> mode >> access >> pid >> device) || access != "WRITE") continue;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
    entries.push_back({static_cast<pid_t>(pid), major, minor, inode});
  }
  return entries;
}

}  // namespace

InstanceAcquireResult InstanceLock::TryAcquire(const std::string& name) {
  InstanceAcquireResult result;
  if (!ValidName(name)) {
    result.error = std::make_error_code(std::errc::invalid_argument);
    return result;
  }
  std::error_code ec;
  fs::create_directories(RunDir(), ec);
  if (ec) {
    result.error = ec;
    return result;
  }
  InstanceLock lock;
  lock.name_ = name;
  lock.lock_.Reset(::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock.lock_) {
    result.error = Errno();
    return result;
  }
  if (::flock(lock.lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      result.error = Errno();
      return result;
    }
    result.otherPid = InstanceLockHolder(name).value_or(0);
    return result;
  }
  WritePidFile(name);
  const fs::path fifo = FifoPath(name);
  struct stat st {};
  if (::lstat(fifo.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) ::unlink(fifo.c_str());
  if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) {
    result.error = Errno();
    return result;
  }
  // Read and write: the FIFO never reports an end while we hold it, and
  // opening never waits for a writer.
  lock.fifo_.Reset(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!lock.fifo_) {
    result.error = Errno();
    return result;
  }
  lock.TakeShowRequest();  // nothing old may count as a new request
  result.lock = std::move(lock);
  return result;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept { *this = std::move(other); }

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    name_ = std::move(other.name_);
    lock_ = std::move(other.lock_);
    fifo_ = std::move(other.fifo_);
  }
  return *this;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  fifo_.Reset();
  if (!lock_) return;
  // Only a holder that wrote the pid file removes it; the lock file itself
  // stays, since removing it would let two processes lock different files.
  if (ReadPidFile(name_) == getpid()) ::unlink(PidPath(name_).c_str());
  lock_.Reset();
}

bool InstanceLock::TakeShowRequest() {
  if (!fifo_) return false;
  bool any = false;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fifo_.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) any = any || n > 0;
  return any;
}

std::optional<pid_t> InstanceLockHolder(const std::string& name) {
  if (!ValidName(name)) return std::nullopt;
  struct stat st {};
  if (::stat(LockPath(name).c_str(), &st) != 0) return std::nullopt;
  const auto entries = KernelFlocks();
  if (entries) {
    for (const LockEntry& e : *entries)
      if (e.inode == st.st_ino && e.major == major(st.st_dev) && e.minor == minor(st.st_dev)) return e.pid;
    // Layered file systems may list the lock under the device of the layer
    // below; the pid file names the candidate, the inode confirms it.
    const auto pid = ReadPidFile(name);
    for (const LockEntry& e : *entries)
      if (pid && e.pid == *pid && e.inode == st.st_ino) return e.pid;
    return std::nullopt;
  }
  // No lock list: a lock we cannot take ourselves is held, by the pid on file.
  const UniqueFd fd(::open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  const bool held = ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  return held ? ReadPidFile(name) : std::nullopt;
}

bool ProcessRunsProgram(pid_t pid, const std::string& program) {
  if (pid <= 0 || program.empty()) return false;
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  std::string exe = fs::read_symlink(proc / "exe", ec).string();
  if (!ec) {
    constexpr std::string_view kDeleted = " (deleted)";  // replaced by an update while running
    if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    return program.find('/') != std::string::npos ? exe == program : fs::path(exe).filename() == program;
  }
  // Another user's process hides its executable; its name still shows, cut
  // to 15 characters.
  std::ifstream in(proc / "comm");
  std::string comm;
  if (!std::getline(in, comm)) return false;
  return comm == fs::path(program).filename().string().substr(0, 15);
}

bool IsInstanceProcess(pid_t pid, const std::string& name, const std::string& program) {
  return pid > 0 && InstanceLockHolder(name) == pid && ProcessRunsProgram(pid, program);
}

std::error_code RequestShow(const std::string& name, const std::string& program) {
  const auto pid = InstanceLockHolder(name);
  if (!pid || !ProcessRunsProgram(*pid, program)) return std::make_error_code(std::errc::no_such_process);
  const UniqueFd fd(::open(FifoPath(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return errno == ENXIO ? std::make_error_code(std::errc::no_such_process) : Errno();
  // The holder may end between our open and write; that must not cost us a SIGPIPE.
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  const char request = 'S';
  ssize_t n;
  do {
    n = ::write(fd.get(), &request, 1);
  } while (n < 0 && errno == EINTR);
  const std::error_code ec = (n < 0 && errno != EAGAIN) ? Errno() : std::error_code();  // full: one is pending
  if (ec == std::errc::broken_pipe && !sigismember(&old, SIGPIPE)) {
    const timespec zero{0, 0};
    sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ec;
}

}  // namespace platform
