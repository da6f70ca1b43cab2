#pragma once
// The server's side of the watchdog program: started at every server start,
// ended by the operator's exit. The watchdog keeps itself single by holding
// the instance lock named like its program (platform/instance), which is also
// how the server finds it again.

#include <sys/types.h>

inline constexpr char kWatchdogProgramName[] = "lumaro";

// Starts <program folder>/lumaro detached, in a session of its own, without
// arguments. A failed start goes unnoticed: the server runs without it.
void StartWatchdog();
// Ends the running watchdog, when one holds its lock and runs the watchdog
// program; returns its pid, or 0 when none was found.
pid_t TerminateWatchdog();
