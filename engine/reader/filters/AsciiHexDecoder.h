#pragma once
// ASCIIHexDecode: pairs of hex digits, white space anywhere, ">" ends the data;
// a lone last digit is paired with "0". Characters that are not hex digits are
// tolerated and count as -1 in the byte formula, as the string reader does.

#include <cstdint>
#include <span>

#include "engine/reader/filters/DecodeBuffer.h"

class C_PDF_AsciiHexDecoder {
 public:
  // Appends the decoded bytes to `out`. Returns Ok or TooBig.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out);
};
