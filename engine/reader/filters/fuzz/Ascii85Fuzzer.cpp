// Feeds arbitrary bytes to the decoder; the output limit is small so that
// expanding inputs are cut short quickly instead of filling memory.
#include <cstddef>
#include <cstdint>

#include "engine/reader/filters/Ascii85Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  C_PDF_DecodeBuffer out(1 << 22);
  (void)C_PDF_Ascii85Decoder().Decode({data, size}, out);
  return 0;
}
