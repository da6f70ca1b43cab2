#include "platform/base/TemporaryName.h"

#include <climits>

namespace platform {

std::string TemporaryStem(std::string_view name, std::size_t suffixBytes) {
  constexpr std::size_t kNameMax = NAME_MAX;
  const std::size_t room = suffixBytes + 2 < kNameMax ? kNameMax - 2 - suffixBytes : 0;
  if (name.size() > room) {
    std::size_t cut = room;
    // Not inside a character: its continuation bytes go with it.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return "." + std::string(name) + ".";
}

}  // namespace platform
