// Stands in for the server program in the watchdog's tests. Every run adds
// its pid to <system folder>/standin-server.runs; with LUMARO_STANDIN_HOLD
// naming a file it then waits for that file (a server still starting). It
// takes the server's instance lock (a second one ends at once), publishes
// its presence as the server does (`Running` its own path, `ProcessID` its
// pid), records the start as one line "<pid>[ <argument>...]" in
// <system folder>/standin-server.starts and runs until it is killed. `Timer`
// is the test's to write. It ends by itself after a few minutes so that a
// test that failed half-way leaves nothing behind for long.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/SystemDir.h"
#include "platform/instance/InstanceLock.h"
#include "watchdog/LumaroDlg.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void AppendLine(const fs::path& file, const std::string& line) { std::ofstream(file, std::ios::app) << line << "\n"; }

}  // namespace

int main(int argc, char** argv) {
  const std::string pid = std::to_string(::getpid());
  AppendLine(platform::SystemDir() / "standin-server.runs", pid);
  const auto giveUp = std::chrono::steady_clock::now() + 3min;
  if (const char* hold = std::getenv("LUMARO_STANDIN_HOLD"); hold && *hold) {
    while (!fs::exists(hold)) {
      if (std::chrono::steady_clock::now() > giveUp) return 1;
      std::this_thread::sleep_for(5ms);
    }
  }
  platform::InstanceAcquireResult instance = platform::InstanceLock::TryAcquire(kServerInstanceName);
  if (!instance.lock) return 0;
  std::error_code ec;
  WriteMachineSetting("Running", fs::read_symlink("/proc/self/exe", ec).string());
  WriteMachineSetting("ProcessID", pid);
  std::string line = pid;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  AppendLine(platform::SystemDir() / "standin-server.starts", line);
  std::this_thread::sleep_until(giveUp);
  return 0;
}
