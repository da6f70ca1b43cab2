#include "server/core/log/ServerState.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

std::atomic<int> g_nRunning{0};
std::atomic<int> g_nCreating{0};
std::atomic<int> g_largeIdle{1};
std::atomic<bool> g_bLargeActive{false};
std::atomic<int> g_nNumOfThread{0};

std::mutex g_csStatus;
std::mutex g_csLogFile;

namespace {
std::mutex g_stateMutex;
std::string g_supportAddress;
ProcessExitHook g_exitHook;
}  // namespace

void SetSupportAddress(std::string address) {
  std::lock_guard lock(g_stateMutex);
  g_supportAddress = std::move(address);
}

std::string SupportAddress() {
  std::lock_guard lock(g_stateMutex);
  return g_supportAddress;
}

void SetProcessExitHook(ProcessExitHook hook) {
  std::lock_guard lock(g_stateMutex);
  g_exitHook = std::move(hook);
}

void ExitServerProcess(int code) {
  ProcessExitHook hook;
  {
    std::lock_guard lock(g_stateMutex);
    hook = g_exitHook;
  }
  if (hook) hook(code);
  // Other threads may still run: end at once instead of running static
  // destructors under their feet. Log lines are unbuffered already.
  std::fflush(nullptr);
  std::_Exit(code);
}
