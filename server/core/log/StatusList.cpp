/*
 * Keeps the status table as rows of three texts with a held flag beside each row, and tells
 * subscribers which cells changed. Edit and BuildFixedRows alter the rows under mutex_, collect
 * row and column pairs, release the lock and pass the pairs to Notify. Notify calls the handlers
 * under the separate handlersMutex_, so a handler can read the list again without a deadlock.
 */
#include "server/core/log/StatusList.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

bool Valid(int row, int column, size_t rows) {
  return row >= 0 && static_cast<size_t>(row) < rows && column >= 0 && column < CStatusList::kColumns;
}

// Static, so that Rows::Text can return a reference for a missing cell without pointing at a dead
// temporary.
const std::string& Empty() {
  static const std::string empty;
  return empty;
}

}  // namespace

const char* CStatusList::ColumnHeader(int column) {
  switch (column) {
    case kItemColumn:
      return "Item";
    case kValueColumn:
      return "Value";
    default:
      return "";
  }
}

void CStatusList::BuildFixedRows(const platform::LocalTime& startTime) {
  char start[80];
  std::snprintf(start, sizeof start, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", startTime.year, startTime.month, startTime.day,
                startTime.hour, startTime.minute, startTime.second);
  // A row's place here is its number, so the order must match the row constants and the 12 entries
  // must end just before kFirstJobRow. Row 10 is a blank separator.
  const std::vector<Row> fixed = {
      {"StartTime", start, ""},
      {"Total Jobs", "0", ""},
      {"Successful Jobs", "0", ""},
      {"Unsuccessful Jobs", "0", ""},
      {"Total Amount of threads", "0", ""},
      {"Creation thread", "Idle", ""},
      {"Large files conversion thread", "Idle", ""},
      {"Small files conversion working threads", "0", ""},
      {"Small files conversion idle threads", "0", ""},
      {"The number of received email", "0", ""},
      {"", "", ""},
      {"Thread Start Time", "File Name", "Status"},
  };
  std::vector<std::pair<int, int>> changed;
  {
    std::lock_guard lock(mutex_);
    // Taken before the replacement: going from 17 rows to 12 announces 17 * 3 = 51 cells.
    const size_t before = rows_.size();
    rows_ = fixed;
    held_.assign(rows_.size(), false);
    // Rows that disappeared are announced too, so a view drops them.
    const size_t span = std::max(before, rows_.size());
    for (size_t r = 0; r < span; ++r)
      for (int c = 0; c < kColumns; ++c) changed.emplace_back(static_cast<int>(r), c);
  }
  Notify(changed);
}

int CStatusList::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

std::string CStatusList::Text(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (!Valid(row, column, rows_.size())) return {};
  return rows_[row][column];
}

CStatusList::Row CStatusList::RowTexts(int row) const {
  std::lock_guard lock(mutex_);
  if (!Valid(row, 0, rows_.size())) return {};
  return rows_[row];
}

void CStatusList::SetText(int row, int column, std::string text) {
  Edit([&](Rows& rows) { rows.SetText(row, column, std::move(text)); });
}

int CStatusList::Rows::Count() const { return static_cast<int>(rows_.size()); }

// The reference points into the list's own storage: use it only within the step, and copy the text
// before calling Append, which may move the rows.
const std::string& CStatusList::Rows::Text(int row, int column) const {
  if (!Valid(row, column, rows_.size())) return Empty();
  return rows_[row][column];
}

void CStatusList::Rows::SetText(int row, int column, std::string text) {
  if (!Valid(row, column, rows_.size())) return;
  // An unchanged text is not recorded, so handlers hear nothing of it.
  if (rows_[row][column] == text) return;
  rows_[row][column] = std::move(text);
  changed_.emplace_back(row, column);
}

int CStatusList::Rows::Append() {
  rows_.emplace_back();
  held_.push_back(false);
  const int row = static_cast<int>(rows_.size()) - 1;
  for (int c = 0; c < kColumns; ++c) changed_.emplace_back(row, c);
  return row;
}

bool CStatusList::Rows::IsHeld(int row) const { return Valid(row, 0, held_.size()) && held_[row]; }

void CStatusList::Rows::SetHeld(int row, bool held) {
  if (Valid(row, 0, held_.size())) held_[row] = held;
}

// The step must work through its Rows argument: calling the list's own locking methods from it
// would lock mutex_ a second time on the same thread.
void CStatusList::Edit(const std::function<void(Rows&)>& step) {
  std::vector<std::pair<int, int>> changed;
  {
    std::lock_guard lock(mutex_);
    Rows rows(rows_, held_);
    step(rows);
    changed = std::move(rows.changed_);
  }
  Notify(changed);
}

int CStatusList::Subscribe(ChangeHandler handler) {
  std::lock_guard lock(handlersMutex_);
  const int id = nextHandlerId_++;
  handlers_.emplace(id, std::move(handler));
  return id;
}

void CStatusList::Unsubscribe(int id) {
  std::lock_guard lock(handlersMutex_);
  handlers_.erase(id);
}

void CStatusList::Notify(const std::vector<std::pair<int, int>>& changed) {
  if (changed.empty()) return;
  // Held across the calls so Unsubscribe cannot return while a handler runs.
  std::lock_guard lock(handlersMutex_);
  // Each handler gets the whole batch before the next one starts. A cell changed twice in one step
  // is announced twice.
  for (const auto& [id, handler] : handlers_)
    for (const auto& [row, column] : changed) handler(row, column);
}
