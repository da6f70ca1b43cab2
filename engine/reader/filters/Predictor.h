#pragma once
// Undoes the TIFF (2) and PNG (10-15) predictors that Flate and LZW image data
// may carry. Works in place: the un-predicted data is never longer than the input.

#include <cstdint>

#include "engine/reader/filters/DecodeBuffer.h"

struct S_PDF_PredictorParms {
  int predictor = 1;         // 1: none; 2: TIFF; 10-15: PNG (each row says its own)
  int colors = 1;            // components per sample
  int bitsPerComponent = 8;  // 1, 2, 4, 8 or 16
  int columns = 1;           // samples per row
};

class C_PDF_Predictor {
 public:
  explicit C_PDF_Predictor(const S_PDF_PredictorParms& parms) : m_parms(parms) {}

  // BadParms (data untouched) when the parameters are out of range; Damaged
  // when a PNG row carries an unknown tag, keeping the rows before it.
  E_PDF_FilterStatus Apply(C_PDF_DecodeBuffer& data) const;

  // Bytes per row without the PNG tag byte, or 0 when the parameters are out of range.
  [[nodiscard]] std::size_t RowBytes(std::size_t limit) const;

 private:
  E_PDF_FilterStatus ApplyPng(C_PDF_DecodeBuffer& data, std::size_t rowBytes) const;
  void ApplyTiff(C_PDF_DecodeBuffer& data, std::size_t rowBytes) const;

  S_PDF_PredictorParms m_parms;
};
