// The first eight bytes choose the predictor parameters, the rest is the data
// the predictor reworks in place.
#include <cstddef>
#include <cstdint>

#include "engine/reader/filters/Predictor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  S_PDF_PredictorParms parms;
  parms.predictor = data[0] % 17;
  parms.colors = data[1] % 40 - 2;
  parms.bitsPerComponent = data[2] % 18;
  parms.columns = static_cast<int>(
      (static_cast<std::uint32_t>(data[3]) << 24 | data[4] << 16 | data[5] << 8 | data[6]) & 0x7fffffffu);
  if (data[7] & 1) parms.columns %= 4096;
  C_PDF_DecodeBuffer buffer(1 << 22);
  if (!buffer.Append(data + 8, size - 8)) return 0;
  (void)C_PDF_Predictor(parms).Apply(buffer);
  return 0;
}
