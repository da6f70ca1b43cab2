#pragma once
// Generic region decoding of JBIG2: arithmetic coding over templates 0 to 3
// with typical prediction and adaptive pixels, or MMR (two-dimensional fax
// coding) through the fax row decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/reader/filters/Jbig2Bitmap.h"
#include "engine/reader/filters/MqDecoder.h"

struct S_PDF_Jbig2GenericParms {
  int templateId = 0;                       // 0..3
  bool typicalPrediction = false;           // TPGDON
  std::array<int, 8> at{};                  // adaptive pixels (x, y) pairs; template 0 uses four, others one
  const C_PDF_Jbig2Bitmap* skip = nullptr;  // pixels set here are not coded and stay 0 (halftone grids)
};

// Contexts of generic decoding, enough for every template.
std::vector<S_PDF_MqContext> PDF_Jbig2GenericContexts();

// Decodes every pixel of bitmap (already sized, all 0) with the shared decoder and contexts.
void PDF_DecodeJbig2Generic(C_PDF_MqDecoder& mq, std::vector<S_PDF_MqContext>& contexts,
                            const S_PDF_Jbig2GenericParms& parms, C_PDF_Jbig2Bitmap& bitmap);

// Decodes bitmap (already sized, all 0) from MMR data, consuming an end-of-block
// pattern after the last row when one is there. Returns false when the data is
// damaged or ends early (the rows before stay decoded); used is the number of bytes read.
bool PDF_DecodeJbig2Mmr(std::span<const std::uint8_t> data, C_PDF_Jbig2Bitmap& bitmap, std::size_t& used);
