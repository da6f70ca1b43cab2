// Excel: comments and hyperlinks of a worksheet or of every sheet of a
// workbook. Excel says nothing of where a cell lands on paper, so the
// printed layout is rebuilt from the sheet's page breaks, page order and
// margins, and the visible text of a link cell is measured in a scratch cell
// beyond the used range.
#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <map>

#include "office/Extraction.h"
#include "office/PdfmarkText.h"

namespace vexeloa {

namespace {

// The two scales apply to the distance from the page's edge before the margin is added, so the
// margin itself is not scaled.
constexpr float kHorizontalScale = 1.055f;
constexpr float kVerticalScale = 0.97f;
constexpr double kDeviceFactor = 8.333333519597852;
// Per indent level, the first is taken off the fitted width to leave the text's width, and the
// second moves the text in from the cell's edge. Level 2 with a fitted width of 60 gives text 42
// wide, 15.1 from the edge.
constexpr double kIndentText = 9.0;
constexpr double kIndentWidth = 7.55;
constexpr int kPrintQuality = 600;
constexpr float kShapeFactor = 6.25f;
// A used range with at least this many rows or columns counts as full, which decides where the
// scratch cell goes.
constexpr std::int64_t kMaxRows = 65536;
constexpr std::int64_t kMaxColumns = 256;
// Text overflowing into neighbours stops after this many cells in any case.
constexpr int kMaxNeighbours = 16384;

// These are Excel's own alignment values; centre and justify serve the horizontal and the vertical
// property alike.
constexpr int kAlignGeneral = 1;
constexpr int kAlignLeft = -4131;
constexpr int kAlignJustify = -4130;
constexpr int kAlignRight = -4152;
constexpr int kAlignCenter = -4108;
constexpr int kAlignTop = -4160;
constexpr int kAlignBottom = -4107;

// Converting a double outside the range of int is undefined, so large values are clamped, and NaN
// or infinity gives 0. The rest is cut towards zero: 12.9 becomes 12 and -12.9 becomes -12.
int Trunc(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

double Num(const ObjectPtr& o, std::string_view member) { return Get(o, member).AsDouble(); }

// Page starts in sheet coordinates. Index 0 is the sheet's origin and each further entry a break,
// so page row r begins at hTops[r - 1] and ends at hTops[r], and the last one has no end entry.
// Break positions must not decrease, since the counting functions stop at the first one beyond the
// point.
struct PageGrid {
  std::vector<float> hTops{0.0f};
  std::vector<float> vLefts{0.0f};
  double leftMargin = 0.0;
  double topMargin = 0.0;
  // The value 1 numbers pages down first and then across; other values number them across first.
  int order = 0;
  // Pages of the workbook's earlier sheets; it stays 0 when a single worksheet is extracted.
  int pageOffset = 0;
  bool valid = false;

  int nH() const { return static_cast<int>(hTops.size()) - 1; }
  int nV() const { return static_cast<int>(vLefts.size()) - 1; }
};

// 1 + the entries from index 1 on that are not greater than `pos`, in order.
int CountNotGreater(const std::vector<float>& v, double pos) {
  // A position on a break belongs to the page that starts there: with {0, 100, 200}, position 100
  // gives 2.
  int n = 0;
  for (std::size_t i = 1; i < v.size() && static_cast<double>(v[i]) <= pos; ++i) ++n;
  return 1 + n;
}
// 1 + the entries from index 1 on that are strictly less than `pos`, in order.
int CountLess(const std::vector<float>& v, double pos) {
  // An end on a break stays on the page before it: with {0, 100, 200}, position 100 gives 1.
  int n = 0;
  for (std::size_t i = 1; i < v.size() && static_cast<double>(v[i]) < pos; ++i) ++n;
  return 1 + n;
}

// Row and column count from 1. With two horizontal breaks and one vertical there are three page
// rows and two page columns; row 2, column 2 is page 1 * 3 + 2 = 5 when order is 1, otherwise 1 *
// 2 + 2 = 4.
int PageOf(const PageGrid& g, int row, int col) {
  const int page = g.order == 1 ? (col - 1) * (g.nH() + 1) + row : (row - 1) * (g.nV() + 1) + col;
  return page + g.pageOffset;
}
int UnitsX(const PageGrid& g, double xOnPage) {
  return Trunc((static_cast<double>(static_cast<float>(xOnPage) * kHorizontalScale) + g.leftMargin) * kDeviceFactor);
}
int UnitsY(const PageGrid& g, double yOnPage) {
  return Trunc((static_cast<double>(static_cast<float>(yOnPage) * kVerticalScale) + g.topMargin) * kDeviceFactor);
}

// A page number counted over the whole output, with a position in output units on that page.
struct Mapped {
  int page, x, y;
};
// Finds the page, then measures from that page's own start: with a vertical break at 480, x = 500
// falls in column 2 at distance 20. The counts are at least 1, so the index less one stays inside
// the vectors.
Mapped MapPoint(const PageGrid& g, double x, double y) {
  const int row = CountNotGreater(g.hTops, y);
  const int col = CountNotGreater(g.vLefts, x);
  return {PageOf(g, row, col), UnitsX(g, x - g.vLefts[col - 1]), UnitsY(g, y - g.hTops[row - 1])};
}

// One sheet being read: its used range, scratch cell and page grid.
struct Sheet {
  // The scratch cell is pasted into, fitted and cleared while links are measured, so it must not
  // hold data of the sheet.
  ObjectPtr sheet;
  ObjectPtr used;
  ObjectPtr scratch;
  PageGrid grid;
};

// The cell diagonally beyond the used range, relative to it. Where the used
// range reaches the sheet's last row or column, that cell would lie inside
// it: the scratch cell goes beside or below instead, and a sheet used to its
// last row and column has none (the sheet is skipped, no cell is touched).
ObjectPtr ScratchCell(const ObjectPtr& used) {
  const ObjectPtr columns = GetObject(used, "Columns");
  const ObjectPtr rows = GetObject(used, "Rows");
  if (!columns || !rows) return nullptr;
  const std::int64_t nc = Get(columns, "Count").AsInt();
  const std::int64_t nr = Get(rows, "Count").AsInt();
  const bool rowsFull = nr >= kMaxRows;
  const bool columnsFull = nc >= kMaxColumns;
  if (rowsFull && columnsFull) return nullptr;
  // Item counts from the used range's own first cell. A range of 10 rows and 4 columns gives
  // Item(11, 5); one with full rows and 4 columns gives Item(1, 5).
  const std::int64_t r = rowsFull ? 1 : nr + 1;
  const std::int64_t c = columnsFull ? 1 : nc + 1;
  return GetObject(used, "Item", {r, c});
}

// The centre footer is read first and written back last, so its text survives whatever setting the
// print quality does to it.
void RaisePrintQuality(const ObjectPtr& setup) {
  const Value footer = Get(setup, "CenterFooter");
  Call(setup, CallKind::kPut, "PrintQuality", {kPrintQuality, kPrintQuality});
  Put(setup, "CenterFooter", footer);
}

// Reads one break collection's positions (Top of horizontal breaks, Left of
// vertical ones). A break that cannot be read is read again after selecting
// the scratch cell; failing again it takes the previous break's position,
// and the first break failing twice ends the extraction.
std::vector<float> ReadBreaks(const ObjectPtr& breaks, const ObjectPtr& scratch, std::string_view position) {
  // The leading 0 stands for the sheet's origin, so the result has one entry more than there are
  // breaks and is not empty.
  std::vector<float> out{0.0f};
  const std::int64_t count = Get(breaks, "Count").AsInt();
  for (std::int64_t i = 1; i <= count; ++i) {
    Value item;
    HResult hr = InvokeByName(CallKind::kGet, &item, breaks, "Item", {i});
    if (platform::office::Failed(hr)) {
      // A failure of Select itself raises and ends the extraction.
      Method(scratch, "Select");
      hr = InvokeByName(CallKind::kGet, &item, breaks, "Item", {i});
    }
    if (platform::office::Failed(hr) || !item.IsObject()) {
      if (i == 1) throw AutomationError(platform::office::Failed(hr) ? hr : platform::office::kEFail, "Item");
      // Repeating the position instead of dropping the entry keeps the page count right. Breaks at
      // 100, unreadable and 300 become 0, 100, 100, 300: the second page row is empty, and what
      // follows 300 is still in the fourth.
      out.push_back(out.back());
      continue;
    }
    const ObjectPtr location = GetObject(item.AsObject(), "Location");
    // A readable break without a location also repeats the previous position, which is 0 for the
    // first one.
    out.push_back(location ? static_cast<float>(Num(location, position)) : out.back());
  }
  return out;
}

// Steps 1 to 4 of the sheet's extraction; false when the used range, the
// scratch cell, the page setup or a break collection is missing.
bool ReadLayout(Sheet& s, bool workbookForm) {
  // The scratch cell has to exist before the breaks are read, because ReadBreaks may select it. In
  // workbook form the print quality is raised before that too, so the breaks are those in force
  // after the change.
  s.used = GetObject(s.sheet, "UsedRange");
  if (!s.used) return false;
  s.scratch = ScratchCell(s.used);
  const ObjectPtr setup = GetObject(s.sheet, "PageSetup");
  if (!setup || !s.scratch) return false;
  s.grid.leftMargin = Num(setup, "LeftMargin");
  s.grid.topMargin = Num(setup, "TopMargin");
  s.grid.order = static_cast<int>(Get(setup, "Order").AsInt());
  if (workbookForm) RaisePrintQuality(setup);
  const ObjectPtr h = GetObject(s.sheet, "HPageBreaks");
  const ObjectPtr v = GetObject(s.sheet, "VPageBreaks");
  if (!h || !v) return false;
  s.grid.hTops = ReadBreaks(h, s.scratch, "Top");
  s.grid.vLefts = ReadBreaks(v, s.scratch, "Left");
  s.grid.valid = true;
  return true;
}

// Places each comment at the top left corner of its cell. lastPage is shared with the hyperlinks
// and the other sheets, so a page header is written here only when the page differs from the one
// last written.
std::string SheetComments(const Sheet& s, int& lastPage) {
  std::string out;
  const ObjectPtr comments = GetObject(s.sheet, "Comments");
  if (!comments) return out;
  const std::int64_t count = Get(comments, "Count").AsInt();
  for (std::int64_t i = 1; i <= count; ++i) {
    const ObjectPtr comment = GetObject(comments, "Item", {i});
    if (!comment) continue;
    const ObjectPtr cell = GetObject(comment, "Parent");
    if (!cell) continue;
    const Mapped m = MapPoint(s.grid, Num(cell, "Left"), Num(cell, "Top"));
    const std::string author = Get(comment, "Author").AsText();
    // Excel's Text method also sets the text when given arguments; leaving all three out makes it
    // a plain read.
    const std::string text = Method(comment, "Text", {Missing{}, Missing{}, Missing{}}).AsText();
    if (m.page != lastPage) {
      out += PageHeader(m.page);
      lastPage = m.page;
    }
    out += CommentPdfmark(m.x, m.y, author, text);
  }
  return out;
}

// Edges in sheet coordinates, not yet divided into pages.
struct Box {
  double left, top, right, bottom;
};

// Text running on to the right over empty neighbours, from `from` on.
void OverflowRight(ObjectPtr cell, double& r, double& textRight, double* textLeft) {
  // r is the end of the free space and grows by the width of each empty neighbour until the text
  // fits; the first filled neighbour cuts the text there. With the cell ending at 100, text ending
  // at 150 and one empty neighbour of 30 before a filled one, both end at 130. Item(1, 2) is the
  // cell to the right.
  for (int steps = 0; textRight > r && steps < kMaxNeighbours; ++steps) {
    cell = cell ? GetObject(cell, "Item", {1, 2}) : nullptr;
    if (!cell) return;
    if (Get(cell, "Text").AsText().empty()) {
      r += Num(cell, "Width");
      continue;
    }
    textRight = r;
    // An indent can push the start of the text beyond the free space; the box then shrinks to zero
    // width instead of turning inside out.
    if (textLeft != nullptr && *textLeft >= r) *textLeft = r;
    return;
  }
}

// Text running on to the left over empty neighbours, from `from` on.
void OverflowLeft(ObjectPtr cell, double& l, double& textLeft, double* textRight) {
  // Item(1, 0) is the cell to the left, which does not exist for the first column, so the walk
  // stops once l reaches 0. With the cell starting at 100, text starting at 40 and an empty
  // neighbour of 50 before a filled one, the text is cut at 50.
  for (int steps = 0; l > 0 && textLeft < l && steps < kMaxNeighbours; ++steps) {
    cell = cell ? GetObject(cell, "Item", {1, 0}) : nullptr;
    if (!cell) return;
    if (Get(cell, "Text").AsText().empty()) {
      l -= Num(cell, "Width");
      continue;
    }
    textLeft = l;
    if (textRight != nullptr && l > *textRight) *textRight = l;
    return;
  }
}

// Where the visible text of a range hyperlink lies; false to skip it.
bool CellBox(const Sheet& s, const ObjectPtr& cell, bool& pasted, Box& box) {
  // Measures by copy: the first cell is pasted into the scratch cell, whose row and column are
  // fitted to give the text's size. The alignment then places that size inside the range's own
  // edges, and a single cell's text may run on over empty neighbours.
  const std::int64_t n = Get(cell, "Count").AsInt();
  const ObjectPtr columns = GetObject(cell, "Columns");
  const std::int64_t nc = columns ? Get(columns, "Count").AsInt() : 1;
  const ObjectPtr first = GetObject(cell, "Item", {1});
  if (!first) return false;

  Method(first, "Copy", {Missing{}});
  Value answer;
  // A failed paste does not raise; the scratch cell is then measured as it stands, and pasted
  // keeps its earlier value.
  if (!platform::office::Failed(InvokeByName(CallKind::kMethod, &answer, s.scratch, "PasteSpecial")) &&
      answer.AsBool())
    pasted = true;
  const ObjectPtr rows = GetObject(s.scratch, "Rows");
  const ObjectPtr cols = GetObject(s.scratch, "Columns");
  if (rows) Method(rows, "AutoFit");
  if (cols) Method(cols, "AutoFit");
  const double fitH = rows ? Num(rows, "Height") : 0.0;
  const double fitW = cols ? Num(cols, "Width") : 0.0;
  const double indent = Num(s.scratch, "IndentLevel");
  const double textW = fitW - kIndentText * indent;
  const double indentW = kIndentWidth * indent;
  int hAlign = static_cast<int>(Get(s.scratch, "HorizontalAlignment").AsInt());
  const int vAlign = static_cast<int>(Get(s.scratch, "VerticalAlignment").AsInt());
  // Clearing has to wait until the fitted size, the indent and both alignments have been read from
  // the scratch cell. It leaves the cell empty for the next link.
  Method(s.scratch, "Clear");

  double l = Num(cell, "Left"), t = Num(cell, "Top");
  const double w = Num(cell, "Width"), h = Num(cell, "Height");
  double r = l + w, b = t + h;
  double textLeft = l, textRight = r;
  if (hAlign == kAlignGeneral) {
    // General alignment follows the value: text to the left, dates and
    // money to the right; any other value keeps the whole box.
    const Value value = Get(first, "Value");
    // The value comes from the source cell, since the scratch cell is already cleared.
    if (value.IsText()) hAlign = kAlignLeft;
    else if (value.IsDate() || value.IsCurrency()) hAlign = kAlignRight;
  }
  if (hAlign == kAlignLeft || hAlign == kAlignJustify) {
    // With the cell starting at 100, indent 1 and a fitted width of 60, the text runs from 107.55
    // to 158.55.
    textLeft = l + indentW;
    textRight = textLeft + textW;
    // A range of several cells clips the text at its own edge; a single cell may let it run on.
    if (n > 1)
      textRight = std::min(textRight, r);
    else if (textRight > r)
      OverflowRight(GetObject(cell, "Item", {1, nc}), r, textRight, &textLeft);
  } else if (hAlign == kAlignRight) {
    // With the cell ending at 200, indent 1 and a fitted width of 60, the text runs from 141.45 to
    // 192.45. Neither end may fall left of the sheet's edge at 0.
    textRight = std::max(0.0, r - indentW);
    textLeft = std::max(0.0, textRight - textW);
    if (n > 1)
      textLeft = std::max(textLeft, l);
    else if (textLeft < l)
      OverflowLeft(cell, l, textLeft, &textRight);
  } else if (hAlign == kAlignCenter) {
    // d is the spare room on each side, negative when the text is wider than the cell: width 50
    // and fitted width 80 give -15, so the text sticks out by 15 both ways.
    const double d = (w - fitW) / 2;
    textLeft = std::max(0.0, l + d);
    textRight = r - d;
    if (n > 1) {
      textLeft = std::max(textLeft, l);
      textRight = std::min(textRight, r);
    } else if (d < 0) {
      // Each side is cut by its own neighbours, so the opposite end is not passed along.
      OverflowRight(GetObject(cell, "Item", {1, nc}), r, textRight, nullptr);
      if (textLeft < l) OverflowLeft(cell, l, textLeft, nullptr);
    }
  }
  if (vAlign == kAlignTop || vAlign == kAlignJustify) {
    // Text higher than the cell stays within it; vertically nothing runs over into neighbours.
    b = std::min(b, t + fitH);
  } else if (vAlign == kAlignCenter) {
    if (fitH < h) {
      // A cell 40 high with text 20 high loses 10 at the top and 10 at the bottom.
      const double d = (h - fitH) / 2;
      t += d;
      b -= d;
    }
  } else if (vAlign == kAlignBottom) {
    t = std::max(t, b - fitH);
  }
  box = {textLeft, t, textRight, b};
  return true;
}

// The link box split over the pages it covers, one annotation a piece.
std::string SplitOverPages(const PageGrid& g, const Box& box, const std::string& target, int kind, int& lastPage) {
  // Starts and ends count a break differently, so a box from 100 to 200 between breaks at 100 and
  // 200 covers one page, not three. A box of no width or height exactly on a break gets an end
  // below its start and yields no piece.
  const int rowStart = CountNotGreater(g.hTops, box.top);
  const int rowEnd = CountLess(g.hTops, box.bottom);
  const int colStart = CountNotGreater(g.vLefts, box.left);
  const int colEnd = CountLess(g.vLefts, box.right);
  std::string out;
  // Clips the box to one page and measures from that page's start. With a vertical break at 480, a
  // box from 450 to 600 gives 450 to 480 on the first page and 0 to 120 on the next.
  const auto piece = [&](int r, int c) {
    const double x0 = (c == colStart ? box.left : g.vLefts[c - 1]) - g.vLefts[c - 1];
    const double x1 = (c == colEnd ? box.right : g.vLefts[c]) - g.vLefts[c - 1];
    const double y0 = (r == rowStart ? box.top : g.hTops[r - 1]) - g.hTops[r - 1];
    const double y1 = (r == rowEnd ? box.bottom : g.hTops[r]) - g.hTops[r - 1];
    out += WriteLinkPdfmark({UnitsX(g, x0), UnitsY(g, y0), UnitsX(g, x1), UnitsY(g, y1)}, target, lastPage,
                            PageOf(g, r, c), kind);
  };
  // The loops follow the page numbering, so the pieces come out with rising page numbers and those
  // of one link do not return to an earlier page.
  if (g.order == 1) {
    for (int c = colStart; c <= colEnd; ++c)
      for (int r = rowStart; r <= rowEnd; ++r) piece(r, c);
  } else {
    for (int r = rowStart; r <= rowEnd; ++r)
      for (int c = colStart; c <= colEnd; ++c) piece(r, c);
  }
  return out;
}

bool Listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Whether the range `cell` of `sheet` starts inside `used`.
bool StartsInside(const ObjectPtr& sheet, const ObjectPtr& used, const std::string& cell) {
  const ObjectPtr range = GetObject(sheet, "Range", {cell});
  if (!range || !used) return false;
  // The far edges are exclusive: a cell starting exactly where the used range ends is outside.
  return Num(range, "Left") < Num(used, "Left") + Num(used, "Width") &&
         Num(range, "Top") < Num(used, "Top") + Num(used, "Height");
}

// The workbook's worksheets by name, for links and destinations naming another sheet.
using SheetFinder = std::function<ObjectPtr(const std::string&)>;

// For each link the target is settled first, then its box, which is split over the pages. Without
// a finder, links to other sheets are dropped and destinations are plain cells such as B3; with
// one, they read Sheet1!B3. The caller writes the collected destinations afterwards, under the
// same strings the links use.
std::string SheetHyperlinks(const Sheet& s, const ObjectPtr& links, const ObjectPtr& names,
                            std::vector<std::string>& destinations, int& lastPage, const SheetFinder* workbook) {
  std::string out;
  const std::int64_t count = Get(links, "Count").AsInt();
  const std::int64_t nameCount = names ? Get(names, "Count").AsInt() : 0;
  const std::string sheetName = Get(s.sheet, "Name").AsText();
  bool pasted = false;
  for (std::int64_t i = 1; i <= count; ++i) {
    const ObjectPtr link = GetObject(links, "Item", {i});
    if (!link) continue;
    const LinkTarget read = ReadLinkTarget(link, true);
    std::string target = read.text;
    const int kind = read.kind;
    if (kind == kLinkDestination) {
      // A target without a sheet part may be a defined name, whose value is a formula: Total with
      // the value =Sheet1!$B$3 becomes Sheet1!$B$3.
      if (target.find('!') == std::string::npos) {
        for (std::int64_t n = 1; n <= nameCount; ++n) {
          const ObjectPtr name = GetObject(names, "Item", {n, Missing{}, Missing{}});
          if (!name || Get(name, "Name").AsText() != target) continue;
          target = Get(name, "Value").AsText();
          if (!target.empty() && target[0] == '=') target.erase(0, 1);
          break;
        }
      }
      const std::size_t bang = target.find('!');
      // Still no sheet part means that no name led to a cell, and the link is dropped.
      if (bang == std::string::npos) continue;
      std::string sheetPart = target.substr(0, bang);
      std::string cellPart = target.substr(bang + 1);
      // Sheet names with spaces are quoted in references, while the Name property they are
      // compared with has no quotes.
      if (!sheetPart.empty() && sheetPart.front() == '\'') {
        sheetPart.erase(0, 1);
        if (!sheetPart.empty() && sheetPart.back() == '\'') sheetPart.pop_back();
      }
      // Without the dollar signs, $B$3 and B3 share one destination.
      std::erase(cellPart, '$');
      if (workbook == nullptr) {
        if (sheetPart != sheetName) continue;
        // A listed destination has passed the range test before, so it is neither tested nor added
        // again.
        if (!Listed(destinations, cellPart)) {
          if (!StartsInside(s.sheet, s.used, cellPart)) continue;
          destinations.push_back(cellPart);
        }
        target = cellPart;
      } else {
        const ObjectPtr other = (*workbook)(sheetPart);
        if (!other) continue;
        const std::string whole = sheetPart + "!" + cellPart;
        if (!Listed(destinations, whole)) {
          if (!StartsInside(other, GetObject(other, "UsedRange"), cellPart)) continue;
          destinations.push_back(whole);
        }
        target = whole;
      }
    }
    // In Excel's model 0 is a link on a range and 1 a link on a shape; other types are skipped.
    const std::int64_t type = Get(link, "Type").AsInt();
    Box box{};
    if (type == 0) {
      const ObjectPtr cell = GetObject(link, "Range");
      if (!cell || !CellBox(s, cell, pasted, box)) continue;
    } else if (type == 1) {
      const ObjectPtr shape = GetObject(link, "Shape");
      if (!shape) continue;
      // The factor depends on the links before this one: once a cell link on this sheet has been
      // pasted successfully, pasted stays true and later shapes are taken unscaled.
      const float f = pasted ? 1.0f : kShapeFactor;
      const float left = static_cast<float>(Num(shape, "Left")) * f;
      const float top = static_cast<float>(Num(shape, "Top")) * f;
      box = {left, top, left + static_cast<float>(Num(shape, "Width")) * f,
             top + static_cast<float>(Num(shape, "Height")) * f};
    } else {
      continue;
    }
    out += SplitOverPages(s.grid, box, target, kind, lastPage);
  }
  return out;
}

// The macro function reports how many pages the active sheet prints, so the sheet must be
// activated before this call.
int PrintedPages(const ObjectPtr& application) {
  return static_cast<int>(Method(application, "ExecuteExcel4Macro", {"Get.Document(50)"}).AsInt());
}

}  // namespace

// Comments come first, then links, then the destinations those links collected. A missing
// collection ends the work early with the text gathered so far.
std::string ExtractWorksheetHBC(const ObjectPtr& worksheet, const HBC_OPTIONS& options) {
  Sheet s{worksheet, nullptr, nullptr, {}};
  if (!ReadLayout(s, false)) return {};
  // Pages count from 1, so 0 makes the first item differ from the last page written.
  int lastPage = 0;
  std::string out;
  if (options.Comments) out += SheetComments(s, lastPage);
  if (!options.Hyperlinks) return out;
  const ObjectPtr links = GetObject(worksheet, "Hyperlinks");
  if (!links) return out;
  const ObjectPtr application = GetObject(worksheet, "Application");
  const ObjectPtr book = application ? GetObject(application, "ActiveWorkbook") : nullptr;
  const ObjectPtr names = book ? GetObject(book, "Names") : nullptr;
  std::vector<std::string> destinations;
  out += SheetHyperlinks(s, links, names, destinations, lastPage, nullptr);
  if (!destinations.empty()) {
    out += kBookmarkHeader;
    for (const std::string& name : destinations) {
      const ObjectPtr range = GetObject(worksheet, "Range", {name});
      if (!range) continue;
      const Mapped m = MapPoint(s.grid, Num(range, "Left"), Num(range, "Top"));
      out += DestinationPdfmark(name, m.page, m.x, m.y);
    }
  }
  return out;
}

// Sheets are taken in order, with offset holding the pages counted so far. Destinations wait until
// the end, because a link may point to a sheet whose page grid is read later.
std::string ExtractWorkbookHBC(const ObjectPtr& workbook, const HBC_OPTIONS& options) {
  if (!options.Hyperlinks && !options.Comments) return {};
  const ObjectPtr sheets = GetObject(workbook, "Sheets");
  const ObjectPtr application = GetObject(workbook, "Application");
  if (!sheets || !application) return {};
  const std::int64_t count = Get(sheets, "Count").AsInt();
  const ObjectPtr names = GetObject(workbook, "Names");
  std::vector<std::string> destinations;
  std::map<std::string, PageGrid> grids;  // by sheet name, for the destinations
  int offset = 0;
  int lastPage = 0;
  std::string out;
  // Charts and dialog sheets do not match, and names are compared exactly. A lookup may walk
  // through the whole collection.
  const SheetFinder findSheet = [&sheets, count](const std::string& name) -> ObjectPtr {
    for (std::int64_t j = 1; j <= count; ++j) {
      const ObjectPtr other = GetObject(sheets, "Item", {j});
      if (other && other->Answers("Excel.Worksheet") && Get(other, "Name").AsText() == name) return other;
    }
    return nullptr;
  };
  for (std::int64_t i = 1; i <= count; ++i) {
    const ObjectPtr item = GetObject(sheets, "Item", {i});
    if (!item) continue;
    if (item->Answers("Excel.Chart")) {
      Method(item, "Activate");
      // A chart gives no text of its own, but its pages move the numbers of the sheets after it.
      offset += PrintedPages(application);
      if (const ObjectPtr setup = GetObject(item, "PageSetup")) RaisePrintQuality(setup);
    } else if (item->Answers("Excel.DialogSheet")) {
      Method(item, "Activate");
      const ObjectPtr h = GetObject(item, "HPageBreaks");
      const ObjectPtr v = GetObject(item, "VPageBreaks");
      if (h && v) {
        // Here pages are counted from the breaks: two horizontal and one vertical make 3 * 2 = 6.
        offset += static_cast<int>((Get(h, "Count").AsInt() + 1) * (Get(v, "Count").AsInt() + 1));
        if (const ObjectPtr setup = GetObject(item, "PageSetup")) RaisePrintQuality(setup);
      }
    } else if (item->Answers("Excel.Worksheet")) {
      // Excel can select a cell on the active sheet only, and both ReadBreaks and the page count
      // rely on that.
      Method(item, "Activate");
      Sheet s{item, nullptr, nullptr, {}};
      // ReadLayout fills in the other grid fields and leaves this one alone.
      s.grid.pageOffset = offset;
      if (!ReadLayout(s, true)) continue;
      // The stored copy includes the page offset, so a destination gets its page number within the
      // whole workbook.
      grids[Get(item, "Name").AsText()] = s.grid;
      if (options.Comments) out += SheetComments(s, lastPage);
      if (options.Hyperlinks) {
        if (const ObjectPtr links = GetObject(item, "Hyperlinks"))
          out += SheetHyperlinks(s, links, names, destinations, lastPage, &findSheet);
      }
      // Added after the sheet has been extracted, since its own pages start at the old offset.
      offset += PrintedPages(application);
    }
  }
  if (!destinations.empty()) {
    out += kBookmarkHeader;
    for (const std::string& name : destinations) {
      const std::size_t bang = name.find('!');
      if (bang == std::string::npos) continue;
      const ObjectPtr sheet = findSheet(name.substr(0, bang));
      // A sheet whose layout could not be read has no grid, and destinations on it are left out.
      const auto grid = grids.find(name.substr(0, bang));
      if (!sheet || grid == grids.end()) continue;
      const ObjectPtr range = GetObject(sheet, "Range", {name.substr(bang + 1)});
      if (!range) continue;
      const Mapped m = MapPoint(grid->second, Num(range, "Left"), Num(range, "Top"));
      out += DestinationPdfmark(name, m.page, m.x, m.y);
    }
  }
  return out;
}

// The output file is opened first, so without it Excel is not called at all. Automation errors
// from the extraction stop here; other exceptions pass on to the caller.
void ConvertExcel(const ObjectPtr& object, const HBC_OPTIONS& options, bool workbook) {
  HbcPdfmarkFile file;
  if (!file) return;
  std::string text;
  try {
    text = workbook ? ExtractWorkbookHBC(object, options) : ExtractWorksheetHBC(object, options);
  } catch (const AutomationError&) {
    ShowExtractionError();
    // A failed extraction leaves no partial text: the write below still runs, with an empty
    // string.
    text.clear();
  }
  (void)file.Write({text});
}

}  // namespace vexeloa
