#pragma once
// The one error type of the ODBC layer. It carries the driver's own
// diagnostic (SQLSTATE, native code, message text) so a log line says what
// the data source said, not just that something failed.

#include <stdexcept>
#include <string>

namespace platform::odbc {

class OdbcError : public std::runtime_error {
 public:
  OdbcError(std::string what, std::string sqlState = {}, long nativeError = 0)
      : std::runtime_error(std::move(what)), sqlState_(std::move(sqlState)), nativeError_(nativeError) {}

  // Five-character SQLSTATE of the first diagnostic record, or empty.
  [[nodiscard]] const std::string& SqlState() const noexcept { return sqlState_; }
  [[nodiscard]] long NativeError() const noexcept { return nativeError_; }

 private:
  std::string sqlState_;
  long nativeError_ = 0;
};

}  // namespace platform::odbc
