// Hands arbitrary bytes to FreeType as an embedded font program, the way the
// font loader does, and renders glyphs from it. The first byte picks the
// font's kind (subtype, encoding, symbolic flag) and its drawing size.
#include "engine/fonts/PDFFontEngine.h"
#include "engine/reader/PDFException.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 512 * 1024) {
    return 0;
  }
  static const char* const kSubtypes[] = {"TrueType", "Type1", "CIDFontType2", "Type1C"};
  const unsigned int selector = data[0];
  try {
    C_PDF_FontEngine engine(nullptr);
    C_PDF_LoadedFont font;
    font.subtype = kSubtypes[selector & 3];
    font.faceSubtype = font.subtype;
    font.hasEncoding = (selector & 4) != 0;
    font.symbolic = (selector & 8) != 0;
    auto program = std::make_shared<const std::string>(reinterpret_cast<const char*>(data + 1), size - 1);
    engine.CreateFace(program, 0, font);
    // Sizes from 6 to 246 points at the engine's 64 dots per inch.
    engine.SetSize(font, 6.0 + static_cast<double>(selector >> 4) * 16.0, 64);
    for (unsigned int code = 0x20; code < 0x80; ++code) {
      (void)engine.Glyph(font, code, false);
      (void)engine.GlyphWidth(font, static_cast<unsigned char>(code));
    }
    for (const uint32_t code : {0x0003u, 0x0141u, 0xFFFFu}) {
      (void)engine.Glyph(font, code, true);
    }
  } catch (const C_PDF_Exception&) {
  }
  return 0;
}
