/*
 * Keeps one ODBC connection usable for the server's threads and turns rows of its tables into
 * structs and back. A statement passes through CServerDatabase::Run, which takes the connection
 * lock, reconnects if needed and runs the caller's body once or, after a lost connection, twice. A
 * CServerRecordset keeps its query between calls and takes the lock anew for each step through the
 * rows. The table functions build on these two and put statements that must stand or fall together
 * into ExecuteTransaction. Error text is gathered under the lock and handed to the sink after it
 * is released. ConnectServerDatabase has to succeed before the table functions can do anything,
 * since a connection that was never opened is not opened by a later call.
 */
#include "server/core/database/ServerDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/odbc/DataSources.h"
#include "platform/odbc/OdbcError.h"
#include "server/core/log/ServerLog.h"

// Construction only builds the connection string; no connection exists until Open.
CServerDatabase g_database("quorbis", "", "");

namespace {

// One call at a time on the database connection.
std::mutex g_csDatabase;

// Guards the sink alone, apart from the connection lock, so replacing the sink never waits for a
// running statement.
std::mutex g_sinkMutex;
DatabaseErrorSink g_errorSink;

void ReportDatabaseError(const std::string& line) {
  // The sink is copied and then called outside the lock, so a slow sink holds up nobody and a sink
  // may itself call SetDatabaseErrorSink without a deadlock.
  DatabaseErrorSink sink;
  {
    std::lock_guard lock(g_sinkMutex);
    sink = g_errorSink;
  }
  if (sink)
    sink(line);
  else if (g_pErrorLog)
    g_pErrorLog->WriteLine(line);
  else
    std::cerr << line << '\n';  // before the server start has made its logs
}

// Reads a number column the way the callers always have: a decimal number
// at the start of the text, 0 when there is none.
// The SQLSTATE of a connection the data source dropped: its server went away
// or restarted, or the link to it broke.
bool LostConnectionState(const std::exception& error) {
  const auto* odbc = dynamic_cast<const platform::odbc::OdbcError*>(&error);
  // Only an ODBC error carries a SQLSTATE; any other exception counts as a failure on a working
  // connection.
  if (odbc == nullptr) return false;
  const std::string& state = odbc->SqlState();
  // Class 08 is the standard's connection exception, matched by its first two characters, so 08S01
  // and 08003 both count. The 57P states are PostgreSQL's: shut down by the administrator, shut
  // down after a crash, and not accepting connections yet.
  return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

// Text after the digits is ignored and a number out of range stops at the nearest limit. A NULL
// column, read as "", becomes 0.
std::int64_t ToNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Writes a value as an SQL literal for the log text only; statements that run bind their values. A
// quote inside text is doubled, so it's becomes 'it''s'.
std::string Quoted(const DatabaseValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    std::string quoted = "'";
    for (char c : *text) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
  }
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  return "NULL";
}

}  // namespace

// An empty sink brings back the default, because ReportDatabaseError tests the sink before calling
// it.
void SetDatabaseErrorSink(DatabaseErrorSink sink) {
  std::lock_guard lock(g_sinkMutex);
  g_errorSink = std::move(sink);
}

// ---- CServerDatabase ------------------------------------------------------------------

CServerDatabase::CServerDatabase(const std::string& dataSource, const std::string& user, const std::string& password) {
  SetConnection(dataSource, user, password);
}

// Changes no open connection: the new string is used by the next Open or reconnect. It takes no
// lock, so it belongs before other threads use the object.
void CServerDatabase::SetConnection(const std::string& dataSource, const std::string& user,
                                    const std::string& password) {
  m_strDataSource = dataSource;
  m_strUser = user;
  m_strPassword = password;
  // An empty user or password is left out rather than given as empty: an
  // empty UID would override the user the data source itself names (a
  // PostgreSQL data source then logs in as the process's system user).
  m_strConnect = platform::odbc::ConnectionAttribute("DSN", dataSource);
  // With user and password both empty the string holds the DSN attribute alone.
  if (!user.empty()) m_strConnect += platform::odbc::ConnectionAttribute("UID", user);
  if (!password.empty()) m_strConnect += platform::odbc::ConnectionAttribute("PWD", password);
}

bool CServerDatabase::Open() {
  std::string error;
  {
    std::lock_guard lock(g_csDatabase);
    try {
      m_db.Open(m_strConnect);
      // Set only once a connection was made, so a first Open that fails does not start the
      // automatic reconnecting; the caller has to call Open again.
      m_bWanted = true;
      m_nextReconnect = {};
      m_nFailedUntold = 0;
      return true;
    } catch (const std::exception& e) {
      error = e.what();
      // Kept until the next Open that fails; a later success does not clear it.
      m_strOpenError = error;
    }
  }
  ReportDatabaseError("Database \"" + m_strDataSource + "\": " + error);
  return false;
}

void CServerDatabase::Close() {
  std::lock_guard lock(g_csDatabase);
  // This is what tells a deliberate close from a loss: UsableLocked then refuses without an error
  // text, and the calls fail without a line in the log.
  m_bWanted = false;
  m_db.Close();
}

bool CServerDatabase::IsOpen() const {
  std::lock_guard lock(g_csDatabase);
  return m_db.IsOpen();
}

bool CServerDatabase::UsableLocked(std::string& note, std::string& error) {
  if (m_db.IsOpen()) return true;
  if (!m_bWanted) return false;
  // Lost earlier, and the data source could not be reached then: tried again
  // once the interval has passed, so a data source that stays away does not
  // hold every caller for a connection attempt.
  const auto now = platform::Clock().SteadyNow();
  // With a failed attempt at second 100 and the interval of 10, calls at 103 and 107 are refused
  // and counted, and the call at 110 tries again.
  if (now < m_nextReconnect) {
    // The call whose attempt failed said why; the calls until the next
    // attempt are counted, and the count is told with it, so every failure
    // is known without a line per call.
    ++m_nFailedUntold;
    return false;
  }
  std::string untold;
  // The text is built before the counter is cleared, and both outcomes of the attempt below put it
  // in their note.
  if (m_nFailedUntold > 0)
    untold = std::to_string(m_nFailedUntold) + (m_nFailedUntold == 1 ? " more call" : " more calls") +
             " had failed without a connection";
  m_nFailedUntold = 0;
  try {
    m_db.Open(m_strConnect);
    m_nextReconnect = {};
    note = "Database \"" + m_strDataSource + "\": connected again" + (untold.empty() ? "" : " (" + untold + ")");
    return true;
  } catch (const std::exception& e) {
    if (!untold.empty()) note = "Database \"" + m_strDataSource + "\": " + untold;
    // The wait starts after the attempt has failed, so a slow attempt does not use up its own
    // interval.
    StartBackOffLocked();
    // The reason goes to `error`, which the caller reports with its statement, while the count
    // went to `note`, which Run reports first.
    error = "no connection to the database (" + std::string(e.what()) + "); it is tried again every " +
            std::to_string(kReconnectInterval.count()) + " seconds, the calls failing meanwhile are counted";
    return false;
  }
}

void CServerDatabase::StartBackOffLocked() {
  m_nextReconnect = platform::Clock().SteadyNow() + kReconnectInterval;
  m_nFailedUntold = 0;
}

// Judges by the SQLSTATE first and asks the server only when that leaves doubt. It uses the
// connection directly, so the caller must hold g_csDatabase.
bool CServerDatabase::ConnectionLostLocked(const std::exception& error) {
  if (LostConnectionState(error)) return true;
  if (dynamic_cast<const platform::odbc::OdbcError*>(&error) == nullptr) return false;
  // A driver may report the server's end of the session as a general error
  // (PostgreSQL's "terminating connection" is HY000): the connection itself
  // is asked with the smallest statement both back ends know.
  try {
    (void)m_db.Execute("SELECT 1");
    // The connection answers, so the failure belongs to the statement itself, such as a syntax
    // error or a broken constraint, and running it again would not help.
    return false;
  } catch (const std::exception& probe) {
    return LostConnectionState(probe);
  }
}

bool CServerDatabase::ReconnectAfterLocked(const std::exception& error, std::string& note) {
  // The test that may send a probe stands last, so a connection closed on purpose or already gone
  // is never asked.
  if (!m_bWanted || !m_db.IsOpen() || !ConnectionLostLocked(error)) return false;
  // Closed first, so that if the new attempt throws, the connection counts as not open and later
  // calls go through the waiting time in UsableLocked.
  m_db.Close();
  const std::string lost = "Database \"" + m_strDataSource + "\": the connection was lost (" + error.what() + ")";
  try {
    m_db.Open(m_strConnect);
    m_nextReconnect = {};
    note = lost + "; connected again";
    return true;
  } catch (const std::exception& e) {
    StartBackOffLocked();
    note = lost + " and cannot be made again: " + e.what();
    return false;
  }
}

// `body` can run twice, so it must set up its own results from the start each time and must not
// take g_csDatabase, which is already held and is not recursive.
bool CServerDatabase::Run(const std::function<void()>& body, std::string& error) {
  std::string note;
  bool done = false;
  {
    std::lock_guard lock(g_csDatabase);
    for (int attempt = 0; attempt < 2 && !done; ++attempt) {
      if (!UsableLocked(note, error)) break;
      try {
        body();
        done = true;
        // Removes the text of a first attempt whose repetition succeeded; callers take a non-empty
        // text as something to report.
        error.clear();
      } catch (const std::exception& e) {
        error = e.what();
        // The second failure ends the call even if the connection was lost again. Testing
        // `attempt` first also keeps the note of the first reconnect from being overwritten.
        if (attempt > 0 || !ReconnectAfterLocked(e, note)) break;
      }
    }
  }
  if (!note.empty()) ReportDatabaseError(note);
  return done;
}

bool CServerDatabase::HasColumn(const std::string& table, const std::string& column) {
  std::string error;
  // The condition is never true, so no row is read, yet the database must still resolve the names
  // and rejects an unknown column. Names cannot be bound parameters, hence the constant names. A
  // missing connection gives false as well.
  return Run([&] { (void)m_db.Execute("SELECT " + column + " FROM " + table + " WHERE 1 = 0"); }, error);
}

bool CServerDatabase::ExecuteSQL(const std::string& statement, const DatabaseParameters& parameters,
                                 std::int64_t* rowsAffected) {
  std::string error;
  if (Run(
          [&] {
            const std::int64_t count = m_db.Execute(statement, parameters);
            // Written only after the statement succeeded; on failure the caller's variable keeps
            // its value.
            if (rowsAffected) *rowsAffected = count;
          },
          error))
    return true;
  // The text is empty when the connection is closed or the call was refused during the wait;
  // refused calls are already counted. The line shows the "?" markers, not the bound values.
  if (!error.empty()) ReportDatabaseError("Database statement failed (" + statement + "): " + error);
  return false;
}

bool CServerDatabase::ExecuteTransaction(const std::vector<DatabaseStatement>& statements) {
  std::string failed = "BEGIN";
  std::string error;
  // The connection is held throughout: another thread's statement on the
  // shared connection would otherwise join this transaction.
  if (Run(
          [&] {
            try {
              // Set again because the body starts over from BEGIN after a reconnect; `failed`
              // names the step that was running when an exception came.
              failed = "BEGIN";
              m_db.BeginTransaction();
              for (const DatabaseStatement& statement : statements) {
                failed = statement.sql;
                (void)m_db.Execute(statement.sql, statement.parameters);
              }
              failed = "COMMIT";
              m_db.Commit();
            } catch (const std::exception&) {
              try {
                m_db.Rollback();
              } catch (const std::exception&) {
                // The connection reports the first failure; the rollback's is the same.
              }
              // Run needs the original exception to decide whether the connection was lost, so it
              // is passed on even if the rollback failed too.
              throw;
            }
          },
          error))
    return true;
  if (!error.empty()) ReportDatabaseError("Database transaction failed (" + failed + "): " + error);
  return false;
}

// ---- CServerRecordset -----------------------------------------------------------------

CServerRecordset::CServerRecordset(CServerDatabase& database) : m_database(database) {}

// Closing takes g_csDatabase, so a recordset must not go out of scope in a thread that holds it.
CServerRecordset::~CServerRecordset() { Close(); }

void CServerRecordset::Close() {
  if (!m_statement) return;
  std::lock_guard lock(g_csDatabase);
  m_statement.reset();
  m_bRowCurrent = false;
}

bool CServerRecordset::Open(const std::string& statement, const DatabaseParameters& parameters) {
  // Done before Run because Close takes the same lock; inside the body it would deadlock.
  Close();
  std::string error;
  const bool ran = m_database.Run(
      [&] {
        m_statement.reset();
        m_bRowCurrent = false;
        auto query = m_database.m_db.Prepare(statement);
        query.Execute(parameters);
        m_bRowCurrent = query.Fetch();
        // Kept only after the first fetch worked. A false from Open therefore has two readings
        // that callers tell apart with IsOpen: open means no rows, not open means the query
        // failed.
        m_statement.emplace(std::move(query));
      },
      error);
  if (ran) return m_bRowCurrent;
  m_bRowCurrent = false;  // no statement was kept
  if (!error.empty()) ReportDatabaseError("Database query failed (" + statement + "): " + error);
  return false;
}

// Does not go through Run: a query repeated on a new connection would begin again at its first
// row, so a failed fetch is reported and not retried.
bool CServerRecordset::MoveNext() {
  std::string error;
  {
    std::lock_guard lock(g_csDatabase);
    if (!m_statement) return false;
    if (!m_bRowCurrent) return false;
    try {
      m_bRowCurrent = m_statement->Fetch();
      return m_bRowCurrent;
    } catch (const std::exception& e) {
      m_bRowCurrent = false;
      error = e.what();
    }
  }
  ReportDatabaseError(std::string("Database query failed while moving to the next row: ") + error);
  return false;
}

bool CServerRecordset::GetFieldString(int column, std::string& text) {
  // Cleared before any check, so a caller reusing one string for many rows never sees the previous
  // row's value, even if it ignores the result.
  text.clear();
  std::lock_guard lock(g_csDatabase);
  if (!m_statement || !m_bRowCurrent) return false;
  if (column < 0 || column >= m_statement->ColumnCount()) return false;
  text = m_statement->GetString(column).value_or(std::string());
  return true;
}

// ---- Start-up ---------------------------------------------------------------------------

std::string DatabaseConnectFailureText(const std::string& supportAddress) {
  return "Initialization Error: cannot connect to the database - try again,\nIf it repeats report to " + supportAddress;
}

bool ConnectServerDatabase(const std::string& supportAddress) {
  // Comes before Open, which needs the data source to be found by its name.
  platform::odbc::UseSystemDataSources();
  g_database.SetConnection("quorbis", "", "");
  if (g_database.Open()) {
    // Without it mail is still taken in, only without the guard against a
    // message made jobs twice; the error log says why.
    (void)EnsureHandledMailTable();
    return true;
  }
  // The reason went to the error log when one is open: whoever started the
  // server reads it on standard error as well.
  if (g_pErrorLog) std::cerr << "Database \"quorbis\": " << g_database.OpenError() << '\n';
  platform::ShowMessageBox(DatabaseConnectFailureText(supportAddress), "Tarnwell Quorbis Message", platform::kMbOk);
  return false;
}

// ---- Time texts -------------------------------------------------------------------------

std::string ScheduleDateTimeText(const platform::LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string ScheduleDateText(const platform::LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", t.year, t.month, t.day);
  return text;
}

// Fixed width with leading zeros makes text order equal time order, which the schedule queries
// rely on: "07:05:00" sorts before "10:00:00", while "7:05:00" would sort after it.
std::string ScheduleClockText(int hour, int minute, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", hour, minute, second);
  return text;
}

// The weekday counts from 0 for Sunday, so Saturday's 6 becomes "7".
std::string ScheduleWeekdayText(const platform::LocalTime& t) { return std::to_string(t.weekday + 1); }

// ---- waitinglist --------------------------------------------------------------------------

namespace {

// The column order must match WaitingListValues, which supplies the ten values by position.
constexpr const char* kInsertWaitingList =
    "INSERT INTO waitinglist (unique_key, file_path, email, out_path, out_name, file_size, priority, type, jtfile, "
    "lmtfile) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

DatabaseParameters WaitingListValues(const WaitingListRow& row) {
  return {row.unique_key, row.file_path, row.email, row.out_path, row.out_name,
          row.file_size,  row.priority,  row.type,  row.jtfile,   row.lmtfile};
}

}  // namespace

// Leaves handledmail alone: until the rows are written again, a message linked to a deleted row is
// one that ReadHandledMail takes for lost.
bool DeleteWaitingList(CServerDatabase& database) { return database.ExecuteSQL("DELETE FROM waitinglist"); }

namespace {

// The statements that end the job of `path`: its rows go, and the mail that
// made it keeps the mark that its job has ended rather than gone missing.
void AppendJobEnd(const std::string& path, std::vector<DatabaseStatement>& statements) {
  // Both statements belong in one transaction. With the row gone and the link still set, the job
  // would look lost and its message would be handled a second time.
  statements.push_back({"DELETE FROM waitinglist WHERE file_path = ?", {path}});
  statements.push_back({"UPDATE handledmail SET file_path = '' WHERE file_path = ?", {path}});
}

}  // namespace

bool DeleteWaitingListRowsOf(const std::string& filePath, CServerDatabase& database) {
  std::vector<DatabaseStatement> statements;
  AppendJobEnd(filePath, statements);
  return database.ExecuteTransaction(statements);
}

bool DropLostWaitingListRowsOf(const std::string& filePath, CServerDatabase& database) {
  // The link in handledmail stays on purpose: a path with no row left is how ReadHandledMail
  // recognises a lost job.
  return database.ExecuteSQL("DELETE FROM waitinglist WHERE file_path = ?", {filePath});
}

bool DeleteWaitingListRowsOfJob(const _JOB_RECORD& job, CServerDatabase& database) {
  std::vector<DatabaseStatement> statements;
  // A job without a document has an empty document_path, which is skipped. Two equal paths do no
  // harm, as the second pair of statements finds nothing to change.
  for (const std::string* path : {&job.file_path, &job.document_path})
    if (!path->empty()) AppendJobEnd(*path, statements);
  if (statements.empty()) return true;
  return database.ExecuteTransaction(statements);
}

bool InsertWaitingListRow(const WaitingListRow& row, CServerDatabase& database) {
  return database.ExecuteSQL(kInsertWaitingList, WaitingListValues(row));
}

bool ReplaceWaitingListRow(const WaitingListRow& row, CServerDatabase& database) {
  // The handledmail link needs no update, since it names the file and the new row has the same
  // file_path.
  return database.ExecuteTransaction(
      {{"DELETE FROM waitinglist WHERE file_path = ?", {row.file_path}}, {kInsertWaitingList, WaitingListValues(row)}});
}

std::string DescribeWaitingListInsert(const WaitingListRow& row) {
  std::string text =
      "INSERT INTO waitinglist (unique_key, file_path, email, out_path, out_name, file_size, priority, type, jtfile, "
      "lmtfile) VALUES (";
  const DatabaseParameters values = WaitingListValues(row);
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + Quoted(values[i]);
  return text + ")";
}

// ---- handledmail --------------------------------------------------------------------------

bool EnsureHandledMailTable(CServerDatabase& database) {
  // As in the schema script; a table made before its jobs were linked to it
  // gets the column.
  if (!database.ExecuteSQL(
          "CREATE TABLE IF NOT EXISTS handledmail (mailbox TEXT NOT NULL, uidl TEXT NOT NULL, file_path TEXT)"))
    return false;
  if (database.HasColumn("handledmail", "file_path")) return true;
  // Existing records get NULL here, which ReadHandledMail reads as an emptied link, so messages
  // recorded before the column existed still count as handled.
  return database.ExecuteSQL("ALTER TABLE handledmail ADD COLUMN file_path TEXT");
}

// A message has one record per job, so its id can come up several times. If one of its two jobs
// has a row and the other was lost, the id lands in both sets and is taken out of `uidls` after
// the loop, whatever order the rows came in.
bool ReadHandledMail(const std::string& mailbox, std::set<std::string>& uidls, CServerDatabase& database,
                     std::set<std::string>* lost) {
  uidls.clear();
  std::set<std::string> missing;
  {
    CServerRecordset query(database);
    if (!query.Open("SELECT uidl, COALESCE(file_path, ''), "
                    "(SELECT COUNT(*) FROM waitinglist WHERE waitinglist.file_path = handledmail.file_path) "
                    "FROM handledmail WHERE mailbox = ?",
                    {mailbox}))
      return query.IsOpen();
    std::string uidl;
    std::string path;
    std::string kept;
    do {
      query.GetFieldString(0, uidl);
      query.GetFieldString(1, path);
      query.GetFieldString(2, kept);
      // A job that has neither ended (its link emptied) nor its row.
      if (!path.empty() && ToNumber(kept) == 0) missing.insert(uidl);
      uidls.insert(uidl);
    } while (query.MoveNext());
  }  // the query is closed before the table is written
  // Forgetting removes every record of the message, including those of its other jobs. If that
  // fails, the links without rows remain and the next read finds the same messages again.
  for (const std::string& uidl : missing) uidls.erase(uidl);
  (void)ForgetHandledMail(mailbox, missing, database);
  if (lost) *lost = std::move(missing);
  return true;
}

// Two rows with an id make four statements, no rows with an id make one, and no rows without an id
// make none, which counts as success without touching the database.
bool RecordHandledMail(const std::string& mailbox, const std::string& uidl, const std::vector<WaitingListRow>& rows,
                       CServerDatabase& database) {
  std::vector<DatabaseStatement> statements;
  statements.reserve(2 * rows.size() + 1);
  for (const WaitingListRow& row : rows) statements.push_back({kInsertWaitingList, WaitingListValues(row)});
  if (!uidl.empty()) {
    static constexpr const char* kInsertHandled = "INSERT INTO handledmail (mailbox, uidl, file_path) VALUES (?, ?, ?)";
    for (const WaitingListRow& row : rows) statements.push_back({kInsertHandled, {mailbox, uidl, row.file_path}});
    // An empty link reads as a job that has ended, so a message that made no job is not handled
    // again.
    if (rows.empty()) statements.push_back({kInsertHandled, {mailbox, uidl, std::string()}});
  }
  if (statements.empty()) return true;
  return database.ExecuteTransaction(statements);
}

bool ForgetHandledMail(const std::string& mailbox, const std::set<std::string>& uidls, CServerDatabase& database) {
  std::vector<DatabaseStatement> statements;
  for (const std::string& uidl : uidls)
    statements.push_back({"DELETE FROM handledmail WHERE mailbox = ? AND uidl = ?", {mailbox, uidl}});
  // ReadHandledMail calls this even when nothing was lost; an empty set must not cost a
  // transaction.
  if (statements.empty()) return true;
  return database.ExecuteTransaction(statements);
}

bool ReadWaitingList(std::vector<WaitingListRow>& rows, CServerDatabase& database) {
  rows.clear();
  CServerRecordset query(database);
  const bool any = query.Open(
      "SELECT unique_key, file_path, email, out_path, out_name, file_size, priority, type, jtfile, lmtfile "
      "FROM waitinglist ORDER BY unique_key ASC");
  if (!any) return query.IsOpen();
  std::string v[10];
  // Open has already made the first row current, so the body runs before the first MoveNext; a
  // plain while loop would skip that row.
  do {
    for (int c = 0; c < 10; ++c) query.GetFieldString(c, v[c]);
    rows.push_back(
        {ToNumber(v[0]), v[1], v[2], v[3], v[4], ToNumber(v[5]), ToNumber(v[6]), ToNumber(v[7]), v[8], v[9]});
  } while (query.MoveNext());
  return true;
}

// ---- schedule -----------------------------------------------------------------------------

bool TakeDueScheduleRows(const std::string& dueText, std::vector<ScheduleRow>& rows, CServerDatabase& database) {
  rows.clear();
  std::vector<ScheduleRow> due;
  {
    CServerRecordset query(database);
    const bool any = query.Open(
        "SELECT file_path, begin_time, out_path, type, email, jtfile, lmtfile FROM schedule "
        "WHERE begin_time <= ? ORDER BY begin_time",
        {dueText});
    if (!any) return query.IsOpen();
    std::string v[7];
    do {
      for (int c = 0; c < 7; ++c) query.GetFieldString(c, v[c]);
      due.push_back({v[0], v[1], v[2], ToNumber(v[3]), v[4], v[5], v[6]});
    } while (query.MoveNext());
  }  // the query is closed before the table is written

  // NULL reads as "", so each text column matches its read value through
  // COALESCE; the type column likewise reads NULL as 0.
  static constexpr const char* kDelete =
      "DELETE FROM schedule WHERE file_path = ? AND begin_time = ? AND COALESCE(out_path, '') = ? "
      "AND COALESCE(type, 0) = ? AND COALESCE(email, '') = ? AND COALESCE(jtfile, '') = ? "
      "AND COALESCE(lmtfile, '') = ?";
  // One delete removes all identical rows at once. Of three equal rows the first deletes all
  // three, and the other two are found here and returned without a delete that would report 0 rows
  // and drop them.
  std::vector<ScheduleRow> deleted;  // rows already removed by an identical earlier row
  for (const ScheduleRow& row : due) {
    bool removedBefore = false;
    for (const ScheduleRow& d : deleted) removedBefore = removedBefore || d == row;
    if (removedBefore) {
      rows.push_back(row);
      continue;
    }
    std::int64_t count = 0;
    if (!database.ExecuteSQL(
            kDelete, {row.file_path, row.begin_time, row.out_path, row.type, row.email, row.jtfile, row.lmtfile},
            &count))
      continue;
    // Zero means the row was already gone, so it is not returned. A count of -1, when the driver
    // cannot tell, passes as removed.
    if (count == 0) continue;
    deleted.push_back(row);
    rows.push_back(row);
  }
  return true;
}

// ---- schedule_config ----------------------------------------------------------------------

std::int64_t ReadHighestScheduleConfigId(CServerDatabase& database) {
  CServerRecordset query(database);
  if (!query.Open("SELECT schedule_id FROM schedule_config ORDER BY schedule_id DESC")) return kScheduleConfigBaseId;
  std::string id;
  // A NULL id reads as "" and falls back to the base like an empty table, so the first new id is
  // 10000002.
  if (!query.GetFieldString(0, id) || id.empty()) return kScheduleConfigBaseId;
  return ToNumber(id);
}

// The texts are stored as given and later compared as text, so they need the zero-padded forms
// made by ScheduleDateText and ScheduleClockText.
bool InsertOneOffScheduleConfig(std::int64_t id, const std::string& name, const std::string& dateText,
                                const std::string& startText, const std::string& endText, CServerDatabase& database) {
  return database.ExecuteSQL(
      "INSERT INTO schedule_config (schedule_id, schedule_file, schedule_type, schedule_dateday, "
      "schedule_starttime, schedule_endtime) VALUES (?, ?, ?, ?, ?, ?)",
      {id, name, kScheduleOneOff, dateText, startText, endText});
}

// The time is bound twice, first against the end and then against the start. Both bounds count: an
// entry from 08:00:00 to 12:00:00 is in force at 12:00:00. A span must lie within one day, as one
// from 22:00:00 to 02:00:00 matches no time. The date needs no type test, because a weekday text
// is a single digit and cannot equal it.
bool ReadScheduleConfigsInForce(const std::string& timeText, const std::string& weekdayText,
                                const std::string& dateText, std::vector<ScheduleConfigRow>& rows,
                                CServerDatabase& database) {
  rows.clear();
  CServerRecordset query(database);
  const bool any = query.Open(
      "SELECT schedule_id, schedule_file, schedule_type, schedule_dateday, schedule_starttime, schedule_endtime "
      "FROM schedule_config WHERE schedule_endtime >= ? AND schedule_starttime <= ? "
      "AND ((schedule_type = ? AND schedule_dateday = ?) OR schedule_dateday = ?) "
      "ORDER BY schedule_type DESC, schedule_starttime DESC",
      {timeText, timeText, kScheduleWeekly, weekdayText, dateText});
  if (!any) return query.IsOpen();
  CollectScheduleConfigRows(query, rows);
  return true;
}

void CollectScheduleConfigRows(CServerRecordset& query, std::vector<ScheduleConfigRow>& rows) {
  std::string v[6];
  // The first row is appended unconditionally, so the caller must have a current row from Open; an
  // empty result would otherwise add a row of blanks. Rows already in the vector stay.
  do {
    for (int c = 0; c < 6; ++c) query.GetFieldString(c, v[c]);
    rows.push_back({ToNumber(v[0]), v[1], ToNumber(v[2]), v[3], v[4], v[5]});
  } while (query.MoveNext());
}

// The caller chooses the key, which sets the order in which ReadWaitingList returns the rows. The
// job's document_path has no column and is not kept.
WaitingListRow WaitingListRowOf(const _JOB_RECORD& job, std::int64_t key) {
  WaitingListRow row;
  row.unique_key = key;
  row.file_path = job.file_path;
  row.email = job.email;
  row.out_path = job.out_path;
  row.out_name = job.out_name;
  row.file_size = job.file_size;
  row.priority = job.priority;
  row.type = job.type;
  row.jtfile = job.jtfile;
  row.lmtfile = job.lmtfile;
  return row;
}
