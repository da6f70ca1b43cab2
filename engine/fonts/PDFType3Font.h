#pragma once

// A Type 3 font's glyph procedures, each interpreted once into an operation
// list when the font is loaded and replayed by the renderer for every glyph
// it draws. Which procedure draws a code comes from the glyph names the
// font's Encoding Differences give the codes.

#include "engine/fonts/PDFFontEncoding.h"
#include "engine/render/PDFDisplayList.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class C_PDF_Document;
class C_PDF_ObjectReader;
class C_PDF_Resources;
struct S_PDF_Lex_Object;

struct S_PDF_Type3Glyph {
  std::string name;  // at most kMaxGlyphName bytes
  std::unique_ptr<S_PDF_DisplayList> procedure;
};

class C_PDF_Type3Font {
 public:
  static constexpr size_t kMaxGlyphName = 99;
  // A font dictionary listing more procedures than this keeps the first ones.
  static constexpr size_t kMaxGlyphs = 65536;
  // Reads FontMatrix and interprets every CharProcs procedure with
  // resources (the dictionary the font was found in, or the font's own).
  // A procedure that cannot be read is left out.
  C_PDF_Type3Font(const S_PDF_Lex_Object& fontDictionary, C_PDF_Resources* resources, C_PDF_Document* document,
                  C_PDF_ObjectReader* reader);
  C_PDF_Type3Font(const C_PDF_Type3Font&) = delete;
  C_PDF_Type3Font& operator=(const C_PDF_Type3Font&) = delete;
  ~C_PDF_Type3Font();

  // The procedure of the first glyph named like code's glyph name; null when
  // the code has no name or no procedure has it.
  [[nodiscard]] const S_PDF_DisplayList* Procedure(unsigned char code) const;

  // FontMatrix; [0.001 0 0 0.001 0 0] when the dictionary has none usable.
  std::array<double, 6> fontMatrix{0.001, 0.0, 0.0, 0.001, 0.0, 0.0};
  PDF_GlyphNames glyphNames;  // filled from the font's Differences
  std::vector<S_PDF_Type3Glyph> glyphs;
};
