#pragma once
// Generic refinement region decoding of JBIG2: a bitmap coded against a
// reference bitmap (templates 0 and 1, typical prediction).

#include <array>
#include <cstdint>
#include <vector>

#include "engine/reader/filters/Jbig2Bitmap.h"
#include "engine/reader/filters/MqDecoder.h"

struct S_PDF_Jbig2RefinementParms {
  int templateId = 0;               // 0 or 1
  bool typicalPrediction = false;   // TPGRON
  std::array<std::int8_t, 4> at{};  // template 0: one pixel in the new bitmap, one in the reference
  int dx = 0;                       // the reference's offset against the new bitmap
  int dy = 0;
};

std::vector<S_PDF_MqContext> PDF_Jbig2RefinementContexts();

// Decodes every pixel of bitmap (already sized, all 0).
void PDF_DecodeJbig2Refinement(C_PDF_MqDecoder& mq, std::vector<S_PDF_MqContext>& contexts,
                               const S_PDF_Jbig2RefinementParms& parms, const C_PDF_Jbig2Bitmap& reference,
                               C_PDF_Jbig2Bitmap& bitmap);
