#pragma once
// What the log panes show of the day's log and error files. The server and
// every engine process keep appending to both files; a tail reads only the
// bytes added since its last pass and hands them on as text, so the panes are
// fed by one reader and never reread a whole file. The offsets outlive one
// tail: a tail started by "Refresh Log" goes on exactly where the ended one
// stopped, for the log and the error file alike.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/Clock.h"

// What one pass reads of each file at the most: a day file that grew by a
// lot (or is shown from its start) reaches the panes over several passes.
inline constexpr std::int64_t kMaxLogViewPassBytes = 4 << 20;

// Set by "Refresh Log" before it ends the running tail: the next tail starts
// at the saved offsets instead of the files' current ends. Cleared by the
// tail that took them.
extern std::atomic<bool> g_bLogRefresh;

// The text one pass found appended.
struct LogViewText {
  // New log text, up to its first zero byte.
  std::string log;
  // New error-file text, up to its first zero byte.
  std::string error;
  // Jobs that failed, told by the failed-job lines of the new log text.
  int failedJobs = 0;

  [[nodiscard]] bool Empty() const { return log.empty() && error.empty(); }
};

// Tells failed jobs from the failed-job lines of the log: "Error: Filename="
// (any letter case) followed by the job's input, quoted or up to the next
// blank. A job's failure can take two lines (the creator's reason, then the
// failure with the failed folder), so a line naming the same input as a
// failed-job line written in the same or the previous second tells of that
// same job. The server writes each line with its time, "[y-m-d h:m:s]"; a
// line without it, or a mark without an input, is a job of its own.
class CFailedJobCounter {
 public:
  // The failed jobs `text` tells of; it continues the text of earlier calls.
  int Count(std::string_view text);
  // A new file begins (a new day, another folder): nothing before it counts.
  void Forget() { m_lastFailure.clear(); }

 private:
  // Input of each failed-job line of the last two seconds → its second.
  std::unordered_map<std::string, std::int64_t> m_lastFailure;
  std::int64_t m_newestSecond = 0;
};

// The failed jobs of a whole text.
int CountFailedJobs(std::string_view text);

class CLogViewTail {
 public:
  // Creates today's two files in `folder` when they are missing. After a
  // refresh (g_bLogRefresh) both offsets are the ones the previous tail saved
  // for today; otherwise they are the files' current ends, so a fresh start
  // shows only what is written from now on. Throws std::system_error when a
  // file can neither be opened nor created, or `folder` is empty.
  CLogViewTail(std::string folder, const platform::LocalTime& today);

  // Reads what was appended to both files since the last pass, at most
  // kMaxLogViewPassBytes of each and then up to its last line end. On a new day
  // both offsets start at 0 in the new day's files (created when missing). A
  // file that became shorter than its offset is read again from its start. A
  // file that cannot be read yields nothing this pass and is tried again on
  // the next one. When the server's logs (g_pLog, g_pErrorLog) were opened in
  // another folder since (a configuration with another LogPath was started),
  // the tail moves there first and starts at the lines those logs wrote.
  LogViewText Pass(const platform::LocalTime& now);

  [[nodiscard]] const std::string& Folder() const { return m_folder; }

  [[nodiscard]] std::int64_t LogOffset() const { return m_logOffset; }
  [[nodiscard]] std::int64_t ErrorOffset() const { return m_errorOffset; }

 private:
  struct ServerLogStarts {
    std::int64_t log = 0;
    std::int64_t error = 0;
  };
  // The offsets in `folder`'s files of `day` at which the server's current
  // log objects began writing there; a file no log object writes is taken
  // at its end. Throws std::system_error when a file cannot be opened.
  static ServerLogStarts ServerLogStartsIn(const std::string& folder, const platform::LocalTime& day);
  void SaveOffsets() const;
  void FollowServerLogs(const platform::LocalTime& now);

  std::string m_folder;
  CFailedJobCounter m_failedJobs;
  platform::LocalTime m_day;
  std::int64_t m_logOffset = 0;
  std::int64_t m_errorOffset = 0;
};
