/*
 * Turns a font program held in memory into a FreeType face, and a character code into a glyph
 * index, a width or a coverage bitmap. CreateFace comes first and SetSize second, since Glyph
 * answers null until the font is sized. Glyphs are found through GlyphIndex, which relies on the
 * character map that CreateFace selected and on the ids it stored, so a method that switches the
 * map for a look-up puts it back. State about a font lives in the C_PDF_LoadedFont passed in; the
 * engine keeps the library, the last error and the Type 3 counters. A face has one glyph slot, so
 * each load replaces the one before.
 */
#include "engine/fonts/PDFFontEngine.h"

#include "engine/fonts/PDFGlyphNames.h"
#include "engine/fonts/PDFToUnicodeMap.h"
#include "engine/fonts/PDFType3Font.h"
#include "engine/fonts/WindowsFontList.h"
#include "engine/reader/PDFException.h"
#include "platform/fonts/FontCatalogue.h"

#include <algorithm>
#include <cmath>

#include FT_BITMAP_H
#include FT_TRUETYPE_IDS_H
#include FT_OUTLINE_H

namespace {

// Gives the first map with exactly these two ids, or null, which lets callers try one pair after
// another in order of preference.
FT_CharMap FindCharmap(FT_Face face, int platform, int encoding) {
  for (int k = 0; k < face->num_charmaps; ++k) {
    FT_CharMap map = face->charmaps[k];
    if (map->platform_id == platform && map->encoding_id == encoding) {
      return map;
    }
  }
  return nullptr;
}

}  // namespace

// Works on source directly when it already has 256 gray levels, else on a converted copy with one
// byte per pixel whose few levels are then stretched to 0..255.
bool CopyGlyphCoverage(FT_Library library, const FT_Bitmap& source, S_PDF_GlyphBitmap& out) {
  const FT_Bitmap* bitmap = &source;
  FT_Bitmap converted;
  FT_Bitmap_Init(&converted);
  // Frees the converted bitmap on every way out, the failed conversion included. It must follow
  // FT_Bitmap_Init, which makes the bitmap valid to free even when nothing was converted.
  struct S_Done {
    FT_Library library;
    FT_Bitmap* bitmap;
    ~S_Done() { FT_Bitmap_Done(library, bitmap); }
  } done{library, &converted};
  int levels = 256;
  if (source.pixel_mode != FT_PIXEL_MODE_GRAY || source.num_grays != 256) {
    if (FT_Bitmap_Convert(library, &source, &converted, 1) != 0) {
      return false;
    }
    bitmap = &converted;
    // At least 2 levels, so the division by levels - 1 further down never divides by zero.
    levels = source.pixel_mode == FT_PIXEL_MODE_MONO ? 2 : std::max(2, static_cast<int>(converted.num_grays));
  }
  out.width = static_cast<int>(bitmap->width);
  out.rows = static_cast<int>(bitmap->rows);
  out.coverage.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.rows), 0);
  for (int row = 0; row < out.rows; ++row) {
    // A negative pitch stores the rows bottom-up.
    const long offset = bitmap->pitch >= 0 ? static_cast<long>(row) * bitmap->pitch
                                           : static_cast<long>(out.rows - 1 - row) * -bitmap->pitch;
    const unsigned char* line = bitmap->buffer + offset;
    // The target rows are packed at exactly width bytes, while the source rows are pitch bytes
    // apart and may carry padding.
    uint8_t* target = out.coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(out.width);
    for (int column = 0; column < out.width; ++column) {
      const int value = line[column];
      // With 4 levels a value of 2 becomes 2 * 255 / 3 = 170; with 2 levels a set pixel becomes
      // 255.
      target[column] =
          levels == 256 ? static_cast<uint8_t>(value) : static_cast<uint8_t>(std::min(255, value * 255 / (levels - 1)));
    }
  }
  return true;
}

C_PDF_FontEngine::C_PDF_FontEngine(const C_WindowsFontList* fontList) : m_fontList(fontList) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    ThrowFatalInternalError(14);
  }
  m_library.reset(library);
}

C_PDF_FontEngine::~C_PDF_FontEngine() = default;

bool C_PDF_FontEngine::CreateFace(std::shared_ptr<const std::string> data, int faceIndex, C_PDF_LoadedFont& font) {
  // The face goes before its bytes: FreeType reads a memory face from the caller's buffer for as
  // long as the face exists.
  font.face.reset();
  font.faceData.reset();
  font.charmapPlatform = -1;
  font.charmapEncoding = -1;
  font.sized = false;
  // No real size equals -1, so the next SetSize does its full work and drops bitmaps rendered from
  // the former face.
  font.cachedSize = -1.0;
  FT_Face face = nullptr;
  // Preset so that null or empty data takes the same fallback path as data FreeType rejects.
  m_lastError = FT_Err_Invalid_Argument;
  if (data != nullptr && !data->empty()) {
    m_lastError = FT_New_Memory_Face(m_library.get(), reinterpret_cast<const FT_Byte*>(data->data()),
                                     static_cast<FT_Long>(data->size()), faceIndex, &face);
  }
  if (m_lastError != 0) {
    // The result is ignored: false tells the caller that data was not used, and font.face may be
    // null if the fallback failed too. LastError keeps the reason data was rejected.
    CreateFallbackFace(font);
    return false;
  }
  // Moving the shared pointer leaves the bytes where they are, so the address FreeType was given
  // stays good.
  font.faceData = std::move(data);
  font.face.reset(face);
  SelectCharmap(font);
  return true;
}

// Each failure returns before font is touched, so the font is then left without a face, as
// CreateFace had reset it.
bool C_PDF_FontEngine::CreateFallbackFace(C_PDF_LoadedFont& font) {
  if (m_fontList == nullptr) {
    return false;
  }
  platform::FontBytes bytes;
  try {
    m_fontList->ReadFontData("Times New Roman", bytes);
  } catch (const C_PDF_Exception&) {
    return false;
  }
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(m_library.get(), reinterpret_cast<const FT_Byte*>(bytes.bytes->data()),
                         static_cast<FT_Long>(bytes.bytes->size()), bytes.faceIndex, &face) != 0) {
    return false;
  }
  // The character map stays the one FreeType chose (Unicode for this face).
  font.faceData = std::move(bytes.bytes);
  font.face.reset(face);
  if (face->charmap != nullptr) {
    font.charmapPlatform = face->charmap->platform_id;
    font.charmapEncoding = face->charmap->encoding_id;
  }
  return true;
}

void C_PDF_FontEngine::SelectCharmap(C_PDF_LoadedFont& font) {
  FT_Face face = font.face.get();
  if (font.faceSubtype == "TrueType") {
    // Pair (3, 1) is the Windows Unicode map and (3, 0) the Windows symbol map. If the wanted one
    // is absent, the Macintosh Roman map (1, 0) is tried, then whatever map comes first.
    FT_CharMap chosen = font.hasEncoding && !font.symbolic ? FindCharmap(face, 3, 1) : FindCharmap(face, 3, 0);
    if (chosen == nullptr) {
      chosen = FindCharmap(face, 1, 0);
    }
    if (chosen == nullptr && face->num_charmaps > 0) {
      chosen = face->charmaps[0];
    }
    if (chosen == nullptr || FT_Set_Charmap(face, chosen) != 0) {
      ThrowFatalInternalError(42);
    }
  } else if (face->num_charmaps > 0) {
    if (FT_Set_Charmap(face, face->charmaps[0]) != 0) {
      ThrowFatalInternalError(43);
    }
  }
  // GlyphIndex reads these ids to decide whether a code is looked up as Unicode, as a symbol code
  // or as a raw byte. A face that is not TrueType may have no map at all, and the ids then stay
  // -1.
  if (face->charmap != nullptr) {
    font.charmapPlatform = face->charmap->platform_id;
    font.charmapEncoding = face->charmap->encoding_id;
  }
}

void C_PDF_FontEngine::SetSize(C_PDF_LoadedFont& font, double size, int dpi) {
  if (font.face == nullptr) {
    return;
  }
  if (size == 0.0) {
    TraceMessage("XXFont size 0!");
  }
  if (size == font.cachedSize && dpi == font.cachedDpi) {
    return;
  }
  // The cached bitmaps belong to the old size. Pointers that Glyph handed out earlier end here.
  font.oneByteGlyphs = {};
  font.twoByteGlyphs.clear();
  // Recorded before the checks, so repeating a size that was refused returns early with sized
  // still false.
  font.cachedSize = size;
  font.cachedDpi = dpi;
  font.sized = false;
  if (!std::isfinite(size) || size <= 0.0 || dpi <= 0 || dpi > 9600) {
    m_lastError = FT_Err_Invalid_Pixel_Size;
    return;
  }
  // Pixels per em are points * dpi / 72, so at 600 dpi the cap is 2048 * 72 / 600 = 245.76 points.
  // FreeType takes 64ths of a point: 12 points become 768 units.
  const double points = std::min(size, kMaxPixelsPerEm * 72.0 / dpi);
  const auto units = static_cast<FT_F26Dot6>(points * 64.0);
  m_lastError = FT_Set_Char_Size(font.face.get(), units, units, static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi));
  font.sized = m_lastError == 0;
}

FT_UInt C_PDF_FontEngine::GlyphIndex(const C_PDF_LoadedFont& font, uint32_t code, bool twoByte) const {
  FT_Face face = font.face.get();
  if (face == nullptr) {
    return 0;
  }
  const auto low = static_cast<unsigned char>(code & 0xFF);
  if (twoByte) {
    // With a ToUnicode map the glyph is found by the code's character.
    // Without one a UCS-2 code is its character; any other code draws its
    // CID's glyph (the code itself for Identity fonts).
    if (font.toUnicode != nullptr) {
      return FT_Get_Char_Index(face, font.toUnicode->LookupCodePoint(code));
    }
    if (font.ucs2 && !font.descriptor.loaded) {
      return FT_Get_Char_Index(face, code);
    }
    return font.GlyphOfCid(font.Cid(code));
  }
  // The selected map is asked for the code's entry in font.unicode, not for the byte itself.
  if (font.faceSubtype != "TrueType") {
    return FT_Get_Char_Index(face, font.unicode[low]);
  }
  if (font.hasEncoding && !font.symbolic) {
    // Only the (3, 1) map is keyed by Unicode here; had SelectCharmap fallen back to another map,
    // the raw byte is looked up instead.
    const bool unicodeMap = font.charmapPlatform == 3 && font.charmapEncoding == 1;
    return FT_Get_Char_Index(face, unicodeMap ? font.unicode[low] : low);
  }
  if (font.charmapPlatform == 3 && font.charmapEncoding == 0) {
    // Symbol fonts place their glyphs in the private area at 0xF000 and up.
    for (const FT_ULong base : {0x0000u, 0xF000u, 0xF100u, 0xF200u}) {
      if (const FT_UInt index = FT_Get_Char_Index(face, base + low)) {
        return index;
      }
    }
    return 0;
  }
  return FT_Get_Char_Index(face, low);
}

double C_PDF_FontEngine::GlyphWidth(C_PDF_LoadedFont& font, unsigned char code) {
  // A negative entry means the width is not known yet. The reference lets the assignments below
  // store the result for the next call.
  double& width = font.widths[code];
  if (width >= 0.0 || font.face == nullptr) {
    return std::max(width, 0.0);
  }
  FT_Face face = font.face.get();
  FT_UInt index = GlyphIndex(font, code, false);
  if (index == 0 && code == 32 && font.unicode[code] == kNotdefCode) {
    // Producers name the space .notdef and leave the widths out: the face's
    // own space gives the code its width, so the words it parts stay apart.
    index = FT_Get_Char_Index(face, u' ');
  }
  if (index == 0 && !font.descriptor.loaded) {
    // The installed face standing in for the font lacks the glyph: the
    // font's width for codes without one, not that of whichever glyph
    // happens to have the code's number.
    width = font.descriptor.missingWidth;
    return width;
  }
  // An embedded program without a mapping uses the code as the glyph number, as Render does, so
  // width and drawing refer to the same glyph.
  if (index == 0) {
    index = code;
  }
  m_lastError = FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE);
  // Nothing is stored on failure: the entry stays negative and the next call tries again.
  if (m_lastError != 0 || face->units_per_EM == 0) {
    return 0.0;
  }
  // Font units to thousandths of the em: an advance of 1024 in a 2048-unit em gives 1024 / 2.048 =
  // 500.
  width = static_cast<double>(face->glyph->metrics.horiAdvance) / (face->units_per_EM * 0.001);
  // Drawing at a size needs the scaled glyph again: the unscaled load
  // leaves the size alone, so nothing else is to be restored.
  return width;
}

double C_PDF_FontEngine::GlyphBoxWidth(const C_PDF_LoadedFont& font, uint32_t code, bool twoByte) {
  FT_Face face = font.face.get();
  if (face == nullptr || face->units_per_EM == 0) {
    return 0.0;
  }
  // Unlike GlyphWidth and Render, a missing glyph is not replaced by the one numbered like the
  // code; it counts as having no box.
  const FT_UInt index = GlyphIndex(font, code, twoByte);
  if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) {
    return 0.0;
  }
  return static_cast<double>(face->glyph->metrics.width) / (face->units_per_EM * 0.001);
}

const S_PDF_GlyphBitmap* C_PDF_FontEngine::Glyph(C_PDF_LoadedFont& font, uint32_t code, bool twoByte) {
  if (font.face == nullptr || !font.sized) {
    return nullptr;
  }
  std::unique_ptr<S_PDF_GlyphBitmap>* slot = nullptr;
  if (twoByte) {
    slot = &font.twoByteGlyphs[code];
  } else {
    slot = &font.oneByteGlyphs[code & 0xFF];
  }
  // A failed or blank glyph is cached as an empty bitmap as well, so it is tried once per size,
  // not each time the code is drawn.
  if (*slot == nullptr) {
    try {
      *slot = Render(font, code, twoByte);
    } catch (const C_PDF_Exception&) {
      *slot = std::make_unique<S_PDF_GlyphBitmap>();
    }
  }
  return slot->get();
}

std::unique_ptr<S_PDF_GlyphBitmap> C_PDF_FontEngine::Render(C_PDF_LoadedFont& font, uint32_t code, bool twoByte) {
  auto glyph = std::make_unique<S_PDF_GlyphBitmap>();
  const uint32_t fullCode = twoByte ? code : (code & 0xFF);
  FT_UInt index = GlyphIndex(font, fullCode, twoByte);
  if (index == 0) {
    index = fullCode;  // the code used as the glyph index
  }
  // Has to come before the load below: GlyphWidth may load the unscaled glyph into the slot that
  // is about to be rendered.
  if (!twoByte) {
    (void)GlyphWidth(font, static_cast<unsigned char>(fullCode));
  }
  FT_Face face = font.face.get();
  // Embedded bitmap strikes are skipped: glyphs come from the outlines.
  m_lastError = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
  if (m_lastError != 0) {
    return glyph;
  }
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    // The box is in 64ths of a pixel. A span of 704 gives 11 pixels, plus 2 for edges that cut
    // through pixels. Checking it first refuses an oversized glyph before FreeType allocates its
    // bitmap.
    const int64_t width = (static_cast<int64_t>(box.xMax) - box.xMin) / 64 + 2;
    const int64_t rows = (static_cast<int64_t>(box.yMax) - box.yMin) / 64 + 2;
    if (width > 32767 || rows > 32767 || width * rows > kMaxGlyphPixels) {
      return glyph;
    }
  }
  ++font.renderCount;
  m_lastError = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
  if (m_lastError != 0) {
    return glyph;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  // Covers glyph formats other than outlines, which skipped the box check above.
  if (static_cast<int64_t>(bitmap.width) * bitmap.rows > kMaxGlyphPixels) {
    return glyph;
  }
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  // A glyph without ink, such as a space, keeps its offsets and has an empty bitmap.
  if (bitmap.width == 0 || bitmap.rows == 0 || !CopyGlyphCoverage(m_library.get(), bitmap, *glyph)) {
    glyph->coverage.clear();
    glyph->width = 0;
    glyph->rows = 0;
  }
  return glyph;
}

namespace {

// Ties the depth count and the painter's Begin and End calls to a scope, so that both are undone
// when a procedure throws.
class C_Type3Nesting {
 public:
  C_Type3Nesting(int& depth, I_PDF_Type3Painter& painter) : m_depth(depth), m_painter(painter) {
    ++m_depth;
    m_painter.BeginType3Glyph();
  }
  ~C_Type3Nesting() {
    m_painter.EndType3Glyph();
    --m_depth;
  }
  C_Type3Nesting(const C_Type3Nesting&) = delete;
  C_Type3Nesting& operator=(const C_Type3Nesting&) = delete;

 private:
  int& m_depth;
  I_PDF_Type3Painter& m_painter;
};

}  // namespace

bool C_PDF_FontEngine::DrawType3Glyph(const C_PDF_LoadedFont& font, unsigned char code, int x, int y, double scale,
                                      double pixelsPerPoint, I_PDF_Type3Painter& painter) {
  if (font.type3 == nullptr) {
    return false;
  }
  const I_PDF_GlyphProcedure* procedure = font.type3->Procedure(code);
  if (procedure == nullptr || m_type3Depth >= kMaxType3Depth) {
    return false;
  }
  // Depth 0 means a top-level glyph, which starts a new count; each glyph drawn inside it adds one
  // until the limit is passed.
  if (m_type3Depth == 0) {
    m_nestedType3Glyphs = 0;
  } else if (++m_nestedType3Glyphs > kMaxNestedType3Glyphs) {
    return false;
  }
  const std::array<double, 6>& matrix = font.type3->fontMatrix;
  const double s = scale * pixelsPerPoint;
  // Both diagonal entries are divisors in the matrix below.
  if (matrix[0] == 0.0 || matrix[3] == 0.0 || !std::isfinite(s)) {
    return false;
  }
  try {
    C_Type3Nesting nesting(m_type3Depth, painter);
    // The diagonal divided out here comes back with the font matrix concatenated next. With s =
    // 7.5 and matrix[0] = 0.001 the factor is 7.5 / 0.00375 = 2000, and 2000 * 0.001 leaves 2.
    painter.ConcatMatrix(
        {s / (matrix[0] * 3.75), 0.0, 0.0, s / (matrix[3] * 3.75), static_cast<double>(x), static_cast<double>(y)});
    painter.ConcatMatrix(matrix);
    painter.PlayProcedure(*procedure);
  } catch (const C_PDF_Exception&) {
    // A glyph that fails to draw is left out; the text goes on.
  }
  return true;
}

namespace {

// Restores a face's selected character map when a look-up ends.
struct S_CharmapGuard {
  FT_Face face;
  FT_CharMap saved;
  ~S_CharmapGuard() {
    if (saved != nullptr) {
      (void)FT_Set_Charmap(face, saved);
    }
  }
};

}  // namespace

bool C_PDF_FontEngine::ApplyBuiltInEncoding(C_PDF_LoadedFont& font) {
  FT_Face face = font.face.get();
  if (face == nullptr || !FT_HAS_GLYPH_NAMES(face)) {
    return false;
  }
  FT_CharMap builtIn = nullptr;
  // The order is the preference: a program's own custom encoding wins over the predefined ones.
  for (const int encoding : {TT_ADOBE_ID_CUSTOM, TT_ADOBE_ID_STANDARD, TT_ADOBE_ID_LATIN_1, TT_ADOBE_ID_EXPERT}) {
    if ((builtIn = FindCharmap(face, TT_PLATFORM_ADOBE, encoding)) != nullptr) {
      break;
    }
  }
  if (builtIn == nullptr) {
    return false;
  }
  // GlyphIndex expects the map chosen by SelectCharmap, so the switch below lasts only until this
  // method returns.
  S_CharmapGuard guard{face, face->charmap};
  if (FT_Set_Charmap(face, builtIn) != 0) {
    return false;
  }
  char name[128];
  for (size_t code = 0; code < 256; ++code) {
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    // Codes without a glyph or a name are passed over and keep the entries they already had.
    if (glyph == 0 || FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0 || name[0] == '\0') {
      continue;
    }
    ApplyGlyphName(name, code, font.unicode, &font.codeText, false);
  }
  return true;
}

void C_PDF_FontEngine::ReadGlyphCharacters(C_PDF_LoadedFont& font) {
  FT_Face face = font.face.get();
  if (face == nullptr) {
    return;
  }
  // The full Unicode map (3, 10) is preferred to (3, 1), which covers only the Basic Multilingual
  // Plane; any platform 0 map is the last choice.
  FT_CharMap unicodeMap = FindCharmap(face, 3, 10);
  if (unicodeMap == nullptr) {
    unicodeMap = FindCharmap(face, 3, 1);
  }
  for (int k = 0; unicodeMap == nullptr && k < face->num_charmaps; ++k) {
    if (face->charmaps[k]->platform_id == 0) {
      unicodeMap = face->charmaps[k];
    }
  }
  if (unicodeMap != nullptr) {
    S_CharmapGuard guard{face, face->charmap};
    if (FT_Set_Charmap(face, unicodeMap) == 0) {
      FT_UInt glyph = 0;
      // Ascending characters: a glyph keeps the first (lowest) character
      // that draws it; the walk ends with the map, at most one step a glyph
      // per character the map lists.
      for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
        font.glyphCharacters.emplace(glyph, static_cast<char32_t>(c));
      }
    }
  }
  if (!font.glyphCharacters.empty() || !FT_HAS_GLYPH_NAMES(face)) {
    return;
  }
  char name[128];
  std::u16string text;
  // Starts at 1 because glyph 0 is the .notdef glyph.
  for (FT_Long glyph = 1; glyph < face->num_glyphs && glyph < 65536; ++glyph) {
    if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(glyph), name, sizeof name) != 0 ||
        GlyphNameText(name, false, text) != kGlyphNameText || text.empty()) {
      continue;
    }
    // One character is kept per glyph, so a ligature named "f_i" is recorded as "f". A surrogate
    // pair is joined first: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    char32_t c = text[0];
    if (c >= 0xD800 && c < 0xDC00 && text.size() > 1) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
    }
    font.glyphCharacters.emplace(static_cast<uint32_t>(glyph), c);
  }
}
