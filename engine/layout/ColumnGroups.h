#pragma once

// Column groups of a page for the flowing Word writer: runs of rows whose
// cells fall into two or more stable text columns (newspaper style). The
// finder numbers the cells by group and column and relinks each group so its
// text runs column by column; GroupBounds measures a block of cells for the
// writers.

#include "engine/layout/TextLine.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// One stored column group: starts are the columns' left ends - 10 twips,
// widths their right end - left end.
struct S_ColumnGroup {
  std::vector<int> starts;
  std::vector<int> widths;
};

// What a page contributes to the walk: its horizontal rules (x1, x2, y in
// points) and its height in points.
struct S_ColumnPage {
  std::vector<std::array<double, 3>> rules;
  double height = 0;
};

// The bounds of one block of cells (points), overall and per column.
struct S_BlockBounds {
  float left = 100000.0f;
  float bottom = -100000.0f;
  float right = -100000.0f;
  float top = 100000.0f;
};

struct S_GroupBoundsSlots {
  static constexpr int kMaxColumns = 999;
  static constexpr int kMaxRows = 1000;
  S_BlockBounds all;
  std::array<S_BlockBounds, kMaxColumns + 1> columns{};  // [1..999]
  int rowCount = 0;
  int maxColumn = 0;
  std::vector<float> rowGaps;  // at most kMaxRows
};

class CColumnGroups {
 public:
  static constexpr int kMaxGroups = 100;
  static constexpr int kMaxColumns = 100;
  static constexpr int kMaxClashPairs = 199;
  // Cell handlings allowed per eligible cell (plus a fixed allowance) before
  // the walk gives up on the rest of the page.
  static constexpr long kStepsPerCell = 64;
  static constexpr long kStepAllowance = 4096;

  // Walks the cell list from firstCell (rows ascending), stores the groups
  // found and relinks their cells; firstCell follows when the list's head
  // moves. minWidth is the narrowest column worth keeping, in twips.
  void Find(CTextLine*& firstCell, const S_ColumnPage& page, int minWidth);
  // Forgets the stored groups (the writer does this after each page).
  void Clear() { m_groups.clear(); }

  [[nodiscard]] const std::vector<S_ColumnGroup>& Groups() const { return m_groups; }
  [[nodiscard]] int Count() const { return static_cast<int>(m_groups.size()); }
  // Steps the last walk took, and the budget that bounded it (0 = default).
  [[nodiscard]] long StepsTaken() const { return m_steps; }
  void SetStepBudget(long budget) { m_budgetOverride = budget; }

  // Fills the slot block for the block that starts at item: following
  // m_next (m_prev when backward), past hidden cells, up to the first cell of
  // another plain/tabular row group.
  const S_GroupBoundsSlots& GroupBounds(const CTextLine* item, bool backward);
  [[nodiscard]] const S_GroupBoundsSlots& Slots() const { return m_slots; }

 private:
  std::vector<S_ColumnGroup> m_groups;
  S_GroupBoundsSlots m_slots;
  long m_steps = 0;
  long m_budgetOverride = 0;
};

// Whether a and b stand in one another's way: b a row above a, reaching down
// into it and side by side with it, or of clashing font sizes on one line.
[[nodiscard]] bool ItemsClash(const CTextLine& a, const CTextLine& b, int slack);
