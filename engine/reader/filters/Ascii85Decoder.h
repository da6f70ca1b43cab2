#pragma once
// ASCII85Decode: groups of five characters "!" to "u" give four bytes, "z"
// gives four zero bytes, "~" ends the data. Malformed groups still produce the
// bytes of the formula; nothing is rejected.

#include <cstdint>
#include <span>

#include "engine/reader/filters/DecodeBuffer.h"

class C_PDF_Ascii85Decoder {
 public:
  // Appends the decoded bytes to `out`. Returns Ok or TooBig.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out);

 private:
  // Emits the first `count` bytes of the group collected so far, padded with "u".
  [[nodiscard]] bool FlushGroup(int characters, int count, C_PDF_DecodeBuffer& out);

  std::uint32_t m_group[5] = {};
};
