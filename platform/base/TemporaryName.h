// The name a file is written under beside the one it will become.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// "." + as much of `name` as leaves room for a further "." and `suffixBytes`
// within the 255 bytes of a file name, cut between whole UTF-8 characters,
// + ".". The caller appends its suffix of `suffixBytes` bytes.
std::string TemporaryStem(std::string_view name, std::size_t suffixBytes);

}  // namespace platform
