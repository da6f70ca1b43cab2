/*
 * Checks the exact bytes of log names and lines, the appender's open, move and failure behaviour,
 * and appending from several processes at once. The functions under test return an error code that
 * is true on failure, so EXPECT_FALSE around Open or Append means success.
 */
#include "platform/dailylog/DailyLogFile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using platform::DailyLogAppender;
using platform::DailyLogKind;
using platform::LocalTime;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

LocalTime At(int y, int mo, int d, int h, int mi, int s) { return {y, mo, d, h, mi, s}; }

}  // namespace

// The last check gives the folder with its slash, which must not be doubled.
TEST(DailyLogFormat, FileNamesHaveNoZeroPadding) {
  struct Case {
    DailyLogKind kind;
    LocalTime date;
    const char* expected;
  } cases[] = {
      {DailyLogKind::Log, At(2024, 3, 5, 9, 7, 2), "/logs/2024-3-5Log.txt"},
      {DailyLogKind::Error, At(2024, 3, 5, 0, 0, 0), "/logs/2024-3-5Error.txt"},
      {DailyLogKind::Report, At(2024, 12, 31, 23, 59, 59), "/logs/2024-12-31Report.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DailyLogFileName("/logs", c.kind, c.date), c.expected);
  EXPECT_EQ(platform::DailyLogFileName("/logs/", DailyLogKind::Log, At(2024, 3, 5, 0, 0, 0)), "/logs/2024-3-5Log.txt");
}

// The blank before CR LF belongs to the log line even when the text is empty; the file error line
// has none.
TEST(DailyLogFormat, LineBytes) {
  const LocalTime t = At(2024, 3, 5, 9, 7, 2);
  EXPECT_EQ(platform::FormatLogTime(At(2024, 11, 25, 13, 0, 45)), "2024-11-25 13:0:45");
  EXPECT_EQ(platform::FormatLogLine(t, "abc"), "[2024-3-5 9:7:2]  : abc \r\n");
  EXPECT_EQ(platform::FormatLogLine(t, ""), "[2024-3-5 9:7:2]  :  \r\n");
  // Percent signs in the text are text, not format directives.
  EXPECT_EQ(platform::FormatLogLine(t, "100%s done"), "[2024-3-5 9:7:2]  : 100%s done \r\n");
  EXPECT_EQ(platform::FormatFileErrorLine(t, "Error:X=1", "/in/a.pdf"),
            "[2024-3-5 9:7:2]  : Error:X=1    FileName=/in/a.pdf\r\n");
}

TEST(DailyLogAppenderTest, CreatesAppendsAndReportsFailures) {
  TempDir dir{"dailylog"};
  // Existing content shows that Open appends and does not truncate.
  const fs::path file = dir.path() / "2024-3-5Log.txt";
  { std::ofstream(file, std::ios::binary) << "older\r\n"; }
  DailyLogAppender log;
  ASSERT_FALSE(log.Open(file.string()));
  EXPECT_TRUE(log.IsOpen());
  EXPECT_EQ(log.Path(), file.string());
  EXPECT_FALSE(log.Append("one\r\n"));
  EXPECT_FALSE(log.Append("two\r\n"));
  EXPECT_EQ(ReadFile(file), "older\r\none\r\ntwo\r\n");

  const fs::path fresh = dir.path() / "new.txt";
  DailyLogAppender created;
  ASSERT_FALSE(created.Open(fresh.string()));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once. The expected
  // mode then holds under any umask of the test run.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  // A moved-from appender is closed; the target keeps the file.
  DailyLogAppender moved = std::move(created);
  EXPECT_FALSE(created.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  // The moved-from appender has no descriptor, so Append must return an error.
  EXPECT_TRUE(created.Append("x"));

  DailyLogAppender missing;
  EXPECT_TRUE(missing.Open((dir.path() / "no-such-folder" / "a.txt").string()));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Path(), "");
}

// Several processes append to the same day's file at once: every line must
// arrive whole, none lost, none overwritten.
TEST(DailyLogAppenderTest, ConcurrentProcessesKeepEveryLineWhole) {
  TempDir dir{"dailylog"};
  const std::string file = (dir.path() / "shared.txt").string();
  constexpr int kProcesses = 6;
  constexpr int kLines = 1500;

  // The text follows from process and index alone, so the parent can rebuild each line to compare.
  // Fill lengths run from 20 to 419: index 11 gives 407 % 400 = 7, so 27 letters. Each process has
  // its own letter, which shows up mixed writes.
  auto lineOf = [](int proc, int i) {
    // Lengths vary so a torn or overlapping write shows up as a bad line.
    return "p" + std::to_string(proc) + " n" + std::to_string(i) + " " + std::string(20 + (i * 37) % 400, 'a' + proc) +
           " \r\n";
  };

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it runs none of the test program's exit handlers and
    // flushes no buffers copied from the parent. Status 2 stands for a failed open, 3 for a failed
    // append.
    if (pid == 0) {
      DailyLogAppender log;
      if (log.Open(file)) ::_exit(2);
      for (int i = 0; i < kLines; ++i)
        if (log.Append(lineOf(p, i))) ::_exit(3);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // All children must have ended before the file is read, or the count would fall short.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  const std::string all = ReadFile(file);
  std::map<int, int> nextOf;  // each process's lines must arrive in its own order
  size_t pos = 0;
  int count = 0;
  while (pos < all.size()) {
    const size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "trailing partial line";
    const std::string line = all.substr(pos, end + 2 - pos);
    int proc = -1, index = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "p%d n%d", &proc, &index), 2) << line;
    ASSERT_TRUE(proc >= 0 && proc < kProcesses) << line;
    // Comparing with the rebuilt line finds any byte lost or mixed in, which the two parsed
    // numbers alone would not.
    ASSERT_EQ(line, lineOf(proc, index));
    // A missing entry in the map starts at 0, which is the first index of each process.
    EXPECT_EQ(index, nextOf[proc]) << "process " << proc;
    nextOf[proc] = index + 1;
    ++count;
    pos = end + 2;
  }
  // Six processes with 1500 lines each make 9000.
  EXPECT_EQ(count, kProcesses * kLines);
}
