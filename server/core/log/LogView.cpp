#include "server/core/log/LogView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/dailylog/DailyLogFile.h"
#include "server/core/log/ServerLog.h"

std::atomic<bool> g_bLogRefresh{false};

namespace {

// Where the last tail stopped, for the day it read.
struct SavedOffsets {
  std::mutex mutex;
  std::string folder;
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

constexpr std::string_view kFailedJobMark = "error: filename=";

// Where the failed-job mark begins in `line` at or after `from`, any letter case.
std::size_t FindMark(std::string_view line, std::size_t from) {
  for (std::size_t at = from; at + kFailedJobMark.size() <= line.size(); ++at) {
    std::size_t k = 0;
    while (k < kFailedJobMark.size() && std::tolower(static_cast<unsigned char>(line[at + k])) == kFailedJobMark[k])
      ++k;
    if (k == kFailedJobMark.size()) return at;
  }
  return std::string_view::npos;
}

// The job's input behind the mark: the quoted text, or up to the next blank.
std::string MarkedInput(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
  }
  return std::string(rest.substr(0, rest.find_first_of(" \t\r")));
}

// Reads a number of up to `digits` digits at `at`, moving past it.
std::optional<int> ReadNumberAt(std::string_view text, std::size_t& at, std::size_t digits) {
  int value = 0;
  std::size_t read = 0;
  while (at < text.size() && read < digits && std::isdigit(static_cast<unsigned char>(text[at]))) {
    value = value * 10 + (text[at] - '0');
    ++at;
    ++read;
  }
  if (read == 0) return std::nullopt;
  return value;
}

// The second a server line was written, from its "[y-m-d h:m:s]" start, on
// one scale for every day.
std::optional<std::int64_t> LineSecond(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  std::size_t at = 1;
  int parts[6] = {};
  constexpr char kAfter[6] = {'-', '-', ' ', ':', ':', ']'};
  for (int i = 0; i < 6; ++i) {
    const std::optional<int> value = ReadNumberAt(line, at, i == 0 ? 4 : 2);
    if (!value || at >= line.size() || line[at] != kAfter[i]) return std::nullopt;
    parts[i] = *value;
    ++at;
  }
  const std::chrono::year_month_day date{std::chrono::year(parts[0]),
                                         std::chrono::month(static_cast<unsigned>(parts[1])),
                                         std::chrono::day(static_cast<unsigned>(parts[2]))};
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * 86400 + parts[3] * 3600 + parts[4] * 60 + parts[5];
}

}  // namespace

int CFailedJobCounter::Count(std::string_view text) {
  int count = 0;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    const std::string_view line = text.substr(begin, end - begin);
    begin = end + 1;
    const std::optional<std::int64_t> second = LineSecond(line);
    for (std::size_t at = FindMark(line, 0); at != std::string_view::npos;
         at = FindMark(line, at + kFailedJobMark.size())) {
      const std::string input = MarkedInput(line.substr(at + kFailedJobMark.size()));
      if (!second || input.empty()) {
        ++count;
        continue;
      }
      // Once the clock moved on, entries older than the window can tell of no
      // line to come.
      if (*second != m_newestSecond) {
        std::erase_if(m_lastFailure, [&](const auto& entry) { return entry.second < *second - 1; });
        m_newestSecond = *second;
      }
      const auto earlier = m_lastFailure.find(input);
      if (earlier == m_lastFailure.end() || earlier->second > *second) ++count;
      m_lastFailure[input] = *second;
    }
  }
  return count;
}

int CountFailedJobs(std::string_view text) { return CFailedJobCounter().Count(text); }

CLogViewTail::CLogViewTail(std::string folder, const platform::LocalTime& today)
    : m_folder(platform::StripTrailingSeparators(std::move(folder))), m_day(today) {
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
    // Saved for another folder (the refresh came before the ended tail had
    // followed a configuration change): the lines the server's logs wrote here.
    const bool sameDay = saved.year == today.year && saved.month == today.month && saved.day == today.day;
    if (!sameDay) {
      m_logOffset = 0;
      m_errorOffset = 0;
    } else if (saved.folder == m_folder) {
      m_logOffset = saved.log;
      m_errorOffset = saved.error;
    } else {
      const ServerLogStarts starts = ServerLogStartsIn(m_folder, today);
      m_logOffset = starts.log;
      m_errorOffset = starts.error;
    }
  }
  SaveOffsets();
}

CLogViewTail::ServerLogStarts CLogViewTail::ServerLogStartsIn(const std::string& folder,
                                                              const platform::LocalTime& day) {
  // Where a log object writes here, its first line; elsewhere the file's end.
  const auto start = [&](const std::shared_ptr<CServerLog>& log, platform::DailyLogKind kind) {
    if (log && log->Folder() == folder) return log->FirstLineOffset(day);
    const std::string path = platform::DailyLogFileName(folder, kind, day);
    return FileLength(OpenDayFile(path).get(), path);
  };
  return {start(g_pLog.Get(), platform::DailyLogKind::Log), start(g_pErrorLog.Get(), platform::DailyLogKind::Error)};
}

void CLogViewTail::FollowServerLogs(const platform::LocalTime& now) {
  const std::shared_ptr<CServerLog> log = g_pLog.Get();
  if (!log || log->Folder().empty() || log->Folder() == m_folder) return;
  // The files of the new folder from the first line these logs wrote: lines
  // of an earlier start in that folder were shown (and counted) then.
  const ServerLogStarts starts = ServerLogStartsIn(log->Folder(), now);
  m_folder = log->Folder();
  m_day = now;
  m_logOffset = starts.log;
  m_errorOffset = starts.error;
  m_failedJobs.Forget();
}

LogViewText CLogViewTail::Pass(const platform::LocalTime& now) {
  if (!SameDay(now, m_day)) {
    m_day = now;
    m_logOffset = 0;
    m_errorOffset = 0;
    m_failedJobs.Forget();
  }
  try {
    FollowServerLogs(now);
  } catch (const std::system_error&) {
    // The new folder's error file cannot be opened: it is looked at next pass.
  }
  LogViewText text;
  // Each file on its own: one that cannot be read does not hold up the other.
  try {
    text.log = ReadAppended(platform::DailyLogFileName(m_folder, platform::DailyLogKind::Log, m_day), m_logOffset);
    text.failedJobs = m_failedJobs.Count(text.log);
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
  saved.folder = m_folder;
  saved.year = m_day.year;
  saved.month = m_day.month;
  saved.day = m_day.day;
  saved.log = m_logOffset;
  saved.error = m_errorOffset;
}
