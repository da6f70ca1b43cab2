// The standard layout's block writers on hand-made cells: what each small
// block turns into, as RTF text, and the paragraph marks they share.
#include "engine/rtf/WordStandBlocks.h"

#include "engine/rtf/tests/RTFTestFonts.h"
#include "engine/rtf/tests/RTFTestReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One hand-made cell; fonts all the same, pen at the right edge.
struct S_CellSpec {
  std::u16string text;
  float left;
  float right;
  float bottom;
  int row;
  int column = 1;
  int group = 1;
  bool plain = true;
  // Serves as both the font size and the height of the box, so the top edge lies at bottom less
  // size.
  float size = 10.0f;
  int rowPos = -1;  // -1: the cell's own baseline
};

// Owns the cells and links them in spec order. Pointers handed out by operator[] are valid only
// while this object lives, and the index is not checked.
class CCells {
 public:
  CCells(const std::vector<S_CellSpec>& specs, int fontId) {
    for (const S_CellSpec& s : specs) {
      auto cell = std::make_unique<CTextLine>(s.left, s.bottom, s.right, s.bottom - s.size);
      // SetText gets one font id per character, so the vector must be as long as the text.
      cell->SetText(s.text, std::vector<int>(s.text.size(), fontId));
      cell->m_isHidden = 0;
      cell->m_penX = s.right;
      cell->m_row = s.row;
      cell->m_column = s.column;
      cell->m_group = s.group;
      cell->m_inPlainRow = s.plain ? 1 : 0;
      cell->m_fontSize = s.size;
      cell->m_fontId = fontId;
      // Without an explicit rowPos the baseline is cut to a whole number. The tabular case passes
      // 20 for a cell with its bottom at 22.5, and that difference of 2.5 points is the \dn5 it
      // expects, in half-points.
      cell->m_rowPos = s.rowPos >= 0 ? s.rowPos : static_cast<int>(s.bottom);
      if (!m_cells.empty()) {
        m_cells.back()->m_next = cell.get();
        cell->m_prev = m_cells.back().get();
      }
      m_cells.push_back(std::move(cell));
    }
  }
  CTextLine* operator[](size_t k) { return m_cells[k].get(); }
  [[nodiscard]] size_t size() const { return m_cells.size(); }

 private:
  std::vector<std::unique_ptr<CTextLine>> m_cells;
};

// A page of US letter without margins, the natural width of every cell its
// box (nothing to condense).
class WordStandBlocksTest : public ::testing::Test {
 protected:
  // The initialisers run in the order in which the members are declared: Arial has to be added
  // before the writers get the font lookup, and the buffer has to exist before both writers.
  WordStandBlocksTest()
      : font(fonts.Add("Arial", 10, 0)),
        runs(buffer, fonts.Lookup(), E_RTFWriterKind::Standard, false),
        blocks(
            buffer, runs, fonts.Lookup(), [](const CTextLine& c) { return static_cast<double>(c.m_right) - c.m_left; },
            S_WordStandMargins{}) {
    seen = buffer.Body();
    // The page gets a pointer to the fixture's own vector, still empty here; tests with column
    // groups fill that vector before they write.
    blocks.BeginPage(612, 792, &groups, true);
  }
  // What the writers added since the last call (a writer may first take
  // back the space the text ended with).
  std::string Taken() {
    // Finds the new text by the longest common beginning of the old and the new body. If the body
    // went from "here " to "here\par", the result is "\par": the space taken back is not reported,
    // only what follows the point of change.
    const std::string& body = buffer.Body();
    size_t common = 0;
    while (common < seen.size() && common < body.size() && seen[common] == body[common]) {
      ++common;
    }
    std::string text = body.substr(common);
    // Without this update the next call would return the same text again.
    seen = body;
    return text;
  }

  // Keep this order of declaration: font is filled from fonts, runs refers to buffer, and blocks
  // takes both buffer and runs.
  RTFTestFonts fonts;
  int font;
  C_RTFDocumentBuffer buffer;
  C_RTFRunWriter runs;
  std::vector<S_ColumnGroup> groups;
  CWordStandBlocks blocks;
  std::string seen;
};

TEST(WordStandNumberedItem, ListStarts) {
  struct Case {
    std::u16string text;
    bool numbered;
  };
  // The accepted starts are one or two digits with a period, or one or two digits in parentheses,
  // with text after them. A bare "1.", three digits, letters and "1)" are refused.
  const Case cases[] = {
      {u"1. a", true},    {u"12. a", true}, {u"(1) a", true},  {u"(12) a", true}, {u"1.", false},   {u"(1)", false},
      {u"123. a", false}, {u"a. b", false}, {u"1a. b", false}, {u"(a) b", false}, {u"1) b", false}, {u"", false},
  };
  for (const Case& c : cases) {
    CTextLine cell(0, 0, 0, 0);
    cell.SetText(c.text, std::vector<int>(c.text.size(), 2));
    // The message narrows each character to a char, which is enough because the texts in the table
    // are plain ASCII.
    EXPECT_EQ(IsNumberedItem(cell), c.numbered) << std::string(c.text.begin(), c.text.end());
  }
}

// Selects which of the three block writers the loop in SmallBlocksAsRtf calls.
enum class E_Block { Plain, Tabular, Section };

// One block written after another from the first cell on: the text of each
// call and the index of the cell each call returned (-1 for none).
struct S_BlockCase {
  const char* name;
  E_Block kind;
  std::vector<S_CellSpec> cells;
  // One text per call. The list may be shorter than returned; calls beyond its end are checked by
  // the returned cell alone.
  std::vector<std::string> written;
  // Its length sets how many times the writer is called.
  std::vector<int> returned;
};

TEST_F(WordStandBlocksTest, SmallBlocksAsRtf) {
  // The numbers follow from the boxes: \li1440 is 72 * 20, \sl-240 is the step of 12 points
  // between rows, and \sl-560 the step of 28 in the large type. In the list, \ri3120 is half the
  // space right of the widest line, (612 - 300) * 20 / 2. The byte \x95 is the bullet in
  // Windows-1252.
  const std::vector<S_BlockCase> cases = {
      {"numbered list: one paragraph per item",
       E_Block::Plain,
       {{u"1. First item of the list", 72, 300, 20, 0},
        {u"goes on here", 72, 200, 32, 1},
        {u"2. Second item", 72, 250, 44, 2},
        {u"and its end", 72, 180, 56, 3}},
       {"\\par\\pard\\ql \\li1440\\ri3120\\sb0\\sl-240\\slmult0 \\up0 \\expnd0\\expndtw0\\charscalex100 "
        "\\ul0\\nosupersub\\cf1\\f2\\fs20 1. First item of the list \\line \\up0 \\expnd0\\expndtw0\\charscalex100 "
        "goes on here ",
        "\\par\\pard\\ql \\li1440\\ri3620\\sb0\\sl-240\\slmult0 \\up0 \\expnd0\\expndtw0\\charscalex100 2. "
        "Second item \\line \\up0 \\expnd0\\expndtw0\\charscalex100 and its end "},
       {1, -1}},
      {"bullets: one paragraph per bullet",
       E_Block::Plain,
       {{u"\u2022 first point", 72, 300, 20, 0},
        {u"goes on", 72, 200, 32, 1},
        {u"\u2022 second point", 72, 250, 44, 2}},
       {"\\par\\pard\\ql \\li1440\\ri3120\\sb0\\sl-240\\slmult0 \\up0 \\expnd0\\expndtw0\\charscalex100 "
        "\\ul0\\nosupersub\\cf1\\f2\\fs20 \x95 first point \\line \\up0 \\expnd0\\expndtw0\\charscalex100 goes on ",
        "\\par\\pard\\ql \\li1440\\sb10\\sl-230\\slmult0 \\up0 \\expnd0\\expndtw0\\charscalex100 \x95 second point "},
       {1, -1}},
      {"large type flush right in the right half",
       E_Block::Plain,
       {{u"Annual", 350, 560, 40, 0, 1, 1, true, 24}, {u"Report", 420, 556, 68, 1, 1, 1, true, 24}},
       {"\\par\\pard\\qr \\li-2600\\ri1040\\sb54\\sl-560\\slmult0 \\up0 \\expnd0\\expndtw0\\charscalex100 "
        "\\ul0\\nosupersub\\cf1\\f2\\fs20 Annual \\line \\up0 \\expnd0\\expndtw0\\charscalex100 Report "},
       {-1}},
      {"tabular cell lowered by 5 half-points",
       E_Block::Tabular,
       {{u"Name", 72, 150, 20, 0, 1, 1, false, 10, 20}, {u"sub", 200, 260, 22.5f, 0, 2, 1, false, 10, 20}},
       {"\\par\\pard\\li1440\\sb0\\sl-230\\slmult0\\fi0\\tx4000\\sa50 \\up0 \\expnd0\\charscalex100\\expndtw0 "
        "\\ul0\\nosupersub\\cf1\\f2\\fs20 Name\\tab \\dn5 \\expnd0\\charscalex100\\expndtw0 sub"},
       {-1}},
  };
  for (const S_BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCells cells(c.cells, font);
    // The fixture is shared by all cases, so each one starts a new page and forgets the last font.
    // Without ResetFont the first cell would lack the font words that each expected text begins
    // its first run with.
    blocks.BeginPage(612, 792, &groups, true);
    runs.ResetFont();
    // Drops anything not yet taken, so that the first call of the case is compared with its own
    // text only.
    Taken();
    CTextLine* next = cells[0];
    for (size_t call = 0; call < c.returned.size(); ++call) {
      // A null here means that the chain ended before the expected number of calls was made.
      ASSERT_NE(next, nullptr);
      CTextLine* r = c.kind == E_Block::Plain     ? blocks.WritePlainRows(next)
                     : c.kind == E_Block::Tabular ? blocks.WriteTabularRows(next)
                                                  : blocks.WriteSectionBlock(next);
      const std::string text = Taken();
      // Stays -1 both for a null result and for a pointer that is none of this case's cells.
      int index = -1;
      for (size_t k = 0; k < cells.size(); ++k) {
        if (cells[k] == r) {
          index = static_cast<int>(k);
        }
      }
      EXPECT_EQ(index, c.returned[call]) << call;
      if (call < c.written.size()) {
        EXPECT_EQ(text, c.written[call]) << call;
      }
      // A writer returns the last cell it handled, so the next block begins at the cell after it.
      next = r != nullptr ? r->m_next : nullptr;
    }
    // Whatever the block, the document around it stays well formed and
    // holds the cells' text in order.
    std::string error;
    const auto document = ReadRtf(buffer.Compose(fonts.Lookup(), false), error);
    ASSERT_TRUE(document) << error;
    std::u16string expected;
    for (const S_CellSpec& cell : c.cells) {
      expected += cell.text;
    }
    std::u16string read = document->BodyText();
    // The writers put spaces and tabs of their own between cells, so blanks are removed on both
    // sides before comparing.
    std::erase_if(read, [](char16_t ch) { return ch == u' ' || ch == u'\t'; });
    std::erase(expected, u' ');
    // Only the end is compared, because the buffer still holds the text of the earlier cases.
    EXPECT_TRUE(read.ends_with(expected));
  }
}

// Cells of one column group, relinked column by column as the word layout
// leaves them: rows 0..rows-1 in every column, 12 points apart.
std::vector<S_CellSpec> ColumnGroupCells(const std::vector<float>& lefts, int rows, float width, float firstBottom) {
  std::vector<S_CellSpec> specs;
  // Columns form the outer loop, so row r of column k lands at index k * rows + r. MarkColumns
  // relies on that order.
  for (size_t k = 0; k < lefts.size(); ++k) {
    for (int r = 0; r < rows; ++r) {
      specs.push_back({u"words of column " + std::u16string(1, static_cast<char16_t>(u'1' + k)), lefts[k],
                       lefts[k] + width, firstBottom + 12.0f * r, r, 1, 1, true});
    }
  }
  return specs;
}

// Expects exactly columns * rows cells, column after column. Code 1 goes to the first cell of the
// group, 2 to the first cell of each later column and 3 to the group's last cell. With three
// columns of three rows these are cell 0, cells 3 and 6, and cell 8.
void MarkColumns(CCells& cells, size_t columns, int rows) {
  for (size_t k = 0; k < cells.size(); ++k) {
    cells[k]->m_sectionId = 1;
    // Columns count from 1: with three rows, cell 5 gives 5 / 3 + 1 = 2.
    cells[k]->m_sectionColumn = static_cast<int>(k / static_cast<size_t>(rows)) + 1;
    if (k % static_cast<size_t>(rows) == 0) {
      cells[k]->m_paragraphCode = k == 0 ? 1 : 2;
    }
  }
  CTextLine* last = cells[columns * static_cast<size_t>(rows) - 1];
  // In a group of one row the last cell also opens its column; 6 stands for both, so that the 2 is
  // not lost.
  last->m_paragraphCode = last->m_paragraphCode == 2 ? 6 : 3;
}

TEST_F(WordStandBlocksTest, ThreeColumnGroupOpensOneSectionAndBreaksColumns) {
  // In twips, each column starts 10 before its cells (72 * 20 = 1440) and is 120 * 20 wide. The
  // gutter is 3990 - 1430 - 2400 = 160; half of it is 80, hence \colw3910 as 3990 - 80 and
  // \colw2480 as 6550 - 3990 - 80.
  groups = {S_ColumnGroup{{1430, 3990, 6550}, {2400, 2400, 2400}}};
  CCells cells(ColumnGroupCells({72, 200, 328}, 3, 120, 100), font);
  MarkColumns(cells, 3, 3);
  blocks.BeginPage(612, 792, &groups, true);
  // Set after BeginPage and before the first block, whose section words are expected to contain
  // it.
  blocks.State().pageWords = "\\pgwsxn12240\\pghsxn15840";
  std::vector<std::string> texts;
  std::vector<CTextLine*> returned;
  for (CTextLine* next = cells[0]; next != nullptr;) {
    CTextLine* r = blocks.WriteSectionBlock(next);
    texts.push_back(Taken());
    returned.push_back(r);
    next = r != nullptr ? r->m_next : nullptr;
    // Stops the loop if the writer keeps returning a cell that leads back to the same block.
    ASSERT_LE(texts.size(), 3u);
  }
  ASSERT_EQ(texts.size(), 3u);
  // Each call handles one column: the first ends at row 2 of column 1, the second at row 2 of
  // column 2, and the last reaches the end of the chain.
  EXPECT_EQ(returned[0], cells[2]);
  EXPECT_EQ(returned[1], cells[5]);
  EXPECT_EQ(returned[2], nullptr);
  // The widths: to the next column less half the gutter; the last to the paper's edge.
  EXPECT_EQ(texts[0].rfind("\\par\\pard\\sect\\sectd\\sbknone\\pgwsxn12240\\pghsxn15840\\cols3"
                           "\\colno1\\colw3910\\colsr90\\colno2\\colw2480\\colsr90\\colno3\\colw4045\\colsr1655",
                           0),
            0u)
      << texts[0];
  // Later columns need only a column break, since the section opened by the first call already
  // defines all three.
  for (size_t k = 1; k < 3; ++k) {
    EXPECT_EQ(texts[k].rfind("\\par\\pard\\column ", 0), 0u) << texts[k];
    EXPECT_EQ(texts[k].find("\\cols"), std::string::npos);
  }
  for (size_t k = 0; k < 3; ++k) {
    // Never shifted vertically, and the column's words in order.
    size_t ups = 0;
    for (size_t at = texts[k].find("\\up0 "); at != std::string::npos; at = texts[k].find("\\up0 ", at + 1)) {
      ++ups;
    }
    EXPECT_EQ(ups, 3u) << k;
    EXPECT_EQ(texts[k].find("\\dn"), std::string::npos);
    EXPECT_NE(texts[k].find("words of column " + std::to_string(k + 1)), std::string::npos);
  }
  // After the group's last cell the filled height is the longest column's.
  EXPECT_GE(blocks.State().S, blocks.State().sectionLowest);
}

TEST_F(WordStandBlocksTest, LoneColumnCellAtThePageFootIsAFrame) {
  groups = {S_ColumnGroup{{1430, 6430}, {4000, 4000}}};
  CCells cells({{u"7", 300, 306, 780, 40}}, font);
  cells[0]->m_sectionId = 1;
  cells[0]->m_sectionColumn = 2;
  // The cell both opens column 2 and ends the group, the same code that MarkColumns gives in that
  // situation.
  cells[0]->m_paragraphCode = 6;
  EXPECT_EQ(blocks.WriteSectionBlock(cells[0]), nullptr);
  // The frame stands at the cell's own place: \posx6000 is 300 * 20 and \posy15400 is (780 - 10) *
  // 20.
  EXPECT_EQ(Taken(), "\\par\\pard\\qj\\pvpg\\phpg\\posx6000\\posy15400\\absw220 \\ul0\\nosupersub\\cf1\\f2\\fs20 7");
  EXPECT_EQ(blocks.State().F, 0);
}

TEST_F(WordStandBlocksTest, TabStopsGoIntoTheParagraphsProperties) {
  buffer.Append("\\pard\\li0 ");
  // Index of the space that ends the paragraph's control words. New properties must go in front of
  // it, or they would land in the text.
  int point = static_cast<int>(buffer.Body().size()) - 1;
  buffer.Append("text");
  blocks.InsertTabStop(point, 720, false);
  blocks.InsertTabStop(point, 1440, true);
  blocks.InsertSpaceAfter(point, 40);
  // The stops appear in the order of the calls, ahead of that space. Each InsertTabStop also adds
  // a \tab at the end of the text, while InsertSpaceAfter adds nothing there.
  EXPECT_EQ(Taken(), "\\pard\\li0\\tx720\\tldot\\tx1440\\sa40 text\\tab \\tab ");
  int none = 0;  // no paragraph written yet: nothing goes anywhere
  blocks.InsertTabStop(none, 720, false);
  blocks.InsertSpaceAfter(none, 40);
  EXPECT_EQ(Taken(), "");
}

TEST(WordStandSectionBreaks, ShortLinesAndWideGapsEndParagraphs) {
  struct Row {
    float bottom;
    float width;
  };
  // Column 200 points wide from x 72; row 2 is a short last line, and a
  // wider gap follows row 2.
  const std::vector<Row> rows = {{100, 200}, {112, 200}, {124, 80}, {144, 200}, {156, 200}, {168, 200}};
  std::vector<S_CellSpec> specs;
  for (size_t r = 0; r < rows.size(); ++r) {
    specs.push_back({u"text", 72, 72 + rows[r].width, rows[r].bottom, static_cast<int>(r)});
  }
  CCells cells(specs, 2);
  for (size_t k = 0; k < cells.size(); ++k) {
    cells[k]->m_sectionId = 1;
    cells[k]->m_sectionColumn = 1;
  }
  // The last two values are the column's start and width in twips: 10 less than 72 * 20, and 200 *
  // 20.
  MarkSectionParagraphBreaks(cells[0], 1, 1, 1430, 4000);
  for (size_t k = 0; k < cells.size(); ++k) {
    EXPECT_EQ(cells[k]->m_paragraphBreak, k == 2 ? 1 : 0) << k;
  }
  // Another column's or group's cells are not touched.
  for (size_t k = 0; k < cells.size(); ++k) {
    // Clears the mark of the first call, so that any mark found below must come from the two calls
    // that match no cell.
    cells[k]->m_paragraphBreak = 0;
  }
  MarkSectionParagraphBreaks(cells[0], 2, 1, 1430, 4000);
  MarkSectionParagraphBreaks(cells[0], 1, 2, 1430, 4000);
  for (size_t k = 0; k < cells.size(); ++k) {
    EXPECT_EQ(cells[k]->m_paragraphBreak, 0) << k;
  }
}

TEST_F(WordStandBlocksTest, OverprintedTextIsWrittenRowByRow) {
  CCells cells({{u"same", 72, 150, 100, 0},
                {u"over", 73, 151, 100, 0},
                {u"beside", 200, 260, 100, 0},
                {u"hidden", 72, 150, 115, 1},
                {u"below", 72, 150, 115, 1}},
               font);
  // A cell that is not selected is skipped: "hidden" shares row 1 with "below", and only "below"
  // is expected in the text.
  cells[3]->m_isSelected = 0;
  blocks.WriteRowsAsLines(cells[0]);
  // Row 0 becomes one line with its cells joined by spaces, overprinted or not, and the next row
  // starts a new paragraph.
  EXPECT_EQ(Taken(), "\\par\\pard\\ql \\ul0\\nosupersub\\cf1\\f2\\fs20 same over beside\\par\\pard\\ql below");
}

TEST(WordStandOverprint, CountsCellsPrintedOverTheirNeighbour) {
  CCells cells({{u"same", 72, 150, 100, 0},
                {u"same", 73, 151, 100, 0},  // over the first
                {u"beside", 200, 260, 100, 0},
                {u"below", 72, 150, 130, 1}},
               2);
  // The boxes 72 to 150 and 73 to 151 nearly coincide and count as one pair. Counting runs from
  // the given cell onwards, so starting at "beside" finds none, and a null start gives 0.
  EXPECT_EQ(CountOverprintedPairs(cells[0]), 1);
  EXPECT_EQ(CountOverprintedPairs(cells[2]), 0);
  EXPECT_EQ(CountOverprintedPairs(nullptr), 0);
}

}  // namespace
