// Stands in for the watchdog program in tests: keeps itself single through
// the watchdog's instance lock, records each start that got the lock (its pid,
// one line in <system folder>/standin-watchdog.starts), then waits to be
// ended. It ends by itself after a few minutes so that a test that failed
// half-way leaves nothing behind for long.

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/SystemDir.h"
#include "platform/instance/InstanceLock.h"

int main() {
  platform::InstanceAcquireResult instance = platform::InstanceLock::TryAcquire("lumaro");
  if (!instance.lock) return 0;
  std::ofstream(platform::SystemDir() / "standin-watchdog.starts", std::ios::app) << ::getpid() << "\n";
  std::this_thread::sleep_for(std::chrono::minutes(3));
  return 0;
}
