/*
 * Keeps one watchdog per system folder running over the server program that lies beside it. Run
 * takes the instance lock, sends unattended message boxes to stderr and a daily log, then hands
 * the dialog to an endless step loop that sleeps between checks.
 */
#include "watchdog/LumaroApp.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/base/SystemDir.h"
#include "platform/dailylog/DailyLogFile.h"
#include "platform/instance/InstanceLock.h"
#include "watchdog/LumaroDlg.h"

namespace fs = std::filesystem;

std::chrono::milliseconds LumaroInterval() {
  const char* text = std::getenv(kLumaroIntervalVariable);
  if (text == nullptr || *text == '\0') return kLumaroInterval;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  // Trailing text, zero, negatives and overflow (strtol clamps it) all fall back: "500" gives 500
  // ms, "500ms" and "20000" give 10 seconds.
  if (*end != '\0' || ms < 1 || ms > kLumaroInterval.count()) return kLumaroInterval;
  return std::chrono::milliseconds(ms);
}

fs::path ServerProgramBesideSelf() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::path("quorbis") : self.parent_path() / "quorbis");
}

fs::path LumaroLogPath() { return platform::QuorbisDir() / "lumaro.log"; }

namespace {

void WriteUnattendedBox(const std::string& line) {
  std::fprintf(stderr, "lumaro: %s\n", line.c_str());
  platform::DailyLogAppender log;
  // Open yields an error that is false on success; when it fails, the line is still on stderr.
  if (!log.Open(LumaroLogPath().string())) (void)log.Append(platform::FormatLogLine(platform::Clock().Local(), line));
}

}  // namespace

int CLumaroApp::Run() {
  platform::InstanceAcquireResult instance = platform::InstanceLock::TryAcquire(kLumaroInstanceName);
  if (!instance.lock) {
    // Another watchdog runs (it is left alone), or none can be told apart.
    if (instance.error)
      std::fprintf(stderr, "lumaro: cannot check for a running watchdog: %s\n", instance.error.message().c_str());
    return 0;
  }
  // Installed before the first step, because a burst of restarts shows its warning from inside a
  // step.
  platform::SetUnattendedSink(WriteUnattendedBox);
  CLumaroDlg dialog(ServerProgramBesideSelf());
  RunLumaroSteps(dialog, LumaroInterval(), std::nullopt,
                 [](std::chrono::steady_clock::time_point at) { std::this_thread::sleep_until(at); });
  return 0;
}
