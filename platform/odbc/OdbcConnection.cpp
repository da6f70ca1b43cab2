/*
 * Opens ODBC connections, prepares statements on them and runs transactions by switching
 * autocommit. The connected handle lives in a ConnectionState shared between the Connection and
 * its statements, and the last owner to let go rolls back, disconnects and frees it. Open must
 * succeed before Prepare, Execute, DbmsName or the transaction calls, which otherwise throw
 * OdbcError.
 */
#include "platform/odbc/OdbcConnection.h"

#include "platform/odbc/OdbcHandles.h"

namespace platform::odbc {

using detail::Check;
using detail::Succeeded;

// The connected handle. Statements share it, so a statement still in use
// keeps its connection until it is destroyed, even after Connection::Close.
struct ConnectionState {
  // Released only after the destructor body has freed dbc, since a connection handle must not
  // outlive its environment.
  std::shared_ptr<detail::Environment> env;
  SQLHDBC dbc = SQL_NULL_HDBC;
  // Stays false when connecting fails, so the destructor then frees the handle without a rollback
  // or disconnect.
  bool connected = false;

  ~ConnectionState() {
    if (connected) {
      // An open transaction is abandoned, never committed by the disconnect.
      SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
      SQLDisconnect(dbc);
    }
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
};

struct Connection::Handle {
  std::shared_ptr<ConnectionState> state;
};

Connection::Connection() : handle_(std::make_unique<Handle>()) {}
Connection::~Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;

void Connection::Open(const std::string& connectionString) {
  // The old connection is given up first, so a failed Open leaves this object closed.
  Close();
  // Held locally until the connection stands: a throw on the way destroys it and frees whatever
  // was allocated.
  auto state = std::make_shared<ConnectionState>();
  state->env = detail::Environment::Shared();
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, state->env->Get(), &state->dbc))) {
    // Keeps the destructor from freeing a handle that was never allocated.
    state->dbc = SQL_NULL_HDBC;
    detail::ThrowDiagnostic(SQL_HANDLE_ENV, state->env->Get(), "cannot allocate a connection");
  }
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  std::string in = connectionString;
  const SQLRETURN rc =
      SQLDriverConnect(state->dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), static_cast<SQLSMALLINT>(in.size()),
                       out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  // The connection string may hold a password: it never goes into the message.
  Check(rc, SQL_HANDLE_DBC, state->dbc, "cannot connect to the data source");
  state->connected = true;
  handle_->state = std::move(state);
}

// Drops only this object's share. While a statement lives, the rollback and disconnect wait for
// it.
void Connection::Close() noexcept { handle_->state.reset(); }

// A moved-from Connection has no handle_, hence the first test.
bool Connection::IsOpen() const noexcept { return handle_ && handle_->state != nullptr; }

Statement Connection::Prepare(const std::string& sql) {
  if (!IsOpen()) throw OdbcError("the connection is not open");
  auto statement = std::make_unique<Statement::Handle>();
  // Set before the statement handle is allocated, so the connection outlasts it on each path,
  // including a throw.
  statement->connectionKeepAlive = handle_->state;
  SQLHDBC dbc = handle_->state->dbc;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement->stmt))) {
    statement->stmt = SQL_NULL_HSTMT;
    detail::ThrowDiagnostic(SQL_HANDLE_DBC, dbc, "cannot allocate a statement");
  }
  std::string text = sql;
  Check(SQLPrepare(statement->stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
        SQL_HANDLE_STMT, statement->stmt, "cannot prepare the statement");
  return Statement(std::move(statement));
}

std::int64_t Connection::Execute(const std::string& sql, const std::vector<Value>& parameters) {
  Statement statement = Prepare(sql);
  statement.Execute(parameters);
  return statement.RowCount();
}

// Sends no SQL of its own: with autocommit off, the next statement opens the transaction, and it
// lasts until EndTransaction.
void Connection::BeginTransaction() {
  if (!IsOpen()) throw OdbcError("the connection is not open");
  SQLHDBC dbc = handle_->state->dbc;
  Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, dbc, "cannot begin a transaction");
}

void Connection::Commit() { EndTransaction(true); }
void Connection::Rollback() { EndTransaction(false); }

void Connection::EndTransaction(bool commit) {
  if (!IsOpen()) throw OdbcError("the connection is not open");
  SQLHDBC dbc = handle_->state->dbc;
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
  // Throws before autocommit is restored, so after a failed commit the connection is still in
  // manual mode and the caller can call Rollback.
  if (!Succeeded(rc)) detail::ThrowDiagnostic(SQL_HANDLE_DBC, dbc, commit ? "cannot commit" : "cannot roll back");
  // By now the commit or rollback has taken effect; an error here concerns only the return to
  // autocommit.
  Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0), SQL_HANDLE_DBC,
        dbc, "cannot end the transaction");
}

std::string Connection::DbmsName() const {
  if (!IsOpen()) throw OdbcError("the connection is not open");
  SQLHDBC dbc = handle_->state->dbc;
  SQLCHAR name[256] = {};
  SQLSMALLINT length = 0;
  Check(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &length), SQL_HANDLE_DBC, dbc, "cannot read the DBMS name");
  return reinterpret_cast<const char*>(name);
}

}  // namespace platform::odbc
