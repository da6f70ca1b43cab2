// Column groups found on synthetic cell lists: step budget, bounded arrays
// and the block bounds the writers measure.
#include "engine/layout/ColumnGroups.h"
#include "engine/reader/tests/RecordingErrorLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A hand-made cell list that owns its cells. The vector holds them in the order they were added,
// while the m_next and m_prev links carry the list order, which Find may change. Tests therefore
// use owned to reach a cell by its position of entry and head to walk the list.
struct S_Cells {
  std::vector<std::unique_ptr<CTextLine>> owned;
  CTextLine* head = nullptr;

  // Builds a cell 10 points high, with y growing downwards, and links it behind the last cell
  // added. That is the tail only as long as the list has not been relinked, so all cells must be
  // added before Find runs. The returned reference stays valid when the vector grows, because each
  // cell has its own allocation.
  CTextLine& Add(int row, float left, float right, float bottom, const std::u16string& text = u"words here") {
    owned.push_back(std::make_unique<CTextLine>(left, bottom, right, bottom - 10.0f));
    CTextLine& cell = *owned.back();
    for (char16_t ch : text) {
      cell.Append(ch, 0);
    }
    cell.m_row = row;
    cell.m_fontSize = 10.0;
    cell.m_isHidden = 0;
    if (owned.size() > 1) {
      CTextLine& before = *owned[owned.size() - 2];
      before.m_next = &cell;
      cell.m_prev = &before;
    } else {
      head = &cell;
    }
    return cell;
  }
  // Counts the cells still reachable from head rather than owned.size(), so a cell dropped by a
  // faulty relinking shows up as a lower count.
  [[nodiscard]] size_t Count() const {
    size_t n = 0;
    for (const CTextLine* cell = head; cell != nullptr; cell = cell->m_next) {
      ++n;
    }
    return n;
  }
};

TEST(ColumnGroups, TwoColumnsRelinkColumnByColumn) {
  S_Cells cells;
  for (int row = 0; row < 30; ++row) {
    // The right edges vary by up to 2 points here and 3 below, as in ragged text. The gap stays
    // between 42 and 44 points, under the one inch (72 points) that would part the columns.
    cells.Add(row, 72, 280 + static_cast<float>(row % 3), 100.0f + 12.0f * row);
    cells.Add(row, 324, 534 + static_cast<float>(row % 4), 100.0f + 12.0f * row);
  }
  CColumnGroups groups;
  groups.Find(cells.head, S_ColumnPage{{}, 792}, 2160);
  ASSERT_EQ(groups.Count(), 1);
  // Starts are in twips, 20 to the point, less 10: 72 gives 1430 and 324 gives 6470.
  EXPECT_EQ(groups.Groups()[0].starts, (std::vector<int>{72 * 20 - 10, 324 * 20 - 10}));
  std::vector<int> order;
  std::vector<int> codes;
  for (const CTextLine* cell = cells.head; cell != nullptr; cell = cell->m_next) {
    order.push_back(cell->m_sectionColumn);
    codes.push_back(cell->m_paragraphCode);
    EXPECT_EQ(cell->m_sectionId, 1);
    if (cell->m_next != nullptr) {
      EXPECT_EQ(cell->m_next->m_prev, cell);
    }
  }
  ASSERT_EQ(order.size(), 60U);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // The paragraph codes mark places in the relinked list: 1 on the group's first cell, 2 on the
  // first cell of the next column (index 30, after 30 rows), 3 on the group's last cell.
  EXPECT_EQ(codes[0], 1);
  EXPECT_EQ(codes[30], 2);
  EXPECT_EQ(codes[59], 3);
}

TEST(ColumnGroups, PagesThatAreNoColumnGroup) {
  struct S_Case {
    const char* name;
    float rightStart;
    bool numeric;
  };
  // Each case has one reason to fail. The first leaves a gap of 360 - 280 = 80 points with the
  // numeric flag off; the second has an allowed gap of 50 points, and its cells are flagged
  // numeric. The text is the same in both, so the flag makes the difference, not the digits.
  for (const S_Case& c : {S_Case{"gap above one inch", 360, false}, S_Case{"numbers table", 330, true}}) {
    S_Cells cells;
    for (int row = 0; row < 30; ++row) {
      cells.Add(row, 72, 280, 100.0f + 12.0f * row);
      CTextLine& right = cells.Add(row, c.rightStart, c.rightStart + 200, 100.0f + 12.0f * row, u"1,234.50");
      right.m_isNumeric = c.numeric ? 1 : 0;
    }
    CColumnGroups groups;
    groups.Find(cells.head, S_ColumnPage{{}, 792}, 2160);
    EXPECT_EQ(groups.Count(), 0) << c.name;
    EXPECT_EQ(cells.Count(), 60U) << c.name;
  }
}

TEST(ColumnGroups, RuleEndsTheCandidateAboveIt) {
  S_Cells cells;
  for (int row = 0; row < 30; ++row) {
    cells.Add(row, 72, 280, 100.0f + 12.0f * row);
    cells.Add(row, 324, 534, 100.0f + 12.0f * row);
  }
  CColumnGroups groups;
  // A rule between rows 11 and 12.
  groups.Find(cells.head, S_ColumnPage{{{72, 534, 100 + 12 * 11 + 1}}, 792}, 2160);
  // The rows below the rule may form a group of their own, so only the first group is checked
  // exactly: rows 0 to 11 with two cells each, 24 in all.
  ASSERT_GE(groups.Count(), 1);
  int firstGroupRows = 0;
  for (const CTextLine* cell = cells.head; cell != nullptr; cell = cell->m_next) {
    if (cell->m_sectionId == 1) {
      EXPECT_LE(cell->m_row, 11);
      ++firstGroupRows;
    }
  }
  EXPECT_EQ(firstGroupRows, 24);
  EXPECT_EQ(cells.Count(), 60U);
}

TEST(ColumnGroups, HeadingAcrossTheColumnsClosesTheGroupAboveIt) {
  // Two columns over rows 0-11, a heading across both in row 12, two
  // columns again over rows 13-29: two groups, the heading in neither.
  S_Cells cells;
  CTextLine* heading = nullptr;
  for (int row = 0; row < 30; ++row) {
    const float bottom = 100.0f + 12.0f * row;
    if (row == 12) {
      heading = &cells.Add(row, 72, 534, bottom, u"A heading across the page");
      continue;
    }
    cells.Add(row, 72, 280, bottom);
    cells.Add(row, 324, 534, bottom);
  }
  CColumnGroups groups;
  groups.Find(cells.head, S_ColumnPage{{}, 792}, 2160);
  ASSERT_EQ(groups.Count(), 2);
  for (const auto& group : groups.Groups()) {
    EXPECT_EQ(group.starts, (std::vector<int>{72 * 20 - 10, 324 * 20 - 10}));
  }
  for (const CTextLine* cell = cells.head; cell != nullptr; cell = cell->m_next) {
    if (cell != heading) {
      EXPECT_EQ(cell->m_sectionId, cell->m_row < 12 ? 1 : 2) << cell->m_row;
    }
  }
  EXPECT_EQ(heading->m_sectionId, 0);
  EXPECT_EQ(cells.Count(), 59U);
}

TEST(ColumnGroups, HostileLayoutsEndWithinTheStepBudget) {
  // Thousands of tiny items scattered over rows, in clashing font sizes:
  // a bounded walk and the list intact.
  auto scatter = [](S_Cells& cells) {
    for (int i = 0; i < 4000; ++i) {
      const int row = i / 40;
      // 7919 and 560 share no factor, so the 40 cells of a row get 40 different x positions, in no
      // left-to-right order. Rows are 7 points apart but cells are 10 high, so neighbouring rows
      // overlap too.
      const float x = 20.0f + static_cast<float>((i * 7919) % 560);
      CTextLine& cell = cells.Add(row, x, x + 1.5f, 20.0f + 7.0f * row, u"x");
      cell.m_fontSize = (i % 5 == 0) ? 30.0 : 6.0;
    }
  };
  {
    S_Cells cells;
    scatter(cells);
    CColumnGroups groups;
    groups.Find(cells.head, S_ColumnPage{{}, 792}, 2160);
    // The extra 1 is the step that finds the budget used up; it is counted as well. With a budget
    // of 100 the count below ends at 101.
    EXPECT_LE(groups.StepsTaken(), CColumnGroups::kStepAllowance + CColumnGroups::kStepsPerCell * 4000 + 1);
    EXPECT_EQ(cells.Count(), 4000U);
  }
  S_Cells cells;
  scatter(cells);
  RecordingErrorLog log;
  CColumnGroups groups;
  groups.SetStepBudget(100);
  groups.Find(cells.head, S_ColumnPage{{}, 792}, 2160);
  EXPECT_EQ(groups.StepsTaken(), 101);
  // Running out of budget leaves no group at all, not a partial one, and the list keeps its 4000
  // cells.
  EXPECT_EQ(groups.Count(), 0);
  EXPECT_EQ(cells.Count(), 4000U);
  ASSERT_EQ(log.lines.size(), 1U);
  EXPECT_NE(log.lines[0].find("stopped after 100 steps"), std::string::npos) << log.lines[0];
}

TEST(ColumnGroups, SubColumnsEndTheGroupAboveThem) {
  // Row 0 holds one wide cell per column; from row 1 on the left column
  // splits into two sub-columns, and a heading spanning the page closes
  // the run. The sub-columns end the first group at row 1, where a
  // three-column group begins; the heading stays outside both.
  S_Cells cells;
  const int rows = 60;
  cells.Add(0, 72, 300, 100);
  cells.Add(0, 340, 540, 100);
  for (int row = 1; row < rows; ++row) {
    const float bottom = 100.0f + 12.0f * row;
    cells.Add(row, 72, 185, bottom);
    cells.Add(row, 192, 300, bottom);
    cells.Add(row, 340, 540, bottom);
  }
  CTextLine& heading = cells.Add(rows, 72, 540, 100.0f + 12.0f * rows, u"A heading across the page");
  CColumnGroups groups;
  // The heading's bottom is at 100 + 12 * 60 = 820, beyond the 792 used as page height elsewhere.
  groups.Find(cells.head, S_ColumnPage{{}, 2000}, 2160);  // a tall page: no bottom margin cut
  ASSERT_EQ(groups.Count(), 2);
  EXPECT_EQ(groups.Groups()[0].starts, (std::vector<int>{1430, 6790}));
  EXPECT_EQ(groups.Groups()[1].starts, (std::vector<int>{1430, 3830, 6790}));
  // Widths are plain twips without the 10 taken off the starts: 113, 108 and 200 points. The
  // middle column is exactly 2160 wide, so the minimum width itself still counts as wide enough.
  EXPECT_EQ(groups.Groups()[1].widths, (std::vector<int>{2260, 2160, 4000}));
  for (const CTextLine* cell = cells.head; cell != nullptr; cell = cell->m_next) {
    if (cell != &heading) {
      EXPECT_EQ(cell->m_sectionId, cell->m_row == 0 ? 1 : 2) << cell->m_row;
    }
  }
  EXPECT_EQ(heading.m_sectionId, 0);
  EXPECT_EQ(cells.Count(), static_cast<size_t>(3 * rows));
  // Fewer than three steps for each of the 180 cells: ending one group and starting the next must
  // not walk the page again and again.
  EXPECT_LT(groups.StepsTaken(), 3 * 3 * rows);
}

TEST(ColumnGroups, ManyNarrowColumnsAreBoundedAndLogged) {
  // 130 one-character columns side by side, over 8 rows.
  RecordingErrorLog log;
  S_Cells cells;
  for (int row = 0; row < 8; ++row) {
    for (int k = 0; k < 130; ++k) {
      cells.Add(row, 10.0f + 4.5f * k, 12.0f + 4.5f * k, 100.0f + 12.0f * row, u"ab");
    }
  }
  CColumnGroups groups;
  groups.Find(cells.head, S_ColumnPage{{}, 792}, 2160);
  EXPECT_EQ(cells.Count(), 8U * 130U);
  bool logged = false;
  // Other messages may be logged too, so it is enough that one line reports the column limit.
  for (const std::string& line : log.lines) {
    logged = logged || line.find("reached 100 columns") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST(ColumnGroups, GroupBoundsOfABlock) {
  S_Cells cells;
  const float bottoms[] = {100, 100, 114, 130};
  const int rows[] = {0, 0, 1, 2};
  const int columns[] = {1, 2, 1, 2};
  for (int i = 0; i < 4; ++i) {
    CTextLine& cell = cells.Add(rows[i], 72.0f + 200.0f * static_cast<float>(columns[i] - 1),
                                150.0f + 200.0f * static_cast<float>(columns[i] - 1), bottoms[i]);
    cell.m_column = columns[i];
    cell.m_group = 4;
  }
  // This cell is wider and lower than the block. If the walk took it in, the left edge would
  // become 10, the right edge 500 and the row count 4.
  cells.Add(3, 10, 500, 150).m_group = 5;  // another block ends the walk
  CColumnGroups groups;
  const S_GroupBoundsSlots& slots = groups.GroupBounds(cells.head, false);
  EXPECT_EQ(slots.rowCount, 3);
  EXPECT_EQ(slots.maxColumn, 2);
  // One gap per row, measured from bottom to bottom, with 0 for the first row: 114 - 100 = 14 and
  // 130 - 114 = 16. The two cells of row 0 count as one row.
  EXPECT_EQ(slots.rowGaps, (std::vector<float>{0, 14, 16}));
  EXPECT_FLOAT_EQ(slots.all.left, 72);
  EXPECT_FLOAT_EQ(slots.all.right, 350);
  EXPECT_FLOAT_EQ(slots.all.top, 90);
  EXPECT_FLOAT_EQ(slots.all.bottom, 130);
  EXPECT_FLOAT_EQ(slots.columns[2].left, 272);
  // Columns are indexed by m_column, from 1. Column 1 has no cell in row 2, so it ends at 114
  // although the block ends at 130.
  EXPECT_FLOAT_EQ(slots.columns[1].bottom, 114);
  // Backward from the block's last cell finds the same rows.
  const CTextLine* last = cells.owned[3].get();
  EXPECT_EQ(groups.GroupBounds(last, true).rowCount, 3);
}

TEST(ColumnGroups, ItemsClash) {
  S_Cells cells;
  CTextLine& above = cells.Add(0, 72, 200, 100);
  // Its top is 105 - 10 = 95, above the other cell's bottom at 100, so the two overlap in height
  // despite their different row numbers. The cell under has its top at 120 and overlaps nothing.
  CTextLine& beside = cells.Add(1, 210, 300, 105);  // reaches up beside the cell above
  CTextLine& under = cells.Add(2, 72, 200, 130);
  EXPECT_TRUE(ItemsClash(beside, above, 20));
  EXPECT_FALSE(ItemsClash(under, above, 20));
  CTextLine& big = cells.Add(3, 72, 200, 160);
  big.m_fontSize = 30;
  // Add makes every cell 10 high, so the top is moved to suit the larger font. The small cell,
  // from 140 to 150, then lies wholly within the big one's height of 130 to 160.
  big.m_top = 130;
  CTextLine& small = cells.Add(3, 210, 240, 150);
  EXPECT_TRUE(ItemsClash(small, big, 20));
}

}  // namespace
