// Feeds arbitrary bytes to the JPEG decoder; the small output limit keeps
// declared picture sizes, and so the work per input, small.
#include <cstddef>
#include <cstdint>

#include "engine/reader/filters/DctDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  C_PDF_DecodeBuffer out(1 << 20);
  (void)C_PDF_DctDecoder().Decode({data, size}, out);
  return 0;
}
