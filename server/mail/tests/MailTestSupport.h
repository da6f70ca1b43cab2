#pragma once
// Shared by the mail tests: the server log written into a private folder, and
// the source folder the test helpers live in.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "server/core/log/ServerLog.h"
#include "testsupport/TestSupport.h"

namespace mailtest {

// Points the server log at a private folder for the life of the object.
class LogCapture {
 public:
  LogCapture() : m_dir("mail-log") {
    g_pLog.Reset(std::make_shared<CServerLog>(m_dir.path().string(), CServerLog::kLog));
  }
  ~LogCapture() { g_pLog.Reset(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every log line written so far (all days' log files, in name order).
  [[nodiscard]] std::string Text() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 7 && name.compare(name.size() - 7, 7, "Log.txt") == 0)
        text += testsupport::ReadFile(entry.path());
    }
    return text;
  }

 private:
  testsupport::TempDir m_dir;
};

inline std::filesystem::path SourceDir() {
  const char* root = std::getenv("QUORBIS_SOURCE_DIR");
  return root && *root ? std::filesystem::path(root) : std::filesystem::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

}  // namespace mailtest
