// Any outside name must come out as one harmless path component.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files/SafePathComponent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string out = platform::SenderFolderName(name);
  if (out.empty() || out.size() > 255 || out == "." || out == "..") std::abort();
  for (const char c : out)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
  // A name already clean is kept as it is.
  if (out != name && name.size() <= 255 && name.find_first_of("/\\") == std::string_view::npos &&
      name.find_first_not_of('.') != std::string_view::npos) {
    bool control = false;
    for (const char c : name) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    if (!control) std::abort();
  }
  return 0;
}
