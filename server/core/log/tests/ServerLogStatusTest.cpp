/*
 * Runs a log object against a real status list under a fake clock and checks the texts and report
 * lines that result. Each fixture test starts from a quiet server and fresh fixed rows; where
 * figures matter it sets the server-wide counters by hand and calls the log's methods, which turn
 * them into row texts. A job's row goes from AddJobRow to WriteReportLine, which ends the job and
 * frees the row. The last test attaches no list.
 */
#include <algorithm>
#include <chrono>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/core/log/tests/LogTestSupport.h"

using logtest::At;
using logtest::ReadFile;

namespace {

// Member order matters: the folder and the clock are in place before log_ is constructed, since
// its day files are named from the clock's date.
class ServerLogStatus : public ::testing::Test {
 protected:
  ServerLogStatus() : clock_(At(2024, 3, 5, 9, 7, 2)), scoped_(clock_), log_(dir_.str(), CServerLog::kLog) {}

  void SetUp() override {
    logtest::ResetServerState();
    list_.BuildFixedRows(clock_.Local());
    log_.AttachStatusList(&list_);
  }
  void TearDown() override { logtest::ResetServerState(); }

  std::string Value(int row) const { return list_.Text(row, CStatusList::kValueColumn); }
  void Count(int k, int times) {
    for (int i = 0; i < times; ++i) log_.IncrementCounter(k);
  }

  logtest::TempFolder dir_;
  platform::FakeClock clock_;
  platform::ScopedClock scoped_;
  CServerLog log_;
  CStatusList list_;
};

}  // namespace

TEST_F(ServerLogStatus, JobRowsAreReusedOnlyAfterTheirJobEnded) {
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) log_.AddJobRow(name);
  EXPECT_EQ(log_.AddJobRow("e.pdf"), 16);  // rows 12 to 15 still processing

  // 9:07:02 plus 58 seconds is 9:08:00, written below without leading zeros.
  clock_.Advance(std::chrono::seconds(58));
  log_.WriteReportLine(13);
  EXPECT_EQ(log_.GetJobRowStatus(13), "Finished at 2024-3-5 9:8:0");
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-5Report.txt"), "b.pdf \t 2024-3-5 9:7:2 \t 2024-3-5 9:8:0 \r\n");

  // Row 13 is the one free row, so it is refilled with a new start time and the list stays at 12 +
  // 5 = 17 rows.
  EXPECT_EQ(log_.AddJobRow("f.pdf"), 13);
  EXPECT_EQ(list_.RowTexts(13), (CStatusList::Row{"2024-3-5 9:8:0", "f.pdf", "Processing"}));
  EXPECT_EQ(list_.RowCount(), 17);
}

// The operator's mark must reach the thread supervising the job: the row is
// not given to a new job (which would overwrite the mark) until that thread
// has ended the job.
TEST_F(ServerLogStatus, TerminatedRowStaysWithItsJobUntilTheJobEnds) {
  const int row = log_.AddJobRow("/in/long.pdf");
  ASSERT_EQ(row, 12);
  log_.MarkJobTerminated(row);
  EXPECT_EQ(log_.GetJobRowStatus(row), "Terminated at 2024-3-5 9:7:2");

  EXPECT_EQ(log_.AddJobRow("/in/next.pdf"), 13);
  EXPECT_NE(log_.GetJobRowStatus(row).find("Terminated"), std::string::npos);

  log_.WriteReportLine(row);  // the supervising thread ended the job
  EXPECT_EQ(log_.AddJobRow("/in/third.pdf"), 12);

  // A finished row marked by the operator has no job left to wait for.
  log_.WriteReportLine(13);
  log_.MarkJobTerminated(13);
  EXPECT_EQ(log_.AddJobRow("/in/fourth.pdf"), 13);
}

TEST_F(ServerLogStatus, RowsOutsideTheJobRowsAreNotMarkedOrReported) {
  // In turn: below the list, a counter row, the header row, the first job row before any job has
  // taken it, and past the end.
  for (int row : {-1, 1, 11, 12, 40}) {
    log_.MarkJobTerminated(row);
    log_.WriteReportLine(row);
  }
  EXPECT_EQ(Value(1), "0");
  EXPECT_EQ(list_.Text(11, CStatusList::kStatusColumn), "Status");
  EXPECT_EQ(list_.RowCount(), 12);
  EXPECT_EQ(log_.GetJobRowStatus(40), "");
  EXPECT_EQ(ReadFile(dir_.path() / "2024-3-5Report.txt"), "");
}

// The expected figure is total - unsuccessful - running - creating + largeIdle, not below 0: 10 -
// 2 - 2 - 0 + 1 = 7, then 10 - 2 - 2 - 1 + 0 = 5, then 1 - 0 - 3 - 1 + 0 = -3, shown as 0.
TEST_F(ServerLogStatus, SuccessfulJobsAreRecountedFromTheOtherFigures) {
  struct Case {
    const char* name;
    int total, unsuccessful, running, creating, largeIdle;
    const char* successful;
  } cases[] = {
      {"one worker busy, large-file thread idle", 10, 2, 2, 0, 1, "7"},
      {"creation and large job in flight", 10, 2, 2, 1, 0, "5"},
      {"more in flight than counted", 1, 0, 3, 1, 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the counters back to 0, since Count only adds to them.
    list_.BuildFixedRows(clock_.Local());
    Count(1, c.total);
    Count(3, c.unsuccessful);
    g_nRunning = c.running;
    g_nCreating = c.creating;
    g_largeIdle = c.largeIdle;
    log_.RecountSuccessful();
    EXPECT_EQ(Value(2), c.successful);
    EXPECT_EQ(Value(1), std::to_string(c.total));
    EXPECT_EQ(Value(3), std::to_string(c.unsuccessful));
  }
  // Only rows 1 to 3 are counters; a negative text counts as none.
  list_.BuildFixedRows(clock_.Local());
  log_.IncrementCounter(0);
  log_.IncrementCounter(4);
  EXPECT_EQ(Value(0), "2024-03-05 09:07:02");
  EXPECT_EQ(Value(4), "0");
  list_.SetText(3, CStatusList::kValueColumn, "-4");
  Count(1, 3);
  g_nRunning = 1;
  g_nCreating = 0;
  g_largeIdle = 1;
  // The -4 is taken as 0, so 3 - 0 - 1 - 0 + 1 = 3. Used as it stands it would give 7.
  log_.RecountSuccessful();
  EXPECT_EQ(Value(2), "3");
}

TEST_F(ServerLogStatus, CheckCountersFlagsMoreJobsThanCouldHaveRun) {
  struct Case {
    int total, unsuccessful, running;
    bool expected;
  } cases[] = {
      // NumOfThread 3, large-file thread idle: c = 1 + total - running - unsuccessful.
      {0, 0, 1, true},  {6, 0, 4, true},  // c = 3 > 0: 3 + 3 + 0 + 1 = 7, not below 6
      {4, 0, 9, true},                    // c = -4: 3 + 0 + 1 = 4, not below 4
      {5, 0, 9, false},                   // 4 < 5
      {5, 2, 8, true},                    // c = -4: 3 + 2 + 1 = 6
      {7, 2, 8, false},
  };
  // In the first case c is 0 and is left out: 3 + 0 + 1 = 4, not below 0. In the last, c = 1 + 7 -
  // 8 - 2 = -2, so 3 + 2 + 1 = 6, which is below 7, and the check fails.
  g_nNumOfThread = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " " << c.unsuccessful << " " << c.running);
    list_.BuildFixedRows(clock_.Local());
    Count(1, c.total);
    Count(3, c.unsuccessful);
    g_nRunning = c.running;
    EXPECT_EQ(log_.CheckCounters(), c.expected);
  }
}

TEST_F(ServerLogStatus, WorkerAndThreadRowsFollowPauseAndActivity) {
  g_nNumOfThread = 3;
  g_nRunning = 3;
  // Row 7 shows running - 1, not below 0, and row 8 shows NumOfThread - running: here 3 - 1 = 2
  // and 3 - 3 = 0.
  log_.UpdateWorkerRows();
  EXPECT_EQ(Value(7), "2");
  EXPECT_EQ(Value(8), "0");
  g_nRunning = 0;  // before the large-file thread counted itself
  log_.UpdateWorkerRows();
  EXPECT_EQ(Value(7), "0");
  EXPECT_EQ(Value(8), "3");

  g_bLargeActive = true;
  // The large-file thread is still on a file, so its row says so while the other thread rows turn
  // to Suspended at once.
  log_.SetPaused(true);
  EXPECT_TRUE(log_.IsPaused());
  for (int row : {5, 7, 8}) EXPECT_EQ(Value(row), "Suspended") << row;
  EXPECT_EQ(Value(6), "Finishing current file");
  // While the log is paused, these updates must not overwrite the texts of the pause.
  log_.ShowCreationWorking();
  log_.ShowLargeWorking();
  log_.UpdateWorkerRows();
  EXPECT_EQ(Value(5), "Suspended");
  EXPECT_EQ(Value(6), "Finishing current file");
  EXPECT_EQ(Value(7), "Suspended");
  g_bLargeActive = false;
  // Works the row out anew from g_bLargeActive, still under the pause.
  log_.RefreshLargeRow();
  EXPECT_EQ(Value(6), "Suspended");
  log_.ShowCreationIdle();
  EXPECT_EQ(Value(5), "Suspended");

  g_nRunning = 2;
  g_bLargeActive = true;
  // Resuming rebuilds the rows from the current figures: 2 - 1 = 1 working and 3 - 2 = 1 idle.
  log_.SetPaused(false);
  EXPECT_EQ(Value(5), "Idle");
  EXPECT_EQ(Value(6), "Working");
  EXPECT_EQ(Value(7), "1");
  EXPECT_EQ(Value(8), "1");
  log_.ShowCreationWorking();
  EXPECT_EQ(Value(5), "Working");
  log_.ShowCreationIdle();
  EXPECT_EQ(Value(5), "Idle");
  g_bLargeActive = false;
  log_.RefreshLargeRow();
  EXPECT_EQ(Value(6), "Idle");
  log_.ShowLargeWorking();
  EXPECT_EQ(Value(6), "Working");

  // What the pause command shows while it waits.
  log_.ShowCreationSuspended();
  log_.ShowWorkersSuspended();
  // The log is not paused at this point, so these methods set the texts by themselves. The
  // argument says whether a file is still being finished.
  log_.ShowLargeSuspended(true);
  EXPECT_EQ(Value(5), "Suspended");
  EXPECT_EQ(Value(6), "Finishing current file");
  EXPECT_EQ(Value(7), "Suspended");
  EXPECT_EQ(Value(8), "Suspended");
  log_.ShowLargeSuspended(false);
  EXPECT_EQ(Value(6), "Suspended");
}

// NumOfThread is whatever the configuration says: even the extremes of int
// show as they are instead of overflowing.
TEST_F(ServerLogStatus, IdleThreadRowTakesAnyConfiguredThreadCount) {
  // -2147483648 - 1 does not fit in a 32-bit int, so the figure has to be worked out in a wider
  // type.
  g_nNumOfThread = INT_MIN;
  g_nRunning = 1;
  log_.UpdateWorkerRows();
  EXPECT_EQ(Value(8), "-2147483649");
}

TEST_F(ServerLogStatus, ReceivedEmailsAddUp) {
  log_.AddReceivedEmails(1);
  log_.AddReceivedEmails(3);
  EXPECT_EQ(Value(9), "4");
}

TEST_F(ServerLogStatus, ConcurrentTakersGetDistinctRowsAndExactCounts) {
  constexpr int kThreads = 6;
  constexpr int kJobs = 200;
  std::vector<std::vector<int>> rowsOf(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kJobs; ++i) {
        log_.IncrementCounter(1);
        const int row = log_.AddJobRow("t" + std::to_string(t));
        rowsOf[t].push_back(row);
        // Checked before the job ends: a row handed to two threads at once could show the other
        // one's name.
        EXPECT_EQ(list_.Text(row, 1), "t" + std::to_string(t));
        log_.RecountSuccessful();
        // Frees the row for any thread, which keeps the list at 12 + 6 = 18 rows or fewer over
        // 1200 jobs.
        log_.WriteReportLine(row);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(Value(1), std::to_string(kThreads * kJobs));
  // Never more rows than jobs at once.
  EXPECT_LE(list_.RowCount(), CStatusList::kFirstJobRow + kThreads);
  const std::string report = ReadFile(dir_.path() / "2024-3-5Report.txt");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), kThreads * kJobs);
}

// Without a list the row methods answer with -1, an empty text or true. The pause flag still
// changes, because it does not depend on the list.
TEST(ServerLogWithoutList, StatusOperationsDoNothing) {
  logtest::TempFolder dir;
  platform::FakeClock clock(At(2024, 3, 5, 9, 7, 2));
  platform::ScopedClock scoped(clock);
  CServerLog log(dir.str(), CServerLog::kErrorLog);
  log.IncrementCounter(1);
  log.RecountSuccessful();
  log.SetPaused(true);
  EXPECT_TRUE(log.IsPaused());
  EXPECT_EQ(log.AddJobRow("a.pdf"), -1);
  log.MarkJobTerminated(12);
  log.WriteReportLine(12);
  EXPECT_EQ(log.GetJobRowStatus(12), "");
  EXPECT_TRUE(log.CheckCounters());
}
