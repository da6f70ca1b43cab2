#pragma once
// The daily log, error and report files that the server and every engine
// process append to at the same time. Names and line texts are built by pure
// functions; DailyLogAppender only opens a file and appends finished lines, so
// each writer keeps its own line format and locking.

#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/Clock.h"
#include "platform/base/UniqueFd.h"

namespace platform {

enum class DailyLogKind { Log, Error, Report };

// "<folder>/<year>-<month>-<day>Log.txt" (Error.txt, Report.txt), local date,
// no zero padding: 5 March 2024 gives "2024-3-5Log.txt". A folder that already
// ends with "/" gets no second one.
std::string DailyLogFileName(const std::string& folder, DailyLogKind kind, const LocalTime& date);

// "%d-%d-%d %d:%d:%d": the time text of log heads and report lines.
std::string FormatLogTime(const LocalTime& t);

// "[%d-%d-%d %d:%d:%d]  : ": the head every log and error line starts with.
std::string FormatLogHead(const LocalTime& t);

// The server's log and error line: head, text, one blank, CR LF.
std::string FormatLogLine(const LocalTime& t, std::string_view text);

// `text` with every control character written as an escape ("\n", "\r",
// "\t", else "\xNN"), so a value from outside (a file name, an address) can
// neither end a log line nor start a forged one. Other bytes stay as they are.
std::string EscapeControlCharacters(std::string_view text);

// The engine's error line: head, text, four blanks, "FileName=" and the job's
// input path, CR LF (no blank before the line end).
std::string FormatFileErrorLine(const LocalTime& t, std::string_view text, std::string_view fileName);

// Appends whole lines to one file. Several processes may hold the same file:
// it is opened with O_APPEND and each line goes out in a single write(), so
// lines land whole at the current end and never overwrite one another.
// Not synchronised itself: a writer shared by threads locks around it.
class DailyLogAppender {
 public:
  DailyLogAppender() = default;
  ~DailyLogAppender();
  DailyLogAppender(DailyLogAppender&& other) noexcept;
  DailyLogAppender& operator=(DailyLogAppender&& other) noexcept;
  DailyLogAppender(const DailyLogAppender&) = delete;
  DailyLogAppender& operator=(const DailyLogAppender&) = delete;

  // Opens `path` for appending, creating it (mode 0644 before umask) when it
  // is missing. Closes a file opened before. On failure the appender is closed.
  std::error_code Open(const std::string& path);
  void Close();
  [[nodiscard]] bool IsOpen() const { return static_cast<bool>(fd_); }
  // The path of the open file, "" when closed.
  [[nodiscard]] const std::string& Path() const { return path_; }

  // One write() of the whole line. A short write (disk full) is reported, not
  // continued: a second write could land after another process's line.
  std::error_code Append(std::string_view line);

 private:
  UniqueFd fd_;
  std::string path_;
};

}  // namespace platform
