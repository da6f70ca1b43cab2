#pragma once
// One running instance of a program per system folder. The running program
// holds an flock on <SystemDir>/run/<name>.lock for its whole life and keeps
// its pid in <name>.pid beside it; the lock goes away with the process, so a
// crashed instance never blocks the next start. A second instance learns the
// first one's pid and can ask it to show itself through the FIFO
// <name>.show, which only the lock holder reads.
//
// Before a pid read from any file is signalled or killed, IsInstanceProcess
// checks that it still holds the lock and runs the expected program, so a
// recycled pid is never hit.

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/base/UniqueFd.h"

namespace platform {

struct InstanceAcquireResult;

class InstanceLock {
 public:
  // `name` is one plain file name (letters, digits, ".", "_", "-").
  static InstanceAcquireResult TryAcquire(const std::string& name);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  [[nodiscard]] const std::string& Name() const { return name_; }
  // Becomes readable when another instance asked us to show ourselves; poll
  // it in an event loop, then call TakeShowRequest.
  [[nodiscard]] int ShowRequestFd() const { return fifo_.get(); }
  // True when show requests arrived since the last call (and clears them).
  bool TakeShowRequest();

 private:
  InstanceLock() = default;
  void Release();

  std::string name_;
  UniqueFd lock_;
  UniqueFd fifo_;
};

struct InstanceAcquireResult {
  std::optional<InstanceLock> lock;  // set when we are now the instance
  pid_t otherPid = 0;                // else the running instance, when known
  std::error_code error;             // neither: the lock could not be tried
};

// The pid holding lock `name`, if any.
std::optional<pid_t> InstanceLockHolder(const std::string& name);
// True when `pid` runs `program`: the file name of its executable, or the
// full path when `program` holds a "/".
bool ProcessRunsProgram(pid_t pid, const std::string& program);
// True when `pid` holds lock `name` and runs `program`.
bool IsInstanceProcess(pid_t pid, const std::string& name, const std::string& program);
// Asks the instance holding `name` to show itself, after checking that it
// runs `program`. no_such_process when no such instance runs.
std::error_code RequestShow(const std::string& name, const std::string& program);

}  // namespace platform
