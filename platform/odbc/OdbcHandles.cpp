#include "platform/odbc/OdbcHandles.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::odbc::detail {

std::shared_ptr<Environment> Environment::Shared() {
  static std::mutex mutex;
  static std::weak_ptr<Environment> current;
  std::lock_guard lock(mutex);
  auto env = current.lock();
  if (!env) {
    env.reset(new Environment());
    current = env;
  }
  return env;
}

Environment::Environment() {
  // The SQLite driver loads the installer library around every ini read and
  // unloads it again, losing that library's ini cache each time. Keeping one
  // copy loaded for the life of the process keeps the cache reachable.
  static void* const keepInstaller = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  (void)keepInstaller;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
    throw OdbcError("cannot allocate the ODBC environment");
  const SQLRETURN rc = SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Succeeded(rc)) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw OdbcError("cannot select ODBC version 3");
  }
}

Environment::~Environment() {
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void ThrowDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& doing) {
  std::string message = doing;
  std::string firstState;
  long firstNative = 0;
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT textLength = 0;
    const SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, text, sizeof text, &textLength);
    if (!Succeeded(rc)) break;
    const std::string stateText(reinterpret_cast<const char*>(state));
    if (record == 1) {
      firstState = stateText;
      firstNative = native;
    }
    message += record == 1 ? ": " : "\n";
    message += "[" + stateText + "] " + reinterpret_cast<const char*>(text);
  }
  throw OdbcError(message, firstState, firstNative);
}

}  // namespace platform::odbc::detail
