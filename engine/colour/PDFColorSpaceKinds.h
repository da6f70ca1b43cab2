#pragma once

#include <cstdint>

// A colour as it leaves the colour-space code: 0x00BBGGRR, red in the low byte.
using PDF_COLORREF = uint32_t;

// Colour-space kinds. The numbers are shared with the rest of the engine.
inline constexpr int PDF_CS_UNCLASSIFIED = 0;
inline constexpr int PDF_CS_CAL_CMYK_ALTERNATE = 1;  // CalCMYK met as a tint alternate (converted as CMYK)
inline constexpr int PDF_CS_CAL_RGB = 10;
inline constexpr int PDF_CS_CAL_GRAY = 11;
inline constexpr int PDF_CS_LAB = 12;
inline constexpr int PDF_CS_ICC_BASED = 13;
inline constexpr int PDF_CS_DEVICE_RGB = 20;
inline constexpr int PDF_CS_DEVICE_CMYK = 21;
inline constexpr int PDF_CS_DEVICE_GRAY = 22;
inline constexpr int PDF_CS_DEFAULT_RGB = 23;  // met as a tint alternate only
inline constexpr int PDF_CS_DEFAULT_CMYK = 24;
inline constexpr int PDF_CS_DEFAULT_GRAY = 25;
inline constexpr int PDF_CS_SEPARATION = 30;
inline constexpr int PDF_CS_DEVICE_N = 31;
inline constexpr int PDF_CS_INDEXED = 32;
inline constexpr int PDF_CS_PATTERN = 33;  // a Pattern space given as an array

// Packs r, g, b (each clamped to 0..1, NaN counting as 0) as 0x00BBGGRR, each
// channel the value times 255, truncated.
[[nodiscard]] inline PDF_COLORREF PDFPackRGB(double r, double g, double b) {
  auto channel = [](double v) -> uint32_t {
    if (!(v > 0.0)) {
      return 0;
    }
    if (v >= 1.0) {
      return 255;
    }
    return static_cast<uint32_t>(v * 255.0);
  };
  return channel(r) | (channel(g) << 8) | (channel(b) << 16);
}

[[nodiscard]] inline uint8_t PDFRedOf(PDF_COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
[[nodiscard]] inline uint8_t PDFGreenOf(PDF_COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
[[nodiscard]] inline uint8_t PDFBlueOf(PDF_COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
// The renderer's opaque ARGB (0xAARRGGBB) for a COLORREF.
[[nodiscard]] inline uint32_t PDFColorRefToArgb(PDF_COLORREF c) {
  return 0xFF000000u | (static_cast<uint32_t>(PDFRedOf(c)) << 16) | (static_cast<uint32_t>(PDFGreenOf(c)) << 8) |
         PDFBlueOf(c);
}
