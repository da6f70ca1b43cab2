#pragma once
// Server-wide state shared by the service threads. Later parts of the server
// add their own values here; each says who writes it.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// Conversions running: one for the large-file thread for its whole life plus
// one for each busy worker. The launchers and the status list's worker rows
// rely on that count.
extern std::atomic<int> g_nRunning;
// 1 while the creation thread waits for the creator program, else 0.
extern std::atomic<int> g_nCreating;
// 1 while the large-file thread has no job, 0 while it has one.
extern std::atomic<int> g_largeIdle;
// A large-file conversion is in progress.
extern std::atomic<bool> g_bLargeActive;
// The NumOfThread setting: conversion threads, that is NumOfThread-1 workers
// for small files plus the large-file thread. Set by the configuration loader.
extern std::atomic<int> g_nNumOfThread;

// Process-wide locks. Each is held for one operation only and no other lock is
// taken inside it.
// The read-modify-write of the status list's counter rows 1 to 3.
extern std::mutex g_csStatus;
// Every write of a log, error-log or report line, and the reopening of those
// files at a date change.
extern std::mutex g_csLogFile;

// The address that messages asking the operator to report a problem end
// with; a deployment setting given at start-up, empty until then.
void SetSupportAddress(std::string address);
std::string SupportAddress();

// Ends the server process with `code`. Tests install a hook that throws, so a
// fatal start-up path can be checked without losing the test process; without
// a hook (or when the hook returns) the process ends at once.
using ProcessExitHook = std::function<void(int code)>;
void SetProcessExitHook(ProcessExitHook hook);
[[noreturn]] void ExitServerProcess(int code);
