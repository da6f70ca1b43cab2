#pragma once
// A connection to an ODBC data source through unixODBC. The process shares
// one ODBC environment; each Connection owns its connection handle and closes
// it on destruction. Failures throw OdbcError with the driver's diagnostic.
// A Connection is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/odbc/OdbcStatement.h"

namespace platform::odbc {

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;

  // Connects with a full connection string ("DSN=quorbis;UID=;PWD=;"),
  // never showing a dialog. An open connection is closed first.
  void Open(const std::string& connectionString);
  void Close() noexcept;
  [[nodiscard]] bool IsOpen() const noexcept;

  // A statement on this connection, prepared with "?" markers for values.
  [[nodiscard]] Statement Prepare(const std::string& sql);
  // Prepares, binds and runs one statement that returns no rows; returns
  // the number of rows it changed (-1 when the driver cannot tell).
  std::int64_t Execute(const std::string& sql, const std::vector<Value>& parameters = {});

  // Transactions: off (autocommit) unless begun; Commit and Rollback end one.
  void BeginTransaction();
  void Commit();
  void Rollback();

  // The driver's name for the data source's DBMS ("SQLite", "PostgreSQL").
  [[nodiscard]] std::string DbmsName() const;

 private:
  void EndTransaction(bool commit);

  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace platform::odbc
