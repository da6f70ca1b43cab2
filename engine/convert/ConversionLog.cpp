#include "engine/convert/ConversionLog.h"

#include "platform/base/Clock.h"

#include <cstdio>
#include <string>
#include <utility>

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

// `text` with every `held` that stands as a whole path part (followed by "/"
// or nothing, never by a longer descriptor number) written as `shown`.
std::string ShownPaths(std::string_view text, const std::string& held, const std::string& shown) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(held); at != std::string_view::npos; at = text.find(held, at + 1)) {
    const std::size_t end = at + held.size();
    if (end < text.size() && text[end] != '/') continue;
    out.append(text.substr(from, at - from));
    out += shown;
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

void CConversionLog::ShowFolderAs(std::string held, std::string shown) {
  m_heldFolder = std::move(held);
  m_shownFolder = std::move(shown);
}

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
    const std::string safe =
        LogSafe(m_heldFolder.empty() ? std::string(text) : ShownPaths(text, m_heldFolder, m_shownFolder));
    const std::string line = m_errorFlag != 0 ? platform::FormatFileErrorLine(now, safe, m_fileName)
                                              : platform::FormatLogLine(now, safe);
    if (!m_file.Append(line)) {
      ++m_lineCount;
    }
  } catch (...) {
    // A log line is never worth failing the job for.
  }
}
