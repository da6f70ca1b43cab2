// The log panes' reader: it hands on each appended byte once, also across a
// refresh and while another writer appends, starts the new day's files from
// their beginning, and counts failed-job lines in the log only.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dailylog/DailyLogFile.h"
#include "server/core/log/LogView.h"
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
  EXPECT_EQ(failed, CountFailedJobLines(day));
  EXPECT_EQ(tail.LogOffset(), static_cast<std::int64_t>(day.size()));
}

TEST(CountFailedJobLines, CountsEachHit) {
  const struct {
    const char* text;
    int count;
  } cases[] = {{"", 0}, {"error: filename=", 1}, {"Error: Filename=a Error: Filename=b", 2}, {"error:filename=", 0}};
  for (const auto& c : cases) EXPECT_EQ(CountFailedJobLines(c.text), c.count) << c.text;
}

}  // namespace
