#pragma once
// Inside the ODBC layer only: the raw handles and the diagnostic reader.

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/odbc/OdbcError.h"
#include "platform/odbc/OdbcStatement.h"

namespace platform::odbc::detail {

// The process-wide ODBC 3 environment; every connection keeps it alive.
class Environment {
 public:
  static std::shared_ptr<Environment> Shared();
  ~Environment();
  SQLHENV Get() const noexcept { return env_; }

 private:
  Environment();
  SQLHENV env_ = SQL_NULL_HENV;
};

// The first diagnostic record of `handle` as an exception, prefixed by what
// was being done. Records after the first are appended, one per line.
[[noreturn]] void ThrowDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& doing);

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

inline void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const std::string& doing) {
  if (!Succeeded(rc)) ThrowDiagnostic(handleType, handle, doing);
}

}  // namespace platform::odbc::detail

namespace platform::odbc {

struct Statement::Handle {
  std::shared_ptr<void> connectionKeepAlive;  // the connection outlives its statements
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool cursorOpen = false;
  bool rowCurrent = false;
  std::vector<std::string> columnNames;
  std::vector<std::optional<std::string>> row;
  // Parameter buffers must stay put until the statement has run.
  std::vector<std::string> textBuffers;
  std::vector<SQLBIGINT> intBuffers;
  std::vector<SQLLEN> indicators;
  ~Handle();
};

}  // namespace platform::odbc
