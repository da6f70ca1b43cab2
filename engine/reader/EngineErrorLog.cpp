#include "engine/reader/EngineErrorLog.h"

namespace {
// The engine is single-threaded; the pointer is set once by the driver.
CEngineErrorLog* g_pErrorLog = nullptr;
}  // namespace

void SetEngineErrorLog(CEngineErrorLog* log) { g_pErrorLog = log; }

CEngineErrorLog* EngineErrorLog() { return g_pErrorLog; }

void WriteEngineError(std::string_view text) {
  if (g_pErrorLog == nullptr) {
    return;
  }
  // A failing log must never stop the caller's own failure from being raised.
  try {
    g_pErrorLog->Write(text);
  } catch (...) {
  }
}
