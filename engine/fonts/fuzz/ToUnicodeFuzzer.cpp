// Reads arbitrary bytes as a ToUnicode CMap, then looks up codes of every
// length, so the section reader, the index and the range arithmetic all see
// hostile shapes.
#include "engine/fonts/PDFToUnicodeMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const C_PDF_ToUnicodeMap map(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string text;
  for (const S_PDF_ToUnicodeEntry& entry : map.Entries()) {
    for (const uint32_t code : {entry.low, entry.high, entry.low + 1, entry.high - 1}) {
      text.clear();
      (void)map.AppendText(code, text);
      (void)map.LookupCodePoint(code);
    }
  }
  for (unsigned int code = 0; code < 256; ++code) {
    (void)ToUnicodeLookup(&map, static_cast<unsigned char>(code >> 4), static_cast<unsigned char>(code));
  }
  return 0;
}
