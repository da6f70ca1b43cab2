#include "engine/convert/ConversionLog.h"

#include "platform/base/Clock.h"

#include <cstdio>

namespace {

// Names, addresses and ticket values from outside reach the log lines: a line
// break or other control character in them is written as \xNN, so no value
// can split a line or forge one. A tab cannot and stays.
std::string LogSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

CConversionLog::CConversionLog(const std::string& folder, int errorFlag, const std::string& fileName)
    : m_fileName(LogSafe(fileName)), m_errorFlag(errorFlag) {
  const platform::DailyLogKind kind = errorFlag != 0 ? platform::DailyLogKind::Error : platform::DailyLogKind::Log;
  // An empty log folder is no folder: the day's file must not land in the
  // file-system root.
  if (folder.empty()) {
    return;
  }
  m_path = platform::DailyLogFileName(folder, kind, platform::Clock().Local());
  if (m_file.Open(m_path)) {
    m_file.Close();
  }
}

void CConversionLog::Write(std::string_view text) {
  if (!m_file.IsOpen()) {
    return;
  }
  try {
    const platform::LocalTime now = platform::Clock().Local();
    const std::string line = m_errorFlag != 0 ? platform::FormatFileErrorLine(now, LogSafe(text), m_fileName)
                                              : platform::FormatLogLine(now, LogSafe(text));
    if (!m_file.Append(line)) {
      ++m_lineCount;
    }
  } catch (...) {
    // A log line is never worth failing the job for.
  }
}
