#include "engine/reader/filters/Ascii85Decoder.h"

namespace {
bool IsSkipped(std::uint8_t c) { return c == '\n' || c == '\r' || c == ' '; }
}  // namespace

bool C_PDF_Ascii85Decoder::FlushGroup(int characters, int count, C_PDF_DecodeBuffer& out) {
  for (int i = characters; i < 5; ++i) m_group[i] = 'u';
  // Characters outside "!".."u" enter the formula as they are; unsigned
  // arithmetic keeps that well defined (it wraps).
  std::uint32_t value = 0;
  for (std::uint32_t c : m_group) value = value * 85u + (c - 33u);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return out.Append(bytes, static_cast<std::size_t>(count));
}

E_PDF_FilterStatus C_PDF_Ascii85Decoder::Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) {
  int characters = 0;
  for (std::uint8_t c : input) {
    if (IsSkipped(c)) continue;
    if (characters == 0 && c == 'z') {
      if (!out.Repeat(0, 4)) return E_PDF_FilterStatus::TooBig;
      continue;
    }
    if (c == '~') break;
    m_group[characters++] = c;
    if (characters == 5) {
      if (!FlushGroup(5, 4, out)) return E_PDF_FilterStatus::TooBig;
      characters = 0;
    }
  }
  // A partial group, ended by "~" or by the end of the input, gives one byte
  // less than it has characters.
  if (characters > 1 && !FlushGroup(characters, characters - 1, out)) {
    return E_PDF_FilterStatus::TooBig;
  }
  return E_PDF_FilterStatus::Ok;
}
