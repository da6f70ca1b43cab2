#pragma once
// UTF-8 <-> UTF-16 for the monitor interface's text. Invalid sequences
// become U+FFFD, never a failure: names from outside are only compared and
// stored, so a bad byte must not stop a job.
#include <string>
#include <string_view>

namespace platform::spooler {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The text before the first zero of at most `limit` units.
std::u16string_view Bounded(const char16_t* text, size_t limit);
std::string_view Bounded(const char* text, size_t limit);

}  // namespace platform::spooler
