#include "engine/reader/filters/DctIdct.h"

#include <algorithm>

namespace {

// cos(k*pi/16) * 4096, and sqrt(2)/2 * 4096.
constexpr int kC1 = 4017;
constexpr int kC2 = 3784;
constexpr int kC3 = 3406;
constexpr int kC5 = 2276;
constexpr int kC6 = 1567;
constexpr int kC7 = 799;
constexpr int kHalfSqrt2 = 2896;

// Dequantised coefficients beyond this cannot come from 8-bit samples (their
// transform stays within about +-1,200); bounding them keeps every sum below
// 2^31 in both passes.
constexpr int kCoefLimit = 8191;
// The first pass's results, scaled by 8, stay within about +-12,000 for real
// images; the bound protects the second pass the same way.
constexpr int kPassLimit = 65535;

// One 8-point inverse DCT: writes 2 * 4096 times the transform of f.
inline void Idct8(const int* f, int* out) {
  // Even half: the DC/4th pair and a rotation of the 2nd/6th.
  const int a = (f[0] + f[4]) * kHalfSqrt2;
  const int b = (f[0] - f[4]) * kHalfSqrt2;
  const int p = f[2] * kC2 + f[6] * kC6;
  const int q = f[2] * kC6 - f[6] * kC2;
  const int e0 = a + p;
  const int e1 = b + q;
  const int e2 = b - q;
  const int e3 = a - p;
  // Odd half: rotations of the 1st/7th and 3rd/5th pairs, then one butterfly
  // whose difference terms are scaled by sqrt(2)/2.
  const int x = f[1] * kC1 + f[7] * kC7;
  const int y = f[1] * kC7 - f[7] * kC1;
  const int z = f[3] * kC3 + f[5] * kC5;
  const int w = f[5] * kC3 - f[3] * kC5;
  const int o0 = x + z;
  const int o3 = y + w;
  const int d1 = x - z;
  const int d2 = y - w;
  const auto o1 = static_cast<int>((static_cast<std::int64_t>(d1 + d2) * kHalfSqrt2 + 2048) >> 12);
  const auto o2 = static_cast<int>((static_cast<std::int64_t>(d1 - d2) * kHalfSqrt2 + 2048) >> 12);
  out[0] = e0 + o0;
  out[7] = e0 - o0;
  out[1] = e1 + o1;
  out[6] = e1 - o1;
  out[2] = e2 + o2;
  out[5] = e2 - o2;
  out[3] = e3 + o3;
  out[4] = e3 - o3;
}

inline std::uint8_t ClipSample(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Second-pass results are 2^16 times the sample; this adds the level shift and rounds.
constexpr int kOutBias = (128 << 18) + (1 << 17);

}  // namespace

void PDF_DctInverseTransform(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
                             std::size_t stride) {
  int work[64];
  int in[8];
  int res[8];
  // Rows: along the horizontal frequencies; results are 8 times the true values.
  for (int row = 0; row < 8; ++row) {
    const std::int16_t* c = coef + row * 8;
    const std::uint16_t* qt = quant + row * 8;
    int* w = work + row * 8;
    if ((c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]) == 0) {
      const int dc = std::clamp(c[0] * qt[0], -kCoefLimit, kCoefLimit);
      const int flat = std::clamp((dc * kHalfSqrt2 + 128) >> 8, -kPassLimit, kPassLimit);
      std::fill_n(w, 8, flat);
      continue;
    }
    for (int i = 0; i < 8; ++i) in[i] = std::clamp(c[i] * qt[i], -kCoefLimit, kCoefLimit);
    Idct8(in, res);
    for (int i = 0; i < 8; ++i) w[i] = std::clamp((res[i] + 128) >> 8, -kPassLimit, kPassLimit);
  }
  // Columns: along the vertical frequencies, straight to samples.
  for (int col = 0; col < 8; ++col) {
    for (int i = 0; i < 8; ++i) in[i] = work[i * 8 + col];
    if ((in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]) == 0) {
      const std::uint8_t flat = ClipSample((in[0] * kHalfSqrt2 + kOutBias) >> 18);
      for (int i = 0; i < 8; ++i) out[i * stride + col] = flat;
      continue;
    }
    Idct8(in, res);
    for (int i = 0; i < 8; ++i) out[i * stride + col] = ClipSample((res[i] + kOutBias) >> 18);
  }
}

void PDF_DctInverseTransformDc(std::int16_t dc, std::uint16_t quant, std::uint8_t* out, std::size_t stride) {
  // The same arithmetic as the full transform takes for a DC-only block.
  const int value = std::clamp(dc * quant, -kCoefLimit, kCoefLimit);
  const int flat = std::clamp((value * kHalfSqrt2 + 128) >> 8, -kPassLimit, kPassLimit);
  const std::uint8_t sample = ClipSample((flat * kHalfSqrt2 + kOutBias) >> 18);
  for (int i = 0; i < 8; ++i) std::fill_n(out + i * stride, 8, sample);
}
