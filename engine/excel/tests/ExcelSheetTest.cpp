// Where the cells of the pages' cell lists land on the worksheet: rows of
// following pages, row-group gaps, the row limit, column widths, font
// sizes, and the Excel template of custom mode. The cell lists are made by
// hand, so each case shows the one rule it is about.
#include "engine/excel/ExcelColumnLines.h"
#include "engine/excel/ExcelSheet.h"
#include "engine/excel/XlsWorkbook.h"
#include "engine/layout/TextLine.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct S_Item {
  std::u16string text;
  int row = 1;
  int column = 1;
  float bottom = 100;
  int group = 0;
  double fontSize = 10;
  int fontId = 0;
  float left = 0;
  float right = 0;
};

// One page's cell list, linked in the order given.
class CPage {
 public:
  explicit CPage(const std::vector<S_Item>& items) {
    CTextLine* previous = nullptr;
    for (const S_Item& item : items) {
      auto line = std::make_unique<CTextLine>(item.left, item.bottom, item.right, item.bottom - 10);
      line->SetText(item.text, std::vector<int>(item.text.size(), item.fontId));
      line->m_row = item.row;
      line->m_column = item.column;
      line->m_group = item.group;
      line->m_fontSize = item.fontSize;
      line->m_isSelected = 1;
      if (previous != nullptr) {
        previous->m_next = line.get();
      }
      previous = line.get();
      m_items.push_back(std::move(line));
    }
  }
  [[nodiscard]] const CTextLine* First() const { return m_items.empty() ? nullptr : m_items.front().get(); }
  CTextLine& operator[](size_t k) { return *m_items[k]; }

 private:
  std::vector<std::unique_ptr<CTextLine>> m_items;
};

// What a workbook holds at one place: a number or a text, its format and
// font height; nullopt for an empty place.
struct S_Cell {
  std::string text;  // a number's value in %g form
  std::string format;
  int fontHeight = 0;
  bool bold = false;
  bool operator==(const S_Cell&) const = default;
};

std::optional<S_Cell> CellAt(CXlsWorkbook& workbook, unsigned row, unsigned column) {
  if (row >= workbook.RowCount()) {
    return std::nullopt;
  }
  const CXlsWorkbook::SCell& cell = workbook.GetCell(row, column);
  if (cell.kind == CXlsWorkbook::kEmpty) {
    return std::nullopt;
  }
  const CXlsWorkbook::SFont& font = workbook.Fonts()[static_cast<size_t>(cell.fontIndex)];
  S_Cell out{cell.text, workbook.Formats()[static_cast<size_t>(cell.formatIndex)], font.height,
             font.attributes == CXlsWorkbook::kBoldFont};
  if (cell.kind == CXlsWorkbook::kNumber) {
    char value[64];
    std::snprintf(value, sizeof value, "%g", cell.number);
    out.text = value;
  }
  return out;
}

// The rows of column slot 1 that hold something.
std::vector<unsigned> UsedRows(CXlsWorkbook& workbook) {
  std::vector<unsigned> rows;
  for (unsigned r = 0; r < workbook.RowCount(); ++r) {
    if (CellAt(workbook, r, 0)) {
      rows.push_back(r);
    }
  }
  return rows;
}

class ExcelSheetTest : public ::testing::Test {
 protected:
  CXlsWorkbook Fill(const std::vector<std::vector<S_Item>>& pages, CExcelSheet::S_Options options = {}) {
    CExcelSheet sheet(m_document, options, [](int fontId) { return fontId == 7; });
    int number = 1;
    for (const auto& items : pages) {
      const CPage page(items);
      sheet.TakePage(page.First(), number++);
    }
    m_anyTaken = sheet.AnyTaken();
    CXlsWorkbook workbook;
    sheet.Fill(workbook);
    return workbook;
  }

  C_PDF_Document m_document{MakeResourceManager};
  bool m_anyTaken = false;
};

std::vector<S_Item> NineRows(int group = 0, int changeAfter = 0) {
  std::vector<S_Item> items;
  for (int r = 1; r <= 9; ++r) {
    items.push_back({u"r" + std::u16string(1, static_cast<char16_t>(u'0' + r)), r, 1, 100.0f + r,
                     changeAfter != 0 && r > changeAfter ? group + 1 : group});
  }
  return items;
}

}  // namespace

TEST_F(ExcelSheetTest, PagesFollowOneAnotherDownTheSheet) {
  // Page 1 holds rows 1 to 9: it starts at row base 1, page 2 at 1 + 9 + 5.
  CXlsWorkbook plain = Fill({NineRows(), {{u"next", 1}}});
  std::vector<unsigned> expected{2, 3, 4, 5, 6, 7, 8, 9, 10, 16};
  EXPECT_EQ(UsedRows(plain), expected);

  // A row-group change between rows 4 and 5 leaves one empty row and moves
  // page 2 one row further down.
  CXlsWorkbook gap = Fill({NineRows(0, 4), {{u"next", 1}}});
  expected = {2, 3, 4, 5, 7, 8, 9, 10, 11, 17};
  EXPECT_EQ(UsedRows(gap), expected);

  // A page without cells moves nothing.
  CXlsWorkbook empty = Fill({{}, {{u"only", 1}}});
  EXPECT_EQ(UsedRows(empty), std::vector<unsigned>{2});
}

TEST_F(ExcelSheetTest, CellsGetTheirNumbersFormatsAndFonts) {
  const struct {
    S_Item item;
    S_Cell cell;
  } cases[] = {
      {{u"(1,234.50)", 1, 1}, {"-1234.5", "#,##0.00", 200, false}},
      {{u"15%", 1, 1}, {"0.15", "0%", 200, false}},
      {{u"$5", 1, 1}, {"5", "$#,##0", 200, false}},
      {{u"0042", 1, 1}, {"0042", "General", 200, false}},
      {{u"Total", 1, 1, 100, 0, 12, 7}, {"Total", "General", 235, true}},
      {{u"3.14159", 1, 1, 100, 0, 3}, {"3.14159", "General", 200, false}},
      {{u"8", 1, 1, 100, 0, 15}, {"8", "0", 270, false}},
      {{u"9", 1, 1, 100, 0, 60}, {"9", "0", 720, false}},
      // No letter and a blank: the blanks go, and the document's decimal
      // comma reads what is left.
      {{u"1 234,50", 1, 1}, {"1234.5", "0.00", 200, false}},
  };
  for (const auto& c : cases) {
    CXlsWorkbook workbook = Fill({{c.item}});
    EXPECT_EQ(CellAt(workbook, 2, 0), c.cell) << std::string(c.item.text.begin(), c.item.text.end());
  }
}

TEST_F(ExcelSheetTest, TheDocumentsOwnNumbersSettleItsNotation) {
  // "1,234" alone could be either; the other numbers of the document show
  // a decimal comma, so it is 1.234.
  CXlsWorkbook comma = Fill({{{u"12,5", 1}, {u"1.234,50", 2}, {u"1,234", 3}}});
  EXPECT_EQ(CellAt(comma, 2, 0)->text, "12.5");
  EXPECT_EQ(CellAt(comma, 3, 0)->text, "1234.5");
  EXPECT_EQ(CellAt(comma, 4, 0)->text, "1.234");
  CXlsWorkbook point = Fill({{{u"12.5", 1}, {u"1,234.50", 2}, {u"1,234", 3}}});
  EXPECT_EQ(CellAt(point, 4, 0)->text, "1234");
}

TEST_F(ExcelSheetTest, TrailingMinusMovesOnlyWhenAsked) {
  CExcelSheet::S_Options options;
  CXlsWorkbook kept = Fill({{{u"12.50-", 1}}}, options);
  EXPECT_EQ(CellAt(kept, 2, 0)->text, "12.50-");
  options.trailingMinus = true;
  CXlsWorkbook moved = Fill({{{u"12.50-", 1}}}, options);
  EXPECT_EQ(CellAt(moved, 2, 0)->text, "-12.5");
}

TEST_F(ExcelSheetTest, ColumnsBeyondTheSheetAndWidths) {
  CXlsWorkbook workbook =
      Fill({{{u"a", 1, 1}, {u"far away", 1, 300}, {u"abcdefghij", 2, 2}, {std::u16string(50, u'x'), 3, 3}}});
  EXPECT_TRUE(CellAt(workbook, 2, 0));
  EXPECT_EQ(workbook.RowCount(), 5u);
  // Three cell records: the cell of column 300 is not written.
  const std::string bytes = workbook.ToBytes();
  int cellRecords = 0;
  for (size_t at = 0; at + 4 <= bytes.size();
       at += 4 + (static_cast<uint8_t>(bytes[at + 2]) | (static_cast<uint8_t>(bytes[at + 3]) << 8))) {
    cellRecords += bytes[at] == 0x03 || bytes[at] == 0x04 ? 1 : 0;
  }
  EXPECT_EQ(cellRecords, 3);
  // Widths: 160 at the least, e x (length + 1) up to e x 30, all x 13; the
  // column of 300 counts for none.
  const auto width = [&](unsigned column) {
    const std::string record =
        std::string("\x24\x00\x04\x00", 4) + static_cast<char>(column) + static_cast<char>(column);
    const size_t at = bytes.find(record);
    return at == std::string::npos ? -1
                                   : static_cast<uint8_t>(bytes[at + 6]) | (static_cast<uint8_t>(bytes[at + 7]) << 8);
  };
  EXPECT_EQ(width(0), 160 * 13);
  EXPECT_EQ(width(1), 20 * 11 * 13);
  EXPECT_EQ(width(2), 20 * 30 * 13);
  EXPECT_EQ(width(3), -1);
}

TEST_F(ExcelSheetTest, RowLimitTextIsWrittenOnce) {
  CXlsWorkbook workbook = Fill({{{u"1", 1}, {u"2", 65529}, {u"3", 65530}, {u"4", 2}}, {{u"5", 1}}, {{u"6", 65535}}});
  EXPECT_EQ(CellAt(workbook, 2, 0)->text, "1");
  EXPECT_EQ(CellAt(workbook, 65530, 0)->text, "2");
  // Row 65,531 ends the page: the next cell of page 1 is not written.
  EXPECT_FALSE(CellAt(workbook, 3, 0));
  const S_Cell limit{"Amount of rows exceeds the limit (page #1)", "General", 360, false};
  EXPECT_EQ(CellAt(workbook, CExcelSheet::kRowLimitTextRow, 0), limit);
  std::vector<unsigned> rows = UsedRows(workbook);
  EXPECT_EQ(rows, (std::vector<unsigned>{2, 65530, CExcelSheet::kRowLimitTextRow}));
}

TEST_F(ExcelSheetTest, CustomTemplateChoosesRowsAndColumns) {
  // Four template columns: the second one is excluded, the fourth holds texts.
  m_document.KVLines = 4;
  m_document.aVLineTypes[0] = "D";
  m_document.aVLineTypes[1] = "-";
  m_document.aVLineTypes[2] = "D";
  m_document.aVLineTypes[3] = "@";
  m_document.YHLine1 = 50;
  m_document.YHLine2 = 700;
  CExcelSheet::S_Options options;
  options.custom = true;
  CXlsWorkbook workbook = Fill(
      {{{u"Head", 1, 1, 40}, {u"skip", 2, 2, 100}, {u"12", 2, 3, 100}, {u"0042", 2, 4, 100}, {u"footer", 9, 1, 700}},
       {{u"Head", 1, 1, 40}, {u"7", 3, 1, 120}, {u"8", 4, 4, 130, 1}}},
      options);
  // Page 1 keeps its header and leaves its footer; rows 1 and 2 take the
  // sheet's rows 2 and 3. Column 3 moves to slot 2, column 4 to slot 3.
  EXPECT_EQ(CellAt(workbook, 2, 0)->text, "Head");
  EXPECT_EQ(CellAt(workbook, 3, 1)->text, "12");
  EXPECT_EQ(CellAt(workbook, 3, 2), (S_Cell{"0042", "General", 200, false}));
  EXPECT_FALSE(CellAt(workbook, 3, 3));
  // Page 1 took rows 1 to 2 (the footer was not taken): page 2 starts at
  // row base 1 + 2 - 1 + 2 = 4, without its header and without a gap for
  // the row-group change.
  EXPECT_EQ(CellAt(workbook, 7, 0)->text, "7");
  EXPECT_EQ(CellAt(workbook, 8, 2), (S_Cell{"8", "General", 200, false}));
  EXPECT_EQ(UsedRows(workbook), (std::vector<unsigned>{2, 7}));
}

TEST_F(ExcelSheetTest, CustomTemplateThatTakesNothing) {
  m_document.KVLines = 2;
  m_document.YHLine1 = 5;
  m_document.YHLine2 = 5;
  CExcelSheet::S_Options options;
  options.custom = true;
  (void)Fill({{{u"below the line", 1, 1, 100}}}, options);
  EXPECT_FALSE(m_anyTaken);
  options.custom = false;
  (void)Fill({{{u"below the line", 1, 1, 100}}}, options);
  EXPECT_TRUE(m_anyTaken);
}

TEST(DetectColumnLines, GapsBetweenFilledStretchesBecomeLines) {
  // Ten rows of three columns: 72..120, 222..260 and 372..400.
  std::vector<S_Item> items;
  for (int r = 0; r < 10; ++r) {
    const float bottom = 100.0f + 12 * r;
    items.push_back({u"a", r + 1, 1, bottom, 0, 10, 0, 72, 120});
    items.push_back({u"b", r + 1, 2, bottom, 0, 10, 0, 222, 260});
    items.push_back({u"c", r + 1, 3, bottom, 0, 10, 0, 372, 400});
  }
  CPage page(items);
  page[4].m_isObject = 1;  // objects and items not selected do not count
  page[4].m_left = 130;
  page[4].m_right = 210;
  page[7].m_isSelected = 0;
  page[7].m_left = 130;
  page[7].m_right = 210;
  C_PDF_Document document{MakeResourceManager};
  document.columnCounters[1] = 9;
  ASSERT_TRUE(DetectColumnLines(page.First(), document));
  EXPECT_EQ(document.KVLines, 3);
  EXPECT_EQ(document.aVLines[0], 0);
  EXPECT_EQ(document.aVLines[1], (120 + 222) / 2);
  EXPECT_EQ(document.aVLines[2], (260 + 372) / 2);
  EXPECT_EQ(document.aVLineTypes[2], "D");
  EXPECT_EQ(document.columnCounters[1], 0);
}

TEST(DetectColumnLines, PagesWithoutTextOrOffThePageChangeNothing) {
  C_PDF_Document document{MakeResourceManager};
  EXPECT_FALSE(DetectColumnLines(nullptr, document));
  CPage above({{u"a", 1, 1, 0.5f, 0, 10, 0, 10, 50}});
  EXPECT_FALSE(DetectColumnLines(above.First(), document));
  EXPECT_EQ(document.KVLines, -1);
  // Positions left of the page and beyond its counted width stay within
  // the counters: one stretch, no gap, only the line at 0.
  CPage wide({{u"a", 1, 1, 100, 0, 10, 0, -5000, 50000}, {u"b", 2, 1, 110, 0, 10, 0, -1e30f, 1e30f}});
  ASSERT_TRUE(DetectColumnLines(wide.First(), document));
  EXPECT_EQ(document.KVLines, 1);
}
