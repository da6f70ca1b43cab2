/*
 * Gives the characters of a text two-byte codes for one installed TrueType face and writes the PDF
 * objects that carry that face. Open loads and checks the face, Encode assigns codes and records
 * glyphs and widths, FontObject makes three indirect dictionaries, and Embed fills them from what
 * was recorded. They share one Face, whose parallel vectors are indexed by code minus one. Embed
 * covers just the characters encoded before it runs, so after further Encode calls it has to run
 * again before the PDF is saved.
 */
#include "platform/quickpdf/TextFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <qpdf/QPDF.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/fonts/SystemFonts.h"

namespace platform::quickpdf {

namespace {

struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// Font tables are big-endian. Nothing is bounds-checked here, so callers make sure that at + 1
// lies inside the string.
uint16_t Read16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}
uint32_t Read32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(Read16(s, at)) << 16) | Read16(s, at + 2);
}
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xff);
  s += static_cast<char>(v & 0xff);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xffff);
}
void Set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

// Sums big-endian 32-bit words modulo 2^32, taking missing bytes of the last word as zeros. Bytes
// 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001, the same as with the padding written out.
uint32_t Checksum(const std::string& s) {
  uint32_t sum = 0;
  for (size_t i = 0; i < s.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0);
    sum += word;
  }
  return sum;
}

// A table of the face, or empty when it has none.
std::string Table(FT_Face face, FT_ULong tag) {
  FT_ULong length = 0;
  // With a null buffer, FreeType only reports the table's length.
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0) return {};
  std::string bytes(length, '\0');
  if (FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length) != 0) return {};
  bytes.resize(length);
  return bytes;
}

std::string Tag(const char* t) { return std::string(t, 4); }

// The UTF-16BE hex of a code point, as ToUnicode maps want it.
std::string Utf16Hex(char32_t c) {
  char buf[16];
  // Above U+FFFF a surrogate pair is needed: U+1F600 leaves v = 0xF600, which gives D83D and DE00.
  if (c >= 0x10000) {
    const char32_t v = c - 0x10000;
    std::snprintf(buf, sizeof buf, "%04X%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                  static_cast<unsigned>(0xDC00 + (v & 0x3ff)));
  } else {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
  }
  return buf;
}

}  // namespace

// Members are destroyed in reverse order: the face goes before its library, and both before the
// bytes they read. Keep these three in this order.
struct TextFont::Face {
  std::shared_ptr<const std::string> bytes;  // FreeType reads the face from here
  LibraryPtr library;
  FacePtr face;
  std::string postscriptName;
  double unitsPerEm = 1000;
  // Code n (from 1) stands for chars[n - 1], drawn with glyphs[n - 1].
  std::vector<char32_t> chars;
  std::vector<FT_UInt> glyphs;
  std::vector<double> widths;  // thousandths of the size
  std::unordered_map<char32_t, uint16_t> codes;
  QPDFObjectHandle type0;
  QPDFObjectHandle descendant;
  QPDFObjectHandle descriptor;
  // The PDF the three handles above belong to; not owned, only compared by address.
  QPDF* owner = nullptr;

  [[nodiscard]] double Scaled(double units) const { return units * 1000.0 / unitsPerEm; }
  std::string Subset() const;
  [[nodiscard]] std::string SubsetName() const;
};

// The face's TrueType program with the outlines of every glyph not drawn
// left empty; glyph numbers stay as they are, so the codes' map to them
// holds for the subset.
std::string TextFont::Face::Subset() const {
  const std::string head = Table(face.get(), TTAG_head), maxp = Table(face.get(), TTAG_maxp);
  const std::string loca = Table(face.get(), TTAG_loca), glyf = Table(face.get(), TTAG_glyf);
  // These sizes cover the fixed offsets used below: glyph count at 4 in maxp, checksum field at 8
  // and loca format at 50 in head.
  if (head.size() < 54 || maxp.size() < 6 || glyf.empty()) return {};
  const size_t numGlyphs = Read16(maxp, 4);
  const bool longLoca = Read16(head, 50) != 0;
  if (loca.size() < (numGlyphs + 1) * (longLoca ? 4 : 2)) return {};
  // A glyph ends where the next loca entry starts, hence numGlyphs + 1 entries. Short entries
  // store half the offset, so 100 means byte 200. False means the range is reversed or runs past
  // glyf.
  const auto glyphRange = [&](size_t gid, size_t& from, size_t& to) {
    from = longLoca ? Read32(loca, gid * 4) : Read16(loca, gid * 2) * 2u;
    to = longLoca ? Read32(loca, gid * 4 + 4) : Read16(loca, gid * 2 + 2) * 2u;
    return from <= to && to <= glyf.size();
  };

  // The glyphs drawn, .notdef and the parts of composite glyphs.
  std::set<size_t> keep{0};
  std::vector<size_t> work(glyphs.begin(), glyphs.end());
  while (!work.empty()) {
    const size_t gid = work.back();
    work.pop_back();
    // A glyph already kept is not expanded again, so composites that refer to each other cannot
    // loop.
    if (gid >= numGlyphs || !keep.insert(gid).second) continue;
    size_t from = 0, to = 0;
    // A glyph starts with a 10-byte header whose first field is the contour count; a negative
    // count marks a composite.
    if (!glyphRange(gid, from, to) || to - from < 10 || static_cast<int16_t>(Read16(glyf, from)) >= 0) continue;
    // Each component has flags, a glyph number, arguments and an optional transform, so its length
    // depends on the flags. With 0x0029 it takes 4 + 4 bytes plus 2 for a single scale, and bit
    // 0x0020 says another component follows.
    for (size_t at = from + 10; at + 4 <= to;) {
      const uint16_t flags = Read16(glyf, at);
      work.push_back(Read16(glyf, at + 2));
      at += 4 + ((flags & 0x0001) ? 4 : 2);
      if (flags & 0x0008)
        at += 2;
      else if (flags & 0x0040)
        at += 4;
      else if (flags & 0x0080)
        at += 8;
      if (!(flags & 0x0020)) break;
    }
  }

  std::string newGlyf, newLoca;
  for (size_t gid = 0; gid < numGlyphs; ++gid) {
    // Every glyph gets an offset, kept or not. A dropped one adds no bytes, so its offset equals
    // the next one, which marks it as empty.
    Put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
    size_t from = 0, to = 0;
    if (keep.count(gid) && glyphRange(gid, from, to)) {
      newGlyf.append(glyf, from, to - from);
      while (newGlyf.size() % 4) newGlyf += '\0';
    }
  }
  Put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
  std::string newHead = head;
  newHead[50] = 0;
  newHead[51] = 1;  // long offsets
  // The head checksum and the whole-file sum are both taken with this field at zero; the real
  // value is set last.
  Set32(newHead, 8, 0);

  std::vector<std::pair<std::string, std::string>> tables;  // sorted by tag
  const auto add = [&](const char* tag, std::string bytes) {
    if (!bytes.empty()) tables.emplace_back(Tag(tag), std::move(bytes));
  };
  // Nothing sorts the tables later, so a new one has to be added at its place in tag order.
  add("cvt ", Table(face.get(), FT_MAKE_TAG('c', 'v', 't', ' ')));
  add("fpgm", Table(face.get(), TTAG_fpgm));
  add("glyf", std::move(newGlyf));
  add("head", newHead);
  add("hhea", Table(face.get(), TTAG_hhea));
  add("hmtx", Table(face.get(), TTAG_hmtx));
  add("loca", std::move(newLoca));
  add("maxp", maxp);
  add("prep", Table(face.get(), TTAG_prep));

  // The directory header wants the largest power of two not above n, for binary search. Nine
  // tables give power 8 and log2 3, so the fields are 128, 3 and 16.
  const uint16_t n = static_cast<uint16_t>(tables.size());
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log2;
  }
  std::string out;
  Put32(out, 0x00010000);
  Put16(out, n);
  Put16(out, power * 16);
  Put16(out, log2);
  Put16(out, n * 16 - power * 16);
  // Table data starts after the 12-byte header and 16 bytes per entry, at 156 for nine tables. The
  // rounding to four below has to match the padding written with the data, or the offsets would be
  // wrong.
  uint32_t offset = 12 + 16u * n;
  size_t headOffset = 0;
  for (const auto& [tag, bytes] : tables) {
    out += tag;
    Put32(out, Checksum(bytes));
    Put32(out, offset);
    Put32(out, static_cast<uint32_t>(bytes.size()));
    if (tag == "head") headOffset = offset;
    offset += static_cast<uint32_t>((bytes.size() + 3) & ~size_t{3});
  }
  for (const auto& [tag, bytes] : tables) {
    out += bytes;
    while (out.size() % 4) out += '\0';
  }
  // Checksum runs before Set32 writes, while the field is still zero. The stored difference brings
  // the sum of the whole file to the constant TrueType prescribes.
  Set32(out, headOffset + 8, 0xB1B0AFBAu - Checksum(out));
  return out;
}

// Six capitals naming this set of glyphs, as embedded subsets are named.
std::string TextFont::Face::SubsetName() const {
  // Hashes the glyph numbers in code order, so the tag can change whenever Encode has added
  // characters since the last Embed.
  uint32_t hash = 2166136261u;
  for (const FT_UInt g : glyphs) hash = (hash ^ g) * 16777619u;
  std::string tag;
  for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
  return tag + "+" + postscriptName;
}

TextFont::TextFont(std::unique_ptr<Face> face) : face_(std::move(face)) {}
TextFont::~TextFont() = default;

std::error_code TextFont::Open(const std::string& faceName, std::unique_ptr<TextFont>& out) {
  auto f = std::make_unique<Face>();
  FontBytes bytes;
  if (const std::error_code ec = SystemFontCatalogue().ReadFace(faceName, bytes)) return ec;
  // FreeType does not copy a memory face, so Face shares ownership of the buffer for as long as
  // the face is open.
  f->bytes = bytes.bytes;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::make_error_code(std::errc::not_enough_memory);
  f->library.reset(library);
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(f->bytes->data()),
                         static_cast<FT_Long>(f->bytes->size()), bytes.faceIndex, &face) != 0)
    return std::make_error_code(std::errc::illegal_byte_sequence);
  f->face.reset(face);
  // Only TrueType outlines go into a CIDFontType2 font.
  if (!FT_IS_SFNT(face) || face->units_per_EM == 0 || Table(face, TTAG_glyf).empty() ||
      FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
    return std::make_error_code(std::errc::not_supported);
  f->unitsPerEm = face->units_per_EM;
  // The name may be null. Spaces, non-ASCII bytes and PDF delimiters are dropped because it
  // becomes part of a PDF name: "A(b)" turns into "Ab".
  const char* ps = FT_Get_Postscript_Name(face);
  for (const char* p = ps ? ps : "Font"; *p; ++p)
    if (*p > ' ' && *p < 127 && !std::strchr("()<>[]{}/%#", *p)) f->postscriptName += *p;
  if (f->postscriptName.empty()) f->postscriptName = "Font";
  out.reset(new TextFont(std::move(f)));
  return {};
}

std::error_code TextFont::Encode(const std::u32string& text, std::string& codes, double& advance) {
  Face& f = *face_;
  size_t fresh = 0;
  // Counting comes before any change, so a refused text leaves the font, codes and advance as they
  // were.
  for (const char32_t c : text) fresh += f.codes.count(c) ? 0 : 1;
  if (fresh > kMaxFontCharacters - f.chars.size()) return std::make_error_code(std::errc::value_too_large);
  codes.clear();
  codes.reserve(text.size() * 2);
  advance = 0;
  for (const char32_t c : text) {
    // The next code is the number of characters so far plus one, which keeps 0 free. In a new font
    // "abba" becomes codes 1, 2, 2, 1.
    auto [it, added] = f.codes.try_emplace(c, static_cast<uint16_t>(f.chars.size() + 1));
    if (added) {
      // Returns 0 when the face lacks the character. It is then drawn as .notdef but still has its
      // own code, so it can be mapped back to text.
      const FT_UInt glyph = FT_Get_Char_Index(f.face.get(), c);
      FT_Fixed units = 0;
      if (FT_Get_Advance(f.face.get(), glyph, FT_LOAD_NO_SCALE, &units) != 0) units = 0;
      f.chars.push_back(c);
      f.glyphs.push_back(glyph);
      // Rounded here because Embed writes widths without decimals; the advance returned then
      // agrees with the widths a viewer uses.
      f.widths.push_back(std::round(f.Scaled(static_cast<double>(units))));
    }
    Put16(codes, it->second);
    advance += f.widths[it->second - 1];
  }
  return {};
}

double TextFont::Ascent() const { return face_->Scaled(face_->face->ascender); }
double TextFont::Descent() const { return face_->Scaled(face_->face->descender); }

QPDFObjectHandle TextFont::FontObject(QPDF& pdf) {
  Face& f = *face_;
  // Repeated calls for one PDF return the same object without embedding again. Another PDF gets
  // new dictionaries, and Embed then ignores the earlier one.
  if (f.owner != &pdf) {
    f.owner = &pdf;
    f.descriptor = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    f.descendant = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    f.type0 = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    Embed(pdf);
  }
  return f.type0;
}

// Changes the existing indirect dictionaries in place, so pages that already refer to the font see
// the new contents. The streams are made anew on each call.
void TextFont::Embed(QPDF& pdf) {
  Face& f = *face_;
  if (f.owner != &pdf) return;
  using H = QPDFObjectHandle;
  const std::string name = "/" + f.SubsetName();
  const FT_Face face = f.face.get();

  const std::string program = f.Subset();
  H file = H::newStream(&pdf, program);
  file.getDict().replaceKey("/Length1", H::newInteger(static_cast<long long>(program.size())));
  H descriptor = f.descriptor;
  descriptor.replaceKey("/Type", H::newName("/FontDescriptor"));
  descriptor.replaceKey("/FontName", H::newName(name));
  descriptor.replaceKey("/Flags", H::newInteger(4));  // symbolic: codes are not a standard encoding
  descriptor.replaceKey("/FontBBox",
                        H::newFromRectangle(H::Rectangle(f.Scaled(face->bbox.xMin), f.Scaled(face->bbox.yMin),
                                                         f.Scaled(face->bbox.xMax), f.Scaled(face->bbox.yMax))));
  descriptor.replaceKey("/ItalicAngle", H::newInteger(0));
  descriptor.replaceKey("/Ascent", H::newReal(Ascent(), 1));
  descriptor.replaceKey("/Descent", H::newReal(Descent(), 1));
  descriptor.replaceKey("/CapHeight", H::newReal(Ascent(), 1));
  descriptor.replaceKey("/StemV", H::newInteger(80));
  descriptor.replaceKey("/FontFile2", file);

  H widths = H::newArray();
  for (const double w : f.widths) widths.appendItem(H::newReal(w, 0));
  // Builds [1 [w1 w2 ...]]: the widths of consecutive codes starting at 1.
  H w = H::newArray();
  w.appendItem(H::newInteger(1));
  w.appendItem(widths);
  // Two bytes per code, with the entry for code n at offset 2n; the initial zero pair sends code 0
  // to glyph 0.
  std::string cidToGid(2, '\0');
  for (const FT_UInt g : f.glyphs) Put16(cidToGid, g);

  H descendant = f.descendant;
  descendant.replaceKey("/Type", H::newName("/Font"));
  descendant.replaceKey("/Subtype", H::newName("/CIDFontType2"));
  descendant.replaceKey("/BaseFont", H::newName(name));
  descendant.replaceKey("/CIDSystemInfo", H::parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
  descendant.replaceKey("/FontDescriptor", descriptor);
  descendant.replaceKey("/DW", H::newInteger(1000));
  descendant.replaceKey("/W", w);
  descendant.replaceKey("/CIDToGIDMap", H::newStream(&pdf, cidToGid));

  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries, so 250 characters are written as blocks of 100,
  // 100 and 50.
  for (size_t first = 0; first < f.chars.size(); first += 100) {
    const size_t count = std::min<size_t>(100, f.chars.size() - first);
    cmap += std::to_string(count) + " beginbfchar\n";
    for (size_t i = first; i < first + count; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(i + 1));
      cmap += std::string("<") + code + "> <" + Utf16Hex(f.chars[i]) + ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

  H type0 = f.type0;
  type0.replaceKey("/Type", H::newName("/Font"));
  type0.replaceKey("/Subtype", H::newName("/Type0"));
  type0.replaceKey("/BaseFont", H::newName(name));
  // Identity-H takes each two-byte code as the CID itself, which is why Encode's codes can index
  // the widths and the glyph map directly.
  type0.replaceKey("/Encoding", H::newName("/Identity-H"));
  H descendants = H::newArray();
  descendants.appendItem(descendant);
  type0.replaceKey("/DescendantFonts", descendants);
  type0.replaceKey("/ToUnicode", H::newStream(&pdf, cmap));
}

}  // namespace platform::quickpdf
