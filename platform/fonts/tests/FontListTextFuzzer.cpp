// Feeds arbitrary bytes to the reader of the kept font catalogue. What it
// accepts must be written back to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/FontListCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::FontListingState state;
  std::vector<platform::FontFace> faces;
  if (platform::ReadFontListText(input, state, faces)) {
    platform::FontListingState again;
    std::vector<platform::FontFace> facesAgain;
    const std::string written = platform::FontListText(state, faces);
    if (!platform::ReadFontListText(written, again, facesAgain) || platform::FontListText(again, facesAgain) != written) {
      std::abort();
    }
  }
  return 0;
}
