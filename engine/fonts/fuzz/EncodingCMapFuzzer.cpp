// Reads arbitrary bytes as a composite font's embedded encoding CMap, then
// splits bytes into codes and codes into CIDs with what was read, so the
// section reader, the code-space test and the CID search see hostile shapes.
#include "engine/fonts/PDFEncodingCMap.h"
#include "engine/fonts/PDFGlyphNames.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  S_PDF_EncodingCMap cmap;
  ReadEncodingCMap(text, cmap);
  if (!cmap.useCMap.empty()) {
    S_PDF_EncodingCMap base;
    (void)PredefinedEncoding(cmap.useCMap, base);
  }
  // The same bytes as a glyph name.
  std::u16string name;
  (void)GlyphNameText(text.substr(0, 64), size % 2 == 0, name);
  return 0;
}
