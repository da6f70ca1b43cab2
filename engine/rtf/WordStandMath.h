#pragma once
// Number helpers of the standard Word layout writers.

namespace wordstand {

// Positions and paper sizes are limited to 22 inches in twips.
inline constexpr int kMaxTwips = 31680;

// Every truncated value stays within this bound, far beyond any page (500,000
// points in twips), so sums and small multiples of them cannot overflow an int.
inline constexpr int kMaxMagnitude = 10000000;

// Truncation toward zero that cannot overflow: positions from a damaged page
// may be far outside any int; they saturate, and NaN reads as 0.
[[nodiscard]] inline int Trunc(double value) {
  if (!(value == value)) {
    return 0;
  }
  if (value >= kMaxMagnitude) {
    return kMaxMagnitude;
  }
  if (value <= -kMaxMagnitude) {
    return -kMaxMagnitude;
  }
  return static_cast<int>(value);
}

}  // namespace wordstand
