// Column groups of pages made by Ghostscript from small PostScript programs:
// the page is drawn into the layout, its visible items become a cell list in
// reading order, and the walk must find the groups and bounds the page shows.
#include "engine/layout/ColumnGroups.h"
#include "engine/layout/PageLayout.h"
#include "engine/render/PDFResourceManager.h"
#include "testsupport/PdfFixture.h"
#include "engine/layout/tests/PdfPageKit.h"
#include "engine/textdraw/tests/TextDrawerFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string MakePdf(const std::string& postscript) { return layouttest::PdfFromPostScript(postscript); }

// The page's visible text items as a cell list: sorted by baseline and x,
// rows numbered by baseline.
struct S_PageCells {
  explicit S_PageCells(const std::string& pdf) : drawing(pdf) {
    const CPageLayout* layout = layouttest::DrawIntoLayout(drawing);
    if (layout == nullptr) {
      return;
    }
    for (const CTextLine* item = layout->FirstItem(); item != nullptr; item = item->m_next) {
      if (item->m_isHidden == 0 && item->m_isObject == 0) {
        auto cell = std::make_unique<CTextLine>(0, 0, 0, 0);
        cell->CopyFrom(*item);
        cells.push_back(std::move(cell));
      }
    }
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
      if (std::fabs(a->m_bottom - b->m_bottom) > 2.0f) {
        return a->m_bottom < b->m_bottom;
      }
      return a->m_left < b->m_left;
    });
    int row = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0 && cells[i]->m_bottom - cells[i - 1]->m_bottom > 2.0f) {
        ++row;
      }
      cells[i]->m_row = row;
      cells[i]->m_next = i + 1 < cells.size() ? cells[i + 1].get() : nullptr;
      cells[i]->m_prev = i > 0 ? cells[i - 1].get() : nullptr;
    }
    head = cells.empty() ? nullptr : cells.front().get();
  }
  textdraw::GlyphDrawing drawing;
  std::vector<std::unique_ptr<CTextLine>> cells;
  CTextLine* head = nullptr;
};

// Lines of running words (no numbers) about width points wide in 10-point
// Helvetica, one per row, at x from y = 720 down.
std::string Column(int x, int rows, int chars, const char* word = "words ") {
  std::string ps;
  for (int k = 0; k < rows; ++k) {
    std::string line;
    while (static_cast<int>(line.size()) < chars - (k % 3)) {
      line += word;
    }
    ps += std::to_string(x) + " " + std::to_string(720 - 13 * k) + " moveto (" + line + ") show\n";
  }
  return ps;
}

std::string NumberColumn(int rightX, int rows) {
  std::string ps;
  for (int k = 0; k < rows; ++k) {
    ps += "(" + std::to_string(1000 + 37 * k) + ".50) dup stringwidth pop " + std::to_string(rightX) + " exch sub " +
          std::to_string(720 - 13 * k) + " moveto show\n";
  }
  return ps;
}

struct S_Case {
  const char* name;
  std::string postscript;
  std::vector<int> columnStarts;  // points, of the one group expected (empty: no group)
};

TEST(ColumnGroupsFromPdf, GroupsOfGhostscriptPages) {
  const std::string font = "/Helvetica findfont 10 scalefont setfont\n";
  const std::vector<S_Case> cases = {
      {"two columns half an inch apart", font + Column(72, 30, 40) + Column(324, 30, 40), {72, 324}},
      {"three columns", font + Column(72, 30, 28) + Column(250, 30, 28) + Column(428, 30, 28), {72, 250, 428}},
      {"narrow column joins its neighbour",
       font + Column(72, 30, 40) + Column(324, 30, 8, "ab ") + Column(372, 30, 28),
       {72, 324}},
      {"numbers table beside running text",
       font + Column(72, 30, 40) + NumberColumn(400, 30) + NumberColumn(480, 30),
       {}},
      {"columns more than an inch apart", font + Column(72, 30, 30) + Column(340, 30, 30), {}},
  };
  for (const S_Case& c : cases) {
    SCOPED_TRACE(c.name);
    S_PageCells page(MakePdf(c.postscript + "showpage\n"));
    ASSERT_FALSE(page.cells.empty());
    const size_t count = page.cells.size();
    CColumnGroups groups;
    groups.Find(page.head, S_ColumnPage{{}, 792}, 2160);
    if (c.columnStarts.empty()) {
      EXPECT_EQ(groups.Count(), 0);
      continue;
    }
    ASSERT_EQ(groups.Count(), 1);
    const S_ColumnGroup& group = groups.Groups()[0];
    ASSERT_EQ(group.starts.size(), c.columnStarts.size());
    for (size_t k = 0; k < group.starts.size(); ++k) {
      // Starts are the columns' left ends in twips, less 10.
      EXPECT_NEAR(group.starts[k], c.columnStarts[k] * 20 - 10, 40) << k;
      EXPECT_GE(group.widths[k], 2160) << k;
    }
    // Relinked column by column, every cell kept once.
    size_t seen = 0;
    int lastColumn = 0;
    for (const CTextLine* cell = page.head; cell != nullptr; cell = cell->m_next, ++seen) {
      EXPECT_EQ(cell->m_sectionId, 1);
      EXPECT_GE(cell->m_sectionColumn, lastColumn);
      lastColumn = cell->m_sectionColumn;
    }
    EXPECT_EQ(seen, count);
    EXPECT_EQ(lastColumn, static_cast<int>(c.columnStarts.size()));
  }
}

TEST(ColumnGroupsFromPdf, BoundsOfTheRelinkedColumns) {
  const std::string ps =
      "/Helvetica findfont 10 scalefont setfont\n" + Column(72, 30, 40) + Column(324, 30, 40) + "showpage\n";
  S_PageCells page(MakePdf(ps));
  ASSERT_FALSE(page.cells.empty());
  CColumnGroups groups;
  groups.Find(page.head, S_ColumnPage{{}, 792}, 2160);
  ASSERT_EQ(groups.Count(), 1);
  // The writers measure a column group's block with its section columns as
  // columns: the walk from the head covers both columns, row by row.
  for (CTextLine* cell = page.head; cell != nullptr; cell = cell->m_next) {
    cell->m_column = cell->m_sectionColumn;
  }
  const S_GroupBoundsSlots& slots = groups.GroupBounds(page.head, false);
  EXPECT_EQ(slots.maxColumn, 2);
  EXPECT_NEAR(slots.all.left, 72, 1);
  EXPECT_NEAR(slots.columns[2].left, 324, 1);
  EXPECT_LT(slots.columns[1].right, slots.columns[2].left);
  EXPECT_NEAR(slots.all.bottom, 792 - (720 - 13 * 29), 1);
  // Thirty rows in column 1, then thirty again in column 2.
  EXPECT_EQ(slots.rowCount, 60);
  EXPECT_NEAR(slots.rowGaps[1], 13, 0.5);
  EXPECT_LT(slots.rowGaps[30], 0);  // back up to the top of column 2
}

// The Word writers' cell list of a drawn page: the layout itself finds the
// column groups and relinks its cells; type 0 never searches, type 1 keeps
// the flowing layout whatever it finds.
TEST(ColumnGroupsFromPdf, WordCellListOfATwoColumnPage) {
  const std::string ps =
      "/Helvetica findfont 10 scalefont setfont\n" + Column(72, 30, 40) + Column(324, 30, 40) + "showpage\n";
  textdraw::GlyphDrawing drawing(MakePdf(ps));
  ASSERT_TRUE(drawing.opened);
  CPageLayout* layout = layouttest::DrawIntoLayout(drawing);
  ASSERT_NE(layout, nullptr);
  const S_ColumnPage page{{}, 792};
  struct S_Case {
    int type;
    int groups;
    int flowing;
  };
  for (const S_Case c : {S_Case{2, 1, 0}, S_Case{1, 1, 1}, S_Case{0, 0, 0}}) {
    SCOPED_TRACE(c.type);
    g_bFlowingLayout = 0;
    layout->ClearColumnGroups();
    ASSERT_EQ(layout->AnalysePage(&drawing.Document(), 1), 0);
    const CTextLine* head = layout->BuildLinesForWord(c.type, page);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(layout->m_columnGroupCount, c.groups);
    EXPECT_EQ(g_bFlowingLayout, c.flowing);
    std::vector<const CTextLine*> cells;
    for (const CTextLine* cell = head; cell != nullptr; cell = cell->m_next) {
      if (cell->m_isSelected != 0 && cell->m_isObject == 0) {
        cells.push_back(cell);
      }
      if (cell->m_next != nullptr) {
        EXPECT_EQ(cell->m_next->m_prev, cell);
      }
    }
    ASSERT_EQ(cells.size(), 60U);
    if (c.groups == 0) {
      // Row by row: left and right cell of each row side by side.
      EXPECT_LT(cells[0]->m_left, 100);
      EXPECT_GT(cells[1]->m_left, 300);
      EXPECT_EQ(cells[0]->m_sectionId, 0);
      continue;
    }
    // All of column 1 top to bottom, then all of column 2.
    for (size_t k = 0; k < cells.size(); ++k) {
      EXPECT_EQ(cells[k]->m_sectionId, 1) << k;
      EXPECT_EQ(cells[k]->m_sectionColumn, k < 30 ? 1 : 2) << k;
      if (k % 30 != 0) {
        EXPECT_GT(cells[k]->m_bottom, cells[k - 1]->m_bottom) << k;
      }
    }
    EXPECT_EQ(cells[0]->m_paragraphCode, 1);
    EXPECT_EQ(cells[30]->m_paragraphCode, 2);
    EXPECT_EQ(cells[59]->m_paragraphCode, 3);
  }
  g_bFlowingLayout = 0;
}

}  // namespace
