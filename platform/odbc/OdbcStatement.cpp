/*
 * Runs a prepared statement through the ODBC driver and keeps the current row as optional strings.
 * Execute closes the previous result, binds the values, runs the statement and records the column
 * names; Fetch then advances one row and has ReadRow copy its columns into the shared Handle. The
 * getters read that copy without calling the driver, so they may be repeated and used in any
 * column order until the next Fetch, Execute or CloseCursor.
 */
#include "platform/odbc/OdbcStatement.h"

#include <charconv>
#include <strings.h>

#include "platform/odbc/OdbcHandles.h"

namespace platform::odbc {

using detail::Check;
using detail::Succeeded;

// The body runs before the members are destroyed, so the statement handle is freed while
// connectionKeepAlive still holds the connection.
Statement::Handle::~Handle() {
  if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

Statement::Statement(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here and not in the header, because unique_ptr can delete a Handle only where that
// type is complete.
Statement::~Statement() = default;
// A moved-from statement has a null handle_, which the methods dereference unchecked; it may only
// be destroyed or assigned to.
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

void Statement::Execute(const std::vector<Value>& parameters) {
  Handle& h = *handle_;
  CloseCursor();
  // The old bindings point into the buffers that are reassigned just below, so the driver must let
  // go of them first.
  SQLFreeStmt(h.stmt, SQL_RESET_PARAMS);
  h.columnNames.clear();
  // All three vectors get their full size before the loop. The driver keeps the addresses of their
  // elements, and growing a vector between two binds would move them.
  h.textBuffers.assign(parameters.size(), {});
  h.intBuffers.assign(parameters.size(), 0);
  h.indicators.assign(parameters.size(), 0);

  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (const auto* text = std::get_if<std::string>(&parameters[i])) {
      h.textBuffers[i] = *text;
      // The explicit byte length means that a zero byte inside the text does not end it.
      h.indicators[i] = static_cast<SQLLEN>(text->size());
      // Column size 0 is not allowed for VARCHAR; an empty text still says 1.
      const SQLULEN size = text->empty() ? 1 : text->size();
      rc = SQLBindParameter(h.stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0, h.textBuffers[i].data(),
                            static_cast<SQLLEN>(text->size()), &h.indicators[i]);
    } else if (const auto* integer = std::get_if<std::int64_t>(&parameters[i])) {
      h.intBuffers[i] = *integer;
      rc = SQLBindParameter(h.stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &h.intBuffers[i], 0,
                            &h.indicators[i]);
    } else {
      // The indicator alone makes the parameter NULL, so no data buffer is needed.
      h.indicators[i] = SQL_NULL_DATA;
      rc = SQLBindParameter(h.stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                            &h.indicators[i]);
    }
    Check(rc, SQL_HANDLE_STMT, h.stmt, "cannot bind parameter " + std::to_string(number));
  }

  const SQLRETURN rc = SQLExecute(h.stmt);
  // A searched UPDATE or DELETE that touched no row answers SQL_NO_DATA.
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, h.stmt, "the statement failed");

  SQLSMALLINT columns = 0;
  Check(SQLNumResultCols(h.stmt, &columns), SQL_HANDLE_STMT, h.stmt, "cannot count the result columns");
  // ODBC numbers columns from 1, while columnNames and the getters count from 0.
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeCol(h.stmt, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), SQL_HANDLE_STMT,
          h.stmt, "cannot describe a result column");
    h.columnNames.emplace_back(reinterpret_cast<const char*>(name));
  }
  // An INSERT, for example, has no result columns, and a later Fetch then throws without asking
  // the driver.
  h.cursorOpen = columns > 0;
}

bool Statement::Fetch() {
  Handle& h = *handle_;
  // The old row is dropped before anything can fail, and the flag is set again only after ReadRow
  // has finished. Cell therefore never serves a half-read row.
  h.rowCurrent = false;
  h.row.clear();
  if (!h.cursorOpen) throw OdbcError("the statement has no result to fetch");
  const SQLRETURN rc = SQLFetch(h.stmt);
  if (rc == SQL_NO_DATA) return false;
  Check(rc, SQL_HANDLE_STMT, h.stmt, "cannot fetch a row");
  ReadRow();
  h.rowCurrent = true;
  return true;
}

// Every column is read once, in order, right after the fetch: drivers need
// not allow SQLGetData out of order or twice.
void Statement::ReadRow() {
  Handle& h = *handle_;
  h.row.resize(h.columnNames.size());
  for (std::size_t c = 0; c < h.columnNames.size(); ++c) {
    std::string value;
    bool isNull = false;
    char buffer[4096];
    // A long value arrives in parts. For 10000 bytes the indicator reports what is left before
    // each call, 10000, 5905 and 1810, and the parts appended are 4095, 4095 and 1810 bytes.
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc =
          SQLGetData(h.stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) break;
      Check(rc, SQL_HANDLE_STMT, h.stmt, "cannot read column " + std::to_string(c));
      if (indicator == SQL_NULL_DATA) {
        isNull = true;
        break;
      }
      // Each part but the last fills the buffer up to its terminating zero.
      const std::size_t part = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))
                                   ? sizeof buffer - 1
                                   : static_cast<std::size_t>(indicator);
      value.append(buffer, part);
      if (rc == SQL_SUCCESS) break;
    }
    if (isNull)
      h.row[c].reset();
    else
      h.row[c] = std::move(value);
  }
}

void Statement::CloseCursor() noexcept {
  Handle& h = *handle_;
  // SQL_CLOSE keeps the prepared text and does nothing when no cursor is open, so Execute can call
  // this every time.
  if (h.stmt != SQL_NULL_HSTMT) SQLFreeStmt(h.stmt, SQL_CLOSE);
  h.cursorOpen = false;
  h.rowCurrent = false;
  h.row.clear();
}

std::int64_t Statement::RowCount() const {
  SQLLEN count = -1;
  Check(SQLRowCount(handle_->stmt, &count), SQL_HANDLE_STMT, handle_->stmt, "cannot read the row count");
  return count;
}

int Statement::ColumnCount() const { return static_cast<int>(handle_->columnNames.size()); }

std::string Statement::ColumnName(int column) const {
  if (column < 0 || column >= ColumnCount()) throw OdbcError("no column " + std::to_string(column));
  return handle_->columnNames[static_cast<std::size_t>(column)];
}

int Statement::ColumnIndex(const std::string& name) const {
  // With duplicate names the leftmost column wins.
  for (int c = 0; c < ColumnCount(); ++c)
    if (strcasecmp(handle_->columnNames[static_cast<std::size_t>(c)].c_str(), name.c_str()) == 0) return c;
  return -1;
}

int Statement::RequireColumn(const std::string& name) const {
  const int column = ColumnIndex(name);
  if (column < 0) throw OdbcError("no column named " + name);
  return column;
}

// The reference points into the row buffer, so it must not be kept across a Fetch, Execute or
// CloseCursor.
const std::optional<std::string>& Statement::Cell(int column) const {
  if (!handle_->rowCurrent) throw OdbcError("no current row");
  if (column < 0 || column >= ColumnCount()) throw OdbcError("no column " + std::to_string(column));
  return handle_->row[static_cast<std::size_t>(column)];
}

std::optional<std::string> Statement::GetString(int column) const { return Cell(column); }

std::optional<std::string> Statement::GetString(const std::string& name) const { return Cell(RequireColumn(name)); }

std::optional<std::int64_t> Statement::GetInt(int column) const {
  const auto& cell = Cell(column);
  if (!cell) return std::nullopt;
  std::int64_t value = 0;
  const char* begin = cell->data();
  const char* end = begin + cell->size();
  const auto [rest, ec] = std::from_chars(begin, end, value);
  // The whole cell must be the number: "12.5" stops at the point, so rest is not end. Empty text
  // and values beyond 64 bits are refused too, while NULL has already returned nullopt.
  if (ec != std::errc() || rest != end || begin == end)
    throw OdbcError("column " + std::to_string(column) + " is not a whole number: \"" + *cell + "\"");
  return value;
}

std::optional<std::int64_t> Statement::GetInt(const std::string& name) const { return GetInt(RequireColumn(name)); }

bool Statement::IsNull(int column) const { return !Cell(column).has_value(); }

}  // namespace platform::odbc
