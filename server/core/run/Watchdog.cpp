/*
 * Starts and kills the watchdog without keeping its pid: ending it looks up the lock's current
 * holder.
 */
#include "server/core/run/Watchdog.h"

#include <signal.h>

#include "platform/base/SystemDir.h"
#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"

void StartWatchdog() {
  std::error_code ec;
  (void)platform::Process::StartDetached(
      platform::ProcessStart((platform::QuorbisDir() / kWatchdogProgramName).string()), ec);
}

pid_t TerminateWatchdog() {
  const std::optional<pid_t> pid = platform::InstanceLockHolder(kWatchdogProgramName);
  // kill() treats zero or a negative pid as a process group, not one process.
  if (!pid || *pid <= 0) return 0;
  // Only the process that holds the watchdog's lock and runs its program.
  if (!platform::IsInstanceProcess(*pid, kWatchdogProgramName, kWatchdogProgramName)) return 0;
  // Also 0 when the signal fails, say because the process just exited.
  return ::kill(*pid, SIGKILL) == 0 ? *pid : 0;
}
