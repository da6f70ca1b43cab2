#include "server/core/log/LogView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/base/UniqueFd.h"
#include "platform/dailylog/DailyLogFile.h"

std::atomic<bool> g_bLogRefresh{false};

namespace {

// Where the last tail stopped, for the day it read.
struct SavedOffsets {
  std::mutex mutex;
  int year = 0;
  int month = 0;
  int day = 0;
  std::int64_t log = 0;
  std::int64_t error = 0;
};

SavedOffsets& Saved() {
  static SavedOffsets saved;
  return saved;
}

bool SameDay(const platform::LocalTime& a, const platform::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The server and the engines keep the files open for appending: they are
// opened for reading only, created when missing, and closed after each pass.
platform::UniqueFd OpenDayFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  return platform::UniqueFd(fd);
}

std::int64_t FileLength(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), path);
  return static_cast<std::int64_t>(st.st_size);
}

// The bytes appended behind `offset`, moving `offset` past them. Bytes written
// meanwhile, and what lies beyond one pass's share, are left for the next
// pass, so each byte is handed on once.
std::string ReadAppended(const std::string& path, std::int64_t& offset) {
  const platform::UniqueFd fd = OpenDayFile(path);
  const std::int64_t length = FileLength(fd.get(), path);
  if (length == offset) return {};
  // A file that became shorter (replaced or emptied) is shown from its start.
  const std::int64_t from = length < offset ? 0 : offset;
  std::string chunk(static_cast<std::size_t>(std::min<std::int64_t>(length - from, kMaxLogViewPassBytes)), '\0');
  std::size_t done = 0;
  while (done < chunk.size()) {
    const ssize_t n = ::pread(fd.get(), chunk.data() + done, chunk.size() - done, static_cast<off_t>(from) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), path);
    }
    if (n == 0) break;  // cut short meanwhile: what is there
    done += static_cast<std::size_t>(n);
  }
  chunk.resize(done);
  // A share cut short by the budget ends with its last whole line, so no line
  // (nor a character, nor a failed-job mark) is split between two passes.
  if (from + static_cast<std::int64_t>(done) < length) {
    if (const auto lineEnd = chunk.rfind('\n'); lineEnd != std::string::npos) chunk.resize(lineEnd + 1);
  }
  offset = from + static_cast<std::int64_t>(chunk.size());
  // Shown as text: up to the first zero byte.
  if (const auto zero = chunk.find('\0'); zero != std::string::npos) chunk.resize(zero);
  return chunk;
}

}  // namespace

int CountFailedJobLines(const std::string& text) {
  static constexpr std::string_view kNeedle = "error: filename=";
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  int count = 0;
  for (std::size_t at = lower.find(kNeedle); at != std::string::npos; at = lower.find(kNeedle, at + 10)) ++count;
  return count;
}

CLogViewTail::CLogViewTail(std::string folder, const platform::LocalTime& today)
    : m_folder(std::move(folder)), m_day(today) {
  // No log folder (no configuration loaded): nothing is made anywhere else.
  if (m_folder.empty()) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no log folder");
  const std::string logPath = platform::DailyLogFileName(m_folder, platform::DailyLogKind::Log, today);
  const std::string errorPath = platform::DailyLogFileName(m_folder, platform::DailyLogKind::Error, today);
  const platform::UniqueFd log = OpenDayFile(logPath);
  const platform::UniqueFd error = OpenDayFile(errorPath);
  m_logOffset = FileLength(log.get(), logPath);
  m_errorOffset = FileLength(error.get(), errorPath);
  if (g_bLogRefresh.exchange(false)) {
    SavedOffsets& saved = Saved();
    std::lock_guard lock(saved.mutex);
    // Saved for another day: the new day's files are shown from their start.
    const bool sameDay = saved.year == today.year && saved.month == today.month && saved.day == today.day;
    m_logOffset = sameDay ? saved.log : 0;
    m_errorOffset = sameDay ? saved.error : 0;
  }
  SaveOffsets();
}

LogViewText CLogViewTail::Pass(const platform::LocalTime& now) {
  if (!SameDay(now, m_day)) {
    m_day = now;
    m_logOffset = 0;
    m_errorOffset = 0;
  }
  LogViewText text;
  // Each file on its own: one that cannot be read does not hold up the other.
  try {
    text.log = ReadAppended(platform::DailyLogFileName(m_folder, platform::DailyLogKind::Log, m_day), m_logOffset);
    text.failedJobs = CountFailedJobLines(text.log);
  } catch (const std::system_error&) {
  }
  try {
    text.error =
        ReadAppended(platform::DailyLogFileName(m_folder, platform::DailyLogKind::Error, m_day), m_errorOffset);
  } catch (const std::system_error&) {
  }
  SaveOffsets();
  return text;
}

void CLogViewTail::SaveOffsets() const {
  SavedOffsets& saved = Saved();
  std::lock_guard lock(saved.mutex);
  saved.year = m_day.year;
  saved.month = m_day.month;
  saved.day = m_day.day;
  saved.log = m_logOffset;
  saved.error = m_errorOffset;
}
