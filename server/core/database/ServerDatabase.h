#pragma once
// The server's connection to its ODBC data source "quorbis" and the tables it
// keeps there: waitinglist (jobs that were waiting at a stop, and mailed jobs
// as they arrive), schedule (files due at a set time) and schedule_config
// (which configuration runs when).
//
// Every value reaches a statement as a bound parameter; nothing here or in a
// caller pastes a value into statement text. Calls on the connection run one
// at a time under g_csDatabase, which is held for one call only and with no
// other lock taken inside it. Failures never throw: they return false and the
// driver's diagnostic goes to the database error sink.
//
// A connection the data source dropped (its server restarted, the network
// broke) is made again by the next call, which then runs once more; while
// the data source cannot be reached, a new connection is tried at most every
// kReconnectInterval. Each failed attempt is reported with its reason; the
// calls refused until the next attempt are counted, and the count is
// reported with that attempt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/odbc/OdbcConnection.h"

#include "server/core/jobs/JobRecord.h"
#include "server/core/log/ServerState.h"  // g_csDatabase: one call at a time on the connection

using DatabaseValue = platform::odbc::Value;  // NULL, text (UTF-8) or integer
using DatabaseParameters = std::vector<DatabaseValue>;

// One statement of a transaction, "?" markers taking `parameters` in order.
struct DatabaseStatement {
  std::string sql;
  DatabaseParameters parameters;
};

class CServerDatabase {
 public:
  static constexpr std::chrono::seconds kReconnectInterval{10};

  CServerDatabase(const std::string& dataSource = "", const std::string& user = "", const std::string& password = "");
  CServerDatabase(const CServerDatabase&) = delete;
  CServerDatabase& operator=(const CServerDatabase&) = delete;

  // Stores the three values and builds the connection string from them
  // ("DSN=...;UID=...;PWD=...;", an empty user or password left out).
  void SetConnection(const std::string& dataSource, const std::string& user, const std::string& password);
  // Closes an open connection, then connects without any dialog. False when
  // the connection cannot be made.
  bool Open();
  // Closes the connection; no call opens it again until the next Open.
  void Close();
  [[nodiscard]] bool IsOpen() const;

  // Runs one statement that returns no rows, "?" markers taking `parameters`
  // in order. False when the connection is not open or the statement fails.
  // `rowsAffected`, when given, receives the number of rows the statement
  // changed (-1 when the driver cannot tell).
  bool ExecuteSQL(const std::string& statement, const DatabaseParameters& parameters = {},
                  std::int64_t* rowsAffected = nullptr);

  // Runs `statements` as one transaction, the connection held for all of
  // them: every one takes effect or none does. False when the connection is
  // not open or a statement fails (the transaction is then rolled back).
  bool ExecuteTransaction(const std::vector<DatabaseStatement>& statements);

  // Whether `table` has `column` (constant names, never outside input); a
  // failed look is not reported.
  bool HasColumn(const std::string& table, const std::string& column);

  [[nodiscard]] const std::string& DataSourceName() const { return m_strDataSource; }
  // The driver's reason of the last Open that failed.
  [[nodiscard]] const std::string& OpenError() const { return m_strOpenError; }

 private:
  friend class CServerRecordset;

  std::string m_strUser;
  std::string m_strPassword;
  std::string m_strDataSource;
  std::string m_strConnect;  // holds the password: never logged
  std::string m_strOpenError;
  platform::odbc::Connection m_db;

  // Runs `body` on the connection under g_csDatabase; a connection found lost
  // is made again and `body` runs once more. False when it did not run to its
  // end: `error` then holds the driver's diagnostic or why no connection
  // could be made, or is empty when the connection was closed or the call
  // was refused (and counted) until the next attempt.
  bool Run(const std::function<void()>& body, std::string& error);
  // Under g_csDatabase. True when the connection is open, or was open and is
  // to be made again (it was lost, not closed on purpose). A call that makes
  // a connection attempt which fails gets why in `error`; the calls refused
  // until the next attempt are counted. `note` receives the error log's line
  // of an attempt (connected again, or how many calls failed meanwhile).
  bool UsableLocked(std::string& note, std::string& error);
  // A connection attempt failed: the next one waits for the interval.
  void StartBackOffLocked();
  // Whether the failure `error` came from a connection the data source dropped.
  bool ConnectionLostLocked(const std::exception& error);
  // After a call failed with `error`: true when the connection was lost and
  // is open again, so the call may run once more. `note` receives the line
  // for the error log.
  bool ReconnectAfterLocked(const std::exception& error, std::string& note);
  bool m_bWanted = false;
  // When a lost connection may next be tried again (the server clock).
  std::chrono::steady_clock::time_point m_nextReconnect{};
  // The calls refused since the last attempt, which had no line of their own.
  int m_nFailedUntold = 0;
};

// The server's one connection: data source "quorbis", empty user and password.
extern CServerDatabase g_database;

// A read-only query on a database connection (g_database unless told
// otherwise), read column by column as text. Used by one thread only.
class CServerRecordset {
 public:
  explicit CServerRecordset(CServerDatabase& database = g_database);
  ~CServerRecordset();
  CServerRecordset(const CServerRecordset&) = delete;
  CServerRecordset& operator=(const CServerRecordset&) = delete;

  // Closes a query that is open and runs `statement`. True when it returned
  // at least one row, the first row then being current; false when it failed
  // or returned no row.
  bool Open(const std::string& statement, const DatabaseParameters& parameters = {});
  // Moves to the next row: true while a row is current; false after the last
  // row and when the query is not open.
  bool MoveNext();
  // Sets `text` to "" and then to the value of column `column` (0-based, in
  // the order of the statement's column list) of the current row; NULL reads
  // as "". False when the query is not open or no row is current.
  bool GetFieldString(int column, std::string& text);
  void Close();
  [[nodiscard]] bool IsOpen() const { return m_statement.has_value(); }

 private:
  CServerDatabase& m_database;
  std::optional<platform::odbc::Statement> m_statement;
  bool m_bRowCurrent = false;
};

// Where the driver's diagnostic of a failed call goes. By default the error
// log g_pErrorLog, or standard error while no error log exists yet. Called
// without g_csDatabase held, so it may write to a log.
using DatabaseErrorSink = std::function<void(const std::string& line)>;
void SetDatabaseErrorSink(DatabaseErrorSink sink);

// Connects g_database to the data source "quorbis" (empty user and password)
// at start-up, finding the installation's data sources in the system folder
// unless ODBCSYSINI/ODBCINI say otherwise. On failure shows "Initialization
// Error: cannot connect to the database - try again,\nIf it repeats report to "
// followed by `supportAddress`, captioned "Tarnwell Quorbis Message", and
// returns false; the caller ends the start.
bool ConnectServerDatabase(const std::string& supportAddress);
std::string DatabaseConnectFailureText(const std::string& supportAddress);

// ---- The rows of the three tables -------------------------------------------------

struct WaitingListRow {
  std::int64_t unique_key = 0;
  std::string file_path;
  std::string email;
  std::string out_path;
  std::string out_name;
  std::int64_t file_size = 0;
  std::int64_t priority = 0;
  std::int64_t type = 0;  // 0 watch folder, 1 e-mail
  std::string jtfile;
  std::string lmtfile;

  bool operator==(const WaitingListRow&) const = default;
};

// The row that keeps a waiting job: the same fields whether the job waited at a
// stop or arrived by mail, so a reload makes the same job of either.
WaitingListRow WaitingListRowOf(const _JOB_RECORD& job, std::int64_t key);

struct ScheduleRow {
  std::string file_path;
  std::string begin_time;  // "YYYY-MM-DD HH:MM:SS"
  std::string out_path;
  std::int64_t type = 0;
  std::string email;
  std::string jtfile;
  std::string lmtfile;

  bool operator==(const ScheduleRow&) const = default;
};

inline constexpr std::int64_t kScheduleWeekly = 0;
inline constexpr std::int64_t kScheduleOneOff = 1;
// The highest id an empty schedule_config table counts as; new ids are one above.
inline constexpr std::int64_t kScheduleConfigBaseId = 10000001;

struct ScheduleConfigRow {
  std::int64_t schedule_id = 0;
  std::string schedule_file;
  std::int64_t schedule_type = kScheduleWeekly;
  std::string schedule_dateday;    // weekly: "1" Sunday .. "7" Saturday; one-off: "YYYY-MM-DD"
  std::string schedule_starttime;  // "HH:MM:SS"
  std::string schedule_endtime;    // "HH:MM:SS"

  bool operator==(const ScheduleConfigRow&) const = default;
};

// ---- Time texts as the tables hold them -------------------------------------------

std::string ScheduleDateTimeText(const platform::LocalTime& t);   // "%.4d-%.2d-%.2d %.2d:%.2d:%.2d"
std::string ScheduleDateText(const platform::LocalTime& t);       // "%.4d-%.2d-%.2d"
std::string ScheduleClockText(int hour, int minute, int second);  // "%.2d:%.2d:%.2d"
std::string ScheduleWeekdayText(const platform::LocalTime& t);    // Sunday "1" .. Saturday "7"

// ---- The statements of the job server core ------------------------------------------
// Each runs on g_database unless another connection is given.

// Deletes every row of waitinglist.
bool DeleteWaitingList(CServerDatabase& database = g_database);
// The job of `filePath` has ended (a result, a failure, the operator's kill):
// the rows that kept it go, and the mail that made it keeps the mark that its
// job ended (see handledmail below).
bool DeleteWaitingListRowsOf(const std::string& filePath, CServerDatabase& database = g_database);
// The same for `job`: the rows of its input and, for a job made of a document
// through a per-job ticket, of the document.
bool DeleteWaitingListRowsOfJob(const _JOB_RECORD& job, CServerDatabase& database = g_database);
// The rows of `filePath` go without its job having ended: the file can no
// longer run. A mail whose job that was is fetched again.
bool DropLostWaitingListRowsOf(const std::string& filePath, CServerDatabase& database = g_database);
// Inserts one row with its ten columns.
bool InsertWaitingListRow(const WaitingListRow& row, CServerDatabase& database = g_database);
// Inserts `row` in place of the rows of its file, in one transaction: the
// job is kept by its old row or by the new one, whenever the server ends.
bool ReplaceWaitingListRow(const WaitingListRow& row, CServerDatabase& database = g_database);
// The insert statement with its values written out, for the error log.
std::string DescribeWaitingListInsert(const WaitingListRow& row);
// Every row, ascending by unique_key. False when the query failed (rows then
// empty); an empty table is true with no rows.
bool ReadWaitingList(std::vector<WaitingListRow>& rows, CServerDatabase& database = g_database);

// ---- handledmail: the messages of each mailbox whose jobs were made --------------------
// A message's unique id (UIDL) is recorded in the same transaction as the
// waiting-list rows of its jobs, one record per job naming the job's input
// (one naming none for a message that made no job), so a server ended before
// the message was deleted from its mailbox neither loses the jobs nor makes
// them twice. A job's end empties the name; a job whose row went without its
// end makes its message count as not handled. The mailbox is named by the
// account's user, server and port.

// Makes the table in a database created before it was part of the schema, or
// adds the column that names the jobs.
bool EnsureHandledMailTable(CServerDatabase& database = g_database);
// The ids recorded for `mailbox` whose jobs all kept their rows or ended.
// Those with a job whose row went without its end are forgotten (the message
// is to be handled again) and, when `lost` is given, put there. False when
// the query failed (ids then empty).
bool ReadHandledMail(const std::string& mailbox, std::set<std::string>& uidls, CServerDatabase& database = g_database,
                     std::set<std::string>* lost = nullptr);
// Records `uidl` of `mailbox` (nothing when it is empty: the mailbox gives no
// ids) together with `rows`, in one transaction.
bool RecordHandledMail(const std::string& mailbox, const std::string& uidl, const std::vector<WaitingListRow>& rows,
                       CServerDatabase& database = g_database);
// Forgets the ids `uidls` of `mailbox` (messages it no longer lists).
bool ForgetHandledMail(const std::string& mailbox, const std::set<std::string>& uidls,
                       CServerDatabase& database = g_database);

// Takes the rows of schedule due at `dueText` ("YYYY-MM-DD HH:MM:SS"; due
// means begin_time not later than it): reads them, closes the query, then
// deletes each row by the values read, never by a time condition that could
// catch a row inserted meanwhile. Only rows whose delete removed them are
// returned, so a row is turned into a job once: one that could not be
// deleted stays for the next consultation, one removed by someone else in
// between is not made a job. Identical rows are removed and returned
// together. False when the query failed.
bool TakeDueScheduleRows(const std::string& dueText, std::vector<ScheduleRow>& rows,
                         CServerDatabase& database = g_database);

// The highest schedule_id (the first row of the ids in descending order);
// kScheduleConfigBaseId when the table is empty or the query fails.
std::int64_t ReadHighestScheduleConfigId(CServerDatabase& database = g_database);
// Inserts a one-off row (type 1) for configuration `name` on `dateText`
// from `startText` to `endText`.
bool InsertOneOffScheduleConfig(std::int64_t id, const std::string& name, const std::string& dateText,
                                const std::string& startText, const std::string& endText,
                                CServerDatabase& database = g_database);
// Appends the current and every further row of `query`, whose columns are
// the six of schedule_config in the table's order.
void CollectScheduleConfigRows(CServerRecordset& query, std::vector<ScheduleConfigRow>& rows);
// The rows in force at `timeText` ("HH:MM:SS") on the day given by its
// weekday text and date text: start <= time <= end and either a weekly row
// for the weekday or a row for the date; one-off rows first, then the latest
// start first. False when the query failed.
bool ReadScheduleConfigsInForce(const std::string& timeText, const std::string& weekdayText,
                                const std::string& dateText, std::vector<ScheduleConfigRow>& rows,
                                CServerDatabase& database = g_database);
