/*
 * Decodes a bitmap row by row with an MQ decoder, judging each pixel by neighbours already decoded
 * and by a reference bitmap shifted by dx and dy. Context packs those neighbours into an index
 * into the adaptive contexts, which the caller owns and can carry on to the next bitmap. With
 * typical prediction on, pixels whose surroundings in the reference are uniform are copied without
 * reading any bits.
 */
#include "engine/reader/filters/Jbig2Refinement.h"

namespace {

std::uint32_t Context(const S_PDF_Jbig2RefinementParms& p, const C_PDF_Jbig2Bitmap& ref, const C_PDF_Jbig2Bitmap& b,
                      int x, int y) {
  auto cur = [&](int dx, int dy) { return static_cast<std::uint32_t>(b.Pixel(x + dx, y + dy)); };
  const int rx = x - p.dx;
  const int ry = y - p.dy;
  auto rp = [&](int dx, int dy) { return static_cast<std::uint32_t>(ref.Pixel(rx + dx, ry + dy)); };
  if (p.templateId == 0) {
    return cur(-1, 0) | cur(1, -1) << 1 | cur(0, -1) << 2 | cur(p.at[0], p.at[1]) << 3 | rp(1, 1) << 4 | rp(0, 1) << 5 |
           rp(-1, 1) << 6 | rp(1, 0) << 7 | rp(0, 0) << 8 | rp(-1, 0) << 9 | rp(1, -1) << 10 | rp(0, -1) << 11 |
           rp(p.at[2], p.at[3]) << 12;
  }
  return cur(-1, 0) | cur(1, -1) << 1 | cur(0, -1) << 2 | cur(-1, -1) << 3 | rp(1, 1) << 4 | rp(0, 1) << 5 |
         rp(1, 0) << 6 | rp(0, 0) << 7 | rp(-1, 0) << 8 | rp(0, -1) << 9;
}

// Typical prediction: a pixel whose 3x3 neighbourhood in the reference is one colour takes that colour.
int TypicalPixel(const C_PDF_Jbig2Bitmap& ref, int x, int y) {
  const int colour = ref.Pixel(x, y);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (ref.Pixel(x + dx, y + dy) != colour) return -1;
    }
  }
  return colour;
}

}  // namespace

// Template 0 packs 13 pixels into bits 0 to 12, hence 8192 contexts; template 1 uses the first
// 1024.
std::vector<S_PDF_MqContext> PDF_Jbig2RefinementContexts() { return std::vector<S_PDF_MqContext>(1u << 13); }

void PDF_DecodeJbig2Refinement(C_PDF_MqDecoder& mq, std::vector<S_PDF_MqContext>& contexts,
                               const S_PDF_Jbig2RefinementParms& parms, const C_PDF_Jbig2Bitmap& reference,
                               C_PDF_Jbig2Bitmap& bitmap) {
  // Only the bit of the reference's centre pixel, rp(0, 0), is set: bit 8 or bit 7.
  const std::uint32_t typicalContext = parms.templateId == 0 ? 0x0100 : 0x0080;
  int typical = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    // The decoded bit toggles the mode: 1, 0, 1 gives rows on, on, off.
    if (parms.typicalPrediction) typical ^= mq.Decode(contexts[typicalContext]);
    for (int x = 0; x < bitmap.Width(); ++x) {
      if (typical != 0) {
        const int predicted = TypicalPixel(reference, x - parms.dx, y - parms.dy);
        if (predicted >= 0) {
          bitmap.SetPixel(x, y, predicted);
          continue;
        }
      }
      bitmap.SetPixel(x, y, mq.Decode(contexts[Context(parms, reference, bitmap, x, y)]));
    }
  }
}
