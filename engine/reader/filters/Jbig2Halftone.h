#pragma once
// Pattern dictionaries and halftone regions of JBIG2: a gray-scale image coded
// as Gray-coded bit planes chooses, cell by cell of a grid, the pattern drawn there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/reader/filters/Jbig2Bitmap.h"

struct S_PDF_Jbig2PatternParms {
  bool mmr = false;
  int templateId = 0;
  int width = 0;  // of one pattern
  int height = 0;
  std::uint32_t grayMax = 0;
};

// The patterns of a dictionary, cut from its collective bitmap. Throws S_PDF_Jbig2Damaged, S_PDF_Jbig2TooBig.
std::vector<C_PDF_Jbig2Bitmap> PDF_DecodeJbig2Patterns(std::span<const std::uint8_t> data,
                                                       const S_PDF_Jbig2PatternParms& parms, std::size_t limit);

struct S_PDF_Jbig2HalftoneParms {
  bool mmr = false;
  int templateId = 0;
  bool enableSkip = false;
  E_PDF_Jbig2Combine op = E_PDF_Jbig2Combine::Or;
  int defaultPixel = 0;
  std::uint32_t gridWidth = 0;
  std::uint32_t gridHeight = 0;
  std::int32_t gridX = 0;  // grid origin and vector, in 1/256 pixel
  std::int32_t gridY = 0;
  std::uint16_t stepX = 0;
  std::uint16_t stepY = 0;
};

// Draws the halftone into region (sized by the caller). Throws as above.
void PDF_DecodeJbig2Halftone(std::span<const std::uint8_t> data, const S_PDF_Jbig2HalftoneParms& parms,
                             const std::vector<const C_PDF_Jbig2Bitmap*>& patterns, std::size_t limit,
                             C_PDF_Jbig2Bitmap& region);
