#pragma once
// Shared by the log tests: a temporary log folder, a fake clock at a fixed
// local time, and the server-wide values reset to a quiet server.

#include <string>

#include "platform/base/Clock.h"
#include "server/core/log/ServerState.h"
#include "testsupport/TestSupport.h"

namespace logtest {

inline platform::LocalTime At(int y, int mo, int d, int h, int mi, int s) { return {y, mo, d, h, mi, s}; }

class TempFolder : public testsupport::TempDir {
 public:
  TempFolder() : TempDir("serverlog") {}
  std::string str() const { return path().string(); }
};

using testsupport::ReadFile;

inline void ResetServerState() {
  g_nRunning = 0;
  g_nCreating = 0;
  g_largeIdle = 1;
  g_bLargeActive = false;
  g_nNumOfThread = 0;
}

}  // namespace logtest
