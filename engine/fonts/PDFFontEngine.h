#pragma once

// The FreeType side of font loading and glyph drawing: makes the face of a
// font, chooses its character map, sizes it, and renders single glyphs into
// coverage bitmaps that it caches per font, one per code, for as long as the
// font is drawn at one size and resolution. Type 3 glyphs are handed to the
// painter as procedures to play.

#include "engine/fonts/PDFLoadedFont.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class C_WindowsFontList;
class I_PDF_GlyphProcedure;

struct S_PDF_LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};

// What the renderer does for a Type 3 glyph: the engine calls these in order
// (Begin, ConcatMatrix twice, PlayProcedure, End).
class I_PDF_Type3Painter {
 public:
  virtual ~I_PDF_Type3Painter() = default;
  // Save the graphics state and mark that a Type 3 glyph is being drawn.
  virtual void BeginType3Glyph() = 0;
  virtual void ConcatMatrix(const std::array<double, 6>& matrix) = 0;
  // Draws the glyph's procedure, as made by the font cache's procedure
  // reader.
  virtual void PlayProcedure(const I_PDF_GlyphProcedure& procedure) = 0;
  // Restore the graphics state and clear the mark.
  virtual void EndType3Glyph() = 0;
};

// Copies a rendered bitmap of any pixel mode (1, 2, 4 or 8 bits, either row
// order) as 8-bit coverage, so a 1-bit strike is never read as 8-bit
// coverage. False when FreeType cannot convert it.
bool CopyGlyphCoverage(FT_Library library, const FT_Bitmap& source, S_PDF_GlyphBitmap& out);

class C_PDF_FontEngine {
 public:
  // The largest em the engine renders, in device pixels: larger drawings
  // render at this size (far beyond any page at the engine's resolutions).
  static constexpr double kMaxPixelsPerEm = 2048.0;
  // A glyph whose bitmap would exceed this many pixels is not rendered.
  static constexpr int64_t kMaxGlyphPixels = 16 * 1024 * 1024;
  // Type 3 glyphs that show Type 3 text nest; drawing stops descending at
  // this depth, and one top-level glyph draws at most kMaxNestedType3Glyphs
  // glyphs inside it.
  static constexpr int kMaxType3Depth = 8;
  static constexpr int kMaxNestedType3Glyphs = 4096;

  // fontList (not owned, may be null) serves the installed "Times New
  // Roman" that stands in for a program FreeType rejects. Internal error 14
  // when FreeType cannot start.
  explicit C_PDF_FontEngine(const C_WindowsFontList* fontList);
  C_PDF_FontEngine(const C_PDF_FontEngine&) = delete;
  C_PDF_FontEngine& operator=(const C_PDF_FontEngine&) = delete;
  ~C_PDF_FontEngine();

  // Makes font's face from data (kept alive by the font) and selects its
  // character map by font.subtype, font.hasEncoding and font.symbolic. Data
  // FreeType rejects is replaced by the installed Times New Roman. Internal
  // error 42 when a TrueType face has no usable character map, 43 when
  // selecting another face's first map fails. True when data itself made
  // the face.
  bool CreateFace(std::shared_ptr<const std::string> data, int faceIndex, C_PDF_LoadedFont& font);

  // Sizes font for drawing at size points and dpi dots per inch. Unless size
  // and dpi equal the last ones, the font's glyph cache is emptied.
  void SetSize(C_PDF_LoadedFont& font, double size, int dpi);

  // The bitmap of code (high x 256 + low for a two-byte font) at the font's
  // current size, rendered on first use; null when the font has no face or
  // was not sized. Never throws: a glyph that fails draws nothing.
  const S_PDF_GlyphBitmap* Glyph(C_PDF_LoadedFont& font, uint32_t code, bool twoByte);

  // The glyph index code draws with (0 when none), by the font's kind, code
  // map, ToUnicode map and character map.
  [[nodiscard]] FT_UInt GlyphIndex(const C_PDF_LoadedFont& font, uint32_t code, bool twoByte) const;

  // The width of a one-byte code in thousandths of text space: the font's
  // Widths, else the face's advance (kept as the code's width); a code the
  // installed face standing in for the font lacks has the MissingWidth.
  double GlyphWidth(C_PDF_LoadedFont& font, unsigned char code);

  // The width of the box of the glyph code draws, in thousandths of text
  // space; 0 when the font has no face or the face no such glyph.
  double GlyphBoxWidth(const C_PDF_LoadedFont& font, uint32_t code, bool twoByte);

  // Replays the glyph procedure of code through painter under the font's
  // FontMatrix, the glyph origin at device pixel (x, y); s = scale x
  // pixelsPerPoint. False when nothing was drawn (no procedure, too deep).
  bool DrawType3Glyph(const C_PDF_LoadedFont& font, unsigned char code, int x, int y, double scale,
                      double pixelsPerPoint, I_PDF_Type3Painter& painter);

  // The encoding built into an embedded Type 1 or CFF program, applied to
  // font's code map and code text by the glyph names the program gives its
  // codes. False (nothing changed) when the face has no such encoding.
  bool ApplyBuiltInEncoding(C_PDF_LoadedFont& font);

  // Fills font.glyphCharacters from the face's own Unicode character map,
  // else from its glyph names: what each glyph stands for, for a composite
  // font whose codes have no ToUnicode map. The selected character map
  // stays as it was.
  void ReadGlyphCharacters(C_PDF_LoadedFont& font);

  [[nodiscard]] int LastError() const { return m_lastError; }
  [[nodiscard]] FT_Library Library() const { return m_library.get(); }

 private:
  void SelectCharmap(C_PDF_LoadedFont& font);
  bool CreateFallbackFace(C_PDF_LoadedFont& font);
  std::unique_ptr<S_PDF_GlyphBitmap> Render(C_PDF_LoadedFont& font, uint32_t code, bool twoByte);

  std::unique_ptr<FT_LibraryRec_, S_PDF_LibraryDeleter> m_library;
  const C_WindowsFontList* m_fontList;
  int m_lastError = 0;
  int m_type3Depth = 0;
  int m_nestedType3Glyphs = 0;
};
