#pragma once
// The watchdog's check, one step at a time. Every step reads the server's
// heartbeat (the default values of the subkeys `Running`, `Timer` and
// `ProcessID` of HKLM "Software\Corvanti Inc.\Quorbis\Quorbis"), starts the
// server again when it is gone, ends it when its `Timer` has stood still for
// too long, and answers a burst of restarts with a start in "stop" mode and a
// warning. The running server is the process that holds the server's
// instance lock; the watchdog starts and ends only its own server program,
// and ends a process only after checking that it is that server.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

inline constexpr char kServerHeartbeatKey[] = "Software\\Corvanti Inc.\\Quorbis\\Quorbis";
// The name of the instance lock the running server holds.
inline constexpr char kServerInstanceName[] = "quorbis";
inline constexpr char kLumaroInstanceName[] = "lumaro";
inline constexpr char kLumaroWarningText[] =
    "Warning:  The Server was restarting more than 5 times in 5 minutes, so Server restart using stop model";
inline constexpr char kLumaroWarningCaption[] = "Warning";
// The installation's start command, beside the server program: started in
// the server's place when it is there, so a restart starts what the server
// needs with it (the printer's scheduler) as the first start did.
inline constexpr char kServerStartName[] = "quorbis-start";
// The time between two steps.
inline constexpr std::chrono::milliseconds kLumaroInterval{10000};

// The default value of heartbeat subkey `subKey`; nullopt when it cannot be read.
std::optional<std::string> ReadMachineSetting(const std::string& subKey);
// Writes it (creating the key and subkey); false when the write failed.
bool WriteMachineSetting(const std::string& subKey, const std::string& value);

// The watchdog's four counters, all 0 at start.
struct LumaroCounters {
  int ticks = 0;     // steps counted since the first restart of the current window
  int restarts = 0;  // restarts in the current window
  int counting = 0;  // 1 while a window is open
  int hang = 0;      // consecutive steps with a stale heartbeat while the server ran

  bool operator==(const LumaroCounters&) const = default;
};

class CLumaroDlg {
 public:
  // `serverProgram`: the server program of this installation, the only
  // program the watchdog starts or ends.
  explicit CLumaroDlg(const std::filesystem::path& serverProgram);

  // One step of the check, at the time of the process clock.
  void OnTimer();

  [[nodiscard]] const LumaroCounters& Counters() const { return counters_; }

 private:
  // True when the step went on to its end (and so counts).
  bool Step();
  bool CheckHeartbeat();
  bool Restart();
  [[nodiscard]] bool ServerRuns() const;
  [[nodiscard]] bool StartedServerStillStarting() const;
  // The start command beside the server program; empty when there is none.
  [[nodiscard]] std::filesystem::path StartCommand() const;
  void StartServer(bool stopMode);
  void EndHungServer(const std::string& processId) const;

  std::filesystem::path server_;
  LumaroCounters counters_;
  pid_t started_ = 0;  // the server this watchdog started last
};

// Runs `steps` steps (without end when nullopt), the first one `interval`
// after the call and each next one `interval` after the one before, as the
// process clock tells. `waitUntil` returns when the process clock's steady
// time has reached its argument: the program sleeps, tests move a fake clock.
void RunLumaroSteps(CLumaroDlg& dialog, std::chrono::milliseconds interval, std::optional<long> steps,
                    const std::function<void(std::chrono::steady_clock::time_point)>& waitUntil);
