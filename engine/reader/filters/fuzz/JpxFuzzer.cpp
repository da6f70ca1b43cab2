// Feeds arbitrary bytes to the JPEG 2000 decoder, as a JP2 file or a bare
// codestream; the small output limit keeps declared picture sizes, and so the
// work per input, small.
#include <cstddef>
#include <cstdint>

#include "engine/reader/filters/JpxDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  C_PDF_DecodeBuffer out(1 << 16);
  (void)C_PDF_JpxDecoder().Decode({data, size}, out);
  return 0;
}
