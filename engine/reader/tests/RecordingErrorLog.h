// Records the engine's error-log lines for as long as it lives, so a test can
// check what a failure wrote.
#pragma once

#include "engine/reader/EngineErrorLog.h"

#include <string>
#include <string_view>
#include <vector>

class RecordingErrorLog : public CEngineErrorLog {
 public:
  RecordingErrorLog() { SetEngineErrorLog(this); }
  ~RecordingErrorLog() override { SetEngineErrorLog(nullptr); }
  RecordingErrorLog(const RecordingErrorLog&) = delete;
  RecordingErrorLog& operator=(const RecordingErrorLog&) = delete;
  void Write(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};
