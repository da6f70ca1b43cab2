#include "watchdog/LumaroDlg.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/DecimalText.h"
#include "platform/base/MessageBox.h"
#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace {

// Restarts inside one window before the start in "stop" mode.
constexpr int kRestartLimit = 5;
// Counted steps after which a window closes (a little over five minutes).
constexpr int kWindowSteps = 30;
// Minutes a `Timer` may lag the clock and still count as a heartbeat.
constexpr unsigned kFreshMinutes = 10;
// Stale steps before the server is ended (about twenty minutes).
constexpr int kHangSteps = 120;

using platform::DecimalToInt;

bool IsDisarmed(const std::string& running) { return running == "-1" || running.empty() || running == "1"; }

}  // namespace

std::optional<std::string> ReadMachineSetting(const std::string& subKey) {
  std::error_code ec;
  const auto key = platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, kServerHeartbeatKey, ec);
  if (!key) return std::nullopt;
  return key->GetSubKeyDefault(subKey);
}

bool WriteMachineSetting(const std::string& subKey, const std::string& value) {
  std::error_code ec;
  const auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, kServerHeartbeatKey, ec);
  return key && !key->SetSubKeyDefault(subKey, value);
}

CLumaroDlg::CLumaroDlg(const std::filesystem::path& serverProgram) {
  // The running server's executable is known by its resolved path.
  std::error_code ec;
  server_ = std::filesystem::weakly_canonical(serverProgram, ec);
  if (ec) server_ = serverProgram;
}

void CLumaroDlg::OnTimer() {
  // A step that ended early does not count.
  if (Step() && counters_.counting == 1) ++counters_.ticks;
}

bool CLumaroDlg::Step() {
  const std::optional<std::string> running = ReadMachineSetting("Running");
  if (!running) return false;
  // "-1" (the operator ended the server), empty, or "1" (a restart is under
  // way) leave the server alone. A "1" without a server, and without the one
  // this watchdog started still on its way to its lock, is a server that died
  // while starting: it is started again like any other.
  const bool diedWhileStarting = *running == "1" && !ServerRuns() && !StartedServerStillStarting();
  if (IsDisarmed(*running) && !diedWhileStarting) return true;
  if (counters_.ticks > kWindowSteps) {
    counters_.ticks = 0;
    counters_.restarts = 0;
    counters_.counting = 0;
  }
  return ServerRuns() ? CheckHeartbeat() : Restart();
}

bool CLumaroDlg::CheckHeartbeat() {
  const std::optional<std::string> timer = ReadMachineSetting("Timer");
  if (!timer) return false;
  const int stored = DecimalToInt(*timer);
  const platform::LocalTime local = platform::Clock().Local();
  const int now = local.hour * 60 + local.minute;
  if (static_cast<unsigned>(now) < static_cast<unsigned>(stored)) {
    // Midnight or a clock set back: the stored minute lies ahead.
    counters_.hang = 0;
    return WriteMachineSetting("Timer", std::to_string(now));
  }
  if (static_cast<unsigned>(now) - static_cast<unsigned>(stored) <= kFreshMinutes) {
    counters_.hang = 0;
    return true;
  }
  const std::optional<std::string> processId = ReadMachineSetting("ProcessID");
  if (!processId) return false;
  if (counters_.hang < kHangSteps)
    ++counters_.hang;
  else
    EndHungServer(*processId);  // hang stays: the next steps try again while the server remains
  return true;
}

bool CLumaroDlg::Restart() {
  ++counters_.restarts;
  counters_.counting = 1;
  // The stale steps counted belong to the server that is gone; kept, they
  // would end the new one on its first step that still sees the old `Timer`.
  counters_.hang = 0;
  if (!WriteMachineSetting("Running", "1")) return false;
  if (counters_.restarts < kRestartLimit || counters_.ticks > kWindowSteps) {
    StartServer(false);
    return true;
  }
  counters_.restarts = 0;
  counters_.ticks = 0;
  counters_.counting = 0;
  // Unattended, the box is logged and answered at once: it never holds up the watch.
  platform::ShowMessageBox(kLumaroWarningText, kLumaroWarningCaption, platform::kMbOk | platform::kMbIconWarning);
  StartServer(true);
  return true;
}

bool CLumaroDlg::ServerRuns() const { return platform::InstanceLockHolder(kServerInstanceName).has_value(); }

namespace {

// True when process `pid` is an interpreter running the script `script`
// (its path among the arguments, as an interpreter line starts it).
bool ProcessRunsScript(pid_t pid, const std::filesystem::path& script) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  for (std::string arg; std::getline(in, arg, '\0');)
    if (arg == script.string()) return true;
  return false;
}

}  // namespace

bool CLumaroDlg::StartedServerStillStarting() const {
  if (started_ <= 0) return false;
  if (platform::ProcessRunsProgram(started_, server_.string())) return true;
  // The start command has not reached the server yet (it starts the printer's scheduler first).
  const std::filesystem::path start = StartCommand();
  return !start.empty() && ProcessRunsScript(started_, start);
}

std::filesystem::path CLumaroDlg::StartCommand() const {
  const std::filesystem::path start = server_.parent_path() / kServerStartName;
  return ::access(start.c_str(), X_OK) == 0 ? start : std::filesystem::path();
}

void CLumaroDlg::StartServer(bool stopMode) {
  std::vector<std::string> args;
  if (stopMode) args.emplace_back("stop");
  const std::filesystem::path start = StartCommand();
  const std::string program = start.empty() ? server_.string() : start.string();
  std::error_code ec;
  // A failed start goes unnoticed: the next step finds the server still gone.
  started_ = platform::Process::StartDetached(platform::ProcessStart(program, std::move(args)), ec);
}

void CLumaroDlg::EndHungServer(const std::string& processId) const {
  const int pid = DecimalToInt(processId);
  // Only the process that still is the server: a pid on file may have been
  // reused by an unrelated program since the server wrote it.
  if (pid > 0 && platform::IsInstanceProcess(pid, kServerInstanceName, server_.string())) ::kill(pid, SIGKILL);
}

void RunLumaroSteps(CLumaroDlg& dialog, std::chrono::milliseconds interval, std::optional<long> steps,
                    const std::function<void(std::chrono::steady_clock::time_point)>& waitUntil) {
  for (long done = 0; !steps || done < *steps; ++done) {
    waitUntil(platform::Clock().SteadyNow() + interval);
    dialog.OnTimer();
  }
}
