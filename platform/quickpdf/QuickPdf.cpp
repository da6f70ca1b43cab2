/*
 * Keeps open PDF documents under integer ids and edits the selected one through qpdf. Changes run
 * inside Guarded, which turns exceptions into error codes; saving has a handler of its own for
 * write failures. Text boxes gather as strings per page and reach their streams in FlushText,
 * which must run before pages are saved, copied or redrawn. Redrawing replaces the page objects,
 * so the page selection is dropped, and links and outline entries are carried over through a map
 * from old page to new place. Saving writes a temporary file and commits it last.
 */
#include "platform/quickpdf/QuickPdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"
#include "platform/quickpdf/StandardFontMetrics.h"
#include "platform/quickpdf/TextFont.h"

namespace platform::quickpdf {

// What Encrypt asked for. It is only held here and takes effect when SaveToFile sets up the
// writer.
struct Encryption {
  std::string owner;
  std::string user;
  // True picks the 128-bit scheme (revision 3), false the older 40-bit one (revision 2), which
  // knows fewer permissions.
  bool keys128 = false;
  Permissions permissions;
};

// The text boxes drawn on one page: a content stream after the page's own,
// written out before the document is saved or its pages are redrawn.
struct PageText {
  // Already part of the page's contents but empty until FlushText copies `content` into it.
  QPDFObjectHandle stream;
  std::string fontName;
  std::string content;
};

struct QuickPdf::Document {
  std::shared_ptr<QPDF> pdf;
  std::optional<Encryption> encryption;
  int page = 0;                 // selected page, 0 none
  QPDFObjectHandle pageObject;  // that page, so drawing need not walk the page tree
  // PDF text rendering mode, 0 to 7, for text boxes drawn from now on.
  int textMode = 0;
  // Opened by the first text box and then shared by all pages of this document.
  std::unique_ptr<TextFont> font;
  // Keyed by the page's object, so selecting a page again adds to the stream it already has.
  std::map<QPDFObjGen, PageText> text;
};

namespace {

using Rectangle = QPDFObjectHandle::Rectangle;

// Outline trees deeper than this are not followed.
constexpr int kMaxOutlineDepth = 64;
// Counts indirect entries over the whole tree, not per level.
constexpr size_t kMaxOutlineItems = 100000;

std::error_code Damaged() { return std::make_error_code(std::errc::illegal_byte_sequence); }
std::error_code NoDocument() { return std::make_error_code(std::errc::bad_file_descriptor); }
std::error_code BadArgument() { return std::make_error_code(std::errc::invalid_argument); }

// qpdf reports damaged input, failed writes and misuse by exception; each
// becomes an error code at this room's edge.
template <class F>
std::error_code Guarded(F&& f) {
  try {
    return f();
  } catch (const QPDFExc& e) {
    // QPDFExc is itself a std::exception, so this handler has to stand before the general one.
    // Only qpdf's system errors become io_error; its other complaints count as a damaged document.
    return e.getErrorCode() == qpdf_e_system ? std::make_error_code(std::errc::io_error) : Damaged();
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  } catch (const std::exception&) {
    return Damaged();
  }
}

bool Finite(double v) { return std::isfinite(v); }

// Zero, negative, infinite and NaN sides are refused; a side of exactly kMaxPageSide still passes.
bool SaneSize(double width, double height) {
  return Finite(width) && Finite(height) && width > 0 && height > 0 && width <= kMaxPageSide && height <= kMaxPageSide;
}

// A PDF rectangle may name any two opposite corners. The code after this relies on the lower left
// one coming first.
Rectangle Normalised(Rectangle box) {
  if (box.urx < box.llx) std::swap(box.urx, box.llx);
  if (box.ury < box.lly) std::swap(box.ury, box.lly);
  return box;
}

// What viewers show: the CropBox clipped to the MediaBox. A CropBox that is
// empty or lies wholly outside the MediaBox would hide the page, so the
// MediaBox stands instead, as readers do.
Rectangle VisibleBox(QPDFPageObjectHelper& page) {
  const Rectangle media = Normalised(page.getMediaBox(false).getArrayAsRectangle());
  const Rectangle crop = Normalised(page.getCropBox(false, false).getArrayAsRectangle());
  // Takes the overlap of both boxes: a MediaBox of 0 0 600 800 and a CropBox of -10 50 500 900
  // give 0 50 500 800.
  const Rectangle box(std::max(crop.llx, media.llx), std::max(crop.lly, media.lly), std::min(crop.urx, media.urx),
                      std::min(crop.ury, media.ury));
  if (box.llx < box.urx && box.lly < box.ury) return box;
  return media.llx < media.urx && media.lly < media.ury ? media : crop;
}

// A blank page that is not yet in the page tree. Its resources already hold an /XObject dictionary
// for the forms to be placed, and its content stream is filled once all of them are known.
QPDFObjectHandle NewPage(QPDF& pdf, double width, double height) {
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(Rectangle(0, 0, width, height)));
  page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, ""));
  return pdf.makeIndirectObject(page);
}

// Where a page of the old page tree went, to carry links and outline
// entries that point at it over to its new place.
struct NewPlace {
  QPDFObjectHandle page;
  QPDFMatrix cm;
};
using PageMoves = std::map<QPDFObjGen, NewPlace>;

// One source page drawn into `rect` of a new page; its annotations follow
// with the same placement.
void DrawPageInto(QPDFPageObjectHelper& source, QPDFPageObjectHelper target, const Rectangle& rect,
                  QPDFAcroFormDocumentHelper& afdh, std::string& content, PageMoves& moves) {
  // A rotated source page is turned upright first, so that its annotations
  // and its drawing move by the same matrix.
  source.flattenRotation(&afdh);
  QPDFObjectHandle form = source.getFormXObjectForPage();
  QPDFObjectHandle resources = target.getObjectHandle().getKey("/Resources");
  int suffix = 0;
  // Two source pages can land on one new page, so each form needs a name not yet taken in these
  // resources.
  const std::string name = resources.getUniqueResourceName("/Fx", suffix);
  resources.getKey("/XObject").replaceKey(name, form);
  QPDFMatrix cm;
  // Fills `cm` with the matrix it chose to fit the form into `rect`. The same matrix then places
  // the annotations and is kept for the destinations.
  content += target.placeFormXObject(form, name, rect, cm, true, true, true);
  target.copyAnnotations(source, cm, &afdh, &afdh);
  moves[source.getObjectHandle().getObjGen()] = NewPlace{target.getObjectHandle(), cm};
}

// The numbers of a destination array after its page moved by `cm`.
void MoveDestination(QPDFObjectHandle dest, const NewPlace& place) {
  // Done first, since a destination such as /Fit has no numbers and needs nothing but its new
  // page.
  dest.setArrayItem(0, place.page);
  if (dest.getArrayNItems() < 2 || !dest.getArrayItem(1).isName()) return;
  const std::string kind = dest.getArrayItem(1).getName();
  // Gives nothing for an entry that is absent or null. A null tells the viewer to keep its present
  // value, so it must stay null after the move.
  const auto number = [&](int i) -> std::optional<double> {
    if (i >= dest.getArrayNItems() || !dest.getArrayItem(i).isNumber()) return std::nullopt;
    return dest.getArrayItem(i).getNumericValue();
  };
  const auto set = [&](int i, double v) { dest.setArrayItem(i, QPDFObjectHandle::newReal(v, 2)); };
  double x = 0, y = 0;
  if (kind == "/XYZ") {
    const auto left = number(2), top = number(3);
    // An absent coordinate goes in as 0 and is not written back. With a matrix that halves and
    // shifts up by 421, a top of 800 becomes 821. The zoom in the last entry stays as it is.
    place.cm.transform(left.value_or(0), top.value_or(0), x, y);
    if (left) set(2, x);
    if (top) set(3, y);
  } else if (kind == "/FitH" || kind == "/FitBH") {
    // Only a height is given, so any x will do: the page was turned upright before it was placed,
    // and the matrix scales and shifts without mixing the axes.
    if (const auto top = number(2)) {
      place.cm.transform(0, *top, x, y);
      set(2, y);
    }
  } else if (kind == "/FitV" || kind == "/FitBV") {
    if (const auto left = number(2)) {
      place.cm.transform(*left, 0, x, y);
      set(2, x);
    }
  } else if (kind == "/FitR") {
    const auto l = number(2), b = number(3), r = number(4), t = number(5);
    // A rectangle with a missing side cannot be moved and is left alone; its page has been changed
    // already.
    if (l && b && r && t) {
      const Rectangle moved = place.cm.transformRectangle(Rectangle(*l, *b, *r, *t));
      set(2, moved.llx);
      set(3, moved.lly);
      set(4, moved.urx);
      set(5, moved.ury);
    }
  }
}

// The destination array a link or outline entry jumps to, when it is one.
QPDFObjectHandle DestinationOf(QPDFObjectHandle item) {
  QPDFObjectHandle dest = item.getKey("/Dest");
  if (!dest.isArray()) {
    QPDFObjectHandle action = item.getKey("/A");
    // Only a jump inside this document is followed. A destination given by name is no array and
    // comes out as null, so callers leave it as it is.
    if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) dest = action.getKey("/D");
  }
  return dest.isArray() && dest.getArrayNItems() > 0 ? dest : QPDFObjectHandle::newNull();
}

void MoveDestinationOf(QPDFObjectHandle item, const PageMoves& moves) {
  QPDFObjectHandle dest = DestinationOf(item);
  if (dest.isNull()) return;
  // After a move the first entry is a new page, which is no key of `moves`. An array shared by two
  // links is therefore not moved twice.
  const auto found = moves.find(dest.getArrayItem(0).getObjGen());
  if (found != moves.end()) MoveDestination(dest, found->second);
}

// Goes along siblings in a loop and down to children by recursion, so a long flat outline does not
// use up the stack.
void MoveOutlineDestinations(QPDFObjectHandle first, const PageMoves& moves, int depth, std::set<QPDFObjGen>& seen) {
  if (depth > kMaxOutlineDepth) return;
  for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
    // An entry met before means that the links run in a circle, and the walk of this level ends.
    // Direct objects have no id to remember.
    if (item.isIndirect() && !seen.insert(item.getObjGen()).second) return;
    if (seen.size() > kMaxOutlineItems) return;
    MoveDestinationOf(item, moves);
    MoveOutlineDestinations(item.getKey("/First"), moves, depth + 1, seen);
  }
}

// Links on the new pages and outline entries follow their pages.
void MoveDestinations(QPDF& pdf, const PageMoves& moves) {
  // The old pages have left the tree by now, so these are the new pages with their copied links.
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    for (QPDFAnnotationObjectHelper& annot : page.getAnnotations("/Link"))
      MoveDestinationOf(annot.getObjectHandle(), moves);
  std::set<QPDFObjGen> seen;
  MoveOutlineDestinations(pdf.getRoot().getKey("/Outlines").getKey("/First"), moves, 0, seen);
}

// Form fields of the pages about to leave the document, which would
// otherwise stay listed with widgets on no page.
void CollectFields(QPDFAcroFormDocumentHelper& afdh, QPDFPageObjectHelper& page, std::set<QPDFObjGen>& fields) {
  for (QPDFAnnotationObjectHelper& widget : afdh.getWidgetAnnotationsForPage(page)) {
    QPDFFormFieldObjectHelper field = afdh.getFieldForAnnotation(widget);
    // The topmost field is noted, since that is what the form lists. Several widgets of one field,
    // such as a radio group, end up as one entry in the set.
    if (!field.getObjectHandle().isNull()) fields.insert(field.getTopLevelField().getObjectHandle().getObjGen());
  }
}

// Replaces the old pages, in groups of `perPage`, by new pages drawn by
// `draw`.
template <class Draw>
void RedrawPages(QPDF& pdf, int perPage, double width, double height, Draw&& draw) {
  QPDFPageDocumentHelper dh(pdf);
  QPDFAcroFormDocumentHelper afdh(pdf);
  // The list is taken before any page is added, so the loop walks old pages only.
  std::vector<QPDFPageObjectHelper> pages = dh.getAllPages();
  PageMoves moves;
  std::set<QPDFObjGen> oldFields;
  // Five pages in groups of two make three new pages, the last holding one source page.
  for (size_t first = 0; first < pages.size(); first += perPage) {
    QPDFPageObjectHelper target(NewPage(pdf, width, height));
    std::string content;
    for (int k = 0; k < perPage && first + k < pages.size(); ++k) {
      // Noted before `draw` adds copies of the fields to the form, so that only the originals are
      // removed later.
      CollectFields(afdh, pages[first + k], oldFields);
      draw(k, pages[first + k], target, afdh, content, moves);
    }
    target.getObjectHandle()
        .getKey("/Contents")
        .replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    // Put before the first old page of its group, which keeps the new pages in reading order while
    // old ones are still in the tree.
    dh.addPageAt(target, true, pages[first]);
  }
  // The old pages go only after all have been drawn, then their fields, and last the destinations
  // are moved, when the tree holds nothing but new pages.
  for (QPDFPageObjectHelper& page : pages) dh.removePage(page);
  afdh.removeFormFields(oldFields);
  MoveDestinations(pdf, moves);
}

// A number for a content stream: up to four decimals, no trailing zeros. The
// text layer writes several per word, so this avoids the stream-based
// formatting of the general helpers.
void AppendNumber(std::string& out, double v) {
  char buffer[64];
  // to_chars ignores the locale, so the decimal sign is a point as PDF requires. A number too long
  // for the buffer takes the slower path below.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 4);
  if (error != std::errc()) {
    out += QUtil::double_to_string(v, 4);
    return;
  }
  // Cuts 12.5000 to 12.5 and 3.0000 to 3. The search for zeros stops at the point, so the zeros of
  // 100 are not touched.
  char* dot = std::find(buffer, end, '.');
  if (dot != end) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  // A tiny negative such as -0.00001 has shrunk to "-0" by now and is written as a plain 0.
  if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') {
    out += '0';
    return;
  }
  out.append(buffer, end);
}

std::string Number(double v) {
  std::string out;
  AppendNumber(out, v);
  return out;
}

// A text as the body of a PDF string.
std::string PdfStringBody(std::string_view text) {
  std::string body;
  for (const char c : text) {
    // An unescaped bracket could end the string early, and a backslash would swallow the character
    // after it.
    if (c == '\\' || c == '(' || c == ')') body += '\\';
    // A bare carriage return inside a PDF string is read as a line feed, so it has to be written
    // as an escape.
    if (c == '\r') {
      body += "\\r";
      continue;
    }
    body += c;
  }
  return body;
}

// `font` is used as an index without a check; the caller must have tested it with ValidFont.
QPDFObjectHandle StandardFont(int font) {
  const StandardFontMetrics& m = kStandardFonts[font];
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  dict.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + std::string(m.baseFont)));
  // Symbolic fonts keep the encoding built into them, as their signs have no place in WinAnsi.
  if (!m.symbolic) dict.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  return dict;
}

std::string StampContent(const TextStamp& s, const std::string& fontName, const std::string& stateName, double originX,
                         double originY) {
  constexpr double kPi = 3.14159265358979323846;
  const double a = s.angle * kPi / 180.0;
  const double c = std::cos(a), sn = std::sin(a);
  // A slant of 12 degrees for italic, applied before the rotation.
  const double slant = s.italic ? 0.2126 : 0.0;
  int mode = s.renderMode;
  std::string bold;
  if (s.bold) {
    // A filled text made bold is filled and stroked in its own colour.
    if (mode == 0) mode = 2;
    // Mode 4 fills and adds to the clipping path; 6 does the same with a stroke. The other modes
    // are kept and only get the line width, 3 percent of the size: 0.6 for a size of 20.
    if (mode == 4) mode = 6;
    bold = Number(s.size * 0.03) + " w ";
  }
  // The same colour is set for filling and stroking, so the outline that makes text bold does not
  // stand out.
  const std::string rgb = Number(s.red) + " " + Number(s.green) + " " + Number(s.blue);
  std::string t = "q " + stateName + " gs " + rgb + " rg " + rgb + " RG " + bold + "BT " + fontName + " " +
                  Number(s.size) + " Tf " + std::to_string(mode) + " Tr ";
  // The slant and the rotation multiplied into one matrix. An italic text at 0 degrees gets 1 0
  // 0.2126 1, and at 90 degrees 0 1 -1 0.2126. Origin plus stamp position gives the shift.
  t += Number(c) + " " + Number(sn) + " " + Number(slant * c - sn) + " " + Number(slant * sn + c) + " " +
       Number(originX + s.x) + " " + Number(originY + s.y) + " Tm (" + PdfStringBody(s.text) + ") Tj ET Q\n";
  return t;
}

// A page as it is shown: its visible box turned by its Rotate.
struct ShownPage {
  Rectangle box;
  int rotate = 0;  // 0, 90, 180 or 270, clockwise
  // A quarter turn swaps the sides: a box of 600 by 800 with a Rotate of 90 is shown 800 wide.
  [[nodiscard]] double Width() const { return rotate % 180 ? box.ury - box.lly : box.urx - box.llx; }
  [[nodiscard]] double Height() const { return rotate % 180 ? box.urx - box.llx : box.ury - box.lly; }
  // A shown point (from the shown bottom-left corner, y upward) in the
  // page's default space.
  void ToDefault(double u, double v, double& x, double& y) const {
    // Takes a 600 by 800 box at the origin with a Rotate of 90: the shown corner 0, 0 is the
    // page's own lower right corner 600, 0, and the shown point 100, 50 becomes 550, 100.
    const double w = box.urx - box.llx, h = box.ury - box.lly;
    switch (rotate) {
      case 90:
        x = box.llx + w - v, y = box.lly + u;
        break;
      case 180:
        x = box.llx + w - u, y = box.lly + h - v;
        break;
      case 270:
        x = box.llx + v, y = box.lly + h - u;
        break;
      default:
        x = box.llx + u, y = box.lly + v;
    }
  }
};

ShownPage Shown(QPDFPageObjectHelper& page) {
  ShownPage shown{VisibleBox(page)};
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  if (rotate.isInteger()) {
    // Brings negative and large angles into 0 to 359: -90 becomes 270 and 450 becomes 90.
    const long long r = ((rotate.getIntValue() % 360) + 360) % 360;
    // Viewers ignore a Rotate that is no multiple of 90.
    if (r % 90 == 0) shown.rotate = static_cast<int>(r);
  }
  return shown;
}

// UTF-8 as code points, control characters made spaces; false when the
// bytes are no UTF-8.
bool DecodeUtf8(std::string_view in, std::u32string& out) {
  out.clear();
  for (size_t i = 0; i < in.size();) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    // The number of bytes that follow, read from the top bits of the first one; -1 for a byte that
    // cannot start a character.
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // Also catches a character cut off at the end: a lone C3 wants one more byte, and 0 + 1 >= 1
    // refuses it.
    if (extra < 0 || i + extra >= in.size()) return false;
    // The mask keeps the payload bits of the first byte, five, four or three of them. C3 BC gives
    // 3, then 3 * 64 + 60 = FC.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(in[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // Refuses code points written with more bytes than they need, such as C0 80 for 0, as well as
    // surrogates and values beyond Unicode.
    if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // Line breaks and tabs become spaces too, so a text box stays a single line.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U' ';
    out += c;
    i += extra + 1;
  }
  return true;
}

void AppendHex(std::string& out, const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Taken as unsigned, since a byte above 7F would otherwise be negative and the shift would give
  // an index outside the digits.
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

bool ValidFont(int font) { return font >= 0 && font < static_cast<int>(kStandardFonts.size()); }

// A file beside `path` to write first; its descriptor is open.
// Why writing the output failed: the system's reason when it gave one.
std::error_code WriteFailure(int error) {
  return error != 0 ? std::error_code(error, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

}  // namespace

QuickPdf::QuickPdf() = default;
QuickPdf::~QuickPdf() = default;

// Null when nothing is selected; the callers turn that into an error, a zero count or false.
QuickPdf::Document* QuickPdf::Selected() const {
  const auto found = documents_.find(selected_);
  return found == documents_.end() ? nullptr : found->second.get();
}

std::error_code QuickPdf::LoadFromFile(const std::string& path, int& id) {
  auto doc = std::make_unique<Document>();
  const std::error_code ec = Guarded([&] {
    doc->pdf = QPDF::create();
    doc->pdf->setSuppressWarnings(true);
    doc->pdf->processFile(path.c_str());
    // A document whose page tree cannot be read is no document to work on.
    QPDFPageDocumentHelper(*doc->pdf).getAllPages();
    return std::error_code();
  });
  if (ec) {
    // When the file cannot even be looked up, that is the better reason than whatever qpdf made of
    // it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::make_error_code(std::errc::no_such_file_or_directory);
    return ec;
  }
  // Reached only on success: a failed load uses up no id and leaves the selection as it was.
  id = nextId_++;
  documents_[id] = std::move(doc);
  selected_ = id;
  return {};
}

std::error_code QuickPdf::SelectDocument(int id) {
  if (documents_.count(id) == 0) return NoDocument();
  selected_ = id;
  return {};
}

std::error_code QuickPdf::RemoveDocument(int id) {
  if (documents_.erase(id) == 0) return NoDocument();
  // No other document takes its place; calls report that there is none until one is selected or
  // loaded.
  if (selected_ == id) selected_ = 0;
  return {};
}

// Writes everything gathered so far into each stream, replacing what an earlier call put there.
// The strings are kept, so more boxes can be drawn after a save and the next call writes old and
// new together.
void QuickPdf::FlushText(Document& doc) {
  for (auto& [page, text] : doc.text)
    text.stream.replaceStreamData(text.content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  if (doc.font) doc.font->Embed(*doc.pdf);
}

std::error_code QuickPdf::SaveToFile(const std::string& path) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  // Done before the output file is opened, so a failure here leaves nothing on disk to clean up.
  if (const std::error_code ec = Guarded([&] {
        FlushText(*doc);
        return std::error_code();
      }))
    return ec;
  // The new file keeps the mode of the one it replaces (a link's target
  // lends it nothing).
  struct stat st;
  const mode_t mode = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;
  platform::PendingFile out;
  if (const std::error_code ec = out.Open(path, mode)) return ec;
  // fclose will close the descriptor it is given, while `out` still needs its own for the commit,
  // so the stream gets a duplicate.
  const int fd = ::dup(out.Fd());
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!file) {
    // The reason is taken before close can overwrite errno.
    const std::error_code ec = ErrnoCode();
    if (fd >= 0) ::close(fd);
    return ec;
  }
  std::error_code ec;
  try {
    // The last argument leaves closing the stream to this method, so that errors of the final
    // flush can be seen.
    QPDFWriter writer(*doc->pdf, out.TempPath().c_str(), file, false);
    if (doc->encryption) {
      const Encryption& e = *doc->encryption;
      const Permissions& p = e.permissions;
      // The source's own encryption must not be carried into the new settings. Without a call to
      // Encrypt this is not reached, and the writer keeps what the source had.
      writer.setPreserveEncryption(false);
      if (e.keys128) {
        // High quality matters only when printing is allowed at all; without it, allowed printing
        // is the low resolution kind.
        const qpdf_r3_print_e print = !p.print ? qpdf_r3p_none : p.printHighQuality ? qpdf_r3p_full : qpdf_r3p_low;
        // A row of bare flags whose order is fixed by qpdf: a swapped pair would compile and grant
        // the wrong permission.
        writer.setR3EncryptionParametersInsecure(e.user.c_str(), e.owner.c_str(), p.screenReaders, p.copy, p.assemble,
                                                 p.annotate, p.fillForms, p.modify, print);
      } else {
        // Revision 2 has just these four permissions. Assembling, form filling, screen readers and
        // print quality cannot be expressed and are left out.
        writer.setR2EncryptionParametersInsecure(e.user.c_str(), e.owner.c_str(), p.print, p.modify, p.copy,
                                                 p.annotate);
      }
    }
    writer.write();
    // A write the stream buffered and could not deliver shows only here.
    if (std::fflush(file) != 0 || std::ferror(file)) ec = WriteFailure(errno);
  } catch (const std::bad_alloc&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
  } catch (const std::exception& e) {
    // A stream that failed to write failed for its own reason (a full disk,
    // a size limit), not for the document's content.
    const int saved = errno;
    const auto* qpdfError = dynamic_cast<const QPDFExc*>(&e);
    if (std::ferror(file) || (qpdfError != nullptr && qpdfError->getErrorCode() == qpdf_e_system)) {
      ec = WriteFailure(saved);
    } else {
      ec = Damaged();
    }
  }
  // Closing can still report a failed write. An error found earlier is kept, as it is closer to
  // the cause.
  if (std::fclose(file) != 0 && !ec) ec = WriteFailure(errno);
  if (ec) return ec;  // `out` removes the temporary file
  // The target is touched only now, with all data written and the stream closed; on an earlier
  // return it keeps its old content.
  return out.Commit();
}

std::error_code QuickPdf::CopyPagesToNewDocument(int firstPage, int count, int& newId) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  // Built aside and entered in the table at the end, so a failure leaves no half-filled document
  // behind.
  auto copy = std::make_unique<Document>();
  const std::error_code ec = Guarded([&] {
    FlushText(*doc);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*doc->pdf).getAllPages();
    // Worked out in long long, since a large first page plus a large count could overflow int.
    // Page 3 with a count of 2 gives 3 to 4.
    const long long first = firstPage, last = static_cast<long long>(firstPage) + count - 1;
    if (count <= 0 || first < 1 || last > static_cast<long long>(pages.size())) return BadArgument();
    copy->pdf = QPDF::create();
    copy->pdf->emptyPDF();
    QPDFPageDocumentHelper target(*copy->pdf);
    QPDFAcroFormDocumentHelper sourceForms(*doc->pdf);
    QPDFAcroFormDocumentHelper targetForms(*copy->pdf);
    std::set<QPDFObjGen> copied;
    for (long long i = first; i <= last; ++i) {
      target.addPage(pages[i - 1], false);
      // Adding a page of another document makes a copy with an id of its own, so the copy is
      // fetched back from the target.
      QPDFObjectHandle added = target.getAllPages().back().getObjectHandle();
      // Ties the copied form widgets to fields of the new document, as their originals belong to
      // the source's form.
      targetForms.fixCopiedAnnotations(added, pages[i - 1].getObjectHandle(), sourceForms);
      copied.insert(added.getObjGen());
    }
    // A link to a page that stayed behind leads nowhere in the copy.
    for (QPDFPageObjectHelper& page : target.getAllPages()) {
      // A separate pass after all pages are in, because a link may lead to a page copied later.
      // The link itself stays and only loses its jump.
      for (QPDFAnnotationObjectHelper& link : page.getAnnotations("/Link")) {
        QPDFObjectHandle annot = link.getObjectHandle();
        QPDFObjectHandle dest = DestinationOf(annot);
        if (!dest.isNull() && copied.count(dest.getArrayItem(0).getObjGen()) == 0) {
          annot.removeKey("/Dest");
          annot.removeKey("/A");
        }
      }
    }
    return std::error_code();
  });
  if (ec) return ec;
  newId = nextId_++;
  documents_[newId] = std::move(copy);
  selected_ = newId;
  return {};
}

// Zero stands both for no document and for a page tree that cannot be read.
int QuickPdf::PageCount() const {
  Document* doc = Selected();
  if (!doc) return 0;
  int count = 0;
  const std::error_code ec = Guarded([&] {
    count = static_cast<int>(QPDFPageDocumentHelper(*doc->pdf).getAllPages().size());
    return std::error_code();
  });
  return ec ? 0 : count;
}

// Measures the visible box as it lies in the file. A Rotate is not applied here, unlike in
// PageHeight.
std::error_code QuickPdf::PageSize(int page, double& width, double& height) const {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  return Guarded([&] {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*doc->pdf).getAllPages();
    if (page < 1 || page > static_cast<int>(pages.size())) return BadArgument();
    const Rectangle box = VisibleBox(pages[page - 1]);
    width = box.urx - box.llx;
    height = box.ury - box.lly;
    return std::error_code();
  });
}

// Puts every page on a new one of the given size, fitted whole and then multiplied by `scale`, and
// set against the top left corner.
std::error_code QuickPdf::ResizePages(double width, double height, double scale) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  if (!SaneSize(width, height) || !Finite(scale) || scale <= 0 || scale > 100) return BadArgument();
  return Guarded([&] {
    FlushText(*doc);
    // Every page is replaced: the selected one is gone.
    doc->page = 0;
    doc->pageObject = QPDFObjectHandle();
    RedrawPages(*doc->pdf, 1, width, height,
                [&](int, QPDFPageObjectHelper& source, QPDFPageObjectHelper target, QPDFAcroFormDocumentHelper& afdh,
                    std::string& content, PageMoves& moves) {
                  const Rectangle box = VisibleBox(source);
                  const double w = box.urx - box.llx, h = box.ury - box.lly;
                  // A page without any area cannot be scaled; its new page stays blank.
                  if (!(w > 0 && h > 0)) return;
                  // The smaller ratio keeps the whole page in view. A 600 by 800 page on 300 by
                  // 300 gets min(0.5, 0.375) = 0.375 and covers 225 by 300. A scale above 1 runs
                  // over the right and bottom edges.
                  const double f = std::min(width / w, height / h) * scale;
                  DrawPageInto(source, target, Rectangle(0, height - h * f, w * f, height), afdh, content, moves);
                });
    return std::error_code();
  });
}

// Joins pages in pairs on sheets of the given size. The two stand side by side in the upper half,
// and the lower half stays empty; an odd last page has the left place alone.
std::error_code QuickPdf::StitchPages(double width, double height) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  if (!SaneSize(width, height)) return BadArgument();
  return Guarded([&] {
    FlushText(*doc);
    // Every page is replaced: the selected one is gone.
    doc->page = 0;
    doc->pageObject = QPDFObjectHandle();
    const double halfW = width * 0.5, halfH = height * 0.5;
    RedrawPages(*doc->pdf, 2, width, height,
                [&](int k, QPDFPageObjectHelper& source, QPDFPageObjectHelper target, QPDFAcroFormDocumentHelper& afdh,
                    std::string& content, PageMoves& moves) {
                  // On an 842 by 1190 sheet the first page gets the area from 0, 595 to 421, 1190
                  // and the second from 421, 595 to 842, 1190.
                  const double left = k * halfW;
                  DrawPageInto(source, target, Rectangle(left, height - halfH, left + halfW, height), afdh, content,
                               moves);
                });
    return std::error_code();
  });
}

// Adds the widths of the single-byte codes, given in thousandths of the font size: 2500 units at
// size 12 make 30 points. An unknown font gives 0.
double QuickPdf::TextWidth(int font, double size, std::string_view text) {
  if (!ValidFont(font)) return 0;
  long long units = 0;
  for (const unsigned char c : text) units += kStandardFonts[font].widths[c];
  return static_cast<double>(units) * size / 1000.0;
}

double QuickPdf::TextHeight(int font, double size) {
  if (!ValidFont(font)) return 0;
  // The descender lies below the baseline and is negative, so subtracting it adds: 700 and -200 at
  // size 10 give 9.
  return (kStandardFonts[font].ascender - kStandardFonts[font].descender) * size / 1000.0;
}

std::error_code QuickPdf::StampText(int page, const TextStamp& stamp) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  if (!ValidFont(stamp.font) || stamp.renderMode < 0 || stamp.renderMode > 7 || !Finite(stamp.size) ||
      !Finite(stamp.angle) || !Finite(stamp.x) || !Finite(stamp.y) || !Finite(stamp.red) || !Finite(stamp.green) ||
      !Finite(stamp.blue))
    return BadArgument();
  return Guarded([&] {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*doc->pdf).getAllPages();
    if (page < 1 || page > static_cast<int>(pages.size())) return BadArgument();
    QPDFPageObjectHelper& p = pages[page - 1];
    QPDFObjectHandle pageObject = p.getObjectHandle();
    // Resources shared with other pages or inherited are made the page's own
    // before anything is added to them.
    QPDFObjectHandle resources = p.getAttribute("/Resources", true);
    resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    pageObject.replaceKey("/Resources", resources);
    // The copy of the resources is shallow, so its inner dictionaries are still those of other
    // pages. Each one to be changed is copied as well and put back.
    const auto ownDict = [&](const char* key) {
      QPDFObjectHandle dict = resources.getKey(key);
      dict = dict.isDictionary() ? dict.shallowCopy() : QPDFObjectHandle::newDictionary();
      resources.replaceKey(key, dict);
      return dict;
    };
    QPDFObjectHandle fonts = ownDict("/Font");
    QPDFObjectHandle states = ownDict("/ExtGState");
    int suffix = 0;
    // A name already used on this page would change the font of its existing text, so an unused
    // one is looked up.
    const std::string fontName = resources.getUniqueResourceName("/QF", suffix);
    fonts.replaceKey(fontName, doc->pdf->makeIndirectObject(StandardFont(stamp.font)));
    suffix = 0;
    const std::string stateName = resources.getUniqueResourceName("/QG", suffix);
    // Percent outside 0 to 100 is pulled to the nearer end, so 150 counts as opaque. /ca is for
    // filling and /CA for strokes; bold text uses both.
    const double alpha = std::clamp(stamp.opacityPercent, 0, 100) / 100.0;
    QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
    state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    state.replaceKey("/ca", QPDFObjectHandle::newReal(alpha, 2));
    state.replaceKey("/CA", QPDFObjectHandle::newReal(alpha, 2));
    states.replaceKey(stateName, state);

    const Rectangle box = VisibleBox(p);
    // The stamp's position counts from the lower left corner of the visible box, which need not be
    // the origin of the page.
    const std::string text = StampContent(stamp, fontName, stateName, box.llx, box.lly);
    if (stamp.behindContent) {
      // Put in front of the page's contents, so the page paints over it. The stamp saves and
      // restores the state itself and leaves the page's drawing unaffected.
      p.addPageContents(QPDFObjectHandle::newStream(doc->pdf.get(), text), true);
    } else {
      // The page's own drawing is closed in a saved state, so whatever it
      // leaves set does not move or colour the stamp.
      p.addPageContents(QPDFObjectHandle::newStream(doc->pdf.get(), "q\n"), true);
      p.addPageContents(QPDFObjectHandle::newStream(doc->pdf.get(), "\nQ\n" + text), false);
    }
    return std::error_code();
  });
}

std::error_code QuickPdf::SelectPage(int page) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  return Guarded([&] {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*doc->pdf).getAllPages();
    if (page < 1 || page > static_cast<int>(pages.size())) return BadArgument();
    doc->page = page;
    // Kept beside the number so that drawing works on this object directly. Whatever replaces the
    // pages has to clear both.
    doc->pageObject = pages[page - 1].getObjectHandle();
    return std::error_code();
  });
}

int QuickPdf::SelectedPage() const {
  const Document* doc = Selected();
  return doc ? doc->page : 0;
}

std::error_code QuickPdf::PageHeight(double& height) const {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  if (doc->page == 0) return BadArgument();
  return Guarded([&] {
    QPDFPageObjectHelper page(doc->pageObject);
    // The height as shown: for a Rotate of 90 or 270 this is the width of the box in the file.
    height = Shown(page).Height();
    return std::error_code();
  });
}

std::error_code QuickPdf::SetTextMode(int mode) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  if (mode < 0 || mode > 7) return BadArgument();
  // Boxes already drawn keep their mode, which is written into their content.
  doc->textMode = mode;
  return {};
}

// Draws one line of text to fill a box on the selected page. The height of the box sets the font
// size and its width a horizontal stretch. `left` and `top` count from the lower left corner of
// the page as shown, with y upward.
std::error_code QuickPdf::DrawTextBox(double left, double top, double width, double height, std::string_view utf8) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  constexpr double kFar = 2 * kMaxPageSide;
  if (!Finite(left) || !Finite(top) || !Finite(width) || !Finite(height) || std::abs(left) > kFar ||
      std::abs(top) > kFar || !(width > 0) || !(height > 0) || width > kFar || height > kFar ||
      utf8.size() > kMaxTextBoxBytes)
    return BadArgument();
  std::u32string text;
  if (!DecodeUtf8(utf8, text)) return BadArgument();
  if (doc->page == 0) return BadArgument();
  // Checked after the page selection, so an empty text on no page is still an error; otherwise it
  // succeeds and adds nothing.
  if (text.empty()) return {};
  return Guarded([&] {
    QPDFPageObjectHelper p(doc->pageObject);
    if (!doc->font)
      if (const std::error_code ec = TextFont::Open(kTextBoxFace, doc->font)) return ec;
    TextFont& font = *doc->font;
    std::string codes;
    double advance = 0;
    // Encoded before the page is changed, so a text the font cannot take leaves the page as it
    // was.
    if (const std::error_code ec = font.Encode(text, codes, advance)) return ec;

    auto found = doc->text.find(p.getObjectHandle().getObjGen());
    if (found == doc->text.end()) {
      // The page gets its own resources with the font, and its drawing is
      // closed in a saved state so that what it leaves set does not move
      // the text.
      QPDFObjectHandle resources = p.getAttribute("/Resources", true);
      resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
      p.getObjectHandle().replaceKey("/Resources", resources);
      QPDFObjectHandle fonts = resources.getKey("/Font");
      fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
      resources.replaceKey("/Font", fonts);
      int suffix = 0;
      // The content opens with the Q that closes the q put before the page's own drawing further
      // down. Both belong together and are added once per page.
      PageText added{QPDFObjectHandle::newStream(doc->pdf.get(), ""), resources.getUniqueResourceName("/QT", suffix),
                     "\nQ\n"};
      fonts.replaceKey(added.fontName, font.FontObject(*doc->pdf));
      p.addPageContents(QPDFObjectHandle::newStream(doc->pdf.get(), "q\n"), true);
      p.addPageContents(added.stream, false);
      found = doc->text.emplace(p.getObjectHandle().getObjGen(), std::move(added)).first;
    }

    const ShownPage shown = Shown(p);
    const double lineHeight = font.Ascent() - font.Descent();
    // Makes the distance from ascent to descent equal to the height of the box. With 900 and -300
    // a box of 24 gives 24 * 1000 / 1200 = 20.
    const double size = height * 1000.0 / (lineHeight > 0 ? lineHeight : 1000.0);
    const double natural = advance * size / 1000.0;
    // The stretch that makes the line as wide as the box, kept within what
    // viewers draw.
    const double stretch = natural > 0 ? std::clamp(width / natural * 100.0, 0.01, 1.0e5) : 100.0;
    double x = 0, y = 0;
    // Text is placed by its baseline, which lies one ascent below the top: 18 for a size of 20 and
    // an ascent of 900.
    shown.ToDefault(left, top - size * font.Ascent() / 1000.0, x, y);
    // The line runs along the shown page's x axis, which the Rotate turns
    // clockwise in the default space.
    static constexpr double kCos[] = {1, 0, -1, 0}, kSin[] = {0, 1, 0, -1};
    const int quarter = shown.rotate / 90;
    const double c = kCos[quarter], sn = kSin[quarter];
    std::string& content = found->second.content;
    content += "BT ";
    content += found->second.fontName;
    content += ' ';
    // Every box writes its own font, mode and stretch, because these settings outlive ET and would
    // otherwise carry over from the box before.
    for (const auto& [value, op] : {std::pair{size, " Tf "}, std::pair{static_cast<double>(doc->textMode), " Tr "},
                                    std::pair{stretch, " Tz "}, std::pair{c, " "}, std::pair{sn, " "},
                                    std::pair{-sn, " "}, std::pair{c, " "}, std::pair{x, " "}, std::pair{y, " Tm <"}}) {
      AppendNumber(content, value);
      content += op;
    }
    AppendHex(content, codes);
    content += "> Tj ET\n";
    return std::error_code();
  });
}

std::error_code QuickPdf::SetViewerPreference(ViewerPreference preference, bool value) {
  static constexpr const char* kKeys[] = {"/HideToolbar", "/HideMenubar",  "/HideWindowUI",
                                          "/FitWindow",   "/CenterWindow", "/DisplayDocTitle"};
  // The enumeration counts from 1, so its order has to match that of kKeys; anything else falls
  // outside the range test.
  const int index = static_cast<int>(preference) - 1;
  if (index < 0 || index >= 6) return BadArgument();
  Document* doc = Selected();
  if (!doc) return NoDocument();
  return Guarded([&] {
    QPDFObjectHandle root = doc->pdf->getRoot();
    QPDFObjectHandle prefs = root.getKey("/ViewerPreferences");
    // Copied with its present entries, so preferences set earlier or found in the file stay.
    prefs = prefs.isDictionary() ? prefs.shallowCopy() : QPDFObjectHandle::newDictionary();
    prefs.replaceKey(kKeys[index], QPDFObjectHandle::newBool(value));
    root.replaceKey("/ViewerPreferences", prefs);
    return std::error_code();
  });
}

std::error_code QuickPdf::SetPageMode(int mode) {
  static constexpr const char* kModes[] = {"/UseNone", "/UseOutlines", "/UseThumbs"};
  if (mode < 0 || mode > 2) return BadArgument();
  Document* doc = Selected();
  if (!doc) return NoDocument();
  return Guarded([&] {
    doc->pdf->getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName(kModes[mode]));
    return std::error_code();
  });
}

std::error_code QuickPdf::SetPageLayout(int layout) {
  static constexpr const char* kLayouts[] = {"/SinglePage", "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight"};
  if (layout < 0 || layout > 3) return BadArgument();
  Document* doc = Selected();
  if (!doc) return NoDocument();
  return Guarded([&] {
    doc->pdf->getRoot().replaceKey("/PageLayout", QPDFObjectHandle::newName(kLayouts[layout]));
    return std::error_code();
  });
}

// Sets where a viewer opens the document. A zoom of -1 shows the whole page, -2 fits its width,
// and 1 to 6400 is a percentage.
std::error_code QuickPdf::SetOpenAction(int page, int zoom) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  if (zoom == 0 || zoom < -2 || zoom > 6400) return BadArgument();
  return Guarded([&] {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*doc->pdf).getAllPages();
    if (page < 1 || page > static_cast<int>(pages.size())) return BadArgument();
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(pages[page - 1].getObjectHandle());
    if (zoom == -1) {
      dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    } else if (zoom == -2) {
      dest.appendItem(QPDFObjectHandle::newName("/FitH"));
      // A null top leaves the vertical position to the viewer, as the two nulls of /XYZ do for the
      // corner.
      dest.appendItem(QPDFObjectHandle::newNull());
    } else {
      dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
      dest.appendItem(QPDFObjectHandle::newNull());
      dest.appendItem(QPDFObjectHandle::newNull());
      // PDF wants a factor, so 150 percent is written as 1.5.
      dest.appendItem(QPDFObjectHandle::newReal(zoom / 100.0, 2));
    }
    doc->pdf->getRoot().replaceKey("/OpenAction", dest);
    return std::error_code();
  });
}

bool QuickPdf::IsEncrypted() const {
  Document* doc = Selected();
  // True as soon as Encrypt has been called, even before saving, or when the file was encrypted
  // when loaded.
  return doc && (doc->encryption || doc->pdf->isEncrypted());
}

std::error_code QuickPdf::Encrypt(const std::string& ownerPassword, const std::string& userPassword, bool keys128,
                                  const Permissions& permissions) {
  Document* doc = Selected();
  if (!doc) return NoDocument();
  // A document anyone may open must still have an owner password, or its
  // permissions would bind nobody.
  if (ownerPassword.empty()) return BadArgument();
  // Nothing is encrypted yet: the settings wait for SaveToFile, and a second call replaces those
  // of the first.
  doc->encryption = Encryption{ownerPassword, userPassword, keys128, permissions};
  return {};
}

}  // namespace platform::quickpdf
