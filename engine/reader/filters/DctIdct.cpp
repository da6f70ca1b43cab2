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
constexpr int kHalfSqrt2By256 = 181;

// Dequantised coefficients beyond this cannot come from 8-bit samples (their
// transform stays within about +-1,200); bounding them keeps every sum below
// 2^31 in both passes.
constexpr int kCoefLimit = 8191;
// The first pass's results, kept at 32 times their value, stay within about
// +-40,000 for real images; the bound protects the second pass the same way.
constexpr int kPassLimit = 65535;

// Eight 8-point inverse DCTs side by side: lane l of `out` is the transform of
// lane l of `in` (rows of 8 lanes), times 2 * 4096. Written lane-wise so the
// compiler can run the lanes as vectors.
inline void Idct8Lanes(const int* in, int* out) {
  for (int l = 0; l < 8; ++l) {
    const int f0 = in[l];
    const int f1 = in[8 + l];
    const int f2 = in[16 + l];
    const int f3 = in[24 + l];
    const int f4 = in[32 + l];
    const int f5 = in[40 + l];
    const int f6 = in[48 + l];
    const int f7 = in[56 + l];
    // Even half: the DC/4th pair and a rotation of the 2nd/6th.
    const int a = (f0 + f4) * kHalfSqrt2;
    const int b = (f0 - f4) * kHalfSqrt2;
    const int p = f2 * kC2 + f6 * kC6;
    const int q = f2 * kC6 - f6 * kC2;
    const int e0 = a + p;
    const int e1 = b + q;
    const int e2 = b - q;
    const int e3 = a - p;
    // Odd half: rotations of the 1st/7th and 3rd/5th pairs, then one
    // butterfly whose difference terms are scaled by sqrt(2)/2: 2896 / 4096
    // is exactly 181 / 256, and the smaller factor keeps the product within
    // 32 bits after only 8 bits are shifted out.
    const int x = f1 * kC1 + f7 * kC7;
    const int y = f1 * kC7 - f7 * kC1;
    const int z = f3 * kC3 + f5 * kC5;
    const int w = f5 * kC3 - f3 * kC5;
    const int o0 = x + z;
    const int o3 = y + w;
    const int d1 = x - z;
    const int d2 = y - w;
    const int o1 = ((d1 + d2 + 128) >> 8) * kHalfSqrt2By256;
    const int o2 = ((d1 - d2 + 128) >> 8) * kHalfSqrt2By256;
    out[l] = e0 + o0;
    out[56 + l] = e0 - o0;
    out[8 + l] = e1 + o1;
    out[48 + l] = e1 - o1;
    out[16 + l] = e2 + o2;
    out[40 + l] = e2 - o2;
    out[24 + l] = e3 + o3;
    out[32 + l] = e3 - o3;
  }
}

inline std::uint8_t ClipSample(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Second-pass results are 2^16 times the sample; this adds the level shift and rounds.
constexpr int kOutBias = (128 << 18) + (1 << 17);

}  // namespace

namespace {

// The lanes fill one AVX2 register; machines without it take the baseline build.
// (File-local: a multi-versioned function must not be declared elsewhere.)
__attribute__((target_clones("avx2", "default"))) void InverseTransform(const std::int16_t* coef,
                                                                        const std::uint16_t* quant, std::uint8_t* out,
                                                                        std::size_t stride) {
  int in[64];
  int pass[64];
  for (int i = 0; i < 64; ++i) in[i] = std::clamp(coef[i] * quant[i], -kCoefLimit, kCoefLimit);
  // Down the columns: lane u holds column u; results are 32 times the true values.
  Idct8Lanes(in, pass);
  // Scaled and bounded as vectors, then transposed by plain moves, so the
  // second pass also runs down lanes: lane y holds row y.
  for (int i = 0; i < 64; ++i) pass[i] = std::clamp((pass[i] + 128) >> 8, -kPassLimit, kPassLimit);
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) in[u * 8 + y] = pass[y * 8 + u];
  }
  Idct8Lanes(in, pass);
  std::uint8_t samples[64];
  for (int i = 0; i < 64; ++i) samples[i] = ClipSample((pass[i] + kOutBias) >> 18);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) out[y * stride + x] = samples[x * 8 + y];
  }
}

}  // namespace

void PDF_DctInverseTransform(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
                             std::size_t stride) {
  InverseTransform(coef, quant, out, stride);
}

void PDF_DctInverseTransformDc(std::int16_t dc, std::uint16_t quant, std::uint8_t* out, std::size_t stride) {
  // The same arithmetic as the full transform takes for a DC-only block.
  const int value = std::clamp(dc * quant, -kCoefLimit, kCoefLimit);
  const int flat = std::clamp((value * kHalfSqrt2 + 128) >> 8, -kPassLimit, kPassLimit);
  const std::uint8_t sample = ClipSample((flat * kHalfSqrt2 + kOutBias) >> 18);
  for (int i = 0; i < 8; ++i) std::fill_n(out + i * stride, 8, sample);
}
