// One print job on the port: the job processor started with the job on its
// standard input, a writer thread that takes the blocking pipe writes, and
// the end of the job, which waits for the writer and then (bounded by the
// port's time-out) for the job processor.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <map>
#include <thread>

#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/process/Process.h"
#include "platform/spooler/SpoolerApi.h"
#include "platform/spooler/Utf16.h"
#include "printer/monitor/PortMonitor.h"
#include "printer/monitor/SpoolerPrinter.h"

extern char** environ;

namespace vexelmon {
namespace sp = platform::spooler;
using namespace std::chrono_literals;

namespace {

struct PORT_STATE {
  std::mutex lock;  // held by each spooler call on this port for its duration
  Handle monitor = nullptr;
  std::string portName;
  PORT_CONFIG config{};
  std::string printerName, documentName, userName, machineName;
  Dword jobId = 0;
  bool started = false;
  bool exited = false;
  platform::Process child;

  // Shared with the writer thread, under `shared`.
  std::mutex shared;
  std::condition_variable changed;
  const uint8_t* pending = nullptr;
  Dword pendingCount = 0;
  bool writerRunning = false;
  bool writeOk = true;
  Dword bytesWritten = 0;
  platform::UniqueFd wake;  // eventfd: stops a write blocked on a full pipe
  std::thread writer;
};

// Open ports by handle. A call keeps its record alive while it runs, so a
// ClosePort from another thread cannot free it under the call.
std::mutex g_portsMutex;
std::map<Handle, std::shared_ptr<PORT_STATE>> g_ports;

// The record behind a handle, locked; null (and ERROR_INVALID_HANDLE) for a
// handle that is not an open port.
struct LockedPort {
  std::shared_ptr<PORT_STATE> port;
  std::unique_lock<std::mutex> lock;
  explicit LockedPort(Handle handle) {
    {
      std::lock_guard list(g_portsMutex);
      const auto it = g_ports.find(handle);
      if (it != g_ports.end()) port = it->second;
    }
    if (!port) {
      sp::SetLastError(sp::kErrorInvalidHandle);
      return;
    }
    lock = std::unique_lock(port->lock);
  }
};

std::chrono::seconds TimeOut(const PORT_STATE& p) {
  return std::chrono::seconds(std::max(p.config.timeOut, kShortestTimeOut));
}

void ResetPortState(PORT_STATE& p) {
  p.started = p.exited = false;
  p.printerName.clear();
  p.documentName.clear();
  p.userName.clear();  // a new job never runs as the previous job's user
  p.machineName.clear();
  p.jobId = 0;
  InitPortConfig(p.config);
  p.child = platform::Process();
  std::lock_guard lock(p.shared);
  p.pending = nullptr;
  p.pendingCount = 0;
  p.writerRunning = false;
  p.writeOk = true;
  p.bytesWritten = 0;
  p.wake.Reset();
}

void GetJobOwner(PORT_STATE& p) {
  SpoolerPrinter printer(sp::Utf8ToUtf16(p.printerName), 0);
  sp::JobInfo info;
  if (!printer || !sp::GetJob(printer.get(), p.jobId, info)) return;
  p.machineName = sp::Utf16ToUtf8(info.machineName.substr(0, 255));
  p.userName = sp::Utf16ToUtf8(info.userName.substr(0, 255));
}

// Marks the job failed and cancels it, so it leaves the queue.
void CancelSpoolerJob(const PORT_STATE& p) {
  SpoolerPrinter printer(sp::Utf8ToUtf16(p.printerName), 0);
  if (!printer) return;
  sp::JobInfo info;
  if (sp::GetJob(printer.get(), p.jobId, info)) {
    info.status = sp::kJobStatusError;
    sp::SetJob(printer.get(), p.jobId, 1, &info, sp::kJobControlCancel);
  } else {
    sp::SetJob(printer.get(), p.jobId, 0, nullptr, sp::kJobControlCancel);
  }
}

// TEMP, else TMP, else the machine's temporary folder; never TMPDIR: a
// scheduler points it at a folder of its own (root:lp, 1770 under the
// machine's cupsd) that the printing user cannot write.
std::string DefaultTempDir() {
  for (const char* name : {"TEMP", "TMP"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/tmp";
}

std::vector<std::string> MonitorEnvironment(const PORT_STATE& p) {
  std::vector<std::string> env = {
      "MON_PORT=" + p.portName,
      "MON_JOB=" + std::to_string(static_cast<int32_t>(p.jobId)),
      "MON_PRINTER=" + p.printerName,
      "MON_MACHINE=" + p.machineName,
      "MON_USER=" + p.userName,
      "MON_DOCNAME=" + p.documentName,
      "MON_FILENAME=",
      // Linux has no terminal sessions of the Windows kind.
      "MON_SESSIONID=0",
  };
  const std::string temp = DefaultTempDir();
  if (!std::getenv("TEMP")) env.push_back("TEMP=" + temp);
  if (!std::getenv("TMP")) env.push_back("TMP=" + temp);
  return env;
}

// The host names the job processor it trusts (the root-only copy, when a
// root backend hosts us); otherwise it is the system folder's.
std::filesystem::path JobProcessorProgram() {
  const char* named = std::getenv("QUORBIS_JOB_PROCESSOR");
  if (named != nullptr && *named == '/') return named;
  return platform::SystemDir() / "vexelPrn";
}

#ifndef VEXELMON_9X
// The printing user's identity; nullopt when the job's user is not known here
// or is root.
std::optional<platform::ProcessStart::User> PrintingUser(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  // Any local user can name any user as a job's owner: the job processor
  // never runs as root on someone's PostScript.
  if (pw.pw_uid == 0) return std::nullopt;
  platform::ProcessStart::User user{pw.pw_uid, pw.pw_gid, {}};
  int count = 64;
  user.groups.resize(static_cast<size_t>(count));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, user.groups.data(), &count) < 0) {
    user.groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, user.groups.data(), &count) < 0) return std::nullopt;
  }
  user.groups.resize(static_cast<size_t>(count));
  return user;
}
#endif

// Writes one pending block at a time; a write blocked on a full pipe ends
// when the job processor reads, ends, or the job end wakes it.
void StdinWriterThread(PORT_STATE* p, int fd, int wake) {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
  std::unique_lock lock(p->shared);
  for (;;) {
    p->changed.wait(lock, [p] { return !p->writerRunning || p->pendingCount > 0; });
    if (!p->writerRunning) break;
    const uint8_t* data = p->pending;
    const Dword count = p->pendingCount;
    lock.unlock();
    Dword done = 0;
    bool ok = true;
    while (done < count) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (fds[1].revents) {
        ok = false;
        break;
      }
      const ssize_t n = ::write(fd, data + done, count - done);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        ok = false;
        break;
      }
      done += static_cast<Dword>(n);
    }
    lock.lock();
    p->bytesWritten = done;
    p->writeOk = ok;
    if (!ok) p->writerRunning = false;
    p->pending = nullptr;
    p->pendingCount = 0;
    p->changed.notify_all();
  }
}

void StopWriter(PORT_STATE& p) {
  {
    std::lock_guard lock(p.shared);
    p.writerRunning = false;
    p.pending = nullptr;
    p.pendingCount = 0;
    p.changed.notify_all();
  }
  if (p.wake) {
    const uint64_t one = 1;
    (void)!::write(p.wake.get(), &one, sizeof one);
  }
  if (p.writer.joinable()) p.writer.join();
}

bool CheckChildExited(PORT_STATE& p) {
  if (!p.exited && (!p.child || p.child.WaitFor(0ms))) p.exited = true;
  return p.exited;
}

Bool LaunchJobProcessor(PORT_STATE& p, const Tch* printerName, Dword jobId, Dword level, uint8_t* docInfo) {
  p.printerName = ToUtf8(sp::Bounded(printerName, 255));
  p.jobId = jobId;
  const auto* doc = reinterpret_cast<const sp::DocInfo1<Tch>*>(docInfo);
  p.documentName = level >= 1 && level <= 3 && doc && doc->pDocName ? ToUtf8(sp::Bounded(doc->pDocName, 255))
                                                                    : std::string("VexelMon");
  GetJobOwner(p);
  if (!GetPortConfig(p.monitor, p.portName, p.config)) {
    sp::SetLastError(sp::kErrorPortConfigUnreadable);
    return 0;
  }
  const std::filesystem::path program = JobProcessorProgram();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec)) {
    CancelSpoolerJob(p);
    return 1;  // the spooler goes on; the job is gone from the queue
  }
  platform::ProcessStart start{program.string(), {"CallByMonitor"}};
  start.environment = MonitorEnvironment(p);
  start.stdinPipe = true;
  start.discardOutput = true;
  // The job processor's reasons for refusing a job reach the spooler's log.
  start.keepStderr = true;
#ifndef VEXELMON_9X
  // Only a host running as root changes user; any other runs the job
  // processor as itself, whoever the job names.
  if (::geteuid() == 0) {
    start.asUser = PrintingUser(p.userName);
    if (!start.asUser) {
      CancelSpoolerJob(p);
      sp::SetLastError(1332);  // no mapping between the job's user name and an account
      return 0;
    }
  }
#endif
  p.wake.Reset(::eventfd(0, EFD_CLOEXEC));
  if (p.wake) p.child = platform::Process::Start(start, ec);
  if (!p.wake || ec || !p.child) {
    p.child = platform::Process();
    p.wake.Reset();
    CancelSpoolerJob(p);
    sp::SetLastError(ec ? static_cast<Dword>(ec.value()) : sp::kErrorNotEnoughMemory);
    return 0;
  }
  const int fd = p.child.StdinFd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  p.writerRunning = true;
  p.writer = std::thread(StdinWriterThread, &p, fd, p.wake.get());
  p.started = true;
  return 1;
}

Bool WritePortData(PORT_STATE& p, uint8_t* buffer, Dword count, Dword* written) {
  *written = 0;
  if (!p.started) return 1;
  if (CheckChildExited(p)) {
    CancelSpoolerJob(p);
    return 1;
  }
  std::unique_lock lock(p.shared);
  if (!p.writerRunning) return 1;  // an earlier write failed; nothing more goes in
  p.pending = buffer;
  p.pendingCount = count;
  p.bytesWritten = 0;
  p.writeOk = true;
  p.changed.notify_all();
  // The writer answers when the block is in the pipe or the pipe broke; a
  // job processor that neither reads nor ends is given the port's time-out.
  const bool answered = p.changed.wait_for(lock, TimeOut(p), [&p] { return p.pendingCount == 0; });
  lock.unlock();
  if (!answered) StopWriter(p);
  lock.lock();
  *written = p.bytesWritten;
  const bool failed = !p.writeOk || !answered;
  lock.unlock();
  // A broken pipe is most often a job processor on its way out.
  if (failed && !p.exited && p.child.WaitFor(answered ? TimeOut(p) : 0ms)) p.exited = true;
  if (CheckChildExited(p)) {
    *written = count;  // the spooler stops offering the rest
    CancelSpoolerJob(p);
  }
  return 1;
}

void FinishPortJob(PORT_STATE& p) {
  StopWriter(p);
  p.child.CloseStdin();
  // The job processor is never killed: after the time-out it runs on alone.
  // One that ended reporting a failed job (it answered "0-") fails the job
  // in the spooler too, so the job does not count as printed.
  if (p.child && p.child.WaitFor(TimeOut(p)) && p.child.ExitCode().value_or(0) != 0) {
    CancelSpoolerJob(p);
    return;
  }
  SpoolerPrinter printer(sp::Utf8ToUtf16(p.printerName), 0);
  if (printer) sp::SetJob(printer.get(), p.jobId, 0, nullptr, sp::kJobControlCancel);
}

}  // namespace

Bool OpenPortImpl(Handle monitor, const Tch* name, Handle* port) {
  if (!port) {
    sp::SetLastError(sp::kErrorInvalidParameter);
    return 0;
  }
  const auto portName = CheckPortName(sp::Bounded(name, kPortNameChars + 1));
  if (!portName) {
    sp::SetLastError(sp::kErrorInvalidParameter);
    return 0;
  }
  auto state = std::make_shared<PORT_STATE>();
  ResetPortState(*state);
  state->portName = *portName;
  state->monitor = monitor;
  std::lock_guard list(g_portsMutex);
  *port = state.get();
  g_ports.emplace(state.get(), std::move(state));
  return 1;
}

Bool StartDocPort(Handle port, Tch* printerName, Dword jobId, Dword level, uint8_t* docInfo) {
  LockedPort locked(port);
  if (!locked.port) return 0;
  if (locked.port->started) FinishPortJob(*locked.port);  // a job the spooler never ended
  ResetPortState(*locked.port);
  return LaunchJobProcessor(*locked.port, printerName, jobId, level, docInfo);
}

Bool WritePort(Handle port, uint8_t* buffer, Dword count, Dword* written) {
  LockedPort locked(port);
  if (!locked.port) return 0;
  Dword ignored = 0;
  return WritePortData(*locked.port, buffer, count, written ? written : &ignored);
}

Bool ReadPort(Handle port, uint8_t*, Dword, Dword* read) {
  if (read) *read = 0;
  LockedPort locked(port);
  if (!locked.port) return 0;
  std::this_thread::sleep_for(1s);  // the port delivers nothing
  return 0;
}

Bool EndDocPort(Handle port) {
  LockedPort locked(port);
  if (!locked.port) return 0;
  if (locked.port->started) FinishPortJob(*locked.port);
  ResetPortState(*locked.port);
  return 1;
}

Bool ClosePort(Handle port) {
  if (!port) return 1;
  std::shared_ptr<PORT_STATE> owned;
  {
    std::lock_guard list(g_portsMutex);
    const auto it = g_ports.find(port);
    if (it == g_ports.end()) {
      sp::SetLastError(sp::kErrorInvalidHandle);
      return 0;
    }
    owned = std::move(it->second);
    g_ports.erase(it);
  }
  std::lock_guard lock(owned->lock);  // a call still running on it ends first
  if (owned->started) FinishPortJob(*owned);
  return 1;
}

Bool SetPortTimeOuts(Handle port, void*, Dword) {
  LockedPort locked(port);
  return locked.port ? 1 : 0;
}

}  // namespace vexelmon
