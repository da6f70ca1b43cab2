// The section writer of the standard Word layout: the text of one column of a
// column group as flowing paragraphs inside an RTF section with as many
// columns as the group, each later column opened by a column break.

#include "engine/rtf/WordStandBlocks.h"
#include "engine/rtf/WordStandMath.h"
#include "engine/rtf/WordStandSurvey.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using wordstand::Trunc;

namespace {

// Codes 1, 2 and 6 open a column. OpenSectionParagraph writes new column words for 1 and a column
// break for 2 and 6. Since EndsSectionBlock ends a block at any code from 3 up, a cell with code 6
// is a block of its own.
bool StartsColumn(const CTextLine& cell) {
  return cell.m_paragraphCode == 1 || cell.m_paragraphCode == 2 || cell.m_paragraphCode == 6;
}

// Whether cell belongs to the block of column cells that starts at first.
bool InSectionBlock(const CTextLine& first, const CTextLine& cell) {
  if (cell.m_isSelected != 1 || cell.m_isObject != 0) {
    return false;
  }
  // The first cell usually starts a column itself, so it has to be accepted before the test below,
  // which ends the block at a later cell that does.
  if (&cell == &first) {
    return true;
  }
  return !StartsColumn(cell) && cell.m_sectionId == first.m_sectionId && cell.m_sectionColumn == first.m_sectionColumn;
}

// Whether the block ends after cell.
bool EndsSectionBlock(const CTextLine& cell) { return cell.m_paragraphBreak != 0 || cell.m_paragraphCode >= 3; }

}  // namespace

// Group and column count from 1. A number outside the page's groups gives one column as wide as
// the paper, so callers need no check of their own. All measures are in twips.
CWordStandBlocks::S_Column CWordStandBlocks::ColumnOf(int group, int column) const {
  S_Column c;
  const int paperRight = Trunc(m_state.paperWidth * 20.0);
  c.start = 0;
  c.width = paperRight;
  c.next = paperRight;
  if (m_groups == nullptr || group < 1 || group > static_cast<int>(m_groups->size())) {
    return c;
  }
  const S_ColumnGroup& g = (*m_groups)[static_cast<size_t>(group) - 1];
  // The shorter of the two lists sets the count, so the index k is valid in both.
  const int count = static_cast<int>(std::min(g.starts.size(), g.widths.size()));
  if (column < 1 || column > count) {
    return c;
  }
  const auto k = static_cast<size_t>(column) - 1;
  c.count = count;
  c.start = std::clamp(g.starts[k], -wordstand::kMaxMagnitude, wordstand::kMaxMagnitude);
  c.width = std::clamp(g.widths[k], -wordstand::kMaxMagnitude, wordstand::kMaxMagnitude);
  c.next =
      column < count ? std::clamp(g.starts[k + 1], -wordstand::kMaxMagnitude, wordstand::kMaxMagnitude) : paperRight;
  // Half the gap to the next column, at least 10 twips. A start of 1000, a width of 4000 and a
  // next start of 5400 leave 400, so the spacing is 200. Overlapping columns give a negative half
  // and end at 10 too.
  const int half = (c.next - (c.start + c.width)) / 2;
  c.spacing = half <= 10 ? 10 : half;
  return c;
}

namespace {

// What the section writer learns of its block before writing it.
struct S_SectionSurvey {
  // R counts the rows and N the cells. A sums the cells' font sizes in half-points, so A / N is
  // their mean. V is the bottom of the last cell surveyed, in twips below the top margin, and H is
  // the type size that FollowTypeSize has raised so far.
  int R = 0;
  int N = 0;
  long long A = 0;
  int V = 1;
  int H = 0;
  int lastWidth = 1;  // twips
  double blockLeft = std::numeric_limits<double>::max();
  double blockRight = -std::numeric_limits<double>::max();
  double largestBottom = -std::numeric_limits<double>::max();
  bool leftAligned = true;
  bool justified = true;
  CTextLine* last = nullptr;
};

// Whether the block ends before c, the first cell of a row after q's: a drop
// well past the rows' spacing or the type, or, in a justified block, a row
// whose last cell keeps away from the column's edges.
bool EndsBeforeRow(const S_SectionSurvey& s, const S_WordStandRowWalk& w, const CTextLine& c, const CTextLine& q,
                   int columnStart, int columnWidth) {
  const double drop = c.m_bottom - w.lastBottom;
  // With rows 12 points apart, a drop of more than 18 points ends the block. The first two rows
  // have no earlier gap to compare, so there only the type-size test below can end it.
  if (w.prevGap > 0.0 && w.lastBottom > 0.0 && drop > 1.5 * w.prevGap) {
    return true;
  }
  if (w.lastBottom > 0.0 && drop > 2.5 * std::max(c.m_fontSize, q.m_fontSize)) {
    return true;
  }
  // Two rows are too few to tell a justified block, so the column's edges count from the third row
  // on.
  return s.R > 2 && s.leftAligned && s.justified &&
         (q.m_left * 20.0 - columnStart > 2.0 * static_cast<double>(s.A) + 10.0 ||
          static_cast<double>(columnStart) + columnWidth - q.m_right * 20.0 > 5.0 * static_cast<double>(s.A));
}

// c opens a new row of the block; q is the cell before it.
void CountRow(S_SectionSurvey& s, S_WordStandRowWalk& w, const CTextLine& c, const CTextLine& q) {
  ++s.R;
  w.OpenRow(c, q);
  // blockLeft does not yet include c, so the row is compared with those before it. The second row
  // goes untested because an indented first line may put it elsewhere than the first.
  if (s.R > 2 && std::fabs(c.m_left - std::max(0.0, s.blockLeft)) > 10.0) {
    s.leftAligned = false;
  }
}

}  // namespace

// One block of a column, from its survey to its last cell: what each step
// learns or decides for the steps after it.
struct CWordStandBlocks::S_SectionPass {
  // The steps fill these fields in the order WriteSectionBlock calls them, and each relies on the
  // ones before: the space before needs the line height, and the tab stops need the insertion
  // point.
  CTextLine* first = nullptr;
  S_Bounds bounds;
  S_Column column;
  bool firstColumn = false;  // the group's first column
  bool columnStart = false;  // first opens its column
  S_SectionSurvey survey;
  int a = 0;        // the cells' mean font size, half-points
  int H = 0;        // the block's type size, half-points
  double bl = 0.0;  // the block's left, points
  int W = 0;        // the block's width, twips
  int T = 0;        // the first cell's top, twips below the top margin
  int V = 0;        // the block's bottom line, twips below the top margin
  int L = 0;        // the left indent
  std::string_view alignment;
  int h = 0;  // the line height
  bool noSpaceBefore = false;
  int C = 0;  // the space before
  int insertionPoint = 0;
  // The cell loop's state.
  S_Indent indent;
  bool lineMode = false;
  bool written = false;
  int prevU = 0;  // the previous cell's condensing value
};

// Returns the last cell written, so that the caller goes on with the one after it, or null when no
// cell follows.
CTextLine* CWordStandBlocks::WriteSectionBlock(CTextLine* first) {
  m_state.lastPlainGroup = first->m_group;
  S_SectionPass pass;
  pass.first = first;
  pass.bounds = BoundsOf(first);
  pass.column = ColumnOf(first->m_sectionId, first->m_sectionColumn);
  pass.firstColumn = first->m_sectionColumn <= 1;
  pass.columnStart = StartsColumn(*first);

  SurveySection(pass);
  // A lone cell whose bottom lies in the lowest 20 points of the page is placed by position. It
  // leaves m_state.S alone, so the flowing text does not count it as height used.
  if (pass.survey.N == 1 && first->m_bottom > m_state.pageHeight - 20.0) {
    WriteFootFrame(pass);
    return first->m_next != nullptr ? first : nullptr;
  }
  OpenSectionParagraph(pass);
  pass.alignment = pass.survey.justified && pass.survey.leftAligned ? "\\qj " : "\\ql ";
  m_buffer.Append(pass.alignment);
  FindSectionLineHeight(pass);
  WriteSectionSpaceBefore(pass);
  WriteSectionIndents(pass);
  BeginSectionText(pass);
  CTextLine* last = WriteSectionCells(pass);

  // No line break at the end of the block.
  TrimTrailingLines();
  m_state.F = 0;
  return last->m_next != nullptr ? last : nullptr;
}

// Measures the block without writing anything. Where it finds a paragraph end it sets the mark on
// the cell itself, so that WriteSectionCells later stops at the same cell.
void CWordStandBlocks::SurveySection(S_SectionPass& pass) {
  S_SectionSurvey& s = pass.survey;
  CTextLine* const first = pass.first;
  S_WordStandRowWalk w;
  for (CTextLine* c = first; c != nullptr && InSectionBlock(*first, *c); c = c->m_next) {
    // The first cell stands as its own predecessor, which keeps the block before this one out of
    // the row measures.
    CTextLine* q = c == first ? first : c->m_prev;
    if (w.NewRow(*c)) {
      if (w.hasRow && EndsBeforeRow(s, w, *c, *q, pass.column.start, pass.column.width)) {
        q->m_paragraphBreak = 1;
        break;
      }
      CountRow(s, w, *c, *q);
    }
    s.V = Trunc(std::max(1.0, (c->m_bottom - m_margins.top) * 20.0));
    s.blockLeft = std::min<double>(s.blockLeft, c->m_left);
    s.blockRight = std::max<double>(s.blockRight, c->m_right);
    s.largestBottom = std::max<double>(s.largestBottom, c->m_bottom);
    ++s.N;
    // The 0.4 rounds most sizes to the nearest half-point: 9.9 points give 20.2 and count as 20,
    // while 9.7 give 19.8 and count as 19.
    s.A += Trunc(2.0 * c->m_fontSize + 0.4);
    FollowTypeSize(*c, s.H);
    w.E = std::max<double>(w.E, c->m_right);
    // While the first row is still growing, its right edge so far is also the smallest one, so a
    // row of several cells does not look ragged.
    if (s.R == 1) {
      w.M = w.E;
    }
    // With 10-point type A / N is 20, so right edges more than 14 points apart make the block
    // ragged. A row's edge enters M only when the next row opens, so a short last line does not
    // count against it.
    if (w.M > 0.0 && w.E - w.M > 0.7 * static_cast<double>(s.A) / s.N) {
      s.justified = false;
    }
    s.lastWidth = std::max(1, Trunc((static_cast<double>(c->m_right) - c->m_left) * 20.0));
    s.last = c;
    if (EndsSectionBlock(*c)) {
      break;
    }
  }

  pass.a = Trunc(static_cast<double>(s.A) / std::max(1, s.N) + 0.5);
  // The type size is never below the mean, even where no characters raised H.
  pass.H = std::max(s.H, pass.a);
  // One row has no other edge to line up with, so it is not taken as justified.
  if (s.R == 1) {
    s.justified = false;
  }
  pass.bl = std::max(0.0, s.blockLeft);
  pass.W = Trunc(std::fabs(s.blockRight - pass.bl) * 20.0);
  pass.T = Trunc(std::max(1.0, (first->m_top - m_margins.top) * 20.0));
  // The bottom line is kept from lying above the first cell's top, as both are measured from the
  // top margin.
  pass.V = std::max(s.V, pass.T);
  m_state.V = pass.V;
}

// Raises H only once a cell shows a second character larger than it, so a single large initial
// does not set the size. From H = 0, a 24-point initial before 10-point text counts as the first
// rise, and the next character sets H to 20.
void CWordStandBlocks::FollowTypeSize(const CTextLine& cell, int& H) const {
  int rises = 0;
  const std::u16string& text = cell.Text();
  const std::vector<int>& ids = cell.FontIds();
  for (size_t i = 0; i < text.size() && i < ids.size(); ++i) {
    const S_PDF_OutputFont* font = m_fonts(ids[i]);
    if (font == nullptr) {
      continue;
    }
    const int size = Trunc(2.0 * font->size + 0.1);
    if (size > H) {
      if (++rises >= 2) {
        H = size;
      }
    }
  }
}

void CWordStandBlocks::WriteFootFrame(const S_SectionPass& pass) {
  m_buffer.AppendFormat(
      "\\par\\pard\\qj\\pvpg\\phpg\\posx%d\\posy%d\\absw%d ",
      {std::min(Trunc(pass.bl * 20.0), wordstand::kMaxTwips), std::min(pass.T, wordstand::kMaxTwips), pass.W + 100});
  m_runs.WriteRuns({pass.first->Text(), pass.first->FontIds()}, 0);
  m_state.F = 0;
}

void CWordStandBlocks::OpenSectionParagraph(S_SectionPass& pass) {
  // The backslash of the next control word ends the word before it just as well, so the trailing
  // space can go.
  if (!m_buffer.Body().empty() && m_buffer.Body().back() == ' ') {
    m_buffer.Truncate(m_buffer.Body().size() - 1);
  }
  m_buffer.Append("\\par\\pard");
  const S_Column& column = pass.column;
  // In the first column the indent counts from the left margin, and in later ones from the
  // column's own start. With a start of 6000 twips and text at 310 points, a later column of ample
  // width gets 20 + 200 - 10 = 210.
  if (pass.firstColumn) {
    pass.L = std::max(Trunc((pass.bl - m_margins.left) * 20.0),
                      std::min(column.start - Trunc(20.0 * m_margins.left), wordstand::kMaxTwips));
  } else {
    pass.L = std::min(20 - Trunc(column.start - 20.0 * pass.bl), column.width) - 10;
    pass.L = std::max(pass.L, 10);
  }
  const CTextLine& first = *pass.first;
  // The height reached so far is kept as the section's start, because each later column begins
  // again from there. The column words follow the section reset.
  if (first.m_paragraphCode == 1) {
    m_state.sectionStart = m_state.S;
    m_state.sectionLowest = m_state.S;
    WriteSectionReset();
    WriteSectionColumns(first.m_sectionId, column.count);
  } else if (first.m_paragraphCode == 2 || first.m_paragraphCode == 6) {
    m_buffer.Append("\\column ");
  }
}

void CWordStandBlocks::WriteSectionColumns(int group, int count) {
  m_buffer.AppendFormat("\\cols%d", {count});
  for (int k = 1; k <= count; ++k) {
    const S_Column col = ColumnOf(group, k);
    int w = col.next - col.start - col.spacing;
    // The first column's width counts from the left margin, not from the column's start. A next
    // start of 6000, a spacing of 200 and a margin of 1440 twips give 4360.
    if (k == 1) {
      w = col.next - col.spacing - Trunc(20.0 * m_margins.left);
    }
    m_buffer.AppendFormat("\\colno%d\\colw%d\\colsr%d", {k, w, col.spacing + 10});
  }
}

// H is in half-points, so 11.5 * H is 1.15 times the type size in twips: 230 for 10-point type.
// Several rows use their measured pitch instead.
void CWordStandBlocks::FindSectionLineHeight(S_SectionPass& pass) {
  const CTextLine& first = *pass.first;
  const int H = pass.H;
  pass.h = Trunc(11.5 * H);
  if (pass.survey.R > 1) {
    pass.h = RowPitch(first, pass.survey.largestBottom, pass.survey.R);
  } else if (first.m_prev != nullptr) {
    const double distance = (first.m_bottom - first.m_prev->m_bottom) * 20.0;
    // A lone row closer to the cell before it than a normal line takes that distance as its
    // height. It may be negative when the cell before stands lower, and the floor below then lifts
    // it.
    if (distance < pass.h) {
      pass.h = Trunc(distance);
      pass.noSpaceBefore = H <= 16;
    }
  }
  // A line is at least about nine tenths of the type size: 180 twips for H = 20, while H = 14
  // takes 133 for anything under 126.
  if (pass.h < 9 * H) {
    pass.h = H < 15 ? Trunc(9.5 * H) : 9 * H;
  }
}

void CWordStandBlocks::WriteSectionSpaceBefore(S_SectionPass& pass) {
  // A new column starts at the section's top, however far down the column before it ran.
  if (pass.columnStart) {
    m_state.S = m_state.sectionStart;
  }
  const int H = pass.H;
  const int h = pass.h;
  const int B = std::max(0, Trunc(h - 11.5 * H));
  const int X = pass.T - Trunc(1.5 * H);
  // Fills a large gap with blank lines and leaves the rest as space before. With H = 20, h = 230,
  // T = 1000 and S = 500, two blank lines raise S to 960 and C becomes 10, if TakeBlankLine allows
  // both. A height of 0 or less would never close the gap, so it writes none.
  while (h > 0 && static_cast<long long>(X) - B - m_state.S > h && TakeBlankLine()) {
    m_buffer.AppendFormat("\\li%d\\sb0\\sl-%d\\slmult0 ", {pass.bounds.leftTwips, h});
    m_buffer.Append("\\par\\pard");
    // The \pard before it clears the paragraph's alignment, so it has to be written again after
    // every blank line.
    m_buffer.Append(pass.alignment);
    m_state.S += h;
  }
  pass.C = std::max(0, X - B - m_state.S);
  // Small type, up to 8 points, sits closer to its line's top, so 1.2 * H is taken off instead of
  // 1.5 * H.
  if (H <= 16) {
    pass.C = std::max(0, Trunc(pass.T - m_state.S - 1.2 * H - B));
  }
  if (pass.noSpaceBefore) {
    pass.C = 0;
  }
}

void CWordStandBlocks::WriteSectionIndents(const S_SectionPass& pass) {
  // The minus before the height makes the line spacing exact. A single row gets no right indent,
  // which could only make it wrap sooner.
  if (pass.survey.R == 1) {
    m_buffer.AppendFormat("\\li%d\\sb%d\\sl-%d\\slmult0", {pass.L, pass.C, pass.h});
    return;
  }
  const S_Column& column = pass.column;
  const long long cw = column.width;
  const long long b = column.next;
  const long long e = pass.L + cw + (pass.firstColumn ? 0 : column.start);
  const double paperTwips = std::max(1.0, m_state.paperWidth * 20.0);
  // r is ten times the column's share of the paper, at least 5. For a first column with L = 0,
  // width 4000, next start 4600, spacing 300, a = 20 and W = 3700 on 12240 twips of paper, the
  // indent is 100 + 100 + 100 = 300.
  const long long r = Trunc(10.0 * std::max(0.5, static_cast<double>(cw) / paperTwips));
  const long long Ri = std::max<long long>(10, b - 2 * r * pass.a - column.spacing - e) +
                       std::max<long long>(0, (cw - pass.W - 100) / 2) + (pass.firstColumn ? 100 : 0);
  m_buffer.AppendFormat("\\li%d\\ri%d\\sb%d\\sl-%d\\slmult0", {pass.L, Ri, pass.C, pass.h});
  if (pass.first->m_left > pass.bl) {
    m_buffer.AppendFormat("\\fi%d", {Trunc((pass.first->m_left - pass.bl) * 20.0)});
  }
}

void CWordStandBlocks::BeginSectionText(S_SectionPass& pass) {
  m_buffer.Append(' ');
  // Taken before any cell is written, since tab stops are found only while the cells are walked
  // but belong ahead of the text.
  pass.insertionPoint = InsertionPointHere();
  // Within a column the height used never goes back up. A new column takes its own bottom line
  // instead, and sectionLowest keeps the deepest point of them all.
  m_state.S = pass.columnStart ? pass.V : std::max(m_state.S, pass.V);
  m_state.sectionLowest = std::max(m_state.sectionLowest, m_state.S);
}

CTextLine* CWordStandBlocks::WriteSectionCells(S_SectionPass& pass) {
  CTextLine* const first = pass.first;
  const int groupRightSpan = Trunc(pass.bounds.right - pass.bl);
  pass.indent = IndentFor(*first);
  CTextLine* last = first;
  for (CTextLine* c = first; c != nullptr && InSectionBlock(*first, *c); c = c->m_next) {
    // For the first cell the one before it belongs to an earlier block, and pass.written keeps a
    // line break from being written for it.
    if (c->m_prev != nullptr) {
      BreakSectionRow(pass, *c, *c->m_prev);
    }
    m_buffer.Append("\\up0 ");
    FollowIndent(pass.indent, *c, *first, c->m_column == 1 && c->m_left > pass.bl + 0.037 * groupRightSpan);
    WriteSectionCondensing(pass, *c);
    WriteCellText(*c, true);
    pass.written = true;
    last = c;
    // Line mode lasts for one row end: the break goes after the last cell of the row, and the flag
    // is then cleared.
    if (pass.lineMode && c->m_next != nullptr && c->m_next->m_row > c->m_row) {
      m_buffer.Append("\\line ");
      pass.lineMode = false;
    }
    // A code from 3 up makes the text that follows start below the longest column, not just below
    // this one.
    if (c->m_paragraphCode >= 3) {
      m_state.S = std::max(m_state.S, m_state.sectionLowest);
    }
    if (c == pass.survey.last || EndsSectionBlock(*c)) {
      break;
    }
  }
  return last;
}

// Decides what goes between p and c: a tab stop for a wide gap inside a row, a line break at a
// row's end, or nothing, so that the rows flow together.
void CWordStandBlocks::BreakSectionRow(S_SectionPass& pass, const CTextLine& c, const CTextLine& p) {
  const CTextLine& first = *pass.first;
  const double lm = m_margins.left;
  const int a = pass.a;
  const int tab =
      pass.firstColumn ? Trunc((c.m_left - lm) * 20.0) : Trunc((c.m_left - lm) * 20.0 - pass.column.start + 20.0);
  const double gap = static_cast<double>(c.m_left) - p.m_right;
  if (c.m_row == first.m_row && p.m_row == first.m_row) {
    // The gap is in points and a in half-points: with 10-point type, a gap over 10 points in the
    // first row needs a tab stop, and one over 20 points in later rows.
    if (gap > std::max(7, a / 2)) {
      InsertTabStop(pass.insertionPoint, tab - 5, false);
    }
  } else if (c.m_row > first.m_row && c.m_row == p.m_row) {
    if (gap > a) {
      InsertTabStop(pass.insertionPoint, tab - a / 2, false);
    }
  } else if (c.m_row > first.m_row && c.m_row > p.m_row && 20.0 * (c.m_left - pass.bl) > 2.0 * a) {
    pass.lineMode = true;
    WriteLineUnlessThere(false);
    InsertTabStop(pass.insertionPoint, tab, false);
  }
  if (pass.written && c.m_row > p.m_row) {
    const double e = (p.m_right - pass.bl) * 20.0;
    const int perCell = pass.survey.lastWidth / std::max(1, pass.survey.N);
    const bool shortRow = perCell < pass.W - e + 30.0 || e < 0.8 * pass.W || perCell < 250;
    // A row that stops short, such as at 3000 of 4000 twips, must end with a break, or a reader
    // would pull the next row's words up into it.
    if (shortRow && !pass.lineMode) {
      WriteLineUnlessThere(true);
    }
  }
}

// Fits the cell's text to its width on the page by character spacing and scaling. A negative u
// means that the measured text is wider than the cell and has to be condensed.
void CWordStandBlocks::WriteSectionCondensing(S_SectionPass& pass, const CTextLine& c) {
  const int a = pass.a;
  const double wd = static_cast<double>(c.m_right) - c.m_left;
  const double natural = m_measure(c);
  // The closer a cell comes to the next column, the less room it has: 200 points wide with a = 20,
  // it is tight within 333 twips of that edge.
  bool tight = 20.0 * c.m_right > static_cast<double>(pass.column.next) - wd * a / 12.0;
  if (!tight && c.Length() > 30 && c.FontIds().size() > 1) {
    const S_PDF_OutputFont* font = m_fonts(c.FontIds()[1]);
    tight = font != nullptr && font->faceName.find("Arial") != std::string::npos;
  }
  const double d = wd > 5.0 && wd < 400.0 ? (wd - natural) * 80.0 / wd : (wd - natural) * 0.2;
  // A cell 200 points wide whose text measures 210 gives -10 * 80 / 200 = -4, written as a spacing
  // of -3 with a scale of 95, or 90 when tight.
  int u = wd > 25.0 && wd < 400.0 ? Trunc(d) : Trunc((wd - natural) * 0.2);
  // A short cell after a strongly condensed one is not squeezed harder than it, so that the pieces
  // of one line look alike: after -10, a value of -20 becomes -10.
  if (pass.prevU < -8 && d < -8.0 && wd > 5.0 && wd <= 50.0) {
    u = std::max(Trunc(d), pass.prevU);
  }
  // Text much narrower than its cell leaves room that the next row's words could fill, so the row
  // gets a line break of its own.
  if (u > 5) {
    pass.lineMode = true;
  }
  if (u <= -8) {
    m_buffer.AppendFormat("\\expndtw%d", {wd < 150.0 ? u / 2 : std::max(u + 1, -15)});
    m_buffer.Append(tight ? "\\charscalex85" : "\\charscalex90");
  } else if (u <= -2) {
    m_buffer.AppendFormat("\\expndtw%d", {u + 1});
    m_buffer.Append(tight ? (a > 32 ? "\\charscalex85" : "\\charscalex90") : "\\charscalex95");
  } else {
    if (tight && u == -1) {
      m_buffer.Append(a > 32 ? "\\charscalex90" : "\\charscalex95");
    } else {
      // The normal values are written out as well, because spacing and scale would otherwise carry
      // over from the cell before.
      m_buffer.Append("\\charscalex100");
    }
    m_buffer.AppendFormat("\\expndtw%d", {u == -1 ? -1 : 0});
  }
  pass.prevU = u;
}

// Walks the cells of one column and marks those that end a paragraph, which EndsSectionBlock reads
// later. It must run before the blocks are written. Returns the number of the row before the last
// one, or 0 when there is only one.
int MarkSectionParagraphBreaks(CTextLine* first, int column, int group, int columnStart, int columnWidth) {
  CTextLine* q = nullptr;  // the last cell visited
  CTextLine* r = nullptr;  // the one before it
  double rowWidth = 0.0;
  int rows = 0;
  int currentRow = 0;
  int rowBefore = 0;
  int lastBottom = 0;
  int bottomBefore = 0;
  double gapBefore = 100000.0;
  for (CTextLine* c = first; c != nullptr; c = c->m_next) {
    if (c->m_sectionColumn != column || c->m_sectionId != group) {
      continue;
    }
    const double width = static_cast<double>(c->m_right) - c->m_left;
    if (rows == 0) {
      rows = 1;
      currentRow = c->m_row;
      rowWidth = width;
      lastBottom = Trunc(c->m_bottom);
      q = c;
      continue;
    }
    if (c->m_row < currentRow - 1) {
      continue;  // a cell of an earlier row adds nothing
    }
    if (c->m_row <= currentRow) {
      rowWidth += width;
      r = q;
      q = c;
      continue;
    }
    // c starts a new row: does the row before it end a paragraph?
    const bool shortRow = 0.7 * columnWidth > 20.0 * rowWidth;
    // A short row ends a paragraph when the type then shrinks by more than 1.5 points, as after a
    // heading, or when it is under three quarters as wide as the next row's first cell.
    if (q->m_row < c->m_row && shortRow && (q->m_fontSize - c->m_fontSize > 1.5 || rowWidth < 0.75 * width)) {
      q->m_paragraphBreak = 1;
    }
    ++rows;
    const int bottom = Trunc(c->m_bottom);
    if (rows == 2) {
      bottomBefore = lastBottom;
      lastBottom = bottom;
    } else {
      if (q->m_row < c->m_row) {
        const bool fontChange = q->m_fontId != 0 && c->m_fontId != 0 && q->m_fontId != c->m_fontId;
        // Twice the type size in twips: a 10-point row starting more than 400 twips into the
        // column opens a paragraph.
        const bool indented = 40.0 * c->m_fontSize < 20.0 * c->m_left - columnStart;
        if (fontChange || indented) {
          q->m_paragraphBreak = 1;
        }
      }
      const int gap = lastBottom - bottomBefore;
      const int newGap = bottom - lastBottom;
      // The gap above q's row can be judged only once the gap below it is known, so the mark goes
      // back to r. Rows 12, 20 and 12 points apart break at the 20, as it exceeds 1.44 * 12 =
      // 17.28.
      if (r != nullptr && r->m_row < q->m_row && (gap > 1.44 * newGap || gap > 1.44 * gapBefore)) {
        r->m_paragraphBreak = 1;
      }
      gapBefore = gap;
      bottomBefore = lastBottom;
      lastBottom = bottom;
    }
    rowBefore = currentRow;
    currentRow = c->m_row;
    rowWidth = width;
    r = q;
    q = c;
  }
  return rowBefore;
}
