// Word: hyperlinks, bookmarks and comments read through the document's
// window selection, whose Information gives page numbers and positions on
// the printed page.
#include <cmath>
#include <limits>

#include "office/Extraction.h"
#include "office/PdfmarkText.h"
#include "platform/base/MessageBox.h"

namespace vexeloa {

namespace {

// Information's constants.
constexpr int kActiveEndPageNumber = 3;
constexpr int kHorizontalPositionRelativeToPage = 5;
constexpr int kVerticalPositionRelativeToPage = 6;
constexpr int kFirstCharacterColumnNumber = 9;
constexpr int kFirstCharacterLineNumber = 10;
constexpr int kLine = 5;       // wdLine
constexpr int kCharacter = 1;  // wdCharacter
constexpr int kMove = 0;       // wdMove
// Word's answer for a property that differs within the range. It lies below 2^24, so a float holds
// it exactly and the equality tests work.
constexpr int kMixedSize = 9999999;

// A line walk ends at the link's last line; it also ends when the selection
// can no longer move down, and in any case after this many lines.
constexpr int kMaxLinkLines = 100000;
// Mixed font sizes are resolved character by character, at most this many.
constexpr int kMaxSizeSteps = 100000;

// 600 units over 72 points per inch, rounded up slightly so that whole results do not truncate to
// one less: 12 points give 100 units.
constexpr float kScale = 8.333334f;

// Converting a float outside int's range is undefined, so the limits are tested first. The test
// has to be >= because the largest int rounds up to 2147483648 as a float. NaN and infinity give
// 0.
int Units(float points) {
  const float v = points * kScale;
  if (!std::isfinite(v)) return 0;
  if (v >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

float Info(const ObjectPtr& selection, int what) {
  return static_cast<float>(Get(selection, "Information", {what}).AsDouble());
}
int InfoInt(const ObjectPtr& selection, int what) {
  return static_cast<int>(Get(selection, "Information", {what}).AsInt());
}

// Fills the top and bottom of `rect` for the line of `range` whose top lies
// at y points.
void ComputeLineBox(const ObjectPtr& range, Rect& rect, float y) {
  // The size assumed when the range's font cannot be read.
  float size = 12.0f;
  float maxSize = 0.0f;
  const auto readSize = [&range](float fallback) {
    try {
      const ObjectPtr font = GetObject(range, "Font");
      return font ? static_cast<float>(Get(font, "Size").AsDouble()) : fallback;
    } catch (const AutomationError&) {
      return fallback;
    }
  };
  size = readSize(size);
  // While sizes are mixed, the first character is measured and then dropped from the range, until
  // what remains has one size. Characters of 10, 24, 12 and 12 points measure 10, then 24, and the
  // rest reads 12 at once, so maxSize is 24. This moves the start of the caller's range, which is
  // why TextLinkPieces sets both ends again for each line.
  for (int steps = 0; size == static_cast<float>(kMixedSize) && steps < kMaxSizeSteps; ++steps) {
    const ObjectPtr characters = GetObject(range, "Characters");
    const ObjectPtr first = characters ? GetObject(characters, "Item", {1}) : nullptr;
    const ObjectPtr font = first ? GetObject(first, "Font") : nullptr;
    if (font) maxSize = std::max(maxSize, static_cast<float>(Get(font, "Size").AsDouble()));
    const Value before = Get(range, "Start");
    Method(range, "MoveStart", {kCharacter, 1});
    if (Get(range, "Start") == before) break;  // nothing left to step over
    size = readSize(size);
  }
  // After an early stop the marker must not count as a height; the largest size measured so far
  // stands.
  if (size == static_cast<float>(kMixedSize)) size = 0.0f;
  maxSize = std::max(maxSize, size);
  float height = maxSize;
  const ObjectPtr paragraph = GetObject(range, "ParagraphFormat");
  if (paragraph) {
    const float spacing = static_cast<float>(Get(paragraph, "LineSpacing").AsDouble());
    const int rule = static_cast<int>(Get(paragraph, "LineSpacingRule").AsInt());
    // Rule 4 is exact spacing. A tighter line cuts the box to the spacing; a roomier one has its
    // extra room above the text, so the top moves down. Spacing 20 with 12-point text at y 100
    // gives top 108 and height 12.
    if (rule == 4) {
      if (spacing < maxSize) {
        height = spacing;
      } else if (spacing > maxSize) {
        y = y + spacing - maxSize;
        height = maxSize;
      }
    } else if (rule == 5) {
      // Rule 5 is multiple spacing, stored at 12 points a line, so the factor is 1/12. A spacing
      // of 9 is 0.75 of a line and gives 12-point text a 9-point box; from one line up, the text
      // keeps its full size.
      const float lines = spacing * 0.083333336f;
      height = lines < 1.0f ? lines * maxSize : maxSize;
    }
  }
  rect.top = Units(y);
  rect.bottom = Units(height + y);
}

// The pieces of a text hyperlink, one per line it covers.
std::string TextLinkPieces(const ObjectPtr& range, const ObjectPtr& s, const LinkTarget& target, int& lastPage) {
  std::string out;
  // Positions, lines and pages are read from the selection `s`, so the link must be selected
  // before anything is read. From here on `s` walks the lines, while `range` is reused to mark the
  // line that ComputeLineBox measures.
  Method(range, "Select");
  const float x0 = Info(s, kHorizontalPositionRelativeToPage);
  const float y0 = Info(s, kVerticalPositionRelativeToPage);
  const int line0 = InfoInt(s, kFirstCharacterLineNumber);
  // The link's bounds are kept because the moves below change the selection.
  const Value start = Get(s, "Start");
  const Value end = Get(s, "End");
  // Collapse takes 1 for the start and 0 for the end. The page number belongs to the selection's
  // active end, so without this step a link across a page break would report its last page as its
  // first.
  Method(s, "Collapse", {1});
  const int pageStart = InfoInt(s, kActiveEndPageNumber);
  // Stretches the collapsed selection back to the link's end, so that the next Collapse lands
  // there.
  Put(s, "End", end);
  Method(s, "Collapse", {0});
  const int pageEnd = InfoInt(s, kActiveEndPageNumber);
  const int lineEnd = InfoInt(s, kFirstCharacterLineNumber);
  const float xEnd = Info(s, kHorizontalPositionRelativeToPage);
  // The selection sits at the link's end; moving its start back makes it cover the whole link
  // again.
  Put(s, "Start", start);

  Rect rect;
  // Line numbers begin again on each page, so equal lines prove one line only when the pages agree
  // too.
  if (lineEnd == line0 && pageEnd == pageStart) {
    Method(s, "Collapse", {1});
    // `range` is widened to the whole line because the box height follows the largest font on it,
    // while the left and right edges stay those of the link.
    Method(s, "HomeKey", {kLine, kMove});
    Put(range, "Start", Get(s, "Start"));
    Method(s, "EndKey", {kLine, kMove});
    Put(range, "End", Get(s, "End"));
    rect.left = Units(x0);
    rect.right = Units(xEnd);
    ComputeLineBox(range, rect, y0);
    return WriteLinkPdfmark(rect, target.text, lastPage, pageStart, target.kind);
  }

  // The first of several lines: its piece runs from the link's own left edge to the end of the
  // line.
  Method(s, "Collapse", {1});
  Method(s, "HomeKey", {kLine, kMove});
  Put(range, "Start", Get(s, "Start"));
  Method(s, "EndKey", {kLine, kMove});
  // Steps back from where EndKey stopped, so the right edge is read in front of the character
  // there.
  Method(s, "Move", {kCharacter, -1});
  float xLine = Info(s, kHorizontalPositionRelativeToPage);
  Put(range, "End", Get(s, "Start"));
  rect.left = Units(x0);
  rect.right = Units(xLine);
  ComputeLineBox(range, rect, y0);
  out += WriteLinkPdfmark(rect, target.text, lastPage, pageStart, target.kind);

  int written = pageStart;
  // Each round goes to the start of the next line and writes its piece. Lines between the first
  // and the last are covered from their beginning to their end.
  for (int lines = 0; lines < kMaxLinkLines; ++lines) {
    const Value before = Get(s, "Start");
    Method(s, "MoveDown", {kLine, 1, kMove});
    Method(s, "HomeKey", {kLine, kMove});
    const int lineNow = InfoInt(s, kFirstCharacterLineNumber);
    const int pageNow = InfoInt(s, kActiveEndPageNumber);
    const float xs = Info(s, kHorizontalPositionRelativeToPage);
    const float ys = Info(s, kVerticalPositionRelativeToPage);
    const Value lineStart = Get(s, "Start");
    // The end of the document: no line below to walk to.
    if (lineStart == before) break;
    Put(range, "Start", lineStart);
    // The last line is recognised by page and line together. Its piece stops at xEnd, where the
    // link ends, not at the end of the line.
    if (pageNow == pageEnd && lineNow == lineEnd) {
      Put(range, "End", end);
      rect.left = Units(xs);
      rect.right = Units(xEnd);
      ComputeLineBox(range, rect, ys);
      out += WriteLinkPdfmark(rect, target.text, lastPage, pageEnd, target.kind);
      break;
    }
    Method(s, "EndKey", {kLine, kMove});
    // On an empty line EndKey stays in column 1, and a step back from there would land on the line
    // above.
    if (InfoInt(s, kFirstCharacterColumnNumber) > 1) Method(s, "Move", {kCharacter, -1});
    xLine = Info(s, kHorizontalPositionRelativeToPage);
    Put(range, "End", Get(s, "End"));
    rect.left = Units(xs);
    rect.right = Units(xLine);
    ComputeLineBox(range, rect, ys);
    written = InfoInt(s, kActiveEndPageNumber);
    out += WriteLinkPdfmark(rect, target.text, lastPage, written, target.kind);
    if (!(written < pageEnd || (written == pageEnd && lineNow <= lineEnd))) break;
  }
  return out;
}

}  // namespace

LinkTarget ReadLinkTarget(const ObjectPtr& link, bool emptyIsPlace) {
  const Value address = Get(link, "Address");
  const bool none = address.IsEmpty() || (emptyIsPlace && address.AsText().empty());
  if (none) return {Get(link, "SubAddress").AsText(), kLinkDestination};
  const std::string a = address.AsText();
  // Matches a prefix only; an address shorter than the scheme compares unequal. "http:" does not
  // match "https:", so each is listed.
  const auto starts = [&a](std::string_view p) { return a.compare(0, p.size(), p) == 0; };
  const bool uri = starts("ftp:") || starts("mms:") || starts("http:") || starts("https:") || starts("mailto:");
  return {a, uri ? kLinkUri : kLinkFile};
}

void ShowExtractionError() { (void)platform::ShowMessageBox(kErrorBoxText, kErrorBoxCaption, platform::kMbOk); }

// Selects each link in turn and reads its place from the window's selection, by a route that
// depends on the link's type. Links of other types, or with a missing object, are skipped. A
// failed call leaves as AutomationError, and the text built so far is lost with it.
std::string GetWordHyperlinks(const ObjectPtr& document) {
  std::string out;
  // Lower than any page Word reports, so the first link written opens with a page header.
  int lastPage = 0;
  const ObjectPtr links = GetObject(document, "Hyperlinks");
  const ObjectPtr window = GetObject(document, "ActiveWindow");
  if (!links || !window) return out;
  const std::int64_t count = Get(links, "Count").AsInt();
  // Office collections count from 1.
  for (std::int64_t i = 1; i <= count; ++i) {
    const ObjectPtr link = GetObject(links, "Item", {i});
    if (!link) continue;
    const LinkTarget target = ReadLinkTarget(link, false);
    const std::int64_t type = Get(link, "Type").AsInt();
    if (type == 1) {
      const ObjectPtr shape = GetObject(link, "Shape");
      if (!shape) continue;
      // Selecting the shape makes the selection's page number that of the shape.
      Method(shape, "Select", {Missing{}});
      const ObjectPtr s = GetObject(window, "Selection");
      if (!s) continue;
      const int page = InfoInt(s, kActiveEndPageNumber);
      // Left and Top are measured from whatever these properties name, and 1 names the page, so
      // each is set before its value is read.
      Put(shape, "RelativeHorizontalPosition", 1);
      const float left = static_cast<float>(Get(shape, "Left").AsDouble());
      Put(shape, "RelativeVerticalPosition", 1);
      const float top = static_cast<float>(Get(shape, "Top").AsDouble());
      const float height = static_cast<float>(Get(shape, "Height").AsDouble());
      const float width = static_cast<float>(Get(shape, "Width").AsDouble());
      out += WriteLinkPdfmark({Units(left), Units(top), Units(left + width), Units(top + height)}, target.text,
                              lastPage, page, target.kind);
    } else if (type == 2) {
      const ObjectPtr range = GetObject(link, "Range");
      if (!range) continue;
      Method(range, "Select");
      const ObjectPtr s = GetObject(window, "Selection");
      if (!s) continue;
      // An inline shape sits in the text and has no Left or Top, so its corner comes from the
      // selection and only its size from the shape.
      const float x = Info(s, kHorizontalPositionRelativeToPage);
      const float y = Info(s, kVerticalPositionRelativeToPage);
      const int page = InfoInt(s, kActiveEndPageNumber);
      const ObjectPtr shapes = GetObject(range, "InlineShapes");
      const ObjectPtr shape = shapes ? GetObject(shapes, "Item", {1}) : nullptr;
      if (!shape) continue;
      const float width = static_cast<float>(Get(shape, "Width").AsDouble());
      const float height = static_cast<float>(Get(shape, "Height").AsDouble());
      out += WriteLinkPdfmark({Units(x), Units(y), Units(x + width), Units(y + height)}, target.text, lastPage, page,
                              target.kind);
    } else if (type == 0) {
      const ObjectPtr range = GetObject(link, "Range");
      const ObjectPtr s = GetObject(window, "Selection");
      if (!range || !s) continue;
      out += TextLinkPieces(range, s, target, lastPage);
    }
  }
  return out;
}

std::string GetWordComments(const ObjectPtr& document) {
  std::string out;
  int lastPage = 0;
  const ObjectPtr comments = GetObject(document, "Comments");
  if (!comments) return out;
  const std::int64_t count = Get(comments, "Count").AsInt();
  if (count < 1) return out;
  const ObjectPtr window = GetObject(document, "ActiveWindow");
  if (!window) return out;
  // Done before the loop, so that the positions are read with comments hidden. A window without a
  // view is left as it is.
  if (const ObjectPtr view = GetObject(window, "View")) Put(view, "ShowComments", false);
  for (std::int64_t i = 1; i <= count; ++i) {
    const ObjectPtr comment = GetObject(comments, "Item", {i});
    if (!comment) continue;
    // Range holds the comment's own words; Scope, below, is the passage it is attached to and
    // gives the position.
    const ObjectPtr range = GetObject(comment, "Range");
    const std::string text = range ? Get(range, "Text").AsText() : std::string();
    const std::string author = Get(comment, "Author").AsText();
    const ObjectPtr scope = GetObject(comment, "Scope");
    if (!scope) continue;
    Method(scope, "Select");
    const ObjectPtr s = GetObject(window, "Selection");
    if (!s) continue;
    // Places the note at the start of the passage, with the page number of that point.
    Method(s, "Collapse", {1});
    const float x = Info(s, kHorizontalPositionRelativeToPage);
    const float y = Info(s, kVerticalPositionRelativeToPage);
    const int page = InfoInt(s, kActiveEndPageNumber);
    // CommentPdfmark writes no page header, so the rule of WriteLinkPdfmark is repeated here.
    if (page != lastPage) {
      out += PageHeader(page);
      lastPage = page;
    }
    out += CommentPdfmark(Units(x), Units(y), author, text);
  }
  return out;
}

std::string GetWordBookmarks(const ObjectPtr& document) {
  const ObjectPtr bookmarks = GetObject(document, "Bookmarks");
  if (!bookmarks) return {};
  const std::int64_t count = Get(bookmarks, "Count").AsInt();
  if (count < 1) return {};
  const ObjectPtr window = GetObject(document, "ActiveWindow");
  const ObjectPtr setup = GetObject(document, "PageSetup");
  if (!window || !setup) return {};
  // One height, from the document's page setup, serves the bookmarks of all pages.
  const float pageHeight = static_cast<float>(Get(setup, "PageHeight").AsDouble());
  // Written only after the early returns above, so a document without bookmarks yields empty text
  // and adds no lone header to the file.
  std::string out(kBookmarkHeader);
  for (std::int64_t i = 1; i <= count; ++i) {
    const ObjectPtr bookmark = GetObject(bookmarks, "Item", {i});
    if (!bookmark) continue;
    const std::string name = Get(bookmark, "Name").AsText();
    const ObjectPtr range = GetObject(bookmark, "Range");
    if (!range) continue;
    Method(range, "Select");
    const ObjectPtr s = GetObject(window, "Selection");
    if (!s) continue;
    Method(s, "Collapse", {1});
    // Kept in points rather than passed through Units, as the destination's view expects.
    const Value x = Get(s, "Information", {kHorizontalPositionRelativeToPage});
    const float y = Info(s, kVerticalPositionRelativeToPage);
    const int page = InfoInt(s, kActiveEndPageNumber);
    // Word measures down from the top of the page and the destination up from its bottom: on an
    // 842-point page, y 100 becomes 742.
    const float fromBottom = pageHeight - y;
    out += DestinationPdfmark(name, page, static_cast<int>(x.AsInt()),
                              std::isfinite(fromBottom) ? static_cast<int>(fromBottom) : 0);
    // The outline entry refers by name to the destination written just before it.
    out += OutlinePdfmark(name);
  }
  return out;
}

WordTexts GatherWordTexts(const ObjectPtr& document, const HBC_OPTIONS& options) {
  WordTexts texts;
  // A text is stored only when its producer returns. If the bookmarks fail, the links are kept,
  // the bookmarks stay empty, the comments are not tried, and the box appears once.
  try {
    if (options.Hyperlinks) texts.links = GetWordHyperlinks(document);
    if (options.Bookmarks) texts.bookmarks = GetWordBookmarks(document);
    if (options.Comments) texts.comments = GetWordComments(document);
  } catch (const AutomationError&) {
    ShowExtractionError();
  }
  return texts;
}

}  // namespace vexeloa
