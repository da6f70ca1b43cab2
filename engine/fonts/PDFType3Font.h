#pragma once

// A Type 3 font's glyph procedures, each interpreted once when the font is
// loaded and played by whoever draws text for every glyph it draws. Which
// procedure draws a code comes from the glyph names the font's Encoding
// Differences give the codes.

#include "engine/fonts/PDFFontEncoding.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class C_PDF_ObjectReader;
class C_PDF_Resources;
struct S_PDF_Lex_Object;

// A glyph procedure as the side that interpreted it keeps it; the font only
// holds it and hands it back to be played (I_PDF_Type3Painter).
class I_PDF_GlyphProcedure {
 public:
  virtual ~I_PDF_GlyphProcedure() = default;
};

// Interprets glyph procedures while a Type 3 font loads. Made by whoever
// draws the glyphs, so that what it makes is what its painter plays.
class I_PDF_GlyphProcedureReader {
 public:
  virtual ~I_PDF_GlyphProcedureReader() = default;
  // The procedure whose content text is content; names it uses are looked
  // up in resources (may be null). Throws C_PDF_Exception when the
  // interpretation cannot go on (a spent work budget).
  virtual std::unique_ptr<I_PDF_GlyphProcedure> Interpret(std::string_view content, C_PDF_Resources* resources) = 0;
};

struct S_PDF_Type3Glyph {
  std::string name;  // at most kMaxGlyphName bytes
  std::unique_ptr<I_PDF_GlyphProcedure> procedure;
};

class C_PDF_Type3Font {
 public:
  static constexpr size_t kMaxGlyphName = 99;
  // A font dictionary listing more procedures than this keeps the first ones.
  static constexpr size_t kMaxGlyphs = 65536;
  // Reads FontMatrix and interprets every CharProcs procedure through
  // procedures with resources (the dictionary the font was found in, or the
  // font's own). A procedure that cannot be read is left out; without
  // procedures (null) the glyphs are named but draw nothing.
  C_PDF_Type3Font(const S_PDF_Lex_Object& fontDictionary, C_PDF_Resources* resources, C_PDF_ObjectReader* reader,
                  I_PDF_GlyphProcedureReader* procedures);
  C_PDF_Type3Font(const C_PDF_Type3Font&) = delete;
  C_PDF_Type3Font& operator=(const C_PDF_Type3Font&) = delete;
  ~C_PDF_Type3Font();

  // The procedure of the first glyph named like code's glyph name; null when
  // the code has no name or no procedure has it.
  [[nodiscard]] const I_PDF_GlyphProcedure* Procedure(unsigned char code) const;

  // FontMatrix; [0.001 0 0 0.001 0 0] when the dictionary has none usable.
  std::array<double, 6> fontMatrix{0.001, 0.0, 0.0, 0.001, 0.0, 0.0};
  PDF_GlyphNames glyphNames;  // filled from the font's Differences
  std::vector<S_PDF_Type3Glyph> glyphs;
};
