// The passes that turn numbered items into the page's cell grid, each run on
// a hand-made list: what counts is the (row, column, text) grid it leaves.
#include "engine/layout/tests/LayoutTestKit.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace layouttest;

// One item or cell of a hand-made list.
struct S_Item {
  std::u16string text;
  int row = 1;
  int column = 1;
  float left = 0;
  float pen = 0;  // right edge and pen position
  int group = 0;
  bool plain = false;      // in a plain row
  bool textGroup = false;  // in a running-text group
  float bottom = 100;
};

struct S_GridCell {
  int row;
  int column;
  std::u16string text;
  bool operator==(const S_GridCell&) const = default;
};
using Grid = std::vector<S_GridCell>;

void PrintTo(const S_GridCell& cell, std::ostream* out) {
  *out << "(" << cell.row << ", " << cell.column << ", \"" << std::string(cell.text.begin(), cell.text.end()) << "\")";
}

// A list the test owns, linked as the layout links its items and cells.
class CHandList {
 public:
  explicit CHandList(const std::vector<S_Item>& items) {
    for (const S_Item& spec : items) {
      auto item = std::make_unique<CTextLine>(spec.left, spec.bottom, spec.pen, spec.bottom - 10);
      item->SetText(spec.text, std::vector<int>(spec.text.size(), 1));
      item->m_penX = spec.pen;
      item->m_isHidden = 0;
      item->m_isSelected = 1;
      item->m_row = spec.row;
      item->m_column = spec.column;
      item->m_group = spec.group;
      item->m_inPlainRow = spec.plain ? 1 : 0;
      item->m_inTextGroup = spec.textGroup ? 1 : 0;
      if (!m_items.empty()) {
        m_items.back()->m_next = item.get();
        item->m_prev = m_items.back().get();
      }
      m_items.push_back(std::move(item));
    }
  }
  [[nodiscard]] CTextLine* Head() const { return m_items.empty() ? nullptr : m_items.front().get(); }

 private:
  std::vector<std::unique_ptr<CTextLine>> m_items;
};

Grid GridOf(const CTextLine* first) {
  Grid grid;
  for (const CTextLine* cell = first; cell != nullptr; cell = cell->m_next) {
    if (cell->m_isSelected != 0 && cell->m_isObject == 0) {
      grid.push_back({cell->m_row, cell->m_column, cell->Text()});
    }
  }
  return grid;
}

// The layout's counters as BuildLines leaves them before the cell passes.
void CountFrom(CPageLayout& layout, const std::vector<S_Item>& items) {
  layout.m_rowCount = layout.m_columnCount = layout.m_groupCount = 0;
  for (const S_Item& item : items) {
    layout.m_rowCount = std::max(layout.m_rowCount, item.row);
    layout.m_columnCount = std::max(layout.m_columnCount, item.column);
    if (!item.plain) {
      layout.m_groupCount = std::max(layout.m_groupCount, item.group);
    }
  }
}

enum class E_Pass { CompactRows, CompactColumns, MergeColumns, OrderColumnsByX };

struct S_PassCase {
  const char* name;
  E_Pass pass;
  std::vector<S_Item> items;
  Grid expected;
};

// Runs the pass on the list: the cell passes on the cell list, the
// ordering on the collected items.
Grid RunPass(E_Pass pass, const std::vector<S_Item>& items) {
  CHandList list(items);
  CPageLayout layout;
  CountFrom(layout, items);
  Grid grid;
  if (pass == E_Pass::OrderColumnsByX) {
    layout.m_firstItem = list.Head();
    layout.OrderColumnsByX();
    grid = GridOf(layout.m_firstItem);
    layout.m_firstItem = nullptr;
    return grid;
  }
  layout.m_firstCell = list.Head();
  switch (pass) {
    case E_Pass::CompactRows:
      layout.CompactRows();
      break;
    case E_Pass::CompactColumns:
      layout.CompactColumns();
      break;
    default:
      layout.MergeColumns();
      break;
  }
  grid = GridOf(layout.m_firstCell);
  layout.m_firstCell = nullptr;
  return grid;
}

TEST(CellGrid, EachPassLeavesTheGridItShould) {
  const S_PassCase cases[] = {
      {"row numbers without a cell are taken out",
       E_Pass::CompactRows,
       {{u"a", 1, 1, 10, 40}, {u"b", 3, 1, 10, 40}, {u"c", 3, 2, 100, 140}, {u"d", 6, 1, 10, 40}},
       {{1, 1, u"a"}, {2, 1, u"b"}, {2, 2, u"c"}, {3, 1, u"d"}}},
      {"a grid without gaps keeps its rows",
       E_Pass::CompactRows,
       {{u"a", 1, 1, 10, 40}, {u"b", 2, 1, 10, 40}},
       {{1, 1, u"a"}, {2, 1, u"b"}}},
      {"each row group closes its own column gaps; plain rows keep theirs",
       E_Pass::CompactColumns,
       {{u"a", 1, 1, 10, 40, 0},
        {u"b", 1, 3, 200, 240, 0},
        {u"c", 2, 2, 100, 140, 1},
        {u"d", 2, 4, 300, 340, 1},
        {u"p", 3, 3, 10, 400, 2, true}},
       {{1, 1, u"a"}, {1, 2, u"b"}, {2, 1, u"c"}, {2, 2, u"d"}, {3, 3, u"p"}}},
      {"a column starting inside the one before, in rows of its own, joins it",
       E_Pass::MergeColumns,
       {{u"a", 1, 1, 10, 150}, {u"b", 2, 1, 10, 140}, {u"c", 3, 2, 120, 200}, {u"d", 1, 3, 300, 350}},
       {{1, 1, u"a"}, {2, 1, u"b"}, {3, 1, u"c"}, {1, 2, u"d"}}},
      {"a column sharing a row with the one before stays apart",
       E_Pass::MergeColumns,
       {{u"a", 1, 1, 10, 150}, {u"b", 2, 1, 10, 140}, {u"c", 2, 2, 120, 200}},
       {{1, 1, u"a"}, {2, 1, u"b"}, {2, 2, u"c"}}},
      {"a column starting right of the one before stays apart",
       E_Pass::MergeColumns,
       {{u"a", 1, 1, 10, 150}, {u"c", 2, 2, 160, 200}},
       {{1, 1, u"a"}, {2, 2, u"c"}}},
      {"plain rows of one group merge as one run",
       E_Pass::MergeColumns,
       {{u"a", 1, 1, 10, 150, 0, true}, {u"b", 2, 2, 100, 300, 0, true}},
       {{1, 1, u"a"}, {2, 1, u"b"}}},
      {"running text is no run: its columns stay",
       E_Pass::MergeColumns,
       {{u"a", 1, 1, 10, 150, 0, false, true}, {u"b", 2, 2, 100, 300, 0, false, true}},
       {{1, 1, u"a"}, {2, 2, u"b"}}},
      {"cells of another row group are another run",
       E_Pass::MergeColumns,
       {{u"a", 1, 1, 10, 150, 0}, {u"b", 2, 2, 100, 300, 1}},
       {{1, 1, u"a"}, {2, 2, u"b"}}},
      {"the item further left takes the smaller column",
       E_Pass::OrderColumnsByX,
       {{u"right", 1, 1, 300, 340}, {u"left", 1, 2, 10, 40}, {u"next", 2, 1, 10, 40}},
       {{1, 2, u"right"}, {1, 1, u"left"}, {2, 1, u"next"}}},
      {"items of other rows or row groups are not compared",
       E_Pass::OrderColumnsByX,
       {{u"right", 1, 1, 300, 340, 0}, {u"left", 1, 2, 10, 40, 1}, {u"below", 2, 1, 10, 40, 0}},
       {{1, 1, u"right"}, {1, 2, u"left"}, {2, 1, u"below"}}},
  };
  for (const S_PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunPass(c.pass, c.items), c.expected);
  }
}

// The ordering of one row by visiting every pair in turn, each pair lying
// left of the other with the higher column swapping columns.
std::vector<int> OrderedByEveryPair(const std::vector<float>& left, std::vector<int> column) {
  for (size_t p = 0; p < column.size(); ++p) {
    for (size_t q = p + 1; q < column.size(); ++q) {
      if ((left[p] < left[q] && column[p] > column[q]) || (left[q] < left[p] && column[q] > column[p])) {
        std::swap(column[p], column[q]);
      }
    }
  }
  return column;
}

void ExpectOrderedByEveryPair(const std::vector<float>& left, const std::vector<int>& column, const std::string& name) {
  std::vector<S_Item> items;
  for (size_t k = 0; k < left.size(); ++k) {
    items.push_back({std::u16string(1, static_cast<char16_t>(u'a' + k)), 1, column[k], left[k], 50});
  }
  const std::vector<int> ordered = OrderedByEveryPair(left, column);
  Grid expected;
  for (size_t k = 0; k < left.size(); ++k) {
    expected.push_back({1, ordered[k], items[k].text});
  }
  ASSERT_EQ(RunPass(E_Pass::OrderColumnsByX, items), expected) << name;
}

// The ordering of a row answers as visiting every pair: every row of up to
// four items with lefts that tie or are not numbers, and longer rows of
// pseudo-random lefts and columns, where items that can trade columns come
// in several separate sets.
TEST(CellGrid, OrderingByXAnswersAsVisitingEveryPair) {
  const float lefts[] = {10, 20, 30, std::numeric_limits<float>::quiet_NaN()};
  for (size_t size = 1; size <= 4; ++size) {
    size_t combinations = 1;
    for (size_t k = 0; k < size; ++k) {
      combinations *= 12;
    }
    for (size_t code = 0; code < combinations; ++code) {
      std::vector<float> left;
      std::vector<int> column;
      for (size_t k = 0, rest = code; k < size; ++k, rest /= 12) {
        left.push_back(lefts[rest % 4]);
        column.push_back(static_cast<int>(rest / 4 % 3) + 1);
      }
      ExpectOrderedByEveryPair(left, column, "row " + std::to_string(code) + " of " + std::to_string(size));
    }
  }
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int row = 0; row < 500; ++row) {
    const size_t size = 5 + next(20);
    std::vector<float> left;
    std::vector<int> column;
    for (size_t k = 0; k < size; ++k) {
      // Columns roughly follow the lefts, with local disorder and ties.
      const uint32_t x = next(40);
      left.push_back(static_cast<float>(x));
      column.push_back(static_cast<int>(x / 4 + next(3)));
    }
    ExpectOrderedByEveryPair(left, column, "random row " + std::to_string(row));
  }
}

TEST(CellGrid, MergeLinesJoinsTwoTextsInReadingOrder) {
  struct S_Case {
    const char* name;
    S_Item first;
    S_Item other;
    bool hidden;  // other is hidden
    bool object;  // other is an object item
    std::u16string text;
    float right;  // first's right edge after the merge
  };
  const S_Case cases[] = {
      {"the item to the right follows", {u"left", 1, 1, 10, 40}, {u"right", 1, 1, 50, 80}, false, false,
       u"left right", 80},
      {"the item to the left goes first", {u"right", 1, 1, 50, 80}, {u"left", 1, 1, 10, 40}, false, false,
       u"left right", 40},
      {"of two items one above the other, the lower follows",
       {u"upper", 1, 1, 10, 60, 0, false, false, 100},
       {u"lower", 1, 1, 12, 58, 0, false, false, 112},
       false, false, u"upper lower", 58},
      {"a hidden item adds nothing", {u"kept", 1, 1, 10, 40}, {u"gone", 1, 1, 50, 80}, true, false, u"kept", 40},
      {"an object adds nothing", {u"kept", 1, 1, 10, 40}, {u"", 1, 1, 50, 80}, false, true, u"kept", 40},
      {"an empty item adds nothing", {u"kept", 1, 1, 10, 40}, {u"", 1, 1, 50, 80}, false, false, u"kept", 40},
  };
  for (const S_Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHandList pair({c.first, c.other});
    CTextLine& first = *pair.Head();
    CTextLine& other = *first.m_next;
    other.m_isHidden = c.hidden ? 1 : 0;
    other.m_isObject = c.object ? 1 : 0;
    first.m_isNumeric = 1;
    CPageLayout::MergeLines(first, other);
    EXPECT_EQ(first.Text(), c.text);
    EXPECT_EQ(first.FontIds().size(), first.Text().size());
    EXPECT_EQ(first.m_right, c.right);
    EXPECT_EQ(first.m_isNumeric, c.text == c.first.text ? 1 : 0) << "a merged cell is read anew";
  }
}

TEST(CellGrid, AnEmptyPageGivesNoCellsAndKeepsTheColumnWidths) {
  CPageLayout layout;
  layout.m_columnSlots = {0, 7};  // from an earlier page
  layout.FinishCollection(nullptr);
  (void)layout.AnalysePage(nullptr, 2);
  EXPECT_EQ(layout.BuildLines(nullptr), nullptr);
  EXPECT_EQ(layout.ColumnSlot(1), 7);
  EXPECT_EQ(layout.ColumnSlot(2), 0) << "columns the page never had are empty";
}

TEST(CellGrid, TemplateColumnsFollowTheBoundaryAnItemCrosses) {
  // Boundaries at 0, 200 and 400. An item crossing a boundary whose left
  // edge lies nearer to that boundary than to its own goes to the side
  // holding more of it: 150 to 260 has 50 points left of 200 and 60 right
  // of it, so it is in the second column.
  struct S_Case {
    float left;
    float pen;
    int column;  // numbered from 1
    int counted;  // the second column's counter after the call
  };
  const S_Case cases[] = {
      {150, 260, 2, 1},  // crosses 200, more of it to the right
      {150, 240, 1, 1},  // crosses 200, more of it to the left
      {190, 300, 2, 1},
      {100, 260, 1, 1},  // crosses 200 but starts as near to 0 as to 200
      {10, 190, 1, 0},   // within the first band
      {210, 300, 2, 0},  // within the second band
      {390, 450, 3, 0},  // crosses 400 from the second band
      {450, 900, 3, 0},  // beyond the last boundary
      {-20, 50, 1, 0},   // left of the first boundary
  };
  for (const S_Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " to " + std::to_string(c.pen));
    C_PDF_Document document{MakeResourceManager};
    document.KVLines = 3;
    document.aVLines[0] = 0;
    document.aVLines[1] = 200;
    document.aVLines[2] = 400;
    document.YHLine1 = 50;
    document.YHLine2 = 500;
    EXPECT_EQ(CPageLayout::TemplateColumn(document, c.left, c.pen, 100) + 1, c.column);
    EXPECT_EQ(document.columnCounters[1], c.counted);
  }
  // Only rows between YHLine1 and YHLine2 are counted.
  C_PDF_Document document{MakeResourceManager};
  document.KVLines = 2;
  document.aVLines[1] = 200;
  document.YHLine1 = 50;
  document.YHLine2 = 500;
  (void)CPageLayout::TemplateColumn(document, 150, 260, 40);
  (void)CPageLayout::TemplateColumn(document, 150, 260, 600);
  EXPECT_EQ(document.columnCounters[1], 0);
  document.KVLines = 0;
  EXPECT_EQ(CPageLayout::TemplateColumn(document, 150, 260, 100), -1);
}

}  // namespace
