#pragma once
// The main window's status list as a model: server figures in fixed rows 0 to
// 11 and one row per running or finished job from row 12, three text columns.
// Any thread may read and change it; a window subscribes to changes and shows
// them on its own thread.

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Clock.h"

class CStatusList {
 public:
  static constexpr int kColumns = 3;
  static constexpr int kItemColumn = 0;
  static constexpr int kValueColumn = 1;
  static constexpr int kStatusColumn = 2;  // third column: a job row's status
  static constexpr int kFirstJobRow = 12;

  // Fixed rows.
  static constexpr int kStartTimeRow = 0;
  static constexpr int kTotalJobsRow = 1;
  static constexpr int kSuccessfulJobsRow = 2;
  static constexpr int kUnsuccessfulJobsRow = 3;
  static constexpr int kTotalThreadsRow = 4;
  static constexpr int kCreationThreadRow = 5;
  static constexpr int kLargeThreadRow = 6;
  static constexpr int kWorkingThreadsRow = 7;
  static constexpr int kIdleThreadsRow = 8;
  static constexpr int kReceivedEmailRow = 9;
  static constexpr int kJobHeaderRow = 11;

  using Row = std::array<std::string, kColumns>;
  // Called after a cell changed, on the thread that changed it, with no lock
  // of the list held. A handler may read the list but must not change it nor
  // subscribe or unsubscribe.
  using ChangeHandler = std::function<void(int row, int column)>;

  // "Item", "Value", "".
  static const char* ColumnHeader(int column);

  // Replaces every row with the fixed rows 0 to 11, row 0 showing `startTime`;
  // job rows are dropped.
  void BuildFixedRows(const platform::LocalTime& startTime);

  [[nodiscard]] int RowCount() const;
  // "" for a row or column that does not exist.
  [[nodiscard]] std::string Text(int row, int column) const;
  [[nodiscard]] Row RowTexts(int row) const;
  // Does nothing for a row or column that does not exist.
  void SetText(int row, int column, std::string text);

  // Several reads and changes as one step that no other thread sees half
  // done. Changes are announced after the step.
  class Rows {
   public:
    [[nodiscard]] int Count() const;
    [[nodiscard]] const std::string& Text(int row, int column) const;
    void SetText(int row, int column, std::string text);
    // Appends an empty row and returns its number.
    int Append();
    // A held row belongs to a job that has not ended; it is not handed to
    // another job whatever its texts say. Not shown, not announced.
    [[nodiscard]] bool IsHeld(int row) const;
    void SetHeld(int row, bool held);

   private:
    friend class CStatusList;
    Rows(std::vector<Row>& rows, std::vector<bool>& held) : rows_(rows), held_(held) {}
    std::vector<Row>& rows_;
    std::vector<bool>& held_;
    std::vector<std::pair<int, int>> changed_;
  };
  void Edit(const std::function<void(Rows&)>& step);

  // Returns an id for Unsubscribe. Unsubscribe waits for a handler call under
  // way, so the subscriber may be destroyed once it returns.
  int Subscribe(ChangeHandler handler);
  void Unsubscribe(int id);

 private:
  void Notify(const std::vector<std::pair<int, int>>& changed);

  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  std::vector<bool> held_;  // one per row

  std::mutex handlersMutex_;  // guards handlers_ and spans every handler call
  std::map<int, ChangeHandler> handlers_;
  int nextHandlerId_ = 1;
};
