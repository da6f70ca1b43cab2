#pragma once
// CCITTFaxDecode: fax coding of bilevel images, one-dimensional (K = 0),
// mixed one- and two-dimensional (K > 0) and pure two-dimensional (K < 0).
// The output is one row of ceil(Columns / 8) bytes per coded row, white as 1
// bits and black as 0 bits, or the other way round with BlackIs1.

#include <cstdint>
#include <span>

#include "engine/reader/filters/DecodeBuffer.h"

struct S_PDF_CcittParms {
  int k = 0;
  bool endOfLine = false;  // end-of-line codes are recognised whether or not this is set
  bool encodedByteAlign = false;
  int columns = 1728;
  int rows = 0;  // read only when endOfBlock is false
  bool endOfBlock = true;
  bool blackIs1 = false;
};

class C_PDF_CcittDecoder {
 public:
  explicit C_PDF_CcittDecoder(const S_PDF_CcittParms& parms) : m_parms(parms) {}

  // Appends the decoded rows to `out`. Returns Ok; Damaged when bad codes were
  // met or the input ended inside a row (the rows decoded up to there, the
  // last one completed with its current colour, are kept); TooBig; BadParms
  // when Columns lies outside 1..1,048,576.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) const;

 private:
  S_PDF_CcittParms m_parms;
};
