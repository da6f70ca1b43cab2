#pragma once
// The block writers of the standard Word layout: each takes the consecutive
// cells of one block of a page (a group of tabular rows, a group of plain text
// rows, or one column of a column group) and writes them as flowing RTF
// paragraphs whose indents, spacing and tab stops reproduce the positions on
// the page. They share the page-wide layout state and return the last cell
// they handled, or null when the page's cells are exhausted.

#include "engine/layout/ColumnGroups.h"
#include "engine/layout/TextLine.h"
#include "engine/rtf/RTFDocumentBuffer.h"
#include "engine/rtf/RTFRunWriter.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The page's margins in points (the ticket's).
struct S_WordStandMargins {
  double left = 0.0;
  double right = 0.0;
  double top = 0.0;
  double bottom = 0.0;
};

// What the block writers share over one page. Positions are twips below the
// top margin, font sizes half-points.
struct S_WordStandPageState {
  int V = 200;              // the current line
  int S = 200;              // the height already filled
  int F = 20;               // the font size of the previous paragraph
  double paperWidth = 0.0;  // points, after rotation
  double pageHeight = 0.0;  // points, after rotation
  int lastPlainGroup = -1;  // row group of the last plain or section block
  int lastTabularGroup = -1;
  int sectionStart = 0;   // S when the current column group's section began
  int sectionLowest = 0;  // the lowest S any of its columns reached
  // Empty paragraphs the page may still take: enough for any real page,
  // and a bound on what a damaged one can make the writers pad.
  int blankLinesLeft = 0;
  // Section-level page words repeated after every section reset, so that a
  // reader applies the page's size and orientation to each section.
  std::string pageWords;
};

class CWordStandBlocks {
 public:
  // The natural width of a cell's text in points.
  using Measure = std::function<double(const CTextLine&)>;

  // buffer, runs and groups (the page's column groups) outlive the writers.
  CWordStandBlocks(C_RTFDocumentBuffer& buffer, C_RTFRunWriter& runs, RTFFontLookup fonts, Measure measure,
                   const S_WordStandMargins& margins);

  // Starts a page: V and S at 200, no last blocks. The column groups are
  // the layout's for this page (they may be empty).
  void BeginPage(double paperWidth, double pageHeight, const std::vector<S_ColumnGroup>* groups, bool flowingLayout);

  [[nodiscard]] S_WordStandPageState& State() { return m_state; }
  [[nodiscard]] const S_WordStandPageState& State() const { return m_state; }

  // Writes the block that starts at the selected text cell first with the
  // writer its kind asks for: a column group's column, plain rows or
  // tabular rows. Returns the last cell handled (at or after first), or
  // null when the page's cells are exhausted.
  CTextLine* WriteBlock(CTextLine* first);

  // Text printed over text has no layout to keep: each row of the
  // selected text cells from first on becomes one left-aligned line, its
  // cells in list order, so the page's words are all still there.
  void WriteRowsAsLines(const CTextLine* first);

  CTextLine* WriteTabularRows(CTextLine* first);
  CTextLine* WritePlainRows(CTextLine* first);
  // first carries m_sectionId above 0.
  CTextLine* WriteSectionBlock(CTextLine* first);

  // Property words into the paragraph whose properties end at
  // insertionPoint (nothing when it is 0 or less); the point moves behind
  // them. The tab stop also appends "\tab " to the text.
  void InsertTabStop(int& insertionPoint, int positionTwips, bool dotLeader);
  void InsertSpaceAfter(int& insertionPoint, int twips);

 private:
  // The bounds of the row group a block starts in (points), and its left
  // in twips from the left margin, at most 31680.
  struct S_Bounds {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    int leftTwips = 0;
  };
  [[nodiscard]] S_Bounds BoundsOf(const CTextLine* first);
  [[nodiscard]] int HalfPointsOf(const CTextLine& cell) const;
  // The position of the space the body ends with: a paragraph's insertion point.
  [[nodiscard]] int InsertionPointHere() const;
  // "\line" followed by one or two characters ends the text.
  [[nodiscard]] bool EndsWithLine() const;
  // "\line" followed by exactly extra characters ends the text.
  [[nodiscard]] bool EndsWithLineAnd(size_t extra) const;
  // Indented paragraphs inside a block: a cell indented past the block's
  // left opens one (a line break before it becomes a paragraph break and a
  // tab); the first cell back at the left after two or more ends it.
  struct S_Indent {
    bool allowed = false;  // the block's alignment lets lines become paragraphs
    bool previous = false;
    int run = 0;
  };
  // The state for a block that starts at first: only blocks of alignment
  // 0, 1 or 4 turn lines into indented paragraphs.
  [[nodiscard]] static S_Indent IndentFor(const CTextLine& first);
  void FollowIndent(S_Indent& state, const CTextLine& cell, const CTextLine& first, bool indented);
  void WriteLineUnlessThere(bool withSpace);
  void TrimTrailingLines();
  void WriteCellText(const CTextLine& cell, bool spaceAfter);
  // Empty paragraphs of height h until the paragraph at T (with the
  // block's font size a and the reserve B) would fit; S grows with each.
  // False when the page's budget of them is spent.
  void WriteBlankLines(int T, int a, int h, int B, int groupLeft, bool plain, std::string_view alignment);
  [[nodiscard]] bool TakeBlankLine();
  [[nodiscard]] bool InTabularBlock(const CTextLine& cell) const;
  [[nodiscard]] bool InPlainBlock(const CTextLine& cell) const;
  [[nodiscard]] bool AfterColumnGroup(const CTextLine& first) const;
  // "\sect\sectd\sbknone" followed by the page's section words.
  void WriteSectionReset();

  // Column geometry of a column group in twips; an unknown group or column
  // reads as one column over the paper.
  struct S_Column {
    int start = 0;
    int width = 0;
    int next = 0;  // the next column's start, or the paper's right edge
    int spacing = 10;
    int count = 1;
  };
  [[nodiscard]] S_Column ColumnOf(int group, int column) const;

  // The line height of a block of several rows: the rows' mean spacing from
  // first's baseline, or from the next cell's when that lies less than 7
  // points lower.
  [[nodiscard]] static int RowPitch(const CTextLine& first, double largestBottom, int rows);

  // The section writer's steps, in the order it takes them; the pass holds
  // what one step hands on to the next.
  struct S_SectionPass;
  // The block's rows, cells, sizes and alignment; the survey may end the
  // block early, marking the paragraph break where it ends.
  void SurveySection(S_SectionPass& pass);
  // Raises H (half-points) to the cell's larger type from the type's second
  // rise on: one big initial letter does not set the block's height.
  void FollowTypeSize(const CTextLine& cell, int& H) const;
  // A lone cell at the foot of the page stays where it is, in a frame.
  void WriteFootFrame(const S_SectionPass& pass);
  // The paragraph, its left indent and the section or column it opens.
  void OpenSectionParagraph(S_SectionPass& pass);
  // The column list of a group's section.
  void WriteSectionColumns(int group, int count);
  void FindSectionLineHeight(S_SectionPass& pass);
  // Blank lines and the space before; every column starts at the group's top.
  void WriteSectionSpaceBefore(S_SectionPass& pass);
  void WriteSectionIndents(const S_SectionPass& pass);
  // The paragraph's insertion point and the height the block fills.
  void BeginSectionText(S_SectionPass& pass);
  // Returns the last cell written.
  CTextLine* WriteSectionCells(S_SectionPass& pass);
  // Tab stops and line breaks between p and the cell c after it.
  void BreakSectionRow(S_SectionPass& pass, const CTextLine& c, const CTextLine& p);
  // Condensing: text set tighter on the page than its face runs.
  void WriteSectionCondensing(S_SectionPass& pass, const CTextLine& c);

  // The plain-row writer's steps, likewise.
  struct S_PlainPass;
  // The block's rows, cells, sizes, alignment and condensing; the survey may
  // end the block early, marking the paragraph break where it ends.
  void SurveyPlainRows(S_PlainPass& pass);
  // The block's width, top and bottom line.
  void FindPlainWidth(S_PlainPass& pass);
  // The paragraph, leaving a column group's section, and its alignment.
  void OpenPlainParagraph(S_PlainPass& pass);
  void FindPlainLineHeight(S_PlainPass& pass);
  // Blank lines, each repeating the alignment, and the space before.
  void WritePlainSpaceBefore(S_PlainPass& pass);
  // The indents, then the paragraph's insertion point.
  void WritePlainIndents(S_PlainPass& pass);
  // Returns the last cell written.
  CTextLine* WritePlainCells(S_PlainPass& pass);
  // Tab stops and line breaks before the cell c.
  void BreakPlainRow(S_PlainPass& pass, const CTextLine& c);
  // Text raised or lowered from its row's line.
  void WritePlainShift(S_PlainPass& pass, const CTextLine& c);
  // Condensing or spreading of a cell of the given width and natural width (points).
  void WritePlainCondensing(const S_PlainPass& pass, double width, double natural);

  C_RTFDocumentBuffer& m_buffer;
  C_RTFRunWriter& m_runs;
  RTFFontLookup m_fonts;
  Measure m_measure;
  S_WordStandMargins m_margins;
  const std::vector<S_ColumnGroup>* m_groups = nullptr;
  bool m_flowing = false;
  S_WordStandPageState m_state;
  CColumnGroups m_bounds;  // only its block bounds are used
};

// The text starts like an item of a numbered list: "1." or "12." or "(1)"
// or "(12)", with text after it.
[[nodiscard]] bool IsNumberedItem(const CTextLine& cell);

// Marks with m_paragraphBreak the cells that end a paragraph in column
// `column` of column group `group` (both from 1), walking the cell list from
// first. columnWidth is the column's width in twips, columnStart its start.
// Returns the row number before the last one counted.
int MarkSectionParagraphBreaks(CTextLine* first, int column, int group, int columnStart, int columnWidth);

// The number of consecutive cell pairs in which one cell's centre lies
// strictly inside the other's box: text printed over text.
[[nodiscard]] int CountOverprintedPairs(const CTextLine* first);
