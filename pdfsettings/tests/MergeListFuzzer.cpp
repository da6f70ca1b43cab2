// Merge lists and paths from tickets and option files on their way into a
// Ghostscript argument file: whatever the bytes, every name is checked or
// refused, and whatever is written is quoted.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdfsettings/GhostscriptCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto files = pdfsettings::CheckMergeList(text, {"/tmp", "/usr/share"}, &why);
  const size_t cut = text.find('\n');
  const std::string output(text.substr(0, cut));
  const std::string input(cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1));
  const auto args =
      pdfsettings::BuildGhostscriptArguments(output, input, files.value_or(std::vector<std::string>{}), {}, &why);
  if (args) {
    // No line of the argument file may start anything but a switch.
    size_t start = 0;
    while (start < args->size()) {
      if ((*args)[start] != '-') __builtin_trap();
      const size_t end = args->find('\n', start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return 0;
}
