#include "engine/reader/filters/JpxWavelet.h"

#include <algorithm>

namespace {

constexpr std::size_t kPad = 4;  // extension each side, enough for the 9/7 filter

// Lifting constants of the 9/7 filter and its scaling.
constexpr float kAlpha = -1.586134342059924f;
constexpr float kBeta = -0.052980118572961f;
constexpr float kGamma = 0.882911075530934f;
constexpr float kDelta = 0.443506852043971f;
constexpr float kScale = 1.230174104914001f;

// Puts the low values (first `low` of src) on the even and the high ones on the
// odd absolute positions of a line that starts at absolute `start`, and extends
// it symmetrically by kPad on both sides.
template <typename T>
void Interleave(const T* src, std::size_t srcStep, std::size_t count, std::int64_t start, T* line) {
  const bool oddStart = (start & 1) != 0;
  const std::size_t low = oddStart ? count / 2 : (count + 1) / 2;
  T* out = line + kPad;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = oddStart ? (k % 2 == 0 ? low + k / 2 : k / 2) : (k % 2 == 0 ? k / 2 : low + k / 2);
    out[k] = src[i * srcStep];
  }
  // Whole-sample symmetric extension, ... x2 x1 | x0 x1 x2 ... xn-1 | xn-2 ...,
  // repeated as often as a short line needs.
  const std::size_t period = 2 * (count - 1);
  auto mirror = [&](std::size_t k) {
    k %= period;
    return k < count ? k : period - k;
  };
  for (std::size_t k = 1; k <= kPad; ++k) {
    out[-static_cast<std::ptrdiff_t>(k)] = out[mirror(k)];
    out[count - 1 + k] = out[mirror(count - 1 + k)];
  }
}

template <typename T>
void Scatter(const T* line, std::size_t count, T* dst, std::size_t dstStep) {
  for (std::size_t k = 0; k < count; ++k) dst[k * dstStep] = line[kPad + k];
}

// One line of the 5/3 synthesis; `line` is interleaved and extended.
void Line53(std::int32_t* line, std::size_t count, std::int64_t start) {
  std::int32_t* x = line + kPad;
  const std::ptrdiff_t first = (start & 1) != 0 ? 1 : 0;  // index of the first even absolute position
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
  // Even positions from -1 .. n so the odd ones see updated neighbours on both sides.
  // Sums in 64 bits, results held to 31: damaged data cannot overflow.
  auto held = PDF_JpxHeld;
  for (std::ptrdiff_t i = first - 2; i <= n; i += 2) {
    x[i] = held(std::int64_t{x[i]} - ((std::int64_t{x[i - 1]} + x[i + 1] + 2) >> 2));
  }
  for (std::ptrdiff_t i = first - 1; i < n; i += 2) {
    if (i < 0) continue;
    x[i] = held(std::int64_t{x[i]} + ((std::int64_t{x[i - 1]} + x[i + 1]) >> 1));
  }
}

void Line97(float* line, std::size_t count, std::int64_t start) {
  float* x = line + kPad;
  const std::ptrdiff_t first = (start & 1) != 0 ? 1 : 0;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
  const std::ptrdiff_t lo = -static_cast<std::ptrdiff_t>(kPad) + 1;
  const std::ptrdiff_t hi = n + static_cast<std::ptrdiff_t>(kPad) - 1;
  for (std::ptrdiff_t i = lo - 1; i <= hi; ++i) {
    if (((i - first) & 1) == 0) {
      x[i] *= kScale;
    } else {
      x[i] *= 1.0f / kScale;
    }
  }
  // Each step reaches one sample further than the next one needs.
  for (std::ptrdiff_t i = lo; i < hi; ++i) {
    if (((i - first) & 1) == 0) x[i] -= kDelta * (x[i - 1] + x[i + 1]);
  }
  for (std::ptrdiff_t i = lo + 1; i < hi - 1; ++i) {
    if (((i - first) & 1) != 0) x[i] -= kGamma * (x[i - 1] + x[i + 1]);
  }
  for (std::ptrdiff_t i = lo + 2; i < hi - 2; ++i) {
    if (((i - first) & 1) == 0) x[i] -= kBeta * (x[i - 1] + x[i + 1]);
  }
  for (std::ptrdiff_t i = lo + 3; i < hi - 3; ++i) {
    if (((i - first) & 1) != 0) x[i] -= kAlpha * (x[i - 1] + x[i + 1]);
  }
}

template <typename T, typename LineFn, typename SingleFn>
void Inverse2D(T* plane, const S_PDF_JpxWaveletArea& area, std::vector<T>& scratch, LineFn lineFn, SingleFn single) {
  const std::size_t width = static_cast<std::size_t>(area.x1 - area.x0);
  const std::size_t height = static_cast<std::size_t>(area.y1 - area.y0);
  if (width == 0 || height == 0) return;
  scratch.resize(std::max(width, height) + 2 * kPad);
  T* line = scratch.data();
  // Rows first, then columns.
  for (std::size_t y = 0; y < height; ++y) {
    T* row = plane + y * area.stride;
    if (width == 1) {
      single(row[0], area.x0);
      continue;
    }
    Interleave(row, 1, width, area.x0, line);
    lineFn(line, width, area.x0);
    Scatter(line, width, row, 1);
  }
  for (std::size_t x = 0; x < width; ++x) {
    T* column = plane + x;
    if (height == 1) {
      single(column[0], area.y0);
      continue;
    }
    Interleave(column, area.stride, height, area.y0, line);
    lineFn(line, height, area.y0);
    Scatter(line, height, column, area.stride);
  }
}

}  // namespace

void PDF_JpxInverse53(std::int32_t* plane, const S_PDF_JpxWaveletArea& area, std::vector<std::int32_t>& scratch) {
  // A lone sample at an odd position is a high-pass value of twice its size.
  Inverse2D(plane, area, scratch, Line53, [](std::int32_t& value, std::int64_t start) {
    if ((start & 1) != 0) value /= 2;
  });
}

void PDF_JpxInverse97(float* plane, const S_PDF_JpxWaveletArea& area, std::vector<float>& scratch) {
  Inverse2D(plane, area, scratch, Line97, [](float& value, std::int64_t start) {
    if ((start & 1) != 0) value /= 2;
  });
}
