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
  // "Error: Filename=" (any letter case) in the new log text: jobs that failed.
  int failedJobs = 0;

  [[nodiscard]] bool Empty() const { return log.empty() && error.empty(); }
};

// Counts "error: filename=" in `text`, any letter case; after a hit the search
// goes on 10 characters behind the hit's start.
int CountFailedJobLines(const std::string& text);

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
  // the next one.
  LogViewText Pass(const platform::LocalTime& now);

  [[nodiscard]] std::int64_t LogOffset() const { return m_logOffset; }
  [[nodiscard]] std::int64_t ErrorOffset() const { return m_errorOffset; }

 private:
  void SaveOffsets() const;

  std::string m_folder;
  platform::LocalTime m_day;
  std::int64_t m_logOffset = 0;
  std::int64_t m_errorOffset = 0;
};
