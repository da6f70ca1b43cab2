/*
 * Writes a document as RTF, either with its text in frames placed on the page or, in the simple
 * form, as unplaced paragraphs and tables. Constructing CWordFramesWriter runs the whole job:
 * Convert takes the display lists page by page, lets each layout analyse its page and build a
 * linked list of cells, and passes the text cells to CWordFramesBlocks. WriteBlock chooses a form
 * by the cell's flags and returns the last cell it used up, from which the page loop goes on.
 * Everything is appended to one buffer, saved once after the last page.
 */
#include "engine/rtf/WordFramesWriter.h"

#include "engine/settings/ConversionSettings.h"
#include "engine/settings/EngineParts.h"
#include "engine/layout/PageLayout.h"
#include "engine/ocr/OcrPage.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/rtf/RTFPagePicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace {

// Positions and sizes in the RTF text are held to this many twips.
constexpr int kMaxTwips = 31680;

// Twips of a length in points, truncated; a damaged page cannot overflow it.
int Twips(double points) {
  // A twip is a twentieth of a point: 72.06 points give 1441.2, which is cut to 1441.
  const double twips = std::trunc(points * 20.0);
  // NaN is the one value unequal to itself. It would pass through the clamp, and casting it to int
  // is undefined.
  if (!(twips == twips)) {
    return 0;
  }
  return static_cast<int>(std::clamp(twips, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// A frame's place on the page: inside the page's written range, below its top edge.
int PosX(double points) { return std::clamp(Twips(points), 0, kMaxTwips); }
// A top of -3 points would be -60 twips and is written as 1, while 1600 points would be 32000 and
// is held to 31680.
int PosY(double points) { return std::clamp(Twips(points), 1, kMaxTwips); }

// The result only refers to text and ids stored elsewhere, so the cell must stay unchanged while
// it is in use.
S_RTFCellText TextOf(const CTextLine& cell) { return {cell.Text(), cell.FontIds()}; }

// The three tests below split these cells by m_inPlainRow first and m_inTextGroup second, the same
// order WriteBlock uses. A text cell of a group therefore passes exactly one of them.
bool IsText(const CTextLine& c) { return c.m_isSelected != 0 && c.m_isObject == 0; }
bool InTabular(const CTextLine& c, int group) {
  return IsText(c) && c.m_inPlainRow == 0 && c.m_inTextGroup == 0 && c.m_group == group;
}
bool InTextGroup(const CTextLine& c, int group) {
  return IsText(c) && c.m_inPlainRow == 0 && c.m_inTextGroup != 0 && c.m_group == group;
}
bool InPlainRows(const CTextLine& c, int group) { return IsText(c) && c.m_inPlainRow != 0 && c.m_group == group; }

// The run of cells from first that belong with it (first always does).
template <typename Belongs>
std::vector<CTextLine*> BlockFrom(CTextLine* first, Belongs belongs) {
  // The first cell is taken without a test, so for a non-null first the result is never empty and
  // callers can use front() and back() freely. The walk stops at the first cell that does not
  // belong, even if a later one would match again.
  std::vector<CTextLine*> cells;
  for (CTextLine* c = first; c != nullptr && (c == first || belongs(*c)); c = c->m_next) {
    cells.push_back(c);
  }
  return cells;
}

// Whether joining the next cell's text needs a space in between.
bool NeedsSpaceAfter(const CTextLine& cell) {
  // A text ending in a hyphen is joined directly, because WriteRuns drops that hyphen in mode 0:
  // "exam-" followed by "ple" becomes "example".
  const std::u16string& text = cell.Text();
  return text.empty() || (text.back() != u' ' && text.back() != u'-');
}

double WidthOf(const CTextLine& c) { return static_cast<double>(c.m_penX) - c.m_left; }

// The block's bounds, or the cell's own box when the block measured nothing
// (every cell of it hidden).
S_BlockBounds BoundsOr(const S_BlockBounds& bounds, const CTextLine& cell) {
  if (bounds.left <= bounds.right) {
    return bounds;
  }
  return S_BlockBounds{cell.m_left, cell.m_bottom, cell.m_right, cell.m_top};
}

}  // namespace

CWordFramesBlocks::CWordFramesBlocks(C_RTFDocumentBuffer& buffer, C_RTFRunWriter& runs, CColumnGroups& bounds,
                                     bool simple)
    : m_buffer(buffer), m_runs(runs), m_bounds(bounds), m_simple(simple) {}

// Must be called before a page's first block: the column count sets the least width of a table row
// and the end of the last column range in a text group.
void CWordFramesBlocks::BeginPage(int columnCount) {
  m_columnCount = columnCount;
  m_lastPlainGroup = -1;
  m_lastTabularGroup = -1;
}

// GroupBounds is called first and its result dropped, because the plain-row and text-group writers
// read the bounds from m_bounds.Slots() instead.
CTextLine* CWordFramesBlocks::WriteBlock(CTextLine* cell) {
  (void)m_bounds.GroupBounds(cell, false);
  if (cell->m_inPlainRow != 0) {
    m_lastPlainGroup = cell->m_group;
    return WritePlainRows(cell);
  }
  m_lastTabularGroup = cell->m_group;
  if (cell->m_inTextGroup == 0) {
    return m_simple ? WriteRowTable(cell) : WriteCellFrames(cell);
  }
  return WriteTextGroup(cell);
}

// Gives each cell a paragraph of its own, positioned from the page's corner and without a width,
// so rows and columns survive only as positions. The \pard in front keeps the cell from inheriting
// the paragraph settings of the one before.
CTextLine* CWordFramesBlocks::WriteCellFrames(CTextLine* first) {
  const int group = first->m_group;
  const std::vector<CTextLine*> cells = BlockFrom(first, [group](const CTextLine& c) { return InTabular(c, group); });
  for (CTextLine* c : cells) {
    m_buffer.AppendFormat("\\par\\pard\\pvpg\\phpg\\posx%d\\posy%d ", {PosX(c->m_left), PosY(c->m_top)});
    m_runs.WriteRuns(TextOf(*c), 0);
  }
  return cells.back();
}

// Builds a real table from the block. A change of m_row between neighbouring cells starts a new
// row, so the cells must arrive row by row.
CTextLine* CWordFramesBlocks::WriteRowTable(CTextLine* first) {
  const int group = first->m_group;
  const std::vector<CTextLine*> cells = BlockFrom(first, [group](const CTextLine& c) { return InTabular(c, group); });
  const int columns = std::max(1, m_columnCount);
  int count = 0;  // cells of the open row
  // A row holds the page's columns; a row with more cells (two in one
  // column) gets a definition for each, so every cell has its border.
  auto closeRow = [&](const char* filler) {
    // A row that stops after column 2 on a page with 4 columns is filled up with two empty cells.
    const int width = std::max(columns, count);
    for (int k = count; k < width; ++k) {
      m_buffer.Append(filler);
    }
    // The cell edges follow the cells' contents, since the row's width is known only once its last
    // cell has been written.
    m_buffer.Append("\n{\\trowd\\trautofit1\\intbl");
    for (int i = 1; i <= width; ++i) {
      // Divides 8640 twips, or six inches, evenly: a width of 3 gives edges at 2880, 5760 and
      // 8640.
      m_buffer.AppendFormat("\n\\cltxlrtb\\clftsWidth1\\cellx%d", {int64_t{i} * 8640 / width});
    }
    m_buffer.Append("\n\\row}");
  };
  m_buffer.Append("\\par\\pard{");
  for (size_t k = 0; k < cells.size(); ++k) {
    const CTextLine& c = *cells[k];
    if (k == 0 || c.m_row != cells[k - 1]->m_row) {
      if (k != 0) {
        closeRow("\n\\cell\n");
      }
      m_buffer.Append("\n\n\\trowd\\trautofit1\\intbl");
      count = 0;
    }
    // A cell whose place is already taken moves one to the right. Cells in columns 1, 3 and 3 are
    // written at 1, 3 and 4, with one empty cell standing in for column 2.
    const int column = std::max(c.m_column, count + 1);
    for (int j = count + 1; j < column; ++j) {
      m_buffer.Append("\n{}\\cell");
    }
    m_runs.WriteRuns(TextOf(c), 1);
    m_buffer.Append("\\cell");
    count = column;
  }
  closeRow("\n{}\\cell");
  m_buffer.Append("\n\n}");
  return cells.back();
}

// Sets m_paragraphBreak on cells after which a paragraph ends, by comparing each cell of the
// column with the two before it. Nothing is judged until the third cell, so a column of one or two
// cells gets no marks here. WriteTextGroup must call this before it writes the column, as it reads
// the marks while writing.
int CWordFramesBlocks::MarkColumnParagraphBreaks(CTextLine* first, int column) {
  const int group = first->m_group;
  int seen = 0;
  CTextLine* q = nullptr;  // the cell before
  CTextLine* r = nullptr;  // the one before q
  int bottom1 = 0;
  int bottom2 = 0;
  // Large enough that the first comparison with it fails for ordinary page distances.
  double gapBefore = 100000.0;
  for (CTextLine* c = first; c != nullptr && (c == first || InTextGroup(*c, group)); c = c->m_next) {
    if (c->m_column != column) {
      continue;
    }
    ++seen;
    const int bottom = static_cast<int>(std::trunc(c->m_bottom));
    if (seen == 1) {
      bottom1 = bottom;
    } else if (seen == 2) {
      bottom2 = bottom;
    } else {
      // From the third cell on, both q and r are set, so they are used without a null check.
      CTextLine& p = *c;
      // The previous cell ends a paragraph when the text shrinks by more than 1.5, the font
      // changes or the line grows much wider. A width of 100 followed by 140 breaks, since 0.75 *
      // 140 = 105. A font id of 0 is left out of the comparison.
      if (q->m_fontSize - p.m_fontSize > 1.5 || (q->m_fontId != 0 && p.m_fontId != 0 && q->m_fontId != p.m_fontId) ||
          0.75 * WidthOf(p) > WidthOf(*q)) {
        q->m_paragraphBreak = 1;
      }
      // A line much shorter than the one before closes its own paragraph: 70 after 100 is below
      // the limit of 75.
      if (WidthOf(p) < 0.75 * WidthOf(*q)) {
        p.m_paragraphBreak = 1;
      }
      const double previousGap = static_cast<double>(bottom2) - bottom1;
      const double newGap = static_cast<double>(bottom) - bottom2;
      // The gap between r and q is compared with the gaps after and before it. Bottoms at 100, 130
      // and 145 give gaps of 30 and 15, and 30 exceeds 1.44 * 15 = 21.6, so the paragraph ends at
      // r.
      if (previousGap > 1.44 * newGap || previousGap > 1.44 * gapBefore) {
        r->m_paragraphBreak = 1;
      }
      gapBefore = previousGap;
      bottom1 = bottom2;
      bottom2 = bottom;
    }
    r = q;
    q = c;
  }
  return seen;
}

// Decides from indents where paragraphs start. One indented cell followed by a flush one is a
// first-line indent: the first gets a tab and the second simply continues. Two or more indented
// cells in a row count as an indented passage, so the next flush cell starts a new paragraph,
// unless a break was just written.
void CWordFramesBlocks::IndentedCell(S_Indent& indent, bool indented, bool firstOfBlock) {
  if (indented) {
    if (indent.open) {
      indent.continued = true;
      return;
    }
    if (firstOfBlock || indent.broke) {
      m_buffer.Append('\t');
    } else {
      m_buffer.Append("\\par\t");
    }
    indent.open = true;
    indent.continued = false;
    return;
  }
  if (indent.open && indent.continued && !indent.broke) {
    m_buffer.Append("\\par ");
  }
  indent.open = false;
  indent.continued = false;
}

// Splits the group into ranges of columns, each beginning at a main column and reaching up to the
// next one, and writes one range after the other. Text set in columns is thus read down each
// column instead of across the page.
CTextLine* CWordFramesBlocks::WriteTextGroup(CTextLine* first) {
  const int group = first->m_group;
  const std::vector<CTextLine*> cells = BlockFrom(first, [group](const CTextLine& c) { return InTextGroup(c, group); });
  std::map<int, int> perColumn;  // visible cells per column
  int lowest = cells.front()->m_column;
  int highest = lowest;
  for (const CTextLine* c : cells) {
    lowest = std::min(lowest, c->m_column);
    highest = std::max(highest, c->m_column);
    if (c->m_isHidden == 0) {
      ++perColumn[c->m_column];
    }
  }
  int most = 0;
  for (const auto& [column, count] : perColumn) {
    most = std::max(most, count);
  }
  std::vector<int> mains;
  for (const auto& [column, count] : perColumn) {
    // With 10, 6 and 5 visible cells, the first two columns are main ones. The third is not, as 5
    // is not more than half of 10, and its cells join the range to its left.
    if (count > most * 0.5) {
      mains.push_back(column);
    }
  }
  // Happens only when all cells are hidden, since the fullest column always has more than half of
  // its own count.
  if (mains.empty()) {
    mains.push_back(lowest);
  }
  // A cell may carry a column number above the page's count. Taking the larger value keeps it in
  // the last range, so its text is not lost.
  const int lastColumn = std::max(m_columnCount, highest);
  const S_GroupBoundsSlots& slots = m_bounds.Slots();
  for (size_t m = 0; m < mains.size(); ++m) {
    const int start = mains[m];
    const int end = m + 1 < mains.size() ? mains[m + 1] - 1 : lastColumn;
    // Cells left of the first main column belong to its range, in reading order.
    const int from = m == 0 ? std::min(lowest, start) : start;
    std::vector<CTextLine*> range;
    for (CTextLine* c : cells) {
      if (c->m_column >= from && c->m_column <= end) {
        range.push_back(c);
      }
    }
    if (range.empty()) {
      continue;
    }
    (void)MarkColumnParagraphBreaks(first, start);
    // The slots are indexed by column number up to kMaxColumns; outside that range the bounds of
    // the whole group are used.
    const bool measured = start >= 1 && start <= S_GroupBoundsSlots::kMaxColumns;
    const S_BlockBounds column =
        BoundsOr(measured ? slots.columns[static_cast<size_t>(start)] : slots.all, *range.front());
    std::vector<float> lefts;
    std::vector<float> rights;
    for (const CTextLine* c : range) {
      lefts.push_back(c->m_left);
      rights.push_back(c->m_right);
    }
    // Both lists are sorted from largest to smallest, so among 10 cells the frame starts at the
    // second smallest left edge and ends at the fifth largest right edge. A single stray cell
    // therefore does not set the frame's size.
    std::sort(lefts.begin(), lefts.end(), std::greater<>());
    std::sort(rights.begin(), rights.end(), std::greater<>());
    const double left = lefts[static_cast<size_t>(0.8 * static_cast<double>(lefts.size()))];
    const double width = rights[static_cast<size_t>(0.4 * static_cast<double>(rights.size()))] - left;
    if (!m_simple) {
      // The two edges may come from different cells, so their difference can be negative; the
      // frame is given its absolute value.
      m_buffer.AppendFormat("\\par\\pard\\qj\\pvpg\\phpg\\posx%d\\posy%d\\absw%d ",
                            {PosX(left), PosY(column.top), std::abs(Twips(width))});
    }
    S_Indent indent;
    for (size_t k = 0; k < range.size(); ++k) {
      CTextLine& c = *range[k];
      // Cells of other columns in the range have left edges of their own, so only those in the
      // main column are tested for an indent. The limit is 3.7 percent of the width: 7.4 points
      // for a width of 200.
      if (c.m_column == start) {
        IndentedCell(indent, c.m_left > column.left + 0.037 * width, k == 0);
      }
      m_runs.WriteRuns(TextOf(c), 0);
      if (c.m_paragraphBreak != 0) {
        m_buffer.Append("\\par\\par ");
        // Tells IndentedCell that a new paragraph has already begun, so it does not add another
        // \par.
        indent.broke = true;
      } else {
        if (NeedsSpaceAfter(c)) {
          m_buffer.Append(' ');
        }
        indent.broke = false;
      }
    }
  }
  // This is the last cell in list order, not the last one written, so the page loop resumes behind
  // the whole group.
  return cells.back();
}

// Values 1 to 4 stand for left, centred, right and justified. Any other value writes nothing and
// keeps the default set by \pard.
void CWordFramesBlocks::WriteAlignment(const CTextLine& cell) {
  static constexpr const char* kAlignments[] = {"", "\\ql ", "\\qc ", "\\qr ", "\\qj "};
  if (cell.m_blockAlignment >= 1 && cell.m_blockAlignment <= 4) {
    m_buffer.Append(kAlignments[cell.m_blockAlignment]);
  }
}

// Accepts one to five digits with spaces around them: " 12 " passes, while "12a", "123456" and a
// blank text do not. The caller makes sure that the cell is the last of its page.
bool CWordFramesBlocks::IsLonePageNumber(const CTextLine& cell) {
  if (cell.m_prev != nullptr && IsText(*cell.m_prev) && cell.m_prev->m_row == cell.m_row) {
    return false;  // beside other cells of its row: a table's total
  }
  const std::u16string& text = cell.Text();
  const size_t begin = text.find_first_not_of(u' ');
  if (begin == std::u16string::npos) {
    return false;
  }
  const size_t end = text.find_last_not_of(u' ') + 1;
  if (end - begin > 5) {
    return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin), text.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char16_t ch) { return ch >= u'0' && ch <= u'9'; });
}

// Runs the cells of the block together as flowing text, with the alignment of the first cell
// applied to all of them. Returns null when the block reaches the end of the page's list, which
// ends the page loop.
CTextLine* CWordFramesBlocks::WritePlainRows(CTextLine* first) {
  const int group = first->m_group;
  const std::vector<CTextLine*> cells = BlockFrom(first, [group](const CTextLine& c) { return InPlainRows(c, group); });
  m_buffer.Append("\\par\\pard");
  WriteAlignment(*first);
  const S_GroupBoundsSlots& slots = m_bounds.Slots();
  const S_BlockBounds bounds = BoundsOr(slots.all, *first);
  if (!m_simple) {
    const int rows = std::max(1, slots.rowCount);
    int spacing = 0;
    if (rows > 1) {
      // Averages the distance between the bottoms of the rows: with 5 rows, a first bottom at 100
      // and a last at 148, it is 48 / 4 = 12 points, or 240 twips.
      spacing = Twips((static_cast<double>(bounds.bottom) - first->m_bottom) / (rows - 1));
    } else {
      // A single row has no distance to a next one, so half its height or more serves as an
      // estimate and is drawn to 240, 360 or 480, which are single, one-and-a-half and double
      // spacing. Values from 264 to 324 and from 396 to 432 stay as measured.
      spacing = Twips((bounds.bottom - (static_cast<double>(first->m_top) + first->m_bottom) / 2.0) / rows);
      if (spacing <= 263) {
        spacing = 240;
      } else if (spacing >= 325 && spacing <= 395) {
        spacing = 360;
      } else if (spacing > 432) {
        spacing = 480;
      }
    }
    // A lone cell gets no width, and \slmult1 makes its spacing a multiple of single spacing.
    // Several cells get the block's width and a spacing measured in twips.
    if (cells.size() == 1) {
      m_buffer.AppendFormat("\\pvpg\\phpg\\posx%d\\posy%d\\sl%d\\slmult1 ",
                            {PosX(bounds.left), PosY(bounds.top), spacing});
    } else {
      m_buffer.AppendFormat("\\pvpg\\phpg\\posx%d\\posy%d\\absw%d\\sl%d\\slmult0 ",
                            {PosX(bounds.left), PosY(bounds.top),
                             std::abs(Twips(static_cast<double>(bounds.right) - bounds.left)), spacing});
    }
  }
  // In centred and right-aligned text the left edge shifts with each line's length, so it says
  // nothing about indents there.
  const bool paragraphs = first->m_blockAlignment == 0 || first->m_blockAlignment == 1 || first->m_blockAlignment == 4;
  const double indentFrom = bounds.left + 0.037 * (static_cast<double>(bounds.right) - bounds.left);
  S_Indent indent;
  for (size_t k = 0; k < cells.size(); ++k) {
    CTextLine& c = *cells[k];
    if (m_simple && c.m_isNumeric != 0 && c.m_next == nullptr && IsLonePageNumber(c)) {
      // Only this cell's text is left out; the cells before it are already in the buffer.
      return nullptr;  // the page number ends the page
    }
    if (paragraphs && c.m_column == 1) {
      IndentedCell(indent, c.m_left > indentFrom, k == 0);
    }
    m_runs.WriteRuns(TextOf(c), 0);
    if (NeedsSpaceAfter(c)) {
      m_buffer.Append(' ');
    }
  }
  return cells.back()->m_next == nullptr ? nullptr : cells.back();
}

namespace {

// Puts a page layout's item list back however the page's writing ends.
class S_FirstItemScope {
 public:
  explicit S_FirstItemScope(CPageLayout& layout) : m_layout(layout), m_first(layout.m_firstItem) {}
  S_FirstItemScope(const S_FirstItemScope&) = delete;
  S_FirstItemScope& operator=(const S_FirstItemScope&) = delete;
  ~S_FirstItemScope() { m_layout.m_firstItem = m_first; }

 private:
  CPageLayout& m_layout;
  CTextLine* m_first;
};

// The images-to-background switch is the renderer's, process-wide: it is
// off again once the writer is done.
class S_ImagesToBackgroundScope {
 public:
  S_ImagesToBackgroundScope() = default;
  S_ImagesToBackgroundScope(const S_ImagesToBackgroundScope&) = delete;
  S_ImagesToBackgroundScope& operator=(const S_ImagesToBackgroundScope&) = delete;
  ~S_ImagesToBackgroundScope() { g_bImagesToBackground = false; }
};

// Gives null for a missing list and also for a layout of another type; Convert skips both kinds of
// page.
CPageLayout* LayoutOf(S_PDF_DisplayList* list) {
  return list != nullptr ? dynamic_cast<CPageLayout*>(list->layout.get()) : nullptr;
}

}  // namespace

// The conversion is finished when the constructor returns. A failure of either caught type is
// reported as internal error 29, with a text that names the stage reached.
CWordFramesWriter::CWordFramesWriter(C_PDF_Creator* creator, C_PDF_Document* document, bool simple,
                                     const std::string& outputPath, C_PDF_Renderer* renderer,
                                     const IPageSelection* selection)
    : m_creator(creator), m_document(document), m_renderer(renderer), m_selection(selection), m_simple(simple) {
  // Passed by reference, so it still shows the progress after an exception. It moves on only once
  // a page's display list has been fetched, so a failure while fetching the list for page 4 is
  // reported as page 3.
  int page = 0;  // 0 before the first page, -1 after the last
  try {
    Convert(outputPath, page);
    return;
  } catch (const C_PDF_Exception&) {
  } catch (const std::exception&) {
  }
  ThrowInternalError(29, page == 0    ? std::string("Conversion error before processing pages.\n")
                         : page == -1 ? std::string("Conversion error after processing pages.\n")
                                      : "Conversion error at page " + std::to_string(page) + "\n");
}

void CWordFramesWriter::Convert(const std::string& outputPath, int& page) {
  g_bExcelMode = 0;
  S_ImagesToBackgroundScope imagesScope;
  const bool imagesToBackground = g_conversionSettings.bImagesToBkgrnd != 0;
  C_PDF_ResourceManager* manager = m_document != nullptr ? ResourceManagerOf(*m_document) : nullptr;
  const RTFFontLookup fonts = [manager](int id) { return manager != nullptr ? manager->FindOutputFont(id) : nullptr; };
  C_RTFDocumentBuffer buffer;
  C_RTFRunWriter runs(buffer, fonts, E_RTFWriterKind::Frames, m_simple);
  C_RTFPictureWriter pictures(buffer);
  C_RTFVectorShapeWriter shapes(buffer, E_RTFWriterKind::Frames);
  if (!m_simple) {
    buffer.AppendFormat("\\margl%d\\margr%d\\margt%d\\margb%d",
                        {Twips(g_conversionSettings.MarginLeft), Twips(g_conversionSettings.MarginRight),
                         Twips(g_conversionSettings.MarginTop), Twips(g_conversionSettings.MarginBottom)});
  }
  // Fetched ahead of the loop, so that even early pages whose layout collected nothing have a
  // record to fall back on.
  C_PDF_PageSource* record = m_document != nullptr ? m_document->GetPage(1, false) : nullptr;
  for (int p = 1; m_creator != nullptr && m_document != nullptr; ++p) {
    S_PDF_DisplayList* list = m_creator->GetDisplayList(p);
    if (list == nullptr) {
      break;
    }
    page = p;
    CPageLayout* layout = LayoutOf(list);
    // A page whose layout collected nothing keeps the page record before it.
    if (p > 1 && layout != nullptr && layout->Collected()) {
      record = m_document->GetPage(p, false);
    }
    // One letter per page goes to standard output, for skipped pages as well.
    std::fputc('R', stdout);
    // The record was already updated above, so an unselected page can still serve as the fallback
    // for a later one.
    if ((m_selection != nullptr && !m_selection->IsSelected(p)) || layout == nullptr || record == nullptr) {
      continue;
    }
    runs.ResetFont();
    g_bImagesToBackground = imagesToBackground;
    // Must come before the analysis, so that the list head it saves is the untouched one. It is
    // put back even when a later step throws.
    S_FirstItemScope firstItem(*layout);
    layout->m_renderer = m_renderer;
    (void)layout->AnalysePage(m_document, p);
    CTextLine* cell = layout->BuildLines(nullptr);

    double paperWidth = record->width;
    double paperHeight = record->height;
    // A page of 595 by 842 points turned by 90 or 270 degrees is written as 842 by 595, and so
    // counts as landscape.
    if (record->rotate % 180 != 0) {
      std::swap(paperWidth, paperHeight);
    }
    if (paperWidth > paperHeight) {
      buffer.Append("\\landscape");
    }
    CWordFramesBlocks blocks(buffer, runs, layout->ColumnGroups(), m_simple);
    blocks.BeginPage(layout->m_columnCount);
    pictures.BeginPage();
    shapes.BeginPage();
    bool pictureStep = false;
    bool textStarted = false;
    if (!m_simple) {
      buffer.AppendFormat("\\pgwsxn%d\\pghsxn%d",
                          {std::min(Twips(paperWidth), kMaxTwips), std::min(Twips(paperHeight), kMaxTwips)});
      // A page that is to be recognised gets no page picture, and pictureStep stays false for the
      // choices further down.
      if (m_renderer != nullptr &&
          !IsOcrWanted(g_conversionSettings.UseOCR, m_document->imageOnly, layout->PageKind())) {
        WritePagePictureStep(*m_renderer, *record, p, pictures, shapes);
        pictureStep = true;
      }
    }
    // If this gives null, the record found earlier stays in use together with its resources.
    if (C_PDF_PageSource* withResources = m_document->GetPageWithResources(p, false)) {
      record = withResources;
    }
    const C_PDF_Resources* resources = record->resources;
    // Images drawn into the background show only in a written page picture:
    // a recognised page or vector shapes in its place give them their own.
    const bool backgroundShown = pictureStep && g_conversionSettings.VectorGraphicsToRTF != 1;
    while (cell != nullptr) {
      // A cell that is not text moves the loop on by one; a text block replaces this with the last
      // cell it used up.
      CTextLine* last = cell;
      if (!m_simple && cell->m_isSelected != 0 && cell->m_isObject != 0 &&
          (!g_bImagesToBackground || !backgroundShown)) {
        WriteImageCell(pictures, *cell, resources);
      }
      g_bImagesToBackground = imagesToBackground;
      if (IsText(*cell)) {
        // Done once per page, so the first text does not take over paragraph settings from the
        // page picture. A page without text gets the same reset after the loop.
        if (!m_simple && pictureStep && !textStarted) {
          buffer.Append("\\pard");
        }
        textStarted = true;
        last = blocks.WriteBlock(cell);
      }
      if (m_simple) {
        buffer.Append("\\par\\pard");
      }
      cell = last != nullptr ? last->m_next : nullptr;
    }
    if (!m_simple) {
      if (pictureStep && !textStarted) {
        buffer.Append("\\pard");
      }
      // Readers anchor a frame in the next ordinary paragraph: one more
      // before the section break keeps the page's frames on their page.
      buffer.Append("\\par\\pard\\par\\sect\\sectd");
    }
  }
  // From here on a failure, such as one while saving, is reported as happening after the pages.
  page = -1;
  buffer.Save(outputPath, fonts, m_simple);
}

// Registers the framed and the simple writer from one factory that differs only in the flag. The
// local object in the inner function is the conversion itself. A job without a drawing side has no
// creator, so the page loop does not run and a document without pages is saved.
void AddWordFramesParts(S_PDF_EngineParts& parts) {
  auto writer = [](bool simple) {
    return [simple](S_PDF_WriterJob& job) {
      C_PDF_Creator* creator = job.drawing != nullptr ? job.drawing->Creator() : nullptr;
      C_PDF_Renderer* renderer = job.drawing != nullptr ? job.drawing->Renderer() : nullptr;
      CWordFramesWriter converted(creator, &job.document, simple, job.outputPath, renderer, job.selection);
    };
  };
  parts.writers[static_cast<size_t>(E_PDF_Writer::WordFrames)] = writer(false);
  parts.writers[static_cast<size_t>(E_PDF_Writer::WordSimple)] = writer(true);
}
