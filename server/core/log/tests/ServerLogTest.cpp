/*
 * Checks what log objects put on disk, mostly by comparing whole files with the exact expected
 * bytes. The fixture sets the clock by hand and puts hooks in place of the message box and the
 * process exit, so a failed start can be observed instead of ending the test program. The tests go
 * from plain lines through the change of day, files that cannot be created or opened, and many
 * processes writing at once, to the shared holder and the escaping of names.
 */
#include "server/core/log/ServerLog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/MessageBox.h"
#include "server/core/log/ServerState.h"
#include "server/core/log/tests/LogTestSupport.h"

namespace fs = std::filesystem;
using logtest::At;
using logtest::ReadFile;

namespace {

// Thrown by the exit hook, so that a constructor asking for the process to end unwinds back into
// the test with its exit code.
struct ExitCalled {
  int code;
};

class ServerLogFiles : public ::testing::Test {
 protected:
  ServerLogFiles() : clock_(At(2024, 3, 5, 9, 7, 2)), scoped_(clock_) {}

  void SetUp() override {
    SetSupportAddress("support@example.org");
    SetProcessExitHook([](int code) { throw ExitCalled{code}; });
    // Records the box and answers OK at once, so no test waits for a user.
    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return platform::kIdOk;
    });
  }
  void TearDown() override {
    // The responder captures this, so it has to be removed before the fixture is destroyed.
    platform::SetMessageBoxResponder(nullptr);
    SetProcessExitHook(nullptr);
    SetSupportAddress("");
  }

  // Constructs a log and returns the exit code it asked for, if any.
  std::optional<int> ConstructExpectingExit(const std::string& folder, int kind) {
    try {
      CServerLog log(folder, kind);
    } catch (const ExitCalled& e) {
      return e.code;
    }
    // Reached when the constructor returned normally; that log is already destroyed again.
    return std::nullopt;
  }

  logtest::TempFolder dir_;
  platform::FakeClock clock_;
  platform::ScopedClock scoped_;
  std::vector<platform::MessageBoxRequest> boxes_;
};

}  // namespace

TEST_F(ServerLogFiles, ExactLineInTheDayFileOfItsKind) {
  struct Case {
    int kind;
    const char* lineFile;
    const char* otherFile;  // made at construction, stays empty
  } cases[] = {
      {CServerLog::kLog, "2024-3-5Log.txt", "2024-3-5Report.txt"},
      {CServerLog::kErrorLog, "2024-3-5Error.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lineFile);
    {
      // Trailing separators on the folder do not change the file name.
      CServerLog log(dir_.str() + "//", c.kind);
      log.WriteLine("abc");
      // On the error log this leaves no trace, which the count of files at the end confirms.
      log.WriteReport("only the log object has a report file\r\n");
    }
    EXPECT_EQ(ReadFile(dir_.path() / c.lineFile), "[2024-3-5 9:7:2]  : abc \r\n");
    if (c.otherFile) {
      ASSERT_TRUE(fs::exists(dir_.path() / c.otherFile));
      EXPECT_EQ(ReadFile(dir_.path() / c.otherFile), "only the log object has a report file\r\n");
    }
  }
  // Log, Report and Error: a fourth file would mean that the error log had made a report file too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 3);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ServerLogFiles, AppendsToTheDaysExistingFile) {
  const fs::path file = dir_.path() / "2024-3-5Log.txt";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the log opens it.
  std::ofstream(file, std::ios::binary) << "[2024-3-5 8:0:0]  : engine line \r\n";
  CServerLog log(dir_.str(), CServerLog::kLog);
  log.WriteLine("server line");
  EXPECT_EQ(ReadFile(file), "[2024-3-5 8:0:0]  : engine line \r\n[2024-3-5 9:7:2]  : server line \r\n");
}

TEST_F(ServerLogFiles, FirstWriteAfterMidnightMovesToTheNewDaysFiles) {
  clock_.Set(At(2024, 3, 5, 23, 59, 59));
  CServerLog log(dir_.str(), CServerLog::kLog);
  CStatusList list;
  list.BuildFixedRows(At(2024, 3, 5, 23, 0, 0));
  log.AttachStatusList(&list);

  log.WriteLine("before");
  // The row keeps 23:59:59 as its start. The report line is written at 0:0:1, so it lands in the
  // new day's file and carries both dates.
  const int row = log.AddJobRow("/in/late.pdf");
  clock_.Advance(std::chrono::seconds(2));
  log.WriteLine("after");
  log.WriteReportLine(row);

  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-5Log.txt"), "[2024-3-5 23:59:59]  : before \r\n");
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-6Log.txt"), "[2024-3-6 0:0:1]  : after \r\n");
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-5Report.txt"), "");
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-6Report.txt"), "/in/late.pdf \t 2024-3-5 23:59:59 \t 2024-3-6 0:0:1 \r\n");
}

TEST_F(ServerLogFiles, UncreatableFileShowsTheMessageAndEndsTheProcess) {
  struct Case {
    const char* name;
    std::function<std::string(const fs::path&)> prepare;  // returns the folder to log into
    int kind;
    const char* text;
  } cases[] = {
      {"missing folder", [](const fs::path& d) { return (d / "no" / "such").string(); }, CServerLog::kLog,
       "Log file path does not exist, please report to support@example.org"},
      {"missing folder, error log", [](const fs::path& d) { return (d / "gone").string(); }, CServerLog::kErrorLog,
       "Log file path does not exist, please report to support@example.org"},
      {"report file cannot be created",
       [](const fs::path& d) {
         // The log file opens; the report name is a link into nowhere.
         fs::create_directory(d / "r");
         // The link's target lies in a folder that does not exist, so creating the report through
         // it fails although the log file beside it opens.
         fs::create_symlink(d / "nowhere" / "x", d / "r" / "2024-3-5Report.txt");
         return (d / "r").string();
       },
       CServerLog::kLog, "Cannot open the Report file, please report to support@example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so boxes from the case before must not count.
    boxes_.clear();
    const std::optional<int> code = ConstructExpectingExit(c.prepare(dir_.path()), c.kind);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, c.text);
    EXPECT_EQ(boxes_[0].caption, "Tarnwell Quorbis Message");
  }
}

TEST_F(ServerLogFiles, ExistingFileThatWillNotOpenLeavesTheLogSilent) {
  // A folder in the log file's place: present, but not a file to append to.
  fs::create_directory(dir_.path() / "2024-3-5Error.txt");
  // The name exists, so this is not taken for a missing folder: there is no box and no exit, and
  // lines are dropped until the day changes.
  std::optional<int> code = ConstructExpectingExit(dir_.str(), CServerLog::kErrorLog);
  EXPECT_FALSE(code.has_value());
  EXPECT_TRUE(boxes_.empty());

  CServerLog log(dir_.str(), CServerLog::kErrorLog);
  log.WriteLine("dropped");
  // The next day's file opens again.
  clock_.Set(At(2024, 3, 6, 0, 0, 0));
  log.WriteLine("kept");
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-6Error.txt"), "[2024-3-6 0:0:0]  : kept \r\n");
}

// The server's threads, and other processes with their own log objects, all
// append to one day's file: every line arrives whole and none is lost.
TEST_F(ServerLogFiles, ProcessesAndThreadsAppendingAtOnceKeepEveryLine) {
  constexpr int kProcesses = 4;
  constexpr int kThreads = 3;
  constexpr int kLines = 400;
  // The text follows from p, t and i alone, so the check below can rebuild it. The run of x's
  // varies from 10 to 309, for example 10 + 310 % 300 = 20 for i = 10, so mixed lines would not
  // match.
  auto textOf = [](int p, int t, int i) {
    return "p" + std::to_string(p) + " t" + std::to_string(t) + " n" + std::to_string(i) + " " +
           std::string(10 + (i * 31) % 300, 'x');
  };

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child constructs its own log after the fork, so it shares no log file handle with the
    // others. It leaves through _exit, so it runs neither the remaining tests nor the fixture's
    // destructors.
    if (pid == 0) {
      CServerLog log(dir_.str(), CServerLog::kLog);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          for (int i = 0; i < kLines; ++i) log.WriteLine(textOf(p, t, i));
        });
      for (auto& th : threads) th.join();
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // All writers must have ended before the file is read.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string all = ReadFile(dir_.path() / "2024-3-5Log.txt");
  const std::string head = "[2024-3-5 9:7:2]  : ";
  // The next number expected from each process and thread; a new key starts at 0.
  std::map<std::pair<int, int>, int> next;
  size_t pos = 0;
  int count = 0;
  while (pos < all.size()) {
    const size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(pos, end + 2 - pos);
    int p = -1, t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "p%d t%d n%d", &p, &t, &i), 3) << line;
    // Compares the whole line, so another writer's bytes inside it or a missing part fail here.
    ASSERT_EQ(line, head + textOf(p, t, i) + " \r\n");
    // Each thread's lines must stand in the order it wrote them. The inner parentheses keep the
    // macro from splitting its argument at the comma.
    EXPECT_EQ(i, (next[{p, t}]));
    next[{p, t}] = i + 1;
    ++count;
    pos = end + 2;
  }
  // 4 * 3 * 400 = 4800 lines. This catches a thread's missing last lines, which the order check
  // cannot notice.
  EXPECT_EQ(count, kProcesses * kThreads * kLines);
}

TEST_F(ServerLogFiles, HolderKeepsAReplacedLogAliveAndDropsLinesWhenEmpty) {
  g_pLog.Reset();
  EXPECT_FALSE(g_pLog);
  g_pLog->WriteLine("nowhere to go");  // a silent object takes it
  CStatusList list;
  list.BuildFixedRows(At(2024, 3, 5, 9, 7, 2));
  // The silent object takes no job rows even with a list attached, so the 12 fixed rows stay as
  // they are.
  g_pLog->AttachStatusList(&list);
  EXPECT_EQ(g_pLog->AddJobRow("x"), -1);
  EXPECT_EQ(list.RowCount(), 12);

  g_pLog.Reset(std::make_shared<CServerLog>(dir_.str(), CServerLog::kLog));
  // This shared pointer keeps the log and its open files alive after the holder lets go of them.
  std::shared_ptr<CServerLog> inUse = g_pLog.Get();
  g_pLog.Reset();
  inUse->WriteLine("still writing");
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-5Log.txt"), "[2024-3-5 9:7:2]  : still writing \r\n");
}

// A user's file name holding line breaks or tabs cannot split a Log or Report
// line or add a record of its own: its control characters are written
// escaped, and the lines keep their format.
TEST_F(ServerLogFiles, ControlCharactersOfANameAreWrittenEscaped) {
  // The part after the line break is shaped like a log line, so writing it unescaped would add a
  // false entry. The \x01 escape ends at the dot, which is not a hex digit.
  const std::string name = "/in/a\r\n[2024-3-5 9:7:2]  : Quorbis started \tb\x01.pdf";
  const std::string escaped = "/in/a\\r\\n[2024-3-5 9:7:2]  : Quorbis started \\tb\\x01.pdf";
  {
    CStatusList list;
    list.BuildFixedRows(At(2024, 3, 5, 9, 7, 2));
    CServerLog log(dir_.str(), CServerLog::kLog);
    log.AttachStatusList(&list);
    log.WriteLine("Error: Filename=\"" + name + "\", TimeOut");
    // A line break at the end of the text is written as it is, unlike the one inside the name.
    log.WriteLine("Exit Quorbis\r\n");
    log.WriteReportLine(log.AddJobRow(name));
    log.AttachStatusList(nullptr);
  }
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-5Log.txt"), "[2024-3-5 9:7:2]  : Error: Filename=\"" + escaped +
                                                           "\", TimeOut \r\n"
                                                           "[2024-3-5 9:7:2]  : Exit Quorbis\r\n \r\n");
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-5Report.txt"), escaped + " \t 2024-3-5 9:7:2 \t 2024-3-5 9:7:2 \r\n");
}
