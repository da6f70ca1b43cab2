// The block writers of the frames and simple layouts on small cell lists:
// what each kind of block becomes in the RTF text.
#include "engine/rtf/WordFramesWriter.h"

#include "engine/layout/TextLine.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/tests/RecordingErrorLog.h"
#include "engine/rtf/tests/RTFTestFonts.h"
#include "engine/rtf/tests/RTFTestReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Plain sets m_inPlainRow and TextGroup sets m_inTextGroup in S_Page; Tabular leaves both at 0, so
// no cell carries the two flags together.
enum class E_Kind { Tabular, Plain, TextGroup };

// Measures are in points, with y growing down the page: the top edge is bottom less height. A
// bottom of 210.25 with the default height of 10 gives a top of 200.25, which the first frames
// case expects as 4005 twips.
struct S_Cell {
  int row;
  int column;
  float left;
  float bottom;
  std::u16string text;
  E_Kind kind = E_Kind::Tabular;
  bool numeric = false;
  float height = 10.0f;
};

// A page's cell list in the layout's form: one group, rows in order.
struct S_Page {
  explicit S_Page(const std::vector<S_Cell>& spec) {
    for (const S_Cell& s : spec) {
      // The expected widths rest on these six points per character: "two" at 200 ends at 218, and
      // (218 - 72) * 20 gives the \absw2920 of the plain row with two cells.
      const float width = 6.0f * static_cast<float>(s.text.size());
      cells.push_back(std::make_unique<CTextLine>(s.left, s.bottom, s.left + width, s.bottom - s.height));
      CTextLine& c = *cells.back();
      for (const char16_t ch : s.text) {
        c.Append(ch, 2);
      }
      c.m_penX = s.left + width;
      c.m_isHidden = 0;
      c.m_row = s.row;
      c.m_column = s.column;
      c.m_group = 1;
      c.m_fontId = 2;
      c.m_fontSize = 10.0;
      c.m_inPlainRow = s.kind == E_Kind::Plain ? 1 : 0;
      c.m_inTextGroup = s.kind == E_Kind::TextGroup ? 1 : 0;
      c.m_isNumeric = s.numeric ? 1 : 0;
      // Neighbours are linked by raw pointers in the order of the spec. The links survive the
      // growth of the vector because each cell lives on the heap and only its unique_ptr moves.
      if (cells.size() > 1) {
        cells[cells.size() - 2]->m_next = &c;
        c.m_prev = cells[cells.size() - 2].get();
      }
    }
  }
  std::vector<std::unique_ptr<CTextLine>> cells;
};

struct S_Case {
  const char* name;
  bool simple;
  int columns;  // the page's column count
  std::vector<S_Cell> cells;
  // An empty string here switches the comparison off rather than demanding empty output; such
  // cases rely on contains and lacks.
  std::string expected{};               // the whole text written, when given
  std::vector<std::string> contains{};  // pieces it must hold
  std::vector<std::string> lacks{};     // pieces it must not hold
  bool endsPage = false;                // the writer ends the page's cells
};

// The run words before the first text of a block. \f2 agrees with the font id 2 that S_Page gives
// its cells, and \fs20 is their size of 10 points in half-points.
const std::string kFont = "\\ul0\\nosupersub\\cf1\\f2\\fs20 ";

TEST(WordFramesBlocks, BlocksBecomeTheirRtf) {
  // The four cell edges lie 2160 twips apart, which is 8640 divided by 4, so this text fits only
  // the cases whose page has four columns.
  const std::string rowDefinition =
      "\n{\\trowd\\trautofit1\\intbl\n\\cltxlrtb\\clftsWidth1\\cellx2160\n\\cltxlrtb\\clftsWidth1\\cellx4320"
      "\n\\cltxlrtb\\clftsWidth1\\cellx6480\n\\cltxlrtb\\clftsWidth1\\cellx8640\n\\row}";
  // The expected frame comes from column 2: \posx2400 is 120 * 20, \posy1800 is (100 - 10) * 20,
  // and \absw600 is the 30 points of "line1" times 20. The label in column 1 must still come ahead
  // of that text.
  std::vector<S_Cell> textGroup = {{1, 1, 72, 100, u"Note:", E_Kind::TextGroup}};
  for (int row = 1; row <= 6; ++row) {
    textGroup.push_back({row, 2, 120, 100.0f + 12.0f * static_cast<float>(row - 1),
                         u"line" + std::u16string(1, static_cast<char16_t>(u'0' + row)), E_Kind::TextGroup});
  }
  // Positions and line distances are expected in twips, 20 to the point: the block of three rows
  // has baselines 14 points apart and so expects \sl280.
  const S_Case cases[] = {
      {"simple: a row with cells in columns 1 and 3 of 4 is a table row of four cells",
       true,
       4,
       {{1, 1, 72, 100, u"A"}, {1, 3, 300, 100, u"C"}},
       "\\par\\pard{\n\n\\trowd\\trautofit1\\intbl{" + kFont + "A}\\cell\n{}\\cell{" + kFont + "C}\\cell\n{}\\cell" +
           rowDefinition + "\n\n}"},
      {"simple: each row of a table closes with its own definition",
       true,
       4,
       {{1, 1, 72, 100, u"A"}, {2, 2, 150, 114, u"B"}},
       "",
       {"{" + kFont + "A}\\cell\n\\cell\n\n\\cell\n\n\\cell\n" + rowDefinition + "\n\n\\trowd",
        "\n{}\\cell{" + kFont + "B}"},
       {}},
      {"frames: a cell at 100.5, 200.25 points stands at 2010, 4005 twips",
       false,
       1,
       {{1, 1, 100.5f, 210.25f, u"x"}},
       "\\par\\pard\\pvpg\\phpg\\posx2010\\posy4005 " + kFont + "x"},
      {"frames: a plain block of one cell keeps whole lines",
       false,
       1,
       {{1, 1, 72, 100, u"Heading", E_Kind::Plain}},
       "\\par\\pard\\pvpg\\phpg\\posx1440\\posy1800\\sl240\\slmult1 " + kFont + "Heading "},
      {"frames: a plain row of several cells gets a width and exact lines",
       false,
       2,
       {{1, 1, 72, 100, u"one", E_Kind::Plain}, {1, 2, 200, 100, u"two", E_Kind::Plain}},
       "",
       {"\\absw2920\\sl240\\slmult0 "},
       {"\\slmult1"}},
      {"frames: a tall one-row block steps its line distance to 360",
       false,
       2,
       {{1, 1, 72, 100, u"one", E_Kind::Plain, false, 35}, {1, 2, 200, 100, u"two", E_Kind::Plain, false, 35}},
       "",
       {"\\sl360\\slmult0 "},
       {}},
      {"frames: a block of several rows gets its measured line distance",
       false,
       1,
       {{1, 1, 72, 100, u"a", E_Kind::Plain},
        {2, 1, 72, 114, u"b", E_Kind::Plain},
        {3, 1, 72, 128, u"c", E_Kind::Plain}},
       "",
       {"\\sl280\\slmult0 "},
       {}},
      {"simple: a lone page number at the page's end is left out",
       true,
       1,
       {{1, 1, 300, 760, u"7", E_Kind::Plain, true}},
       "\\par\\pard",
       {},
       {},
       true},
      {"simple: a total beside its label at the page's end stays",
       true,
       2,
       {{1, 1, 72, 700, u"Total", E_Kind::Plain}, {1, 2, 300, 700, u"237", E_Kind::Plain, true}},
       "",
       {"Total 237 "},
       {}},
      {"simple: an amount alone at the page's end stays",
       true,
       1,
       {{1, 1, 300, 700, u"1,234.50", E_Kind::Plain, true}},
       "",
       {"1,234.50"},
       {}},
      {"frames: cells left of a text group's first main column are written first",
       false,
       2,
       textGroup,
       "",
       {"\\qj\\pvpg\\phpg\\posx2400\\posy1800\\absw600 ", "Note: line1 line2"},
       {}},
  };
  // Fonts, buffer and writers are built anew for each case, so no font or page state carries over
  // and the order of the cases does not matter.
  for (const S_Case& c : cases) {
    SCOPED_TRACE(c.name);
    RTFTestFonts fonts;
    fonts.Add("Arial", 10, 0);
    C_RTFDocumentBuffer buffer;
    // Taken before the writers exist, so whatever the body held at first is cut off and anything
    // the writers add counts as written.
    const size_t start = buffer.Body().size();
    C_RTFRunWriter runs(buffer, fonts.Lookup(), E_RTFWriterKind::Frames, c.simple);
    CColumnGroups bounds;
    CWordFramesBlocks blocks(buffer, runs, bounds, c.simple);
    // The column count has to be set before the block is written: the first case gives cells for
    // two columns only, yet expects a row of four.
    blocks.BeginPage(c.columns);
    S_Page page(c.cells);
    // There is a single call, so the cells of a case must form one block; a list that splits into
    // two would fail the check of last below.
    const CTextLine* last = blocks.WriteBlock(page.cells.front().get());
    const std::string written = buffer.Body().substr(start);
    if (!c.expected.empty()) {
      EXPECT_EQ(written, c.expected);
    }
    for (const std::string& piece : c.contains) {
      EXPECT_NE(written.find(piece), std::string::npos) << piece << "\nin\n" << written;
    }
    for (const std::string& piece : c.lacks) {
      EXPECT_EQ(written.find(piece), std::string::npos) << piece << "\nin\n" << written;
    }
    if (c.endsPage) {
      EXPECT_EQ(last, nullptr);
    } else {
      // Every cell was one block: the writer handled them all.
      EXPECT_TRUE(last == nullptr || last == page.cells.back().get());
    }
    std::string error;
    EXPECT_TRUE(ReadRtf(buffer.Compose(fonts.Lookup(), c.simple), error)) << error << "\n" << written;
  }
}

TEST(WordFramesBlocks, ParagraphBreaksFollowGapsFontsAndShortLines) {
  // One column of running text: equal lines, a wider gap before row 4, and a
  // short last line of its paragraph at row 6.
  std::vector<S_Cell> spec;
  // The baselines are 12 points apart except from 124 to 142, where the step is 18.
  const float bottoms[] = {100, 112, 124, 142, 154, 166, 178};
  for (int row = 1; row <= 7; ++row) {
    // At six points a character the usual line is 108 points wide and "end." only 24, which makes
    // row 6 the short one.
    spec.push_back({row, 1, 72, bottoms[row - 1], row == 6 ? u"end." : u"running words here", E_Kind::TextGroup});
  }
  S_Page page(spec);
  RTFTestFonts fonts;
  fonts.Add("Arial", 10, 0);
  C_RTFDocumentBuffer buffer;
  C_RTFRunWriter runs(buffer, fonts.Lookup(), E_RTFWriterKind::Frames, false);
  CColumnGroups bounds;
  CWordFramesBlocks blocks(buffer, runs, bounds, false);
  // The result is 7 for the seven rows of column 1, while the breaks themselves are left in the
  // cells. A break is marked on the last line of a paragraph, not on the first line of the next.
  EXPECT_EQ(blocks.MarkColumnParagraphBreaks(page.cells.front().get(), 1), 7);
  std::vector<int> breaks;
  for (const auto& cell : page.cells) {
    breaks.push_back(cell->m_paragraphBreak);
  }
  // Row 3 ends the first paragraph (the gap after it); row 6 is short.
  EXPECT_EQ(breaks, (std::vector<int>{0, 0, 1, 0, 0, 1, 0}));
}

// The constructor itself is expected to throw, since the folder of the result does not exist; no
// page is ever written.
TEST(WordFramesWriter, AResultThatCannotBeSavedIsAnInternalError) {
  RecordingErrorLog log;
  EXPECT_THROW(CWordFramesWriter(nullptr, nullptr, false, "/nonexistent-folder/a_F.rtf", nullptr), C_PDF_Exception);
  // This has to be an ASSERT: with fewer lines the indexing below would read past the end of the
  // vector.
  ASSERT_EQ(log.lines.size(), 2U);
  EXPECT_EQ(log.lines[0].rfind("Error:MSG_DOCUMENT_CANT_SAVE=", 0), 0U);
  EXPECT_NE(log.lines[1].find("Conversion error after processing pages."), std::string::npos) << log.lines[1];
}

}  // namespace
