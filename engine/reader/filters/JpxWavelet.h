#pragma once
// The inverse discrete wavelet transforms of JPEG 2000: the reversible 5/3
// filter on integers and the irreversible 9/7 filter on floats, both in
// lifting form with symmetric extension at the edges.
//
// A tile-component's plane holds, for each resolution, the low band of the
// resolution below in its top-left corner and the three high bands beside
// and below it; each call turns one resolution of the plane back into
// samples in place.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Reversible values held to 31 bits, so sums of two of them never overflow
// however damaged the data.
inline std::int32_t PDF_JpxHeld(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -(std::int64_t{1} << 30), std::int64_t{1} << 30));
}

// One resolution of a plane: the sample rectangle [x0, x1) x [y0, y1) in the
// tile-component's coordinates; its first (x1 - x0) x (y1 - y0) values in
// rows of `stride` are transformed.
struct S_PDF_JpxWaveletArea {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::size_t stride = 0;
};

void PDF_JpxInverse53(std::int32_t* plane, const S_PDF_JpxWaveletArea& area, std::vector<std::int32_t>& scratch);
void PDF_JpxInverse97(float* plane, const S_PDF_JpxWaveletArea& area, std::vector<float>& scratch);
