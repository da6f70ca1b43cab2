#pragma once
// The watchdog program: no arguments, no window, one instance per system
// folder. It watches the server program that lies beside its own executable
// (the build's program folder), whatever path the heartbeat names.
//
// Test setting: QUORBIS_LUMARO_INTERVAL_MS, when it holds a number from 1 to
// 10000, replaces the 10 seconds between two checks, so an end-to-end test
// sees a restart within seconds. Installations leave it unset.

#include <chrono>
#include <filesystem>

inline constexpr char kLumaroIntervalVariable[] = "QUORBIS_LUMARO_INTERVAL_MS";

// The time between two checks: the test setting when valid, else 10 seconds.
std::chrono::milliseconds LumaroInterval();
// The server program beside this program's executable.
std::filesystem::path ServerProgramBesideSelf();
// Where the watchdog writes the boxes no one can see: "lumaro.log" in the
// program folder.
std::filesystem::path LumaroLogPath();

class CLumaroApp {
 public:
  // Runs the program; returns its exit code (0 also when another watchdog
  // already runs).
  int Run();
};
