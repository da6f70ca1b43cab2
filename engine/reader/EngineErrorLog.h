#pragma once

#include <string_view>

// The engine's error log as the reader's failure paths see it. The job driver
// installs the real log (a CConversionLog writing the day's error file); until
// then error lines go nowhere, so the reader works stand-alone in tools and tests.
class CEngineErrorLog {
 public:
  virtual ~CEngineErrorLog() = default;
  // Appends one error line; failures are swallowed by the log itself.
  virtual void Write(std::string_view text) = 0;
};

// Installs the process-wide error log (nullptr removes it). Not owned.
void SetEngineErrorLog(CEngineErrorLog* log);
[[nodiscard]] CEngineErrorLog* EngineErrorLog();

// Writes one line to the installed error log, if any.
void WriteEngineError(std::string_view text);
