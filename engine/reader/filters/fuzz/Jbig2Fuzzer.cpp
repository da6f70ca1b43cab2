// Feeds arbitrary segments to the JBIG2 decoder. A first byte below 0x80 says
// how many of the following bytes are the globals; the limit keeps pages small.
#include <cstddef>
#include <cstdint>

#include "engine/reader/filters/Jbig2Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t globals = data[0] < 0x80 ? data[0] : 0;
  if (globals > size - 1) globals = size - 1;
  C_PDF_DecodeBuffer out(1 << 15);
  (void)C_PDF_Jbig2Decoder().Decode({data + 1 + globals, size - 1 - globals}, {data + 1, globals}, out);
  return 0;
}
