/*
 * Turns hex text into bytes one character at a time, keeping the first digit of a pair in `high`
 * until its partner arrives.
 */
#include "engine/reader/filters/AsciiHexDecoder.h"

namespace {
bool IsWhite(std::uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

int DigitValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

E_PDF_FilterStatus C_PDF_AsciiHexDecoder::Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) {
  int high = 0;
  bool haveHigh = false;
  for (std::uint8_t c : input) {
    if (IsWhite(c)) continue;
    if (c == '>') break;
    if (!haveHigh) {
      high = DigitValue(c);
      haveHigh = true;
      continue;
    }
    // '4' then 'F' gives 16 * 4 + 15 = 79; a lone '7' at the end gives 112 below the loop.
    if (!out.Put(static_cast<std::uint8_t>(16 * high + DigitValue(c)))) {
      return E_PDF_FilterStatus::TooBig;
    }
    haveHigh = false;
  }
  if (haveHigh && !out.Put(static_cast<std::uint8_t>(16 * high))) return E_PDF_FilterStatus::TooBig;
  return E_PDF_FilterStatus::Ok;
}
