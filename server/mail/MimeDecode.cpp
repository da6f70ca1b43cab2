/*
 * Turns transfer-encoded text back into bytes, in one pass and without state between calls.
 * DecodeBase64 looks each character up in a table built at compile time and collects six bits at a
 * time. DecodeQuotedPrintable copies bytes until a "=", then tries a soft line break, a
 * hexadecimal pair and finally the literal character.
 */
#include "server/mail/MimeDecode.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::int8_t kNot = -1;

constexpr std::array<std::int8_t, 256> MakeBase64Table() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = kNot;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The cast keeps the index in 0 to 255 where char is signed; the lookup in DecodeBase64 needs it
  // too.
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr std::array<std::int8_t, 256> kBase64 = MakeBase64Table();

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// After a "=" at `pos`: the length of a soft line break ("=", optional
// blanks, then CR LF or LF, or the end of the data), 0 when it is none.
std::size_t SoftBreakLength(std::string_view in, std::size_t pos) {
  std::size_t at = pos + 1;
  while (at < in.size() && (in[at] == ' ' || in[at] == '\t')) ++at;
  // At least 1 here, so 0 is free to mean "no soft break" and the caller's loop always advances.
  if (at == in.size()) return at - pos;
  if (in[at] == '\n') return at + 1 - pos;
  if (in[at] == '\r' && at + 1 < in.size() && in[at + 1] == '\n') return at + 2 - pos;
  return 0;
}

}  // namespace

std::string DecodeBase64(std::string_view input) {
  std::string out;
  out.reserve(input.size() / 4 * 3 + 3);
  std::uint32_t group = 0;
  int count = 0;
  for (const char ch : input) {
    const std::int8_t v = kBase64[static_cast<unsigned char>(ch)];
    if (v == kNot) continue;
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xff));
      out.push_back(static_cast<char>((group >> 8) & 0xff));
      out.push_back(static_cast<char>(group & 0xff));
      group = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, of which the top 8 are data: "TQ==" gives "M". Three hold 18 bits
  // with 16 of data: "TWE=" gives "Ma". A single leftover character has only 6 bits and yields
  // nothing.
  if (count == 2) {
    out.push_back(static_cast<char>((group >> 4) & 0xff));
  } else if (count == 3) {
    out.push_back(static_cast<char>((group >> 10) & 0xff));
    out.push_back(static_cast<char>((group >> 2) & 0xff));
  }
  return out;
}

std::string DecodeQuotedPrintable(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t pos = 0;
  while (pos < input.size()) {
    const char c = input[pos];
    if (c != '=') {
      out.push_back(c);
      ++pos;
      continue;
    }
    if (const std::size_t soft = SoftBreakLength(input, pos)) {
      pos += soft;
      continue;
    }
    // Digits beyond the end count as invalid, so a cut "=4" is kept as text; "=3D" gives 3 * 16 +
    // 13 = 61, which is "=".
    const int high = pos + 1 < input.size() ? HexValue(input[pos + 1]) : -1;
    const int low = pos + 2 < input.size() ? HexValue(input[pos + 2]) : -1;
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      pos += 3;
    } else {
      // Only the "=" is consumed; the characters after it are read afresh.
      out.push_back(c);
      ++pos;
    }
  }
  return out;
}
