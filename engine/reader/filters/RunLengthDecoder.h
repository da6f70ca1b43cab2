#pragma once
// RunLengthDecode: a length byte 0..127 copies the next L + 1 bytes, 129..255
// repeats the next byte 257 - L times, 128 ends the data.

#include <cstdint>
#include <span>

#include "engine/reader/filters/DecodeBuffer.h"

class C_PDF_RunLengthDecoder {
 public:
  // Appends the decoded bytes to `out`. Returns Ok or TooBig.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out);
};
