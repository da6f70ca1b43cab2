#pragma once
// FlateDecode through zlib's streaming inflate. A stream that is cut short or
// damaged keeps every byte inflated before the fault and reports Damaged, so
// the caller can log the fault and still use what was recovered.

#include <cstdint>
#include <span>

#include "engine/reader/filters/DecodeBuffer.h"

class C_PDF_FlateDecoder {
 public:
  // Appends the inflated bytes to `out`. Returns Ok, TooBig or Damaged.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out);
};
