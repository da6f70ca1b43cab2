#pragma once

#include "engine/reader/EngineErrorLog.h"
#include "platform/dailylog/DailyLogFile.h"

#include <string>
#include <string_view>

// The engine's writer of the day's Log or Error file, shared with the server
// and with other engine processes: every line is appended with one write at
// the current end of the file, so concurrent lines never interleave.
// The day is fixed at construction; a run past midnight keeps its start day.
class CConversionLog : public CEngineErrorLog {
 public:
  // folder: the log folder of the job; errorFlag: nonzero for the error log,
  // whose lines end with "FileName=" and fileName (the job's input path).
  // A folder that cannot be written leaves this log silent.
  CConversionLog(const std::string& folder, int errorFlag, const std::string& fileName = std::string());

  // Appends one line stamped with the local time; failures are dropped.
  void Write(std::string_view text) override;

  // The writers reach the result folder through the descriptor the job holds
  // ("/proc/self/fd/N"); a line naming it names `shown` instead, the folder
  // the operator knows.
  void ShowFolderAs(std::string held, std::string shown);

  // Lines written since construction.
  [[nodiscard]] int LineCount() const { return m_lineCount; }
  [[nodiscard]] const std::string& Path() const { return m_path; }

 private:
  platform::DailyLogAppender m_file;
  std::string m_path;
  std::string m_fileName;
  std::string m_heldFolder;
  std::string m_shownFolder;
  int m_errorFlag;
  int m_lineCount = 0;
};
