// The section writer of the standard Word layout: the text of one column of a
// column group as flowing paragraphs inside an RTF section with as many
// columns as the group, each later column opened by a column break.

#include "engine/rtf/WordStandBlocks.h"
#include "engine/rtf/WordStandMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using wordstand::Trunc;

namespace {

bool StartsColumn(const CTextLine& cell) {
  return cell.m_paragraphCode == 1 || cell.m_paragraphCode == 2 || cell.m_paragraphCode == 6;
}

// Whether cell belongs to the block of column cells that starts at first.
bool InSectionBlock(const CTextLine& first, const CTextLine& cell) {
  if (cell.m_isSelected != 1 || cell.m_isObject != 0) {
    return false;
  }
  if (&cell == &first) {
    return true;
  }
  return !StartsColumn(cell) && cell.m_sectionId == first.m_sectionId && cell.m_sectionColumn == first.m_sectionColumn;
}

// Whether the block ends after cell.
bool EndsSectionBlock(const CTextLine& cell) { return cell.m_paragraphBreak != 0 || cell.m_paragraphCode >= 3; }

}  // namespace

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
  const int half = (c.next - (c.start + c.width)) / 2;
  c.spacing = half <= 10 ? 10 : half;
  return c;
}

namespace {

// What the section writer learns of its block before writing it.
struct S_SectionSurvey {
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

}  // namespace

CTextLine* CWordStandBlocks::WriteSectionBlock(CTextLine* first) {
  m_state.lastPlainGroup = first->m_group;
  const S_Bounds bounds = BoundsOf(first);
  const S_Column column = ColumnOf(first->m_sectionId, first->m_sectionColumn);
  const bool firstColumn = first->m_sectionColumn <= 1;
  const double lm = m_margins.left;
  const double tm = m_margins.top;
  const double pw = m_state.paperWidth;

  // 1. Survey.
  S_SectionSurvey s;
  {
    int currentRow = 0;
    bool hasRow = false;
    double prevGap = 0.0;
    double lastBottom = 0.0;
    double E = -std::numeric_limits<double>::max();
    double M = 0.0;
    bool hasM = false;
    for (CTextLine* c = first; c != nullptr && InSectionBlock(*first, *c); c = c->m_next) {
      CTextLine* q = c == first ? first : c->m_prev;
      if (!hasRow || c->m_row > currentRow) {
        bool stop = false;
        if (hasRow) {
          const double drop = c->m_bottom - lastBottom;
          if (prevGap > 0.0 && lastBottom > 0.0 && drop > 1.5 * prevGap) {
            stop = true;
          } else if (lastBottom > 0.0 && drop > 2.5 * std::max(c->m_fontSize, q->m_fontSize)) {
            stop = true;
          } else if (s.R > 2 && s.leftAligned && s.justified &&
                     (q->m_left * 20.0 - column.start > 2.0 * static_cast<double>(s.A) + 10.0 ||
                      static_cast<double>(column.start) + column.width - q->m_right * 20.0 >
                          5.0 * static_cast<double>(s.A))) {
            stop = true;
          }
        }
        if (stop) {
          q->m_paragraphBreak = 1;
          break;
        }
        ++s.R;
        currentRow = c->m_row;
        hasRow = true;
        E = std::max<double>(E, c->m_right);
        if (!hasM || M > q->m_right) {
          M = q->m_right;
          hasM = true;
        }
        if (lastBottom > 0.0) {
          prevGap = c->m_bottom - lastBottom;
        }
        lastBottom = c->m_bottom;
        if (s.R > 2 && std::fabs(c->m_left - std::max(0.0, s.blockLeft)) > 10.0) {
          s.leftAligned = false;
        }
      }
      s.V = Trunc(std::max(1.0, (c->m_bottom - tm) * 20.0));
      s.blockLeft = std::min<double>(s.blockLeft, c->m_left);
      s.blockRight = std::max<double>(s.blockRight, c->m_right);
      s.largestBottom = std::max<double>(s.largestBottom, c->m_bottom);
      ++s.N;
      s.A += Trunc(2.0 * c->m_fontSize + 0.4);
      // The cell's larger type counts from its second rise on: one big
      // initial letter does not set the block's height.
      int rises = 0;
      const std::u16string& text = c->Text();
      const std::vector<int>& ids = c->FontIds();
      for (size_t i = 0; i < text.size() && i < ids.size(); ++i) {
        const S_PDF_OutputFont* font = m_fonts(ids[i]);
        if (font == nullptr) {
          continue;
        }
        const int size = Trunc(2.0 * font->size + 0.1);
        if (size > s.H) {
          if (++rises >= 2) {
            s.H = size;
          }
        }
      }
      E = std::max<double>(E, c->m_right);
      if (s.R == 1) {
        M = E;
      }
      if (M > 0.0 && E - M > 0.7 * static_cast<double>(s.A) / s.N) {
        s.justified = false;
      }
      s.lastWidth = std::max(1, Trunc((static_cast<double>(c->m_right) - c->m_left) * 20.0));
      s.last = c;
      if (EndsSectionBlock(*c)) {
        break;
      }
    }
  }
  const int a = Trunc(static_cast<double>(s.A) / std::max(1, s.N) + 0.5);
  const int H = std::max(s.H, a);
  if (s.R == 1) {
    s.justified = false;
  }
  const double bl = std::max(0.0, s.blockLeft);
  const double br = s.blockRight;
  const int W = Trunc(std::fabs(br - bl) * 20.0);
  const int T = Trunc(std::max(1.0, (first->m_top - tm) * 20.0));
  const int V = std::max(s.V, T);
  m_state.V = V;

  // 2. A lone cell at the foot of the page stays where it is, in a frame.
  if (s.N == 1 && first->m_bottom > m_state.pageHeight - 20.0) {
    m_buffer.AppendFormat(
        "\\par\\pard\\qj\\pvpg\\phpg\\posx%d\\posy%d\\absw%d ",
        {std::min(Trunc(bl * 20.0), wordstand::kMaxTwips), std::min(T, wordstand::kMaxTwips), W + 100});
    m_runs.WriteRuns({first->Text(), first->FontIds()}, 0);
    m_state.F = 0;
    return first->m_next != nullptr ? first : nullptr;
  }

  // 3. Paragraph, left indent, section and column.
  if (!m_buffer.Body().empty() && m_buffer.Body().back() == ' ') {
    m_buffer.Truncate(m_buffer.Body().size() - 1);
  }
  m_buffer.Append("\\par\\pard");
  int L = 0;
  if (firstColumn) {
    L = std::max(Trunc((bl - lm) * 20.0), std::min(column.start - Trunc(20.0 * lm), wordstand::kMaxTwips));
  } else {
    L = std::min(20 - Trunc(column.start - 20.0 * bl), column.width) - 10;
    L = std::max(L, 10);
  }
  if (first->m_paragraphCode == 1) {
    m_state.sectionStart = m_state.S;
    m_state.sectionLowest = m_state.S;
    WriteSectionReset();
    m_buffer.AppendFormat("\\cols%d", {column.count});
    for (int k = 1; k <= column.count; ++k) {
      const S_Column col = ColumnOf(first->m_sectionId, k);
      int w = col.next - col.start - col.spacing;
      if (k == 1) {
        w = col.next - col.spacing - Trunc(20.0 * lm);
      }
      m_buffer.AppendFormat("\\colno%d\\colw%d\\colsr%d", {k, w, col.spacing + 10});
    }
  } else if (first->m_paragraphCode == 2 || first->m_paragraphCode == 6) {
    m_buffer.Append("\\column ");
  }

  // 4. Alignment.
  const std::string_view alignment = s.justified && s.leftAligned ? "\\qj " : "\\ql ";
  m_buffer.Append(alignment);

  // 5. Line height.
  int h = Trunc(11.5 * H);
  bool noSpaceBefore = false;
  if (s.R > 1) {
    const CTextLine* next = first->m_next;
    const double drop = next != nullptr ? next->m_bottom - first->m_bottom : 0.0;
    const double from = next != nullptr && drop > 0.0 && drop < 7.0 ? next->m_bottom : first->m_bottom;
    h = Trunc((s.largestBottom - from) / (s.R - 1) * 20.0);
  } else if (first->m_prev != nullptr) {
    const double distance = (first->m_bottom - first->m_prev->m_bottom) * 20.0;
    if (distance < h) {
      h = Trunc(distance);
      noSpaceBefore = H <= 16;
    }
  }
  if (h < 9 * H) {
    h = H < 15 ? Trunc(9.5 * H) : 9 * H;
  }

  // 6. Blank lines and space before; every column starts at the group's top.
  const bool columnStart = StartsColumn(*first);
  if (columnStart) {
    m_state.S = m_state.sectionStart;
  }
  const int B = std::max(0, Trunc(h - 11.5 * H));
  const int X = T - Trunc(1.5 * H);
  while (h > 0 && static_cast<long long>(X) - B - m_state.S > h && TakeBlankLine()) {
    m_buffer.AppendFormat("\\li%d\\sb0\\sl-%d\\slmult0 ", {bounds.leftTwips, h});
    m_buffer.Append("\\par\\pard");
    m_buffer.Append(alignment);
    m_state.S += h;
  }
  int C = std::max(0, X - B - m_state.S);
  if (H <= 16) {
    C = std::max(0, Trunc(T - m_state.S - 1.2 * H - B));
  }
  if (noSpaceBefore) {
    C = 0;
  }

  // 7. Indents.
  if (s.R == 1) {
    m_buffer.AppendFormat("\\li%d\\sb%d\\sl-%d\\slmult0", {L, C, h});
  } else {
    const long long cw = column.width;
    const long long b = column.next;
    const long long e = L + cw + (firstColumn ? 0 : column.start);
    const double paperTwips = std::max(1.0, pw * 20.0);
    const long long r = Trunc(10.0 * std::max(0.5, static_cast<double>(cw) / paperTwips));
    const long long Ri = std::max<long long>(10, b - 2 * r * a - column.spacing - e) +
                         std::max<long long>(0, (cw - W - 100) / 2) + (firstColumn ? 100 : 0);
    m_buffer.AppendFormat("\\li%d\\ri%d\\sb%d\\sl-%d\\slmult0", {L, Ri, C, h});
    if (first->m_left > bl) {
      m_buffer.AppendFormat("\\fi%d", {Trunc((first->m_left - bl) * 20.0)});
    }
  }

  // 8. Insertion point and height filled.
  m_buffer.Append(' ');
  int insertionPoint = InsertionPointHere();
  m_state.S = columnStart ? V : std::max(m_state.S, V);
  m_state.sectionLowest = std::max(m_state.sectionLowest, m_state.S);

  // 9. Cells.
  const int groupRightSpan = Trunc(bounds.right - bl);
  S_Indent indent = IndentFor(*first);
  bool lineMode = false;
  bool written = false;
  int prevU = 0;
  CTextLine* last = first;
  for (CTextLine* c = first; c != nullptr && InSectionBlock(*first, *c); c = c->m_next) {
    const CTextLine* p = c->m_prev;
    const int tab = firstColumn ? Trunc((c->m_left - lm) * 20.0) : Trunc((c->m_left - lm) * 20.0 - column.start + 20.0);
    if (p != nullptr) {
      const double gap = static_cast<double>(c->m_left) - p->m_right;
      if (c->m_row == first->m_row && p->m_row == first->m_row) {
        if (gap > std::max(7, a / 2)) {
          InsertTabStop(insertionPoint, tab - 5, false);
        }
      } else if (c->m_row > first->m_row && c->m_row == p->m_row) {
        if (gap > a) {
          InsertTabStop(insertionPoint, tab - a / 2, false);
        }
      } else if (c->m_row > first->m_row && c->m_row > p->m_row && 20.0 * (c->m_left - bl) > 2.0 * a) {
        lineMode = true;
        WriteLineUnlessThere(false);
        InsertTabStop(insertionPoint, tab, false);
      }
      if (written && c->m_row > p->m_row) {
        const double e = (p->m_right - bl) * 20.0;
        const int perCell = s.lastWidth / std::max(1, s.N);
        const bool shortRow = perCell < W - e + 30.0 || e < 0.8 * W || perCell < 250;
        if (shortRow && !lineMode) {
          WriteLineUnlessThere(true);
        }
      }
    }
    m_buffer.Append("\\up0 ");
    FollowIndent(indent, *c, *first, c->m_column == 1 && c->m_left > bl + 0.037 * groupRightSpan);

    // Condensing: text set tighter on the page than its face runs.
    const double wd = static_cast<double>(c->m_right) - c->m_left;
    const double natural = m_measure(*c);
    bool tight = 20.0 * c->m_right > static_cast<double>(column.next) - wd * a / 12.0;
    if (!tight && c->Length() > 30 && c->FontIds().size() > 1) {
      const S_PDF_OutputFont* font = m_fonts(c->FontIds()[1]);
      tight = font != nullptr && font->faceName.find("Arial") != std::string::npos;
    }
    const double d = wd > 5.0 && wd < 400.0 ? (wd - natural) * 80.0 / wd : (wd - natural) * 0.2;
    int u = wd > 25.0 && wd < 400.0 ? Trunc(d) : Trunc((wd - natural) * 0.2);
    if (prevU < -8 && d < -8.0 && wd > 5.0 && wd <= 50.0) {
      u = std::max(Trunc(d), prevU);
    }
    if (u > 5) {
      lineMode = true;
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
        m_buffer.Append("\\charscalex100");
      }
      m_buffer.AppendFormat("\\expndtw%d", {u == -1 ? -1 : 0});
    }
    prevU = u;

    WriteCellText(*c, true);
    written = true;
    last = c;
    if (lineMode && c->m_next != nullptr && c->m_next->m_row > c->m_row) {
      m_buffer.Append("\\line ");
      lineMode = false;
    }
    if (c->m_paragraphCode >= 3) {
      m_state.S = std::max(m_state.S, m_state.sectionLowest);
    }
    if (c == s.last || EndsSectionBlock(*c)) {
      break;
    }
  }

  // 10. No line break at the end of the block.
  TrimTrailingLines();
  m_state.F = 0;
  return last->m_next != nullptr ? last : nullptr;
}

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
        const bool indented = 40.0 * c->m_fontSize < 20.0 * c->m_left - columnStart;
        if (fontChange || indented) {
          q->m_paragraphBreak = 1;
        }
      }
      const int gap = lastBottom - bottomBefore;
      const int newGap = bottom - lastBottom;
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
