/*
 * Runs the server's database layer against a real ODBC data source, SQLite or PostgreSQL as the
 * environment chooses, and checks what comes back. The fixture gives a test a fresh schema and an
 * open connection; most tests then write rows through the layer's functions and read them back to
 * compare values, order and what is left. Small guard objects catch reported error lines and
 * message boxes, so failures can be checked by count and wording. The tests after the fixture's
 * work on the global connection, on the driver manager's environment variables, or on a PostgreSQL
 * server of their own that they stop and restart.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/odbc/tests/TestDataSource.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "testsupport/TestSupport.h"

namespace {

using platform::odbc::testing::TestDataSource;

// Texts that break statements built by pasting, and that a byte-wise or
// code-page round trip would change.
const std::string kAwkwardPath = "/srv/in/O'Brien's 100% \"final\"/Grüße_Ærø_日本.doc";
// The quote would end a pasted SQL literal, while % and _ are LIKE wildcards, so a row matched or
// stored in any way but by bound value would show up as a difference.
const std::string kAwkwardMail = "o'neil+50%_off@exämple.org";

// Collects what the database layer reports, instead of standard error.
class ErrorLines {
 public:
  // The sink is one process-wide setting, so two of these should not overlap: the one that goes
  // first would also take the sink away from the other.
  ErrorLines() {
    // The lambda keeps a pointer to this object, so it must stay at its address for as long as the
    // sink is set.
    SetDatabaseErrorSink([this](const std::string& line) { lines.push_back(line); });
  }
  // Detaches the lambda before the vector it appends to is destroyed; a failure reported later
  // would otherwise write through a dangling pointer.
  ~ErrorLines() { SetDatabaseErrorSink(nullptr); }
  std::vector<std::string> lines;
};

// Tests here count rows exactly, which works only because SetUp empties the schema first. A failed
// ASSERT in SetUp keeps the test body from running on a connection that did not open.
class ServerDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.ResetSchema();
    ASSERT_TRUE(db_.Open()) << "on " << platform::odbc::testing::BackendName(source_.GetBackend());
  }

  // A failed ASSERT in this helper returns from the helper alone; the test is marked as failed but
  // goes on with its next line.
  void InsertSchedule(const ScheduleRow& row) {
    ASSERT_TRUE(
        db_.ExecuteSQL("INSERT INTO schedule (file_path, begin_time, out_path, type, email, jtfile, lmtfile) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {row.file_path, row.begin_time, row.out_path, row.type, row.email, row.jtfile, row.lmtfile}));
  }

  // Fills in the path and the begin time only, so compare single fields of these rows and not
  // whole rows. An empty result can mean an empty table or a failed query, because Open returns
  // false for both.
  std::vector<ScheduleRow> ScheduleLeft() {
    std::vector<ScheduleRow> rows;
    CServerRecordset query(db_);
    if (!query.Open("SELECT file_path, begin_time FROM schedule ORDER BY begin_time, file_path")) return rows;
    // A successful Open already stands on the first row, so the loop reads before it moves; a
    // plain while over MoveNext would skip that row.
    do {
      ScheduleRow row;
      query.GetFieldString(0, row.file_path);
      query.GetFieldString(1, row.begin_time);
      rows.push_back(row);
    } while (query.MoveNext());
    return rows;
  }

  // Declared before the connection and therefore destroyed after it, so the data source outlives
  // whatever is still open on it.
  TestDataSource source_;
  CServerDatabase db_{"quorbis", "", ""};
};

// The first row's key, 4294967295, does not fit a signed 32-bit integer, and its size, 5000000000,
// does not fit 32 bits at all, so a narrowing anywhere on the way would change the row.
TEST_F(ServerDatabaseTest, WaitingListRowsRoundTripInKeyOrder) {
  const std::vector<WaitingListRow> rows = {
      {4294967295, kAwkwardPath, kAwkwardMail, "/srv/out/50% done/", "O'Brien's", 5000000000, 3, 1, "/t/j'1.tik",
       "/t/l%1.tik"},
      {7, "/srv/in/plain.pdf", "", "", "plain", 0, 0, 0, "", ""},
      {12, "/srv/in/naïve café.pdf", "", "/srv/out/ünïcødé", "naïve café", 1234, -1, 0, "", ""},
  };
  for (const auto& row : rows) ASSERT_TRUE(InsertWaitingListRow(row, db_));

  std::vector<WaitingListRow> read;
  ASSERT_TRUE(ReadWaitingList(read, db_));
  ASSERT_EQ(read.size(), 3u);
  // The keys went in as 4294967295, 7, 12 and come out as 7, 12, 4294967295, which is why rows[0]
  // is expected last.
  EXPECT_EQ(read[0], rows[1]);
  EXPECT_EQ(read[1], rows[2]);
  EXPECT_EQ(read[2], rows[0]);

  ASSERT_TRUE(DeleteWaitingList(db_));
  // The vector still holds three rows from the first read, so this also checks that a read
  // replaces the caller's content. An empty table counts as success, not as failure.
  ASSERT_TRUE(ReadWaitingList(read, db_));
  EXPECT_TRUE(read.empty());
}

// A job's rows go when it ends: those of its input, and for a job made of a
// document through a per-job ticket, those of the document; the rows of
// other jobs stay. A row written for a waiting job replaces the rows of its
// file, so a stop never leaves a job two rows.
TEST_F(ServerDatabaseTest, AJobsRowsGoAtItsEndAndARewrittenRowReplacesThemWhole) {
  const std::string letter = "/srv/in/O'Brien's letter.doc";
  // Keys 2 and 3 share one path: a file may have several rows, and the calls below must remove
  // them by path and not stop at the first.
  for (const WaitingListRow& row : std::vector<WaitingListRow>{{1, "/srv/in/a.pdf", "", "", "a", 0, 0, 0, "", ""},
                                                               {2, letter, kAwkwardMail, "", "l", 0, 0, 1, "", ""},
                                                               {3, letter, kAwkwardMail, "", "l", 0, 0, 1, "", ""},
                                                               {4, kAwkwardPath, "", "", "k", 0, 0, 0, "", ""}})
    ASSERT_TRUE(InsertWaitingListRow(row, db_));
  // Returns the keys in the order the reader delivers them, so the expected lists are ascending.
  // It uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  const auto left = [this] {
    std::vector<WaitingListRow> rows;
    EXPECT_TRUE(ReadWaitingList(rows, db_));
    std::vector<std::int64_t> keys;
    for (const WaitingListRow& row : rows) keys.push_back(row.unique_key);
    return keys;
  };

  // Rows 2 and 3 both go and row 9 takes their place, which leaves 1, 4 and 9.
  ASSERT_TRUE(ReplaceWaitingListRow({9, letter, kAwkwardMail, "", "l", 0, 0, 1, "", ""}, db_));
  EXPECT_EQ(left(), (std::vector<std::int64_t>{1, 4, 9}));

  // With document_path left unset, only the row of the input file goes; the others must not be
  // matched by the unset path.
  _JOB_RECORD conversion;
  conversion.file_path = "/srv/in/a.pdf";
  ASSERT_TRUE(DeleteWaitingListRowsOfJob(conversion, db_));
  EXPECT_EQ(left(), (std::vector<std::int64_t>{4, 9}));

  // No row carries the ticket's own path, so row 9 can go only through document_path.
  _JOB_RECORD ticketed;
  ticketed.file_path = "/srv/results/TempTickets/letter_use.tik";
  ticketed.document_path = letter;
  ASSERT_TRUE(DeleteWaitingListRowsOfJob(ticketed, db_));
  EXPECT_EQ(left(), (std::vector<std::int64_t>{4}));
}

// A mail's id is written with the rows of its jobs: both or neither. A
// transaction that fails half-way leaves nothing behind, and the
// connection takes further statements; ids are kept per mailbox and
// forgotten one by one. A database made before the table existed gets it.
TEST_F(ServerDatabaseTest, HandledMailIsRecordedWithItsRowsInOneTransaction) {
  const WaitingListRow row{9, kAwkwardPath, kAwkwardMail, "/out", "o", 0, 0, 1, "", ""};
  // The same id is recorded for two mailboxes on purpose: an id identifies a mail only together
  // with its mailbox. The second call passes no rows, which is valid for a mail without jobs.
  ASSERT_TRUE(RecordHandledMail("ann@pop:110", "UID'1", {row}, db_));
  ASSERT_TRUE(RecordHandledMail("bob@pop:110", "UID'1", {}, db_));
  std::set<std::string> ids;
  ASSERT_TRUE(ReadHandledMail("ann@pop:110", ids, db_));
  EXPECT_EQ(ids, std::set<std::string>{"UID'1"});
  std::vector<WaitingListRow> rows;
  ASSERT_TRUE(ReadWaitingList(rows, db_));
  EXPECT_EQ(rows, std::vector<WaitingListRow>{row});

  {
    ErrorLines errors;
    // The first statement is valid by itself and the second cannot run, so the failure comes after
    // a change that has to be rolled back. The whole transaction reports one line, not one for
    // each statement.
    EXPECT_FALSE(
        db_.ExecuteTransaction({{"INSERT INTO handledmail (mailbox, uidl) VALUES (?, ?)", {"ann@pop:110", "UID2"}},
                                {"INSERT INTO no_such_table (x) VALUES (1)", {}}}));
    EXPECT_EQ(errors.lines.size(), 1u);
  }
  ASSERT_TRUE(ReadHandledMail("ann@pop:110", ids, db_));
  EXPECT_EQ(ids, std::set<std::string>{"UID'1"}) << "the failed transaction left its first statement";

  // An id that was not recorded does not make the call fail, so callers need not check first which
  // ids exist.
  ASSERT_TRUE(ForgetHandledMail("ann@pop:110", {"UID'1", "never recorded"}, db_));
  ASSERT_TRUE(ReadHandledMail("ann@pop:110", ids, db_));
  EXPECT_TRUE(ids.empty());
  ASSERT_TRUE(ReadHandledMail("bob@pop:110", ids, db_));
  EXPECT_EQ(ids.size(), 1u) << "another mailbox's ids stay";

  // Stands in for a database made without the table. The record call that follows the two Ensure
  // calls shows that the table made is usable.
  ASSERT_TRUE(db_.ExecuteSQL("DROP TABLE handledmail"));
  ASSERT_TRUE(EnsureHandledMailTable(db_));
  ASSERT_TRUE(EnsureHandledMailTable(db_)) << "made once, then left alone";
  ASSERT_TRUE(RecordHandledMail("ann@pop:110", "UID3", {}, db_));
}

// A mail that is still in its mailbox counts as handled (deleted there without
// being made jobs again) only while every job it made keeps its row or has
// ended. One whose job's row went without the job ending (a start found the
// file gone) is forgotten, so the mail is fetched again. Ids recorded before
// the jobs were linked to them, in a table of the older shape, still count.
TEST_F(ServerDatabaseTest, AMailCountsAsHandledOnlyWhileItsJobsAreKeptOrHaveEnded) {
  // Only the key and the path matter to these checks; the other columns are fixed.
  const auto row = [](std::int64_t key, const std::string& path) {
    return WaitingListRow{key, path, kAwkwardMail, "/out", "o", 0, 0, 1, "", ""};
  };
  const std::string box = "ann@pop:110";
  ASSERT_TRUE(RecordHandledMail(box, "A", {row(1, "/mail/a.pdf")}, db_));
  ASSERT_TRUE(RecordHandledMail(box, "B", {row(2, kAwkwardPath)}, db_));
  ASSERT_TRUE(RecordHandledMail(box, "C", {row(3, "/mail/c1.doc"), row(4, "/mail/c2.doc")}, db_));
  ASSERT_TRUE(RecordHandledMail(box, "D", {}, db_));  // a mail that made no job

  ASSERT_TRUE(DeleteWaitingListRowsOf("/mail/a.pdf", db_));   // its job ended
  // This call and DeleteWaitingListRowsOf both take the row away, but they mean opposite things
  // for the mail: an ended job leaves the mail handled, a lost file makes it count as not handled.
  // Swapping them would either fetch a mail twice or lose its job.
  ASSERT_TRUE(DropLostWaitingListRowsOf(kAwkwardPath, db_));  // its file went
  ASSERT_TRUE(DeleteWaitingListRowsOf("/mail/c1.doc", db_));  // one of two ended
  std::set<std::string> ids;
  ASSERT_TRUE(ReadHandledMail(box, ids, db_));
  // B is missing because its only job was lost. C stays although one of its rows is gone, as job 3
  // ended and job 4 is still waiting. D has no job that could be lost.
  EXPECT_EQ(ids, (std::set<std::string>{"A", "C", "D"}));
  // Forgotten for good, even once a row of that file comes back.
  ASSERT_TRUE(InsertWaitingListRow(row(5, kAwkwardPath), db_));
  ASSERT_TRUE(ReadHandledMail(box, ids, db_));
  EXPECT_EQ(ids, (std::set<std::string>{"A", "C", "D"}));

  ASSERT_TRUE(db_.ExecuteSQL("DROP TABLE handledmail"));
  // The older shape has the two columns only, with nothing that ties an id to its jobs.
  ASSERT_TRUE(db_.ExecuteSQL("CREATE TABLE handledmail (mailbox TEXT NOT NULL, uidl TEXT NOT NULL)"));
  ASSERT_TRUE(db_.ExecuteSQL("INSERT INTO handledmail (mailbox, uidl) VALUES (?, ?)", {box, "OLD"}));
  ASSERT_TRUE(EnsureHandledMailTable(db_));
  ASSERT_TRUE(EnsureHandledMailTable(db_)) << "brought up to date once, then left alone";
  ASSERT_TRUE(RecordHandledMail(box, "NEW", {row(6, "/mail/new.pdf")}, db_));
  ASSERT_TRUE(ReadHandledMail(box, ids, db_));
  // OLD has no linked jobs and is still reported, so an update of the table must not treat the
  // lack of a link as a lost job. NEW shows that recording with a row works once the table has
  // been updated.
  EXPECT_EQ(ids, (std::set<std::string>{"NEW", "OLD"}));
}

// Text values are quoted with inner quotes doubled, as in 'it''s', and numbers are written bare,
// so the logged line reads as a complete statement.
TEST_F(ServerDatabaseTest, WaitingListInsertIsDescribedWithItsValuesForTheErrorLog) {
  const WaitingListRow row{5, "/in/it's.pdf", "", "/out", "it's", 10, 2, 0, "", ""};
  EXPECT_EQ(DescribeWaitingListInsert(row),
            "INSERT INTO waitinglist (unique_key, file_path, email, out_path, out_name, file_size, priority, type, "
            "jtfile, lmtfile) VALUES (5, '/in/it''s.pdf', '', '/out', 'it''s', 10, 2, 0, '', '')");
}

TEST_F(ServerDatabaseTest, DueScheduleRowsAreTakenAndOnlyThoseDeleted) {
  // The limit used below is 10:16:00, so the rows lie 30 seconds before it, exactly on it and one
  // second after it. The limit is inclusive: the first two are due.
  const ScheduleRow early{kAwkwardPath, "2026-12-14 10:15:30", "/out/100% sure", 1, kAwkwardMail, "/t/j'.tik", ""};
  const ScheduleRow exact{"/in/exact.doc", "2026-12-14 10:16:00", "", 0, "", "", "/t/lmt.tik"};
  const ScheduleRow later{"/in/later.doc", "2026-12-14 10:16:01", "", 0, "", "", ""};
  // Inserted latest first, so that the order of the taken rows must come from begin_time and not
  // from the order of insertion.
  InsertSchedule(later);
  InsertSchedule(exact);
  InsertSchedule(early);

  std::vector<ScheduleRow> taken;
  ASSERT_TRUE(TakeDueScheduleRows("2026-12-14 10:16:00", taken, db_));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0], early);
  EXPECT_EQ(taken[1], exact);
  const auto left = ScheduleLeft();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].file_path, later.file_path);

  // A second take with the same limit finds nothing due, still succeeds and empties the caller's
  // vector; a row is handed out once.
  ASSERT_TRUE(TakeDueScheduleRows("2026-12-14 10:16:00", taken, db_));
  EXPECT_TRUE(taken.empty());
}

TEST_F(ServerDatabaseTest, ScheduleRowsWithEmptyColumnsAndTwinsAreTakenCompletely) {
  // The columns left out of the insert must read back as empty text and as 0 for the type, without
  // the row being dropped or the call failing.
  ASSERT_TRUE(db_.ExecuteSQL("INSERT INTO schedule (file_path, begin_time) VALUES (?, ?)",
                             {std::string("/in/sparse.doc"), std::string("2026-01-01 00:00:00")}));
  // Two identical rows cannot be told apart by their values. Both must be returned and both
  // deleted, so neither merging duplicates nor deleting a single match per row would do.
  const ScheduleRow twin{"/in/twin.doc", "2026-01-01 00:00:01", "/out", 0, "", "", ""};
  InsertSchedule(twin);
  InsertSchedule(twin);

  std::vector<ScheduleRow> taken;
  ASSERT_TRUE(TakeDueScheduleRows("2026-01-01 00:00:01", taken, db_));
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0], (ScheduleRow{"/in/sparse.doc", "2026-01-01 00:00:00", "", 0, "", "", ""}));
  EXPECT_EQ(taken[1], twin);
  EXPECT_EQ(taken[2], twin);
  EXPECT_TRUE(ScheduleLeft().empty());
}

TEST_F(ServerDatabaseTest, NewScheduleConfigIdsStartAboveTheBaseAndFollowTheHighest) {
  // On an empty table the result is 10000001, and the caller adds 1 itself, so the first
  // configuration gets 10000002 and the next 10000003.
  EXPECT_EQ(ReadHighestScheduleConfigId(db_), 10000001);
  ASSERT_TRUE(InsertOneOffScheduleConfig(ReadHighestScheduleConfigId(db_) + 1, "night's 100% config", "2026-12-14",
                                         "12:30:00", "18:00:00", db_));
  EXPECT_EQ(ReadHighestScheduleConfigId(db_), 10000002);
  ASSERT_TRUE(InsertOneOffScheduleConfig(ReadHighestScheduleConfigId(db_) + 1, "Konfiguration für Nächte", "2026-12-15",
                                         "00:00:00", "06:00:00", db_));
  EXPECT_EQ(ReadHighestScheduleConfigId(db_), 10000003);

  std::vector<ScheduleConfigRow> rows;
  // At 13:00:00 on 2026-12-14 the first configuration is within its 12:30:00 to 18:00:00 span. The
  // second is a one-off for the next day and stays out, which leaves one row.
  ASSERT_TRUE(ReadScheduleConfigsInForce("13:00:00", "2", "2026-12-14", rows, db_));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (ScheduleConfigRow{10000002, "night's 100% config", kScheduleOneOff, "2026-12-14", "12:30:00",
                                        "18:00:00"}));
}

// A weekly configuration matches on the weekday number, a one-off on its date, and both need the
// clock time within their span, ends included. One-offs come before weekly ones, and among weekly
// ones the latest start comes first.
TEST_F(ServerDatabaseTest, ScheduledConfigurationsInForce) {
  const std::vector<ScheduleConfigRow> table = {
      {10000002, "weekday", kScheduleWeekly, "2", "08:00:00", "18:00:00"},
      {10000003, "oneoff", kScheduleOneOff, "2026-12-14", "10:00:00", "11:00:00"},
      {10000004, "tuesday", kScheduleWeekly, "3", "00:00:00", "23:59:59"},
      {10000005, "noon", kScheduleWeekly, "2", "12:00:00", "13:00:00"},
      {10000006, "other day", kScheduleOneOff, "2026-12-21", "00:00:00", "23:59:59"},
  };
  for (const auto& row : table)
    ASSERT_TRUE(
        db_.ExecuteSQL("INSERT INTO schedule_config (schedule_id, schedule_file, schedule_type, "
                       "schedule_dateday, schedule_starttime, schedule_endtime) VALUES (?, ?, ?, ?, ?, ?)",
                       {row.schedule_id, row.schedule_file, row.schedule_type, row.schedule_dateday,
                        row.schedule_starttime, row.schedule_endtime}));

  // Mondays: 2026-12-14 and 2026-12-28; Tuesday: 2026-12-15.
  const struct {
    const char* what;
    // The last number in each brace list is the weekday counted from 0 for Sunday, while the table
    // stores it counted from 1. Monday is 1 here and "2" in the rows above.
    platform::LocalTime when;
    std::vector<std::string> expected;  // configuration names, in order
  } cases[] = {
      {"monday noon: latest start first", {2026, 12, 28, 12, 30, 0, 1}, {"noon", "weekday"}},
      {"tuesday noon", {2026, 12, 15, 12, 30, 0, 2}, {"tuesday"}},
      {"one-off before weekly", {2026, 12, 14, 10, 30, 0, 1}, {"oneoff", "weekday"}},
      {"one-off on its date only", {2026, 12, 28, 10, 30, 0, 1}, {"weekday"}},
      {"start is inclusive", {2026, 12, 28, 8, 0, 0, 1}, {"weekday"}},
      {"end is inclusive", {2026, 12, 28, 18, 0, 0, 1}, {"weekday"}},
      {"before the start", {2026, 12, 28, 7, 59, 59, 1}, {}},
      {"after the end", {2026, 12, 28, 18, 0, 1, 1}, {}},
      {"one-off start boundary", {2026, 12, 14, 10, 0, 0, 1}, {"oneoff", "weekday"}},
      {"one-off end boundary", {2026, 12, 14, 11, 0, 0, 1}, {"oneoff", "weekday"}},
      {"one-off just after its end", {2026, 12, 14, 11, 0, 1, 1}, {"weekday"}},
      {"saturday", {2026, 12, 19, 12, 0, 0, 6}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScheduleConfigRow> rows;
    // The moment is passed as three texts. For the first case they are "12:30:00", "2" and
    // "2026-12-28": the spans 08:00:00 to 18:00:00 and 12:00:00 to 13:00:00 both hold it, and the
    // one starting at 12:00:00 is listed first.
    ASSERT_TRUE(ReadScheduleConfigsInForce(ScheduleClockText(c.when.hour, c.when.minute, c.when.second),
                                           ScheduleWeekdayText(c.when), ScheduleDateText(c.when), rows, db_));
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.schedule_file);
    EXPECT_EQ(names, c.expected);
  }
}

// The padding matters because times are kept as text: "08:00:00" sorts before "10:00:00", but
// "8:00:00" would sort after it. 2026-03-01 is a Sunday, so weekday 0 becomes "1", and Saturday's
// 6 becomes "7".
TEST(ScheduleTexts, AreZeroPaddedAndCountWeekdaysFromSunday) {
  const platform::LocalTime t{2026, 3, 1, 8, 5, 9, 0};
  EXPECT_EQ(ScheduleDateTimeText(t), "2026-03-01 08:05:09");
  EXPECT_EQ(ScheduleDateText(t), "2026-03-01");
  EXPECT_EQ(ScheduleClockText(8, 0, 0), "08:00:00");
  EXPECT_EQ(ScheduleWeekdayText(t), "1");
  EXPECT_EQ(ScheduleWeekdayText({2026, 3, 7, 0, 0, 0, 6}), "7");
}

TEST_F(ServerDatabaseTest, RecordsetReportsNoRowFailureAndMisuseAsFalse) {
  ErrorLines errors;
  CServerRecordset query(db_);
  // Preset so that the check can tell a cleared output from an untouched one: GetFieldString
  // empties its target even when it returns false.
  std::string text = "stale";
  EXPECT_FALSE(query.GetFieldString(0, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(query.MoveNext());

  // No row gives false just as a failure does, but nothing is reported. The error lines are what
  // sets the two apart here.
  EXPECT_FALSE(query.Open("SELECT file_path FROM waitinglist"));  // no row
  EXPECT_TRUE(errors.lines.empty());

  ASSERT_TRUE(InsertWaitingListRow({1, "/a", "", "", "", 0, 0, 0, "", ""}, db_));
  ASSERT_TRUE(query.Open("SELECT file_path, email FROM waitinglist WHERE file_path = ?", {std::string("/a")}));
  text = "stale";
  // An empty column is a successful read with empty text, while index 2 in a query of two columns
  // is a failed one. Callers must use the return value to tell them apart.
  EXPECT_TRUE(query.GetFieldString(1, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(query.GetFieldString(2, text));
  EXPECT_FALSE(query.MoveNext());
  // Moving on past the end stays false, and the last row's fields are no longer readable.
  EXPECT_FALSE(query.MoveNext());
  EXPECT_FALSE(query.GetFieldString(0, text));

  EXPECT_FALSE(query.Open("SELECT x FROM no_such_table"));
  EXPECT_FALSE(query.IsOpen());
  ASSERT_EQ(errors.lines.size(), 1u);
  EXPECT_NE(errors.lines[0].find("no_such_table"), std::string::npos) << errors.lines[0];

  EXPECT_FALSE(db_.ExecuteSQL("INSERT INTO no_such_table VALUES (?)", {std::string("x")}));
  EXPECT_EQ(errors.lines.size(), 2u);

  // Rows of a query that failed count as none.
  std::vector<ScheduleConfigRow> configs;
  ASSERT_TRUE(db_.ExecuteSQL("DROP TABLE schedule_config"));
  EXPECT_FALSE(ReadScheduleConfigsInForce("12:00:00", "2", "2026-12-14", configs, db_));
  // Reading the highest id has no way to report failure: it returns the base id, so a caller
  // cannot tell a failed query from the fallback value.
  EXPECT_EQ(ReadHighestScheduleConfigId(db_), kScheduleConfigBaseId);
}

// No ErrorLines object exists here on purpose; with a sink set, the line would be collected there
// and this test would find no log content.
TEST_F(ServerDatabaseTest, FailuresGoToTheErrorLogWithTheDriversMessage) {
  const std::filesystem::path folder = source_.Folder() / "logs";
  std::filesystem::create_directories(folder);
  g_pErrorLog.Reset(std::make_shared<CServerLog>(folder.string(), CServerLog::kErrorLog));
  EXPECT_FALSE(db_.ExecuteSQL("DELETE FROM no_such_table WHERE file_path = ?", {kAwkwardPath}));
  // Clears the global before the folder is read, so that nothing later in the test run logs into
  // this test's temporary folder.
  g_pErrorLog.Reset();

  std::string logged;
  // Joins whatever files the log created, so the test does not depend on how they are named.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    logged.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(logged.find("no_such_table"), std::string::npos) << logged;
  // The value stays a parameter: it appears nowhere in the statement text.
  EXPECT_EQ(logged.find("O'Brien"), std::string::npos) << logged;
}

TEST_F(ServerDatabaseTest, ClosedConnectionFailsEveryCallWithoutThrowing) {
  ErrorLines errors;
  // Never opened, although the fixture has just opened the same data source. Calls therefore fail
  // without connecting by themselves; connecting again is for a connection that was once made.
  CServerDatabase closed("quorbis", "", "");
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_FALSE(closed.ExecuteSQL("DELETE FROM waitinglist"));
  CServerRecordset query(closed);
  EXPECT_FALSE(query.Open("SELECT 1"));
  std::vector<WaitingListRow> rows;
  EXPECT_FALSE(ReadWaitingList(rows, closed));
  std::vector<ScheduleRow> taken;
  EXPECT_FALSE(TakeDueScheduleRows("2026-01-01 00:00:00", taken, closed));
}

TEST_F(ServerDatabaseTest, ThreadsShareOneConnectionOneCallAtATime) {
  constexpr int kThreads = 4;
  constexpr int kRows = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kRows; ++i) {
        // Each thread has its own range of keys, for example 2000 to 2019 for thread 2, so no
        // insert can collide and the total must be 4 * 20 = 80.
        const std::int64_t key = t * 1000 + i;
        EXPECT_TRUE(InsertWaitingListRow({key, "/in/" + std::to_string(key), "", "", "", 0, 0, 0, "", ""}, db_));
        std::vector<ScheduleConfigRow> rows;
        // Mixes queries with the inserts, so that a result being read on the shared connection
        // meets statements from other threads. The table is empty, which still counts as success.
        EXPECT_TRUE(ReadScheduleConfigsInForce("12:00:00", "2", "2026-12-14", rows, db_));
      }
    });
  for (auto& thread : threads) thread.join();
  std::vector<WaitingListRow> rows;
  ASSERT_TRUE(ReadWaitingList(rows, db_));
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kThreads * kRows));
}

// ---- Connecting at start-up ------------------------------------------------------------

class ScriptedBoxes {
 public:
  // Answers OK to every message box at once, so a test does not wait for an operator, and keeps
  // the requests for checking. The responder points at this object, so it is removed in the
  // destructor.
  ScriptedBoxes() {
    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& box) {
      boxes.push_back(box);
      return platform::kIdOk;
    });
  }
  ~ScriptedBoxes() { platform::SetMessageBoxResponder(nullptr); }
  std::vector<platform::MessageBoxRequest> boxes;
};

TEST(ConnectServerDatabase, ConnectsToTheDataSourceQuorbis) {
  TestDataSource source;
  source.ResetSchema();
  ScriptedBoxes boxes;
  ASSERT_TRUE(ConnectServerDatabase("help@example.org"));
  EXPECT_TRUE(g_database.IsOpen());
  EXPECT_EQ(g_database.DataSourceName(), "quorbis");
  EXPECT_TRUE(InsertWaitingListRow({1, kAwkwardPath, "", "", "", 0, 0, 0, "", ""}));
  EXPECT_TRUE(boxes.boxes.empty());
  // The connection is global and would outlive the data source of this test; closing it also lets
  // the next test start from an unconnected state.
  g_database.Close();
}

TEST(ConnectServerDatabase, MissingOrBrokenDataSourceShowsTheFailureMessage) {
  const testsupport::TempDir temp("quorbis-dsn");
  const std::filesystem::path& folder = temp.path();
  const struct {
    const char* what;
    std::string odbcIni;
  } cases[] = {
      {"no data source quorbis", "[elsewhere]\nDriver = SQLite3\nDatabase = /tmp/x.db\n"},
      {"driver library missing", "[quorbis]\nDriver = Missing\n"},
      {"driver unknown", "[quorbis]\nDriver = NoSuchDriver\n"},
      {"database folder missing", "[quorbis]\nDriver = SQLite3\nDatabase = " + (folder / "gone/q.db").string() + "\n"},
  };
  {
    // Registers one driver that can be loaded, at the fixed library path of the SQLite ODBC
    // driver, and one whose library does not exist. NoSuchDriver stays unregistered, so the cases
    // fail at different stages of connecting.
    std::ofstream(folder / "odbcinst.ini") << "[SQLite3]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n\n"
                                           << "[Missing]\nDriver = " << (folder / "missing.so").string() << "\n";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The index of the case goes into the name, giving odbc-0.ini to odbc-3.ini, so no case reads
    // the settings of another.
    const std::filesystem::path ini = folder / (std::string("odbc-") + std::to_string(&c - cases) + ".ini");
    std::ofstream(ini) << c.odbcIni;
    // These variables tell the driver manager where to find the drivers and the data sources. They
    // stay set after this test, so a later test that relies on the defaults must clear them.
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", ini.c_str(), 1);
    // Made anew for each case, so that the counts of exactly one box and one error line start from
    // zero.
    ErrorLines errors;
    ScriptedBoxes boxes;
    EXPECT_FALSE(ConnectServerDatabase("help@example.org"));
    EXPECT_FALSE(g_database.IsOpen());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Initialization Error: cannot connect to the database - try again,\nIf it repeats report to "
              "help@example.org");
    EXPECT_EQ(boxes.boxes[0].caption, "Tarnwell Quorbis Message");
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find("quorbis"), std::string::npos);
    EXPECT_FALSE(InsertWaitingListRow({1, "/a", "", "", "", 0, 0, 0, "", ""}));
  }
}

// The default installation: the install step makes the data source in the
// system folder, and the server finds it there with nothing else set.
TEST(ConnectServerDatabase, FindsTheDataSourceTheInstallStepMadeInTheSystemFolder) {
  if (platform::odbc::testing::BackendFromEnvironment() != platform::odbc::testing::Backend::SQLite)
    GTEST_SKIP() << "the install step makes the embedded SQLite data source only";
  const testsupport::TempDir temp("quorbis-install");
  const std::filesystem::path& root = temp.path();
  const std::filesystem::path system = root / "Program's 100% système";
  const std::string sourceDir = platform::odbc::testing::SourceDir().string();
  using testsupport::ShellQuote;
  // The folder name holds a quote, spaces, a percent sign and a non-ASCII letter, so each path is
  // quoted for the shell before it goes into the command.
  const std::string command = "QUORBIS_SYSTEM_DIR=" + ShellQuote(system.string()) +
                              " QUORBIS_ROOT=" + ShellQuote(sourceDir) + " bash " +
                              ShellQuote(sourceDir + "/scripts/install.d/20-odbc.sh") + " >/dev/null";
  ASSERT_EQ(testsupport::RunShell(command), 0);

  setenv("QUORBIS_SYSTEM_DIR", system.c_str(), 1);
  // Both variables may be left over from an earlier test and would hide whether the server finds
  // the system folder through QUORBIS_SYSTEM_DIR alone.
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINI");
  ScriptedBoxes boxes;
  ASSERT_TRUE(ConnectServerDatabase("help@example.org"));
  // Connecting sets ODBCINI itself, which is how the driver manager learns of the installed file.
  EXPECT_STREQ(std::getenv("ODBCINI"), (system / "odbc" / "odbc.ini").c_str());
  ASSERT_TRUE(InsertWaitingListRow({1, kAwkwardPath, kAwkwardMail, "", "", 0, 0, 0, "", ""}));
  g_database.Close();

  // A second start keeps the database and its rows.
  ASSERT_EQ(testsupport::RunShell(command), 0);
  ASSERT_TRUE(ConnectServerDatabase("help@example.org"));
  std::vector<WaitingListRow> rows;
  ASSERT_TRUE(ReadWaitingList(rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_path, kAwkwardPath);
  g_database.Close();
  EXPECT_TRUE(boxes.boxes.empty());
}

using platform::odbc::testing::OwnPostgres;

bool OnPostgres() {
  return platform::odbc::testing::BackendFromEnvironment() == platform::odbc::testing::Backend::PostgreSQL;
}

// Counts lines that contain the text, not occurrences: a line with the text twice adds 1.
std::size_t LinesWith(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

// The database server restarts under a running server: the next call of any
// kind makes the connection again and runs, so jobs are still kept and the
// waiting list can still be saved; the operator reads why in the error log.
TEST(ServerDatabaseReconnect, EveryKindOfCallConnectsAgainAfterTheDatabaseServerRestarted) {
  if (!OnPostgres()) GTEST_SKIP() << "only a database server restarts";
  // A private server, so that restarting it disturbs no other test. It is started before the data
  // source and the connection are made, and destroyed after them.
  OwnPostgres server;
  ASSERT_TRUE(server.started);
  TestDataSource source;
  source.ResetSchema();
  CServerDatabase db("quorbis", "", "");
  ASSERT_TRUE(db.Open());
  ErrorLines errors;
  std::vector<WaitingListRow> rows;
  const struct {
    const char* what;
    std::function<bool()> call;
  } calls[] = {
      {"statement",
       [&] {
         return InsertWaitingListRow({1, "/in/a.pdf", "", "", "a", 0, 0, 0, "", ""}, db);
       }},
      {"transaction",
       [&] {
         return ReplaceWaitingListRow({2, "/in/b.pdf", "", "", "b", 0, 0, 0, "", ""}, db);
       }},
      {"query", [&] { return ReadWaitingList(rows, db); }},
  };
  // The query comes last because it checks the two writes before it: had either been lost or run
  // twice on the new connection, the row count below would not be two.
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.Ctl("restart"));
    EXPECT_TRUE(c.call());
  }
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].file_path, "/in/b.pdf");
  // Three restarts, each met by one call, give one line for the loss and one for the new
  // connection every time.
  EXPECT_EQ(LinesWith(errors.lines, "the connection was lost"), 3u);
  EXPECT_EQ(LinesWith(errors.lines, "connected again"), 3u);
}

// While the database server is down every call fails at once; a new
// connection is tried again only after the interval, so callers are not held
// by an attempt each, and the first call after it finds the server back.
// Each interval has one line saying why its calls fail, whichever kind of
// call comes first; the calls that failed without a line of their own are
// counted in the line of the next attempt, and the attempt that connects
// says so.
TEST(ServerDatabaseReconnect, ADatabaseServerThatIsDownIsTriedAgainAfterTheIntervalAndEachIntervalSaysWhy) {
  if (!OnPostgres()) GTEST_SKIP() << "only a database server stops";
  OwnPostgres server;
  ASSERT_TRUE(server.started);
  TestDataSource source;
  source.ResetSchema();
  // The retry interval is measured on this clock, so the test moves time forward itself and does
  // not wait.
  platform::FakeClock clock({2026, 3, 5, 10});
  platform::ScopedClock scopedClock(clock);
  CServerDatabase db("quorbis", "", "");
  ASSERT_TRUE(db.Open());
  ErrorLines errors;
  std::vector<WaitingListRow> rows;
  const struct {
    const char* what;
    const char* line;  // the start of the call's own line
    std::function<bool()> call;
  } calls[] = {
      {"statement", "Database statement failed",
       [&] {
         return InsertWaitingListRow({1, "/in/a.pdf", "", "", "a", 0, 0, 0, "", ""}, db);
       }},
      {"transaction", "Database transaction failed",
       [&] {
         return ReplaceWaitingListRow({2, "/in/b.pdf", "", "", "b", 0, 0, 0, "", ""}, db);
       }},
      {"query", "Database query failed", [&] { return ReadWaitingList(rows, db); }},
  };

  ASSERT_TRUE(server.Ctl("stop"));
  // Each round lets another kind of call be the first of its interval. With first = 1 the order
  // (first + i) % 3 is transaction, query, statement.
  for (std::size_t first = 0; first < std::size(calls); ++first) {
    SCOPED_TRACE(std::string("first call of the interval: ") + calls[first].what);
    // Round 0 needs no step in time, since its first call is the one that discovers the loss.
    // Later rounds must pass the interval, or their calls would fail without a new attempt and
    // without a line.
    if (first > 0) clock.Advance(CServerDatabase::kReconnectInterval);
    errors.lines.clear();
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_FALSE(calls[(first + i) % std::size(calls)].call());
    EXPECT_EQ(LinesWith(errors.lines, calls[first].line), 1u);
    EXPECT_EQ(errors.lines.size(), 2u) << "the call's line, and the lost connection's or the count's";
    if (first == 0) {
      EXPECT_EQ(LinesWith(errors.lines, "cannot be made again"), 1u);
    } else {
      EXPECT_EQ(LinesWith(errors.lines, "no connection to the database ("), 1u);
      // Of the three calls in the round before, one had its own line and two failed silently,
      // hence the count of 2.
      EXPECT_EQ(LinesWith(errors.lines, "2 more calls had failed without a connection"), 1u);
    }
  }
  // Back, but not tried before the interval has passed.
  ASSERT_TRUE(server.Ctl("start"));
  // Fails although the server is up again, because the interval since the last attempt has not
  // passed. It adds one silent failure to the two of the last round, which makes the 3 in the line
  // expected below.
  EXPECT_FALSE(calls[0].call());
  clock.Advance(CServerDatabase::kReconnectInterval);
  errors.lines.clear();
  EXPECT_TRUE(calls[0].call());
  EXPECT_EQ(errors.lines,
            std::vector<std::string>{"Database \"quorbis\": connected again (3 more calls had failed without a "
                                     "connection)"});
  ASSERT_TRUE(ReadWaitingList(rows, db));
  // One row, from the call that succeeded: the writes that failed during the outage were not kept
  // for later, so repeating them is up to the caller.
  EXPECT_EQ(rows.size(), 1u);
}

}  // namespace
