// The tabular-row and plain-row writers of the standard Word layout and what
// all block writers share. Geometry is points, RTF values twips.

#include "engine/rtf/WordStandBlocks.h"

#include "engine/rtf/WordStandMath.h"
#include "engine/rtf/WordStandSurvey.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

using wordstand::Trunc;

namespace {

// Blank paragraphs on one page: a page 22 inches tall in 5-point lines
// needs fewer; more would only pad a damaged page.
constexpr int kPageBlankLines = 4000;

// The end tests below compare and cut by the length of this word, so every break appended
// elsewhere must be spelled the same way.
constexpr std::string_view kLine = "\\line";

// The trailing space of the returned word is part of the contract: WritePlainSpaceBefore cuts one
// character off to get the bare word, so a word without the space would lose its last letter.
std::string_view AlignmentWord(bool justified, bool leftAligned, bool rightAligned) {
  if (justified && leftAligned) {
    return "\\qj ";
  }
  return rightAligned ? "\\qr " : "\\ql ";
}

}  // namespace

CWordStandBlocks::CWordStandBlocks(C_RTFDocumentBuffer& buffer, C_RTFRunWriter& runs, RTFFontLookup fonts,
                                   Measure measure, const S_WordStandMargins& margins)
    : m_buffer(buffer), m_runs(runs), m_fonts(std::move(fonts)), m_measure(std::move(measure)), m_margins(margins) {}

// F and pageWords are not reset here: the first block's spacing still reckons with the last
// paragraph of the page before. The groups are kept as a pointer, so the vector has to stay alive
// while the page is written.
void CWordStandBlocks::BeginPage(double paperWidth, double pageHeight, const std::vector<S_ColumnGroup>* groups,
                                 bool flowingLayout) {
  m_state.V = 200;
  m_state.S = 200;
  m_state.paperWidth = paperWidth;
  m_state.pageHeight = pageHeight;
  m_state.lastPlainGroup = -1;
  m_state.lastTabularGroup = -1;
  m_state.sectionStart = 0;
  m_state.sectionLowest = 0;
  m_state.blankLinesLeft = kPageBlankLines;
  m_groups = groups;
  m_flowing = flowingLayout;
}

// ---- shared pieces ----

CWordStandBlocks::S_Bounds CWordStandBlocks::BoundsOf(const CTextLine* first) {
  const S_GroupBoundsSlots& slots = m_bounds.GroupBounds(first, false);
  S_Bounds bounds;
  if (slots.rowCount == 0) {
    bounds.left = first->m_left;  // a block of hidden cells: its own box
    bounds.right = first->m_right;
    bounds.top = first->m_top;
  } else {
    bounds.left = slots.all.left;
    bounds.right = slots.all.right;
    bounds.top = slots.all.top;
  }
  // A group starting at 108 points with a 72-point margin gives 720 twips. The cap works upwards
  // only, so a group left of the margin yields a negative indent.
  bounds.leftTwips = std::min(Trunc((bounds.left - m_margins.left) * 20.0), wordstand::kMaxTwips);
  return bounds;
}

// Averages over characters, not fonts, so the size most of the text uses weighs most: three
// characters at 12 points and one at 8 give (24 * 3 + 16) / 4 = 22 half-points. Characters whose
// font lookup fails are left out, and if none is found the cell's own size stands in.
int CWordStandBlocks::HalfPointsOf(const CTextLine& cell) const {
  const std::u16string& text = cell.Text();
  const std::vector<int>& ids = cell.FontIds();
  long long sum = 0;
  int counted = 0;
  for (size_t i = 0; i < text.size() && i < ids.size(); ++i) {
    if (const S_PDF_OutputFont* font = m_fonts(ids[i])) {
      sum += Trunc(2.0 * font->size + 0.1);
      ++counted;
    }
  }
  if (counted == 0) {
    return Trunc(2.0 * cell.m_fontSize + 0.1);
  }
  return Trunc(static_cast<double>(sum) / counted + 0.5);
}

// The extra characters are counted but not looked at. The size test comes first because the
// unsigned subtraction would wrap on a short body.
bool CWordStandBlocks::EndsWithLineAnd(size_t extra) const {
  const std::string& body = m_buffer.Body();
  return body.size() >= kLine.size() + extra &&
         std::string_view(body).substr(body.size() - kLine.size() - extra, kLine.size()) == kLine;
}

// A bare "\line" at the very end does not count, since at least one character has to follow it.
bool CWordStandBlocks::EndsWithLine() const { return EndsWithLineAnd(1) || EndsWithLineAnd(2); }

CWordStandBlocks::S_Indent CWordStandBlocks::IndentFor(const CTextLine& first) {
  S_Indent state;
  state.allowed = first.m_blockAlignment == 0 || first.m_blockAlignment == 1 || first.m_blockAlignment == 4;
  return state;
}

void CWordStandBlocks::FollowIndent(S_Indent& state, const CTextLine& cell, const CTextLine& first, bool indented) {
  if (indented && !state.previous) {
    // Six characters are cut, the break and the one after it, and a paragraph break with no space
    // before takes their place. The block's first cell is excluded because a break in front of it
    // would belong to the block before.
    if (state.allowed && &cell != &first && EndsWithLineAnd(1)) {
      m_buffer.Truncate(m_buffer.Body().size() - kLine.size() - 1);
      m_buffer.Append("\\par\\sb0\\tab ");
    }
    state.run = 1;
  } else if (indented) {
    ++state.run;
  } else {
    if (cell.m_column == 1 && state.previous && state.run >= 2 && state.allowed) {
      m_buffer.Append(' ');
    }
    state.run = 0;
  }
  state.previous = indented;
}

// Two breaks in a row would show as an empty line. Without the space the control word stays open,
// so whatever is appended next has to start with a backslash or it would run into the word.
void CWordStandBlocks::WriteLineUnlessThere(bool withSpace) {
  if (!EndsWithLine()) {
    m_buffer.Append(withSpace ? "\\line " : "\\line");
  }
}

// Looks first for a break with one character behind it, then for one with two, and cuts those
// characters as well. Up to two stacked breaks can go in one call.
void CWordStandBlocks::TrimTrailingLines() {
  for (size_t extra = 1; extra <= 2; ++extra) {
    if (EndsWithLineAnd(extra)) {
      m_buffer.Truncate(m_buffer.Body().size() - kLine.size() - extra);
    }
  }
}

void CWordStandBlocks::WriteCellText(const CTextLine& cell, bool spaceAfter) {
  const std::string& body = m_buffer.Body();
  // One space ends the control word before the text; a second one would be printed, so none is
  // added when the body already has it.
  if (body.empty() || body.back() != ' ') {
    m_buffer.Append(' ');
  }
  m_runs.WriteRuns({cell.Text(), cell.FontIds()}, 0);
  if (spaceAfter) {
    const std::u16string& text = cell.Text();
    // The space keeps this cell's last word apart from the next cell's first. After a hyphen it is
    // left out so that a word divided between cells stays in one piece.
    if (text.empty() || (text.back() != u' ' && text.back() != u'-')) {
      m_buffer.Append(' ');
    }
  }
}

// With T 2000, F 20, a 24, B 0, S 200 and h 276 the gap is 1766, so six paragraphs are written, S
// ends at 1856 and 110 twips remain. The callers then subtract the same terms to get the space
// before, so the formulas must change together.
void CWordStandBlocks::WriteBlankLines(int T, int a, int h, int B, int groupLeft, bool plain,
                                       std::string_view alignment) {
  // A height of zero or less would not narrow the gap, and the loop would run until the page's
  // budget was gone.
  if (h <= 0) {
    return;
  }
  // The gap is tested before the budget, so a paragraph that already fits costs nothing. The
  // widening to long long keeps the subtraction from overflowing.
  while (static_cast<long long>(T) - Trunc(m_state.F * 0.5) - B - m_state.S - a > h && TakeBlankLine()) {
    m_buffer.AppendFormat(plain ? "\\li%d\\sb0\\sl-%d\\slmult0 " : "\\li%d\\sb0\\sl-%d\\slmult0", {groupLeft, h});
    // "\pard" clears the paragraph's properties, so the alignment has to be written again after
    // it.
    m_buffer.Append("\\par\\pard");
    m_buffer.Append(alignment);
    m_state.S += h;
  }
}

// Once the budget is gone, the rest of the gap falls to the space before the paragraph.
bool CWordStandBlocks::TakeBlankLine() {
  if (m_state.blankLinesLeft <= 0) {
    return false;
  }
  --m_state.blankLinesLeft;
  return true;
}

// Leaves the last control word open; the tabular and plain writers append the space that ends it.
void CWordStandBlocks::WriteSectionReset() {
  m_buffer.Append("\\sect\\sectd\\sbknone");
  m_buffer.Append(m_state.pageWords);
}

// Judged by the cell directly before first in the list, so a block at the head of the list is not
// after a column group.
bool CWordStandBlocks::AfterColumnGroup(const CTextLine& first) const {
  const CTextLine* before = first.m_prev;
  return before != nullptr && before->m_sectionId > 0 && before->m_paragraphCode >= 3;
}

// Works in two places at once: the stop goes into the properties, in front of the space that
// closes them, while the tab goes to the end of the text. With "\fi0 " and position 1440 the
// properties become "\fi0\tx1440 " and the point moves on by 7, so a later stop lands behind this
// one.
void CWordStandBlocks::InsertTabStop(int& insertionPoint, int positionTwips, bool dotLeader) {
  if (insertionPoint <= 0) {
    return;
  }
  // The leader word applies to the stop that follows it, hence its place in front.
  std::string words = dotLeader ? "\\tldot\\tx" : "\\tx";
  words += std::to_string(positionTwips);
  m_buffer.Insert(static_cast<size_t>(insertionPoint), words);
  insertionPoint += static_cast<int>(words.size());
  m_buffer.Append("\\tab ");
}

void CWordStandBlocks::InsertSpaceAfter(int& insertionPoint, int twips) {
  if (insertionPoint <= 0) {
    return;
  }
  const std::string words = "\\sa" + std::to_string(twips);
  m_buffer.Insert(static_cast<size_t>(insertionPoint), words);
  insertionPoint += static_cast<int>(words.size());
}

// rows must be above 1, or the division has a zero divisor. Four rows from a bottom of 100 to one
// of 136 points give 36 / 3 = 12 points, or 240 twips. Starting from a slightly lower neighbour
// keeps a raised first cell from stretching the pitch.
int CWordStandBlocks::RowPitch(const CTextLine& first, double largestBottom, int rows) {
  const CTextLine* next = first.m_next;
  const double drop = next != nullptr ? next->m_bottom - first.m_bottom : 0.0;
  const double from = next != nullptr && drop > 0.0 && drop < 7.0 ? next->m_bottom : first.m_bottom;
  return Trunc((largestBottom - from) / (rows - 1) * 20.0);
}

// Call it directly after the space that closes the properties has been appended. On an empty body
// it gives -1, which the inserting methods ignore.
int CWordStandBlocks::InsertionPointHere() const { return static_cast<int>(m_buffer.Body().size()) - 1; }

// The size tests also guard the reads of t[2] and t[3]. "1. Scope" and "(12) Scope" pass; "1.",
// "(1)" and "123. Scope" do not.
bool IsNumberedItem(const CTextLine& cell) {
  const std::u16string& t = cell.Text();
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  if (t.size() > 2 && digit(t[0]) && (t[1] == u'.' || (digit(t[1]) && t[2] == u'.'))) {
    return true;
  }
  return t.size() > 3 && t[0] == u'(' && digit(t[1]) && (t[2] == u')' || (digit(t[2]) && t[3] == u')'));
}

int CountOverprintedPairs(const CTextLine* first) {
  // Compares doubled centres with doubled edges, which saves the halving: an inner cell from 20 to
  // 30 in an outer one from 10 to 50 tests 50 against 20 and 100.
  auto inside = [](const CTextLine& outer, const CTextLine& inner) {
    const double cx2 = static_cast<double>(inner.m_left) + inner.m_right;
    const double cy2 = static_cast<double>(inner.m_top) + inner.m_bottom;
    return cx2 > 2.0 * outer.m_left && cx2 < 2.0 * outer.m_right && cy2 > 2.0 * outer.m_top &&
           cy2 < 2.0 * outer.m_bottom;
  };
  int count = 0;
  for (const CTextLine* cell = first; cell != nullptr && cell->m_next != nullptr; cell = cell->m_next) {
    // A pair counts once even when each centre lies in the other's box. Cells that overlap but are
    // not neighbours in the list are not compared.
    if (inside(*cell, *cell->m_next) || inside(*cell->m_next, *cell)) {
      ++count;
    }
  }
  return count;
}

CTextLine* CWordStandBlocks::WriteBlock(CTextLine* first) {
  // Tested first, so a column-group cell in a flowing layout goes to the section writer whatever
  // its m_inPlainRow says. InTabularBlock and InPlainBlock exclude the same cells and have to stay
  // in step with this choice.
  if (m_flowing && first->m_sectionId > 0) {
    return WriteSectionBlock(first);
  }
  if (first->m_inPlainRow != 0) {
    return WritePlainRows(first);
  }
  return WriteTabularRows(first);
}

void CWordStandBlocks::WriteRowsAsLines(const CTextLine* first) {
  // A flag rather than a special row number marks that no row is open yet, so the first selected
  // cell starts a line whatever its row is.
  bool rowOpen = false;
  int row = 0;
  for (const CTextLine* cell = first; cell != nullptr; cell = cell->m_next) {
    if (cell->m_isSelected != 1 || cell->m_isObject != 0) {
      continue;
    }
    if (!rowOpen || cell->m_row != row) {
      m_buffer.Append("\\par\\pard\\ql ");
      rowOpen = true;
      row = cell->m_row;
    } else {
      m_buffer.Append(' ');
    }
    m_runs.WriteRuns({cell->Text(), cell->FontIds()}, 0);
  }
}

// ---- tabular rows ----

bool CWordStandBlocks::InTabularBlock(const CTextLine& cell) const {
  return cell.m_isSelected == 1 && cell.m_isObject == 0 && cell.m_inPlainRow == 0 &&
         !(m_flowing && cell.m_sectionId > 0) && cell.m_group == m_state.lastTabularGroup;
}

CTextLine* CWordStandBlocks::WriteTabularRows(CTextLine* first) {
  // Has to be set before the test below, because InTabularBlock compares each cell's group with
  // it.
  m_state.lastTabularGroup = first->m_group;
  if (!InTabularBlock(*first)) {
    return first;  // nothing of this block: the caller moves on
  }
  const S_Bounds bounds = BoundsOf(first);
  const int groupLeft = bounds.leftTwips;
  const double lm = m_margins.left;
  const double tm = m_margins.top;
  // The lowest line reached by the open paragraph, in twips; -1 until the block has one.
  int P = -1;
  int D = 0;
  int insertionPoint = 0;
  bool sectionClosed = false;
  for (CTextLine* cell = first; cell != nullptr; cell = cell->m_next) {
    if (!InTabularBlock(*cell)) {
      // The cell before is still part of the block, since first itself has passed this test.
      return cell->m_prev;
    }
    const int fs = HalfPointsOf(*cell);
    // Half-points by which the text stands above (positive) or below (negative) its row's line: a
    // row position of 100 and a bottom of 103 give -6.
    const int g = Trunc((static_cast<double>(cell->m_rowPos) - cell->m_bottom) * 2.0);
    const double boxWidth = static_cast<double>(cell->m_right) - cell->m_left;
    // A fifth of the difference between the set and the natural width: 100 points set against 110
    // natural gives -2. Boxes of 50 points or less are left alone.
    const int u = boxWidth > 50.0 ? Trunc(((cell->m_penX - cell->m_left) - m_measure(*cell)) * 0.2) : 0;
    const int left = Trunc((cell->m_left - lm) * 20.0);
    const int top = Trunc(std::max(1.0, (cell->m_top - tm) * 20.0));
    const int V = std::max(top, Trunc((cell->m_bottom - tm) * 20.0));
    m_state.V = V;
    int h = Trunc(fs * 11.5);
    bool paragraphFirst = false;
    // A cell clearly lower than the open paragraph starts a new one. At 12 points fs is 24 and h
    // 276, so with P at 1000 a line at 1250 opens a paragraph and one at 1240 joins it.
    if (P == -1 || V > static_cast<long long>(P) + h - 30) {
      // A half-point is 10 twips, so this undoes the lowering and measures from the row's own
      // line.
      const int lowered = g < -3 ? V - std::abs(g) * 10 : V;
      if (cell != first && cell->m_prev != nullptr && lowered - m_state.S < h) {
        h = lowered - m_state.S;
      }
      // When the gap to the filled height is smaller than a normal line, the line shrinks to it,
      // though not below nine tenths of the type size: fs 24 with 200 twips of room gives 216.
      h = std::max(h, fs * 9);
      m_buffer.Append("\\par\\pard");
      if (!sectionClosed && AfterColumnGroup(*first)) {
        // Once per block: the text after a column group leaves its section.
        WriteSectionReset();
        m_buffer.Append(' ');
        sectionClosed = true;
      }
      const int B = std::max(0, Trunc(h - fs * 11.5));
      WriteBlankLines(top, fs, h, B, groupLeft, false, {});
      const int halfF = fs < 12 ? 0 : Trunc(m_state.F * 0.5);
      int C = std::max(0, top - halfF - B - m_state.S - fs);
      // Up to here F is the previous paragraph's size, which both the blank lines and C need, so
      // it must not be replaced earlier.
      m_state.F = fs;
      if (g > -10 && g < -3) {
        C = std::max(0, C - std::abs(g) * 10);
      }
      // The cell starts above what is already filled, so the line is made as low as the writer
      // allows.
      if (top < m_state.S) {
        h = fs * 9;
      }
      m_buffer.AppendFormat("\\li%d\\sb%d\\sl-%d\\slmult0", {groupLeft, D == 0 ? C : std::max(0, C - D), h});
      D = 0;
      m_buffer.AppendFormat("\\fi%d ", {std::max(0, Trunc((cell->m_left - bounds.left) * 20.0))});
      // Tab stops and space after found by later cells of this paragraph are inserted at this
      // point.
      insertionPoint = InsertionPointHere();
      P = V;
      paragraphFirst = true;
    } else {
      const CTextLine* prev = cell->m_prev;
      // A new row too close to count as a new paragraph above still gets its own "\par", but
      // without space before. Its insertion point replaces the old one, since "\pard" starts a
      // fresh set of properties.
      if (prev != nullptr && cell->m_row > first->m_row && cell->m_row > prev->m_row) {
        if (prev->m_rowPos >= cell->m_top) {
          h = fs * 9;
        }
        m_buffer.AppendFormat("\\par\\pard\\li%d\\sl-%d ", {groupLeft, h});
        insertionPoint = InsertionPointHere();
      }
      if (left > groupLeft) {
        const bool touching = prev != nullptr && prev->m_row == cell->m_row && cell->m_left - prev->m_right < 1.0f;
        if (cell->m_column <= 1 || !touching) {
          InsertTabStop(insertionPoint, left, false);
        } else {
          m_buffer.Append("\\t ");  // adjoining cells stay together
        }
      }
      P = std::max(P, V);
    }
    // Takes the maximum so that a higher cell later in the row does not give back height already
    // used.
    m_state.S = std::max(m_state.S, V);
    if (std::abs(g) < 2 || std::abs(g) > 9) {
      m_buffer.Append("\\up0 ");
    } else if (g < 0) {
      m_buffer.AppendFormat("\\dn%d ", {-g});
      if (g < -3) {
        InsertSpaceAfter(insertionPoint, -10 * g);
        if (!paragraphFirst) {
          D = std::max(D, -g);
        }
      }
    } else {
      m_buffer.AppendFormat("\\up%d ", {g});
    }
    // The tighter the text, the narrower the characters are scaled: at 12 points a u of -15 gives
    // "\expndtw-14" and 90 percent. The else branch writes the neutral values, since character
    // properties last until they are changed.
    if (u < -1) {
      m_buffer.AppendFormat("\\expndtw%d", {u + 1});
      if (u >= -10) {
        m_buffer.Append("\\charscalex95");
      } else if (fs > 40 || u < -20) {
        m_buffer.Append("\\charscalex85");
      } else {
        m_buffer.Append("\\charscalex90");
      }
    } else {
      m_buffer.AppendFormat("\\expnd0\\charscalex100\\expndtw%d", {u == -1 ? -1 : 0});
    }
    WriteCellText(*cell, false);
  }
  return nullptr;
}

// ---- plain rows ----

bool CWordStandBlocks::InPlainBlock(const CTextLine& cell) const {
  return cell.m_isSelected == 1 && cell.m_isObject == 0 && cell.m_inPlainRow != 0 &&
         !(m_flowing && cell.m_sectionId > 0) && cell.m_group == m_state.lastPlainGroup;
}

namespace {

// What the plain-row writer learns of its block before writing it.
struct S_PlainSurvey {
  // Rows counted so far; raised to at least 1 when the survey ends.
  int R = 0;
  int N = 0;
  // The sum of the cells' sizes in half-points, so A / N is their mean.
  long long A = 0;
  int V = 1;
  int w = 1;  // the last cell's width, twips
  float largestBottom = -std::numeric_limits<float>::max();
  double E = -std::numeric_limits<double>::max();
  // The lowest and highest value of a row's running width difference. Both start at 0, so Ymin
  // cannot be positive nor Ymax negative.
  double Ymin = 0.0;
  double Ymax = 0.0;
  // Both flags start true and the steps can only clear them.
  bool leftAligned = true;
  bool justified = true;
  std::vector<int> rowRight;  // per row, whole points
  CTextLine* last = nullptr;
};

// The survey's walk, with the second row's left edge and the row's running
// condensing.
struct S_PlainWalk : S_WordStandRowWalk {
  double secondLeft = 0.0;
  double Y = 0.0;
};

// Whether the block ends before c: a numbered item, a drop well past the
// rows' spacing or the type, a bullet, or a justified block's row that
// starts indented. gl is the group's left.
bool EndsBeforePlainCell(const S_PlainSurvey& s, const S_PlainWalk& w, const CTextLine& c, const CTextLine& first,
                         bool newRow, double gl) {
  // The first cell is exempt, or a block that opens with a numbered item would end before it
  // began.
  if (&c != &first && c.m_column == 1 && IsNumberedItem(c)) {
    return true;
  }
  if (!newRow) {
    return false;
  }
  if (w.lastBottom > 0.0) {
    const double drop = c.m_bottom - w.lastBottom;
    if ((w.prevGap > 0.0 && drop > 1.5 * w.prevGap) || drop > 1.5 * static_cast<double>(s.A)) {
      return true;
    }
  }
  // The row count exempts the block's first row, which may itself begin with the bullet.
  if (s.R >= 1 && c.Length() > 1 && c.Text()[0] == u'\u2022') {
    return true;
  }
  // The limit is twice the mean size in half-points, read as twips: 48 twips, or 2.4 points, for
  // 12-point type.
  return s.R > 2 && s.leftAligned && s.justified &&
         (c.m_left - gl) * 20.0 > static_cast<double>(2 * s.A / std::max(1, s.N));
}

// c opens a new row of the block; q is the cell before it.
void CountPlainRow(S_PlainSurvey& s, S_PlainWalk& w, const CTextLine& c, const CTextLine& q, const CTextLine& first) {
  ++s.R;
  w.OpenRow(c, q);
  if (s.R >= 2 && c.m_left > 144.0f && c.m_left > first.m_left + 5.0f) {
    s.leftAligned = false;
  }
  w.Y = 0.0;
  // Compared with the second row, not the first, because the first may carry a paragraph indent.
  if (s.R >= 3 && std::fabs(c.m_left - w.secondLeft) > 10.0) {
    s.leftAligned = false;
  }
  if (s.R == 2) {
    w.secondLeft = c.m_left;
  }
  // A placeholder below any real edge, so the row's first cell sets the value.
  s.rowRight.push_back(std::numeric_limits<int>::min());
}

}  // namespace

// One block of plain rows, from its survey to its last cell: what each step
// learns or decides for the steps after it.
struct CWordStandBlocks::S_PlainPass {
  CTextLine* first = nullptr;
  S_Bounds bounds;
  double gl = 0.0;  // the group's left, points
  double gr = 0.0;  // the group's right, points
  S_PlainSurvey survey;
  int a = 0;                  // the cells' mean font size, half-points
  double lastRowRight = 0.0;  // the last row's right edge, points
  int W = 0;                  // the block's width, twips
  int gw = 0;                 // the group's width, whole points
  int T = 0;                  // the group's top, twips below the top margin
  int V = 0;                  // the block's bottom line, twips below the top margin
  bool rightAligned = false;
  std::string_view alignment;
  int h = 0;  // the line height
  int C = 0;  // the space before
  int insertionPoint = 0;
  // The cell loop's state.
  S_Indent indent;
  // Set when a row starts indented; the loop then closes that row with a break of its own and
  // clears it.
  bool lineMode = false;
  // Box width less natural width, summed over the row's cells wider than 50 points.
  double rowShortfall = 0.0;
  bool written = false;
  bool spaceAfterInserted = false;
};

CTextLine* CWordStandBlocks::WritePlainRows(CTextLine* first) {
  m_state.lastPlainGroup = first->m_group;
  if (!InPlainBlock(*first)) {
    return first;
  }
  S_PlainPass pass;
  pass.first = first;
  pass.bounds = BoundsOf(first);
  pass.gl = pass.bounds.left;
  pass.gr = pass.bounds.right;

  // The order matters. The survey and the width step can both clear justified, which the alignment
  // depends on; the line height must be known before the space before; and the indents step moves
  // S, which the spacing still needs at its old value.
  SurveyPlainRows(pass);
  FindPlainWidth(pass);
  OpenPlainParagraph(pass);
  FindPlainLineHeight(pass);
  WritePlainSpaceBefore(pass);
  WritePlainIndents(pass);
  CTextLine* last = WritePlainCells(pass);

  // No line break at the end of the block.
  TrimTrailingLines();
  // When the survey ended the block early, the rest of the group follows in another call, so the
  // last cell written is returned.
  return last->m_next != nullptr ? last : nullptr;
}

void CWordStandBlocks::SurveyPlainRows(S_PlainPass& pass) {
  S_PlainSurvey& s = pass.survey;
  CTextLine* const first = pass.first;
  S_PlainWalk w;
  for (CTextLine* c = first; c != nullptr && InPlainBlock(*c); c = c->m_next) {
    CTextLine* q = c == first ? first : c->m_prev;
    const bool newRow = w.NewRow(*c);
    if (EndsBeforePlainCell(s, w, *c, *first, newRow, pass.gl)) {
      // The mark stays on the cell, and WritePlainCells stops at it when it walks the same cells
      // again.
      q->m_paragraphBreak = 1;
      break;
    }
    if (newRow) {
      CountPlainRow(s, w, *c, *q, *first);
    }
    s.V = Trunc(std::max(1.0, (c->m_bottom - m_margins.top) * 20.0));
    const double width = static_cast<double>(c->m_right) - c->m_left;
    s.w = std::max(1, Trunc(width * 20.0));
    s.largestBottom = std::max(s.largestBottom, c->m_bottom);
    ++s.N;
    if (width > 50.0) {
      // Loose text is scaled to a common width of 500 points: a 250-point cell with 10 points to
      // spare gives 2, then 4. Tight text is taken as it is.
      double d = (width - m_measure(*c)) * 0.2;
      if (d > 0.0) {
        d *= 500.0 / width;
      }
      w.Y += d;
      s.Ymin = std::min(s.Ymin, w.Y);
      s.Ymax = std::max(s.Ymax, w.Y);
    }
    // Relies on the first cell having opened a row; without an entry back() would be undefined.
    s.rowRight.back() = std::max(s.rowRight.back(), Trunc(c->m_right));
    s.A += Trunc(2.0 * c->m_fontSize + 0.4);
    w.E = std::max<double>(w.E, c->m_right);
    if (s.R == 1) {
      w.M = w.E;
    }
    // Text reaching well beyond the first row's right edge speaks against justification. For
    // 12-point type the limit is 0.7 * 24 = 16.8 points.
    if (w.M > 0.0 && w.E - w.M > 0.7 * static_cast<double>(s.A) / s.N) {
      s.justified = false;
    }
    s.last = c;
    if (c->m_paragraphBreak != 0) {
      break;
    }
  }

  s.E = w.E;
  pass.a = Trunc(static_cast<double>(s.A) / std::max(1, s.N) + 0.5);
  s.R = std::max(1, s.R);
  pass.lastRowRight = s.rowRight.empty() ? s.E : s.rowRight.back();
  // The last row is left out because a justified paragraph may end short. With the right edge at
  // 500 points, an earlier row ending at 489 clears the flag.
  for (size_t k = 0; k + 1 < s.rowRight.size(); ++k) {
    if (s.E - s.rowRight[k] > 10.0) {
      s.justified = false;
    }
  }
  if (s.R == 1) {
    s.justified = false;
  }
}

void CWordStandBlocks::FindPlainWidth(S_PlainPass& pass) {
  S_PlainSurvey& s = pass.survey;
  const double gl = pass.gl;
  const double gr = pass.gr;
  const double pw = m_state.paperWidth;
  // Room for text set tighter than its natural width, at most 8 points.
  const double k = std::min(8.0, std::max(0.0, -s.Ymin));
  pass.W = s.E - pass.lastRowRight < 100.0 ? Trunc(std::fabs((gr + k + 3.0 - gl) * 20.0))
                                           : Trunc(std::fabs((gr + k - gl) * 20.0));
  // A block of fewer than five rows that ends in the left half of the paper gets the width up to
  // the right margin. On 595-point paper with 72-point margins and gl at 72 that is 9020 twips.
  if (std::max(0.0, 20.0 * gl + pass.W) < static_cast<double>(Trunc(pw * 20.0) / 2) && s.R < 5) {
    pass.W = Trunc((pw - gl - m_margins.right) * 20.0);
    s.justified = false;
  }
  pass.gw = Trunc(gr - gl);
  pass.T = Trunc(std::max(1.0, (pass.bounds.top - m_margins.top) * 20.0));
  pass.V = std::max(s.V, pass.T);
  m_state.V = pass.V;
}

void CWordStandBlocks::OpenPlainParagraph(S_PlainPass& pass) {
  m_buffer.Append("\\par\\pard");
  if (AfterColumnGroup(*pass.first)) {
    WriteSectionReset();
    m_buffer.Append(' ');
  }
  const S_PlainSurvey& s = pass.survey;
  // Here justified says that the rows agree at their right edge; without a common left edge and
  // above 20 points, that reads as right-aligned.
  pass.rightAligned = s.justified && !s.leftAligned && pass.a > 40;
  pass.alignment = AlignmentWord(s.justified, s.leftAligned, pass.rightAligned);
  m_buffer.Append(pass.alignment);
}

void CWordStandBlocks::FindPlainLineHeight(S_PlainPass& pass) {
  const CTextLine& first = *pass.first;
  pass.h = Trunc(11.5 * pass.a);
  if (pass.survey.R > 1) {
    pass.h = RowPitch(first, pass.survey.largestBottom, pass.survey.R);
  } else if (first.m_prev != nullptr) {
    // The drop can be zero or negative when the cell before stands level or lower; the minimum
    // below catches that.
    pass.h = std::min(pass.h, Trunc((first.m_bottom - first.m_prev->m_bottom) * 20.0));
  }
  pass.h = std::max(pass.h, 9 * pass.a);
}

void CWordStandBlocks::WritePlainSpaceBefore(S_PlainPass& pass) {
  const int B = std::max(0, Trunc(pass.h - pass.a * 11.5));
  WriteBlankLines(pass.T, pass.a, pass.h, B, pass.bounds.leftTwips, true,
                  pass.alignment.substr(0, pass.alignment.size() - 1));
  // What the blank lines left over. F still holds the previous paragraph's size, as
  // WritePlainCells updates it later.
  pass.C = std::max(0, pass.T - Trunc(m_state.F * 0.5) - B - m_state.S - pass.a);
}

void CWordStandBlocks::WritePlainIndents(S_PlainPass& pass) {
  const S_PlainSurvey& s = pass.survey;
  const double gl = pass.gl;
  const double lm = m_margins.left;
  const double rm = m_margins.right;
  const double pw = m_state.paperWidth;
  const int a = pass.a;
  const int L =
      pass.rightAligned ? std::min(Trunc(((gl - lm) - 10.0 * a) * 20.0), wordstand::kMaxTwips) : pass.bounds.leftTwips;
  if (s.R == 1) {
    m_buffer.AppendFormat("\\li%d\\sb%d\\sl-%d\\slmult0", {L, pass.C, pass.h});
  } else {
    int Ri = 0;
    if (pass.rightAligned) {
      Ri = std::max(0, Trunc(20.0 * (pw - rm - lm - s.E)));
    } else {
      // What remains right of the block, less some slack: 15 * 24 = 360 twips at 12 points.
      Ri = std::max(0, Trunc(20.0 * (pw - rm)) - Trunc(20.0 * gl) - 15 * a - pass.W);
      Ri = std::max(Ri, Trunc(10.0 * (pw - rm - lm - s.E)));
    }
    m_buffer.AppendFormat("\\li%d\\ri%d\\sb%d\\sl-%d\\slmult0", {L, Ri, pass.C, pass.h});
    if (pass.first->m_left > gl) {
      m_buffer.AppendFormat("\\fi%d", {Trunc((pass.first->m_left - gl) * 20.0)});
    }
  }
  m_buffer.Append(' ');
  pass.insertionPoint = InsertionPointHere();
  m_state.S = pass.V;
}

CTextLine* CWordStandBlocks::WritePlainCells(S_PlainPass& pass) {
  CTextLine* const first = pass.first;
  pass.indent = IndentFor(*first);
  CTextLine* last = first;
  for (CTextLine* c = first; c != nullptr && InPlainBlock(*c); c = c->m_next) {
    BreakPlainRow(pass, *c);
    const double width = static_cast<double>(c->m_right) - c->m_left;
    const double natural = m_measure(*c);
    if (width > 50.0) {
      // The clamp keeps one badly measured cell from outweighing the rest of its row.
      pass.rowShortfall += std::clamp(width - natural, -100.0, 100.0);
    }
    WritePlainShift(pass, *c);
    FollowIndent(pass.indent, *c, *first, c->m_column == 1 && c->m_left > pass.gl + 0.037 * pass.gw);
    WritePlainCondensing(pass, width, natural);
    WriteCellText(*c, true);
    pass.written = true;
    last = c;
    // Hands this block's size on to the spacing of the next one.
    m_state.F = pass.a;
    const bool nextLater = c->m_next != nullptr && c->m_next->m_row > c->m_row;
    if (pass.spaceAfterInserted && nextLater) {
      break;  // the lowered text ends its paragraph with its row
    }
    if ((pass.lineMode || pass.a > 40) && nextLater) {
      m_buffer.Append("\\line ");
      pass.lineMode = false;
    }
    if (c->m_paragraphBreak != 0 || c == pass.survey.last) {
      break;
    }
  }
  return last;
}

void CWordStandBlocks::BreakPlainRow(S_PlainPass& pass, const CTextLine& c) {
  const CTextLine* p = c.m_prev;
  if (p == nullptr) {
    return;
  }
  const CTextLine& first = *pass.first;
  const double gl = pass.gl;
  const int a = pass.a;
  const int tab = Trunc((c.m_left - m_margins.left) * 20.0);
  // On the first row a gap wider than a fifth of the type size, 2.4 points at 12, becomes a tab.
  if (c.m_row == first.m_row && p->m_row == first.m_row && (c.m_left - p->m_right) * 20.0 > 2 * a) {
    InsertTabStop(pass.insertionPoint, tab, false);
  }
  // a / 2 is the type size in points, so a later row indented by more than that keeps its own
  // line.
  if (c.m_row > first.m_row && c.m_row > p->m_row && !pass.rightAligned && c.m_left - gl > static_cast<double>(a / 2)) {
    pass.lineMode = true;
    WriteLineUnlessThere(false);
    InsertTabStop(pass.insertionPoint, tab, false);
  }
  if (pass.written && c.m_row > p->m_row) {
    const int perCell = pass.survey.w / std::max(1, pass.survey.N);
    // A break is kept where the row before looks short, for instance ending at under 80 percent of
    // the block's width: 320 points for a W of 8000. Otherwise the text runs on and the reader
    // wraps it.
    const bool shortRow = perCell < 15.0 * a + pass.W - ((p->m_right - gl) - pass.rowShortfall) * 20.0 ||
                          20.0 * (p->m_right - gl) < 0.8 * pass.W || perCell < 250;
    if (shortRow && !pass.lineMode) {
      WriteLineUnlessThere(true);
    }
    // Cleared after the test, which needs the finished row's sum.
    pass.rowShortfall = 0.0;
  }
}

void CWordStandBlocks::WritePlainShift(S_PlainPass& pass, const CTextLine& c) {
  const int g = Trunc((static_cast<double>(c.m_rowPos) - c.m_bottom) * 2.0);
  // A narrower range than in tabular rows: 2 to 4 half-points are written as a shift.
  if (std::abs(g) <= 1 || std::abs(g) >= 5) {
    m_buffer.Append("\\up0 ");
  } else if (g > 0) {
    m_buffer.AppendFormat("\\up%d ", {g});
  } else {
    m_buffer.AppendFormat("\\dn%d ", {-g});
    if (g < -3 && !pass.spaceAfterInserted) {
      InsertSpaceAfter(pass.insertionPoint, -10 * g);
      pass.spaceAfterInserted = true;
    }
  }
}

void CWordStandBlocks::WritePlainCondensing(const S_PlainPass& pass, double width, double natural) {
  const S_PlainSurvey& s = pass.survey;
  const int a = pass.a;
  if ((s.Ymin > -50.0 && s.Ymin < -3.5) || pass.lineMode) {
    // For middling widths the difference is taken relative to the cell: 200 points set against 220
    // natural gives -20 * 80 / 200 = -8, hence "\expndtw-6" and 95 percent.
    const int u =
        width > 50.0 && width < 400.0 ? Trunc((width - natural) * 80.0 / width) : Trunc((width - natural) * 0.2);
    if (u < -5) {
      m_buffer.Append("\\expndtw-6");
      if (u < -30 && a > 40) {
        m_buffer.Append("\\charscalex70");
      } else if (u < -20 && a > 40) {
        m_buffer.Append("\\charscalex80");
      } else if (u < -10 && (a > 40 || u < -20)) {
        m_buffer.Append("\\charscalex85");
      } else if (u < -10) {
        m_buffer.Append("\\charscalex90");
      } else {
        m_buffer.Append("\\charscalex95");
      }
    } else {
      m_buffer.AppendFormat("\\expnd0\\charscalex100\\expndtw%d", {u < 0 ? u : 0});
    }
    return;
  }
  if (s.Ymax > 5.0 && s.Ymax < 40.0) {
    if (width > 50.0 && Trunc((width - natural) * 0.2) >= 6) {
      m_buffer.Append("\\expndtw6");
    }
  } else {
    m_buffer.Append("\\expnd0\\expndtw0");
  }
  m_buffer.Append("\\charscalex100");
}
