// The log panes' reader: it hands on each appended byte once, also across a
// refresh and while another writer appends, starts the new day's files from
// their beginning, and counts failed-job lines in the log only.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dailylog/DailyLogFile.h"
#include "server/core/log/LogView.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/tests/LogTestSupport.h"

namespace {

using logtest::At;
using platform::DailyLogKind;

const platform::LocalTime kDay = At(2026, 3, 5, 10, 0, 0);
const platform::LocalTime kNextDay = At(2026, 3, 6, 0, 0, 1);

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override { g_bLogRefresh = false; }

  // Appends the way another process does: its own file handle, one write.
  void Append(DailyLogKind kind, const std::string& text, const platform::LocalTime& day = kDay) {
    platform::DailyLogAppender out;
    ASSERT_FALSE(out.Open(Path(kind, day)));
    ASSERT_FALSE(out.Append(text));
  }
  std::string Path(DailyLogKind kind, const platform::LocalTime& day = kDay) const {
    return platform::DailyLogFileName(folder.str(), kind, day);
  }

  logtest::TempFolder folder;
};

TEST_F(LogViewTest, AFreshTailShowsOnlyWhatIsWrittenFromNowOn) {
  Append(DailyLogKind::Log, "old line\r\n");
  Append(DailyLogKind::Error, "old error\r\n");
  CLogViewTail tail(folder.str(), kDay);
  EXPECT_TRUE(tail.Pass(kDay).Empty());

  Append(DailyLogKind::Log, "new line\r\n");
  Append(DailyLogKind::Error, "new error\r\n");
  const LogViewText text = tail.Pass(kDay);
  EXPECT_EQ(text.log, "new line\r\n");
  EXPECT_EQ(text.error, "new error\r\n");
  // Neither file grew: nothing.
  EXPECT_TRUE(tail.Pass(kDay).Empty());
}

TEST_F(LogViewTest, MissingDayFilesAreCreatedEmpty) {
  CLogViewTail tail(folder.str(), kDay);
  EXPECT_TRUE(std::filesystem::exists(Path(DailyLogKind::Log)));
  EXPECT_TRUE(std::filesystem::exists(Path(DailyLogKind::Error)));
  EXPECT_EQ(tail.LogOffset(), 0);
  // Without a folder nothing is made in the working directory.
  EXPECT_THROW(CLogViewTail("", kDay), std::system_error);
}

TEST_F(LogViewTest, LinesWrittenAcrossARefreshAppearExactlyOnce) {
  std::string shownLog;
  std::string shownError;
  {
    CLogViewTail first(folder.str(), kDay);
    Append(DailyLogKind::Log, "a\r\n");
    const LogViewText text = first.Pass(kDay);
    shownLog += text.log;
    shownError += text.error;
    // Written after the ended tail's last pass, before the next one starts.
    Append(DailyLogKind::Log, "b\r\n");
    Append(DailyLogKind::Error, "e1\r\n");
  }
  g_bLogRefresh = true;
  CLogViewTail second(folder.str(), kDay);
  EXPECT_FALSE(g_bLogRefresh.load());
  Append(DailyLogKind::Log, "c\r\n");
  const LogViewText text = second.Pass(kDay);
  shownLog += text.log;
  shownError += text.error;
  EXPECT_EQ(shownLog, "a\r\nb\r\nc\r\n");
  EXPECT_EQ(shownError, "e1\r\n");
}

TEST_F(LogViewTest, FailedJobLinesAreCountedInTheLogOnly) {
  CLogViewTail tail(folder.str(), kDay);
  Append(DailyLogKind::Log, "x  Error: Filename=/in/a.doc\r\ny    ERROR: FILENAME=/in/b.doc\r\nok\r\n");
  Append(DailyLogKind::Error, "x  Error: Filename=/in/c.doc\r\n");
  const LogViewText text = tail.Pass(kDay);
  EXPECT_EQ(text.failedJobs, 2);
  EXPECT_NE(text.error.find("c.doc"), std::string::npos);
  EXPECT_EQ(tail.Pass(kDay).failedJobs, 0);
}

TEST_F(LogViewTest, ANewDayIsShownFromTheStartOfItsFiles) {
  CLogViewTail tail(folder.str(), kDay);
  Append(DailyLogKind::Log, "before midnight\r\n", kNextDay);
  const LogViewText text = tail.Pass(kNextDay);
  EXPECT_EQ(text.log, "before midnight\r\n");
  EXPECT_TRUE(std::filesystem::exists(Path(DailyLogKind::Error, kNextDay)));
}

TEST_F(LogViewTest, AFileThatBecameShorterIsShownAgainFromItsStart) {
  Append(DailyLogKind::Log, "a long first version of the day's log\r\n");
  CLogViewTail tail(folder.str(), kDay);
  testsupport::WriteFile(Path(DailyLogKind::Log), "short\r\n");
  EXPECT_EQ(tail.Pass(kDay).log, "short\r\n");
  EXPECT_EQ(tail.LogOffset(), 7);
}

TEST_F(LogViewTest, TextEndsAtAZeroByteButTheOffsetMovesPastIt) {
  CLogViewTail tail(folder.str(), kDay);
  Append(DailyLogKind::Log, std::string("seen\0hidden", 11));
  EXPECT_EQ(tail.Pass(kDay).log, "seen");
  Append(DailyLogKind::Log, "next\r\n");
  EXPECT_EQ(tail.Pass(kDay).log, "next\r\n");
}

// A day file shown from its start that is larger than one pass's share comes
// over several passes, each ending with a whole line, every byte once.
TEST_F(LogViewTest, ALargeFileComesInWholeLinesOverSeveralPasses) {
  CLogViewTail tail(folder.str(), kDay);
  std::string day;
  for (int i = 0; day.size() < static_cast<std::size_t>(kMaxLogViewPassBytes) * 5 / 2; ++i)
    day += "[2026-3-5 10:0:0]  : Error: Filename=/in/" + std::to_string(i) + std::string(60, 'x') + ".doc \r\n";
  Append(DailyLogKind::Log, day);
  std::string shown;
  int failed = 0;
  int passes = 0;
  for (LogViewText text = tail.Pass(kDay); !text.log.empty(); text = tail.Pass(kDay)) {
    ++passes;
    EXPECT_LE(text.log.size(), static_cast<std::size_t>(kMaxLogViewPassBytes));
    EXPECT_EQ(text.log.back(), '\n');
    failed += text.failedJobs;
    shown += text.log;
  }
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(shown, day);
  EXPECT_EQ(failed, CountFailedJobs(day));
  EXPECT_EQ(tail.LogOffset(), static_cast<std::int64_t>(day.size()));
}

TEST(CountFailedJobs, OneOutcomePerJob) {
  // As the server writes them: the time, then the line.
  const auto line = [](const char* time, const std::string& text) {
    return "[2026-3-5 " + std::string(time) + "]  : " + text + " \r\n";
  };
  const std::string reason = "Error: Filename=\"/in/memo.doc\" for Creation: the printer refused the job";
  const std::string failed = "Error: Filename=\"/in/memo.doc\" for Creation, please check Failed folder /failed";
  const struct {
    const char* what;
    std::string text;
    int count;
  } cases[] = {
      {"nothing", "", 0},
      {"a mark without a time or a name", "error: filename=", 1},
      {"two names on one line", "Error: Filename=a Error: Filename=b", 2},
      {"no mark", "error:filename=", 0},
      {"the creator's reason, then the failure", line("10:0:0", reason) + line("10:0:0", failed), 1},
      {"the failure written in the next second", line("10:0:0", reason) + line("10:0:1", failed), 1},
      {"another job's line between them",
       line("10:0:0", reason) + line("10:0:0", "Error: Filename=\"/in/b.pdf\", TimeOut.") + line("10:0:0", failed), 2},
      {"two documents failing at once",
       line("10:0:0", failed) + line("10:0:0", "Error: Filename=\"/in/memo.txt\" for Creation. x"), 2},
      {"the same document dropped again and failing again", line("10:0:0", failed) + line("10:0:9", failed), 2},
      {"the engine's line in any letter case", line("10:0:0", "ERROR: FILENAME=\"/in/a.pdf\", please check"), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CountFailedJobs(c.text), c.count) << c.what;
}

// One job's lines can reach the view in two passes.
TEST_F(LogViewTest, AJobsFailureToldInTwoPassesCountsOnce) {
  CLogViewTail tail(folder.str(), kDay);
  Append(DailyLogKind::Log, "[2026-3-5 10:0:0]  : Error: Filename=\"/in/a.doc\" for Creation: no printer \r\n");
  EXPECT_EQ(tail.Pass(kDay).failedJobs, 1);
  Append(DailyLogKind::Log, "[2026-3-5 10:0:1]  : Error: Filename=\"/in/a.doc\" for Creation, please check \r\n");
  EXPECT_EQ(tail.Pass(kDay).failedJobs, 0);
}

// A configuration change opens the logs in another folder: the panes and the
// counters follow it from the first line written there, and the old folder's
// files are no longer read.
TEST_F(LogViewTest, ThePanesFollowTheLogsIntoANewFolder) {
  platform::FakeClock clock(kDay);
  platform::ScopedClock scoped(clock);
  logtest::TempFolder other;
  testsupport::WriteFile(platform::DailyLogFileName(other.str(), DailyLogKind::Log, kDay), "old line\r\n");
  CLogViewTail tail(folder.str() + "/", kDay);
  g_pLog.Reset(std::make_shared<CServerLog>(other.str(), CServerLog::kLog));
  g_pErrorLog.Reset(std::make_shared<CServerLog>(other.str(), CServerLog::kErrorLog));
  g_pLog->WriteLine("Configuration has been changed");
  g_pLog->WriteLine("Error: Filename=\"/in/a.pdf\", TimeOut.");
  g_pErrorLog->WriteLine("an error in the new folder");
  Append(DailyLogKind::Log, "in the old folder after the change\r\n");
  const LogViewText text = tail.Pass(kDay);
  g_pLog.Reset();
  g_pErrorLog.Reset();
  EXPECT_EQ(text.log.find("old line"), std::string::npos) << text.log;
  EXPECT_NE(text.log.find("Configuration has been changed"), std::string::npos) << text.log;
  EXPECT_EQ(text.log.find("in the old folder"), std::string::npos) << text.log;
  EXPECT_NE(text.error.find("an error in the new folder"), std::string::npos) << text.error;
  EXPECT_EQ(text.failedJobs, 1);
}

// "Refresh Log" right after a configuration change, before the ended tail
// followed the logs: the offsets it saved are the old folder's and mean
// nothing in the new one's files.
TEST_F(LogViewTest, ARefreshAfterAChangeOfFolderStartsAtTheNewLogsFirstLine) {
  platform::FakeClock clock(kDay);
  platform::ScopedClock scoped(clock);
  logtest::TempFolder other;
  testsupport::WriteFile(platform::DailyLogFileName(other.str(), DailyLogKind::Log, kDay), "an older start's line\r\n");
  {
    CLogViewTail first(folder.str(), kDay);
    Append(DailyLogKind::Log, "old\r\n");
    EXPECT_EQ(first.Pass(kDay).log, "old\r\n");
  }
  g_pLog.Reset(std::make_shared<CServerLog>(other.str(), CServerLog::kLog));
  g_pErrorLog.Reset(std::make_shared<CServerLog>(other.str(), CServerLog::kErrorLog));
  g_pLog->WriteLine("started in the new folder");
  g_bLogRefresh = true;
  CLogViewTail second(other.str(), kDay);
  const LogViewText text = second.Pass(kDay);
  g_pLog.Reset();
  g_pErrorLog.Reset();
  EXPECT_EQ(text.log.rfind("[", 0), 0u) << text.log;
  EXPECT_NE(text.log.find("started in the new folder"), std::string::npos) << text.log;
  EXPECT_EQ(text.log.find("older start"), std::string::npos) << text.log;
}

}  // namespace
