#pragma once

// What loading a font adds to its dictionary record (C_PDF_Font): the face
// that draws its glyphs, its code map, widths, ToUnicode map, Type 3 glyph
// procedures and the cache of rendered glyphs. Made and owned by the font
// cache (C_PDF_FontCache), one per font record.

#include "engine/fonts/PDFEncodingCMap.h"
#include "engine/fonts/PDFFontEncoding.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

class C_PDF_Font;
class C_PDF_ToUnicodeMap;
struct S_PDF_Lex_Object;
class C_PDF_Type3Font;

struct S_PDF_FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using PDF_FaceHandle = std::unique_ptr<FT_FaceRec_, S_PDF_FaceDeleter>;

// One rendered glyph as 8-bit coverage (0 transparent, 255 fully covered),
// rows from the top of the upright glyph downwards, width bytes a row. left
// and top place the bitmap against the glyph origin in device pixels: its
// top-left pixel lies left pixels to the right of the origin and top pixels
// above it (y growing upwards). An empty bitmap (no coverage) draws nothing:
// a space, or a glyph FreeType could not render.
struct S_PDF_GlyphBitmap {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> coverage;  // width x rows

  [[nodiscard]] bool Empty() const { return coverage.empty(); }
  [[nodiscard]] uint8_t At(int column, int row) const {
    return coverage[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
  }
};

// The font descriptor's facts the loader uses, and the embedded program.
struct S_PDF_FontDescriptor {
  std::string fontName;
  int flags = 0;
  double missingWidth = 0.0;                   // thousandths of text space, for codes without a glyph
  bool hasProgram = false;                     // FontFile, FontFile2 or FontFile3 present
  std::shared_ptr<const std::string> program;  // decoded; null when absent or unreadable
  bool loaded = false;                         // a face was made from the program
};

class C_PDF_LoadedFont {
 public:
  C_PDF_LoadedFont();
  C_PDF_LoadedFont(const C_PDF_LoadedFont&) = delete;
  C_PDF_LoadedFont& operator=(const C_PDF_LoadedFont&) = delete;
  ~C_PDF_LoadedFont();

  // The code's Unicode value as the font's encoding gives it (one-byte codes).
  [[nodiscard]] uint16_t Unicode(unsigned char code) const { return unicode[code]; }
  // The font's text for a code: the ToUnicode map's when it covers the code,
  // else the code map's value (one-byte codes) or the code itself.
  [[nodiscard]] std::u16string Text(uint32_t code, bool twoByte) const;
  // The text a drawn code stands for, appended to out: the ToUnicode map's
  // when it covers the code; for a composite font the code itself under a
  // UCS-2 encoding, else the character the face's own character map gives
  // the glyph; for a simple font the text its glyph name gives, else its
  // code-map value. Control characters and the values that stand for no
  // character (0xFFFF) give nothing.
  void AppendText(uint32_t code, std::u16string& out) const;
  [[nodiscard]] bool IsComposite() const { return !codeSpaces.empty() || !twoByteWidths.empty(); }

  // How many bytes of bytes, from at, the next code takes: one for a simple
  // font; for a composite font the length of the code-space range that holds
  // the leading bytes (two when none does).
  [[nodiscard]] size_t CodeLength(std::string_view bytes, size_t at) const;
  // The CID a composite font's code selects (the code itself for Identity).
  [[nodiscard]] uint32_t Cid(uint32_t code) const;

  using S_CodeSpace = S_PDF_CodeSpace;
  using S_CidRange = S_PDF_CidRange;
  std::vector<S_CodeSpace> codeSpaces;  // empty for a simple font
  std::vector<S_CidRange> cidRanges;    // empty: the code is the CID
  bool ucs2 = false;                    // the codes are UTF-16 units (a predefined UCS-2 encoding)
  bool identityText = false;            // ToUnicode names Identity-H or -V: the codes are UTF-16 units as text
  // The character of each CID of the font's Adobe character collection
  // (Japan1, Korea1, GB1, CNS1); null for any other.
  const std::vector<char32_t>* collectionText = nullptr;
  bool vertical = false;                // written top to bottom (an encoding ending in -V, WMode 1)
  S_PDF_CodeText codeText;              // simple fonts: text of codes the code map cannot carry
  // A composite font's CIDToGIDMap; empty: the CID is the glyph index.
  std::vector<uint16_t> cidToGid;
  // Glyph index to character by the face's own character map, for the
  // codes of a composite font its ToUnicode map leaves out; made with the font.
  std::unordered_map<uint32_t, char32_t> glyphCharacters;
  // The glyph index of a composite font's CID.
  [[nodiscard]] uint32_t GlyphOfCid(uint32_t cid) const {
    if (cidToGid.empty()) {
      return cid;
    }
    return cid < cidToGid.size() ? cidToGid[cid] : 0;
  }
  [[nodiscard]] bool IsType3() const { return type3 != nullptr; }

  const C_PDF_Font* record = nullptr;            // the dictionary record; not owned
  uint64_t recordSerial = 0;                     // the record's serial: tells a new record at a freed one's address
  const S_PDF_Lex_Object* dictionary = nullptr;  // the record's dictionary when loaded
  std::string subtype;                           // of the font (the descendant's for a Type0 face)
  std::string faceSubtype;                       // the subtype that chose the character map
  bool hasEncoding = false;
  bool symbolic = false;
  // The bytes under face: an embedded program, an installed font or the
  // ZapfDingbats file. Declared before face so the face is released first.
  std::shared_ptr<const std::string> faceData;
  PDF_FaceHandle face;
  int charmapPlatform = -1;  // of the selected character map; -1 when none
  int charmapEncoding = -1;
  S_PDF_FontDescriptor descriptor;
  std::unique_ptr<C_PDF_ToUnicodeMap> toUnicode;
  std::unique_ptr<C_PDF_Type3Font> type3;
  std::string windowsFace;  // the face name the writers name the font by
  bool exactMapping = false;
  std::array<double, 256> widths;       // thousandths of text space; -1.0 until known
  // The width of the space of a simple font (em; 0 without a usable one),
  // which parts its words: every text operation asks, so it is kept once
  // known; -1.0 until then.
  double spaceWidth = -1.0;
  std::vector<uint16_t> twoByteWidths;  // 65,536 entries for a Type0 font, else empty
  PDF_CodeMap unicode;

  // The glyph cache: rendered for one size and resolution.
  double cachedSize = -1.0;
  int cachedDpi = -1;
  bool sized = false;  // FreeType accepted the size
  std::array<std::unique_ptr<S_PDF_GlyphBitmap>, 256> oneByteGlyphs;
  std::unordered_map<uint32_t, std::unique_ptr<S_PDF_GlyphBitmap>> twoByteGlyphs;
  // Times FreeType rendered a glyph for this font (a cache hit renders none).
  uint64_t renderCount = 0;
};
