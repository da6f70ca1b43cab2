// Feeds arbitrary fax data to the decoder. The first two bytes choose the
// parameters (K, the flags and a small width) so every coding mode is reached;
// the output limit is small so that long runs of empty rows end quickly.
#include <cstddef>
#include <cstdint>

#include "engine/reader/filters/CcittDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  S_PDF_CcittParms parms;
  parms.k = (data[0] & 3) == 0 ? -1 : (data[0] & 3) == 1 ? 0 : (data[0] & 3) + 1;
  parms.endOfLine = (data[0] & 4) != 0;
  parms.encodedByteAlign = (data[0] & 8) != 0;
  parms.endOfBlock = (data[0] & 16) == 0;
  parms.blackIs1 = (data[0] & 32) != 0;
  parms.rows = data[0] >> 6;
  parms.columns = 1 + data[1];
  C_PDF_DecodeBuffer out(1 << 20);
  (void)C_PDF_CcittDecoder(parms).Decode({data + 2, size - 2}, out);
  return 0;
}
