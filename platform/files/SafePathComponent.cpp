/*
 * Replaces bytes one for one, then shortens, and tests last for the fallback, which is returned
 * exactly as passed.
 */
#include "platform/files/SafePathComponent.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::size_t kNameMax = 255;

// Unsigned, since UTF-8 bytes from 0x80 up could otherwise be negative and count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string MakeSafePathComponent(std::string_view name, std::string_view fallback) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(ch == '/' || ch == '\\' || IsControl(c) ? '_' : ch);
  }
  if (out.size() > kNameMax) {
    // Indexes the first byte dropped: a two-byte character at 254 and 255 moves it back to 254.
    std::size_t cut = kNameMax;
    // Back off continuation bytes so the last character stays whole.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  // Also true for an empty string, even one the cut emptied.
  if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) return std::string(fallback);
  return out;
}

std::string SenderFolderName(std::string_view senderAddress) {
  return MakeSafePathComponent(senderAddress, "unknown_sender");
}

}  // namespace platform
