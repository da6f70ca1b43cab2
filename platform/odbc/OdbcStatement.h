#pragma once
// One ODBC statement: prepared text with "?" markers, values bound as
// parameters (never pasted into the text), rows fetched one at a time and
// their columns read as text or integers with NULL kept apart from "".
// Text goes to and comes from the driver as UTF-8.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::odbc {

struct Null {
  bool operator==(const Null&) const = default;
};

// A parameter value: NULL, text (UTF-8) or a 64-bit integer.
using Value = std::variant<Null, std::string, std::int64_t>;

class Statement {
 public:
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;

  // Runs the statement with the given values for its markers, in order.
  // A result set left open from the last run is closed first.
  void Execute(const std::vector<Value>& parameters = {});

  // Moves to the next row of the result; false after the last one.
  bool Fetch();
  // Closes the result set; the statement may run again.
  void CloseCursor() noexcept;

  // Rows changed by the last run (-1 when the driver cannot tell).
  [[nodiscard]] std::int64_t RowCount() const;

  [[nodiscard]] int ColumnCount() const;
  [[nodiscard]] std::string ColumnName(int column) const;
  // 0-based index of the column named `name` (no case), or -1.
  [[nodiscard]] int ColumnIndex(const std::string& name) const;

  // Values of the current row, 0-based column; std::nullopt for NULL.
  // Throws OdbcError without a current row or for a column out of range.
  [[nodiscard]] std::optional<std::string> GetString(int column) const;
  [[nodiscard]] std::optional<std::string> GetString(const std::string& name) const;
  // Throws OdbcError when the value is not a whole number.
  [[nodiscard]] std::optional<std::int64_t> GetInt(int column) const;
  [[nodiscard]] std::optional<std::int64_t> GetInt(const std::string& name) const;
  [[nodiscard]] bool IsNull(int column) const;

 private:
  friend class Connection;
  struct Handle;
  explicit Statement(std::unique_ptr<Handle> handle);
  void ReadRow();
  const std::optional<std::string>& Cell(int column) const;
  int RequireColumn(const std::string& name) const;

  std::unique_ptr<Handle> handle_;
};

}  // namespace platform::odbc
