#include "platform/process/EndWithParent.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/UniqueFd.h"

namespace platform {

std::error_code EndWithParent(pid_t parentAtStart, int signal) {
  if (::prctl(PR_SET_PDEATHSIG, signal, 0, 0, 0) != 0) return ErrnoCode();
  // A parent that ended before the request was in place sent nothing: we
  // were handed to another process meanwhile.
  if (::getppid() != parentAtStart) ::kill(::getpid(), signal);
  return {};
}

}  // namespace platform
