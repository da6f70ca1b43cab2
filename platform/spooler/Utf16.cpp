/*
 * Decodes text to code points and re-encodes them through the two Append overloads, which expect
 * values already checked. A rejected unit yields one replacement character, and decoding resumes
 * at the next unit. The Bounded overloads turn raw pointers into views that the converters can
 * take.
 */
#include "platform/spooler/Utf16.h"

#include <cstdint>

namespace platform::spooler {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Above 0xFFFF a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD83D and
// 0xDE00.
void Append(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    // The lead byte's high bits give the number of continuation bytes; -1 marks a byte that cannot
    // start a sequence.
    const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // Also rejects a sequence cut off by the end of the text, so the loop below needs no bounds
    // check.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      Append(out, kReplacement);
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes C0 80 decode to 0,
    // below the minimum 0x80, and end as two replacements because only one byte is skipped.
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      Append(out, kReplacement);
      ++i;
      continue;
    }
    Append(out, cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // Only a high surrogate followed by a low one is combined; a lone one becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      Append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      Append(out, kReplacement);
    } else {
      Append(out, u);
    }
  }
  return out;
}

// Null gives an empty view. The result borrows the caller's memory and need not be
// zero-terminated.
std::u16string_view Bounded(const char16_t* text, size_t limit) {
  if (!text) return {};
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return {text, n};
}

std::string_view Bounded(const char* text, size_t limit) {
  if (!text) return {};
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return {text, n};
}

}  // namespace platform::spooler
