#pragma once
// Plain values shared by the drawing layer: points, rectangles, colours and
// the numeric codes callers keep (they are the classic drawing interface's
// own numbers, so stored settings and tests read the same).

#include <cstdint>

namespace platform::gdiplus {

// 0xAARRGGBB with straight (not premultiplied) alpha.
using ARGB = uint32_t;

[[nodiscard]] constexpr ARGB MakeARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
}
[[nodiscard]] constexpr uint8_t AlphaOf(ARGB c) { return static_cast<uint8_t>(c >> 24); }
[[nodiscard]] constexpr uint8_t RedOf(ARGB c) { return static_cast<uint8_t>(c >> 16); }
[[nodiscard]] constexpr uint8_t GreenOf(ARGB c) { return static_cast<uint8_t>(c >> 8); }
[[nodiscard]] constexpr uint8_t BlueOf(ARGB c) { return static_cast<uint8_t>(c); }

struct PointF {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct RectF {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

enum class FillMode : int { Alternate = 0, Winding = 1 };

// Point types of a path: the low three bits say what the point is, the high
// bit closes the figure it ends.
enum PathPointType : uint8_t {
  PathPointTypeStart = 0,
  PathPointTypeLine = 1,
  PathPointTypeBezier = 3,
  PathPointTypePathTypeMask = 0x07,
  PathPointTypeCloseSubpath = 0x80,
};

enum class MatrixOrder : int { Prepend = 0, Append = 1 };

enum class SmoothingMode : int { Default = 0, HighSpeed = 1, HighQuality = 2, None = 3, AntiAlias = 4 };
enum class InterpolationMode : int {
  Default = 0,
  LowQuality = 1,
  HighQuality = 2,
  Bilinear = 3,
  Bicubic = 4,
  NearestNeighbor = 5,
  HighQualityBilinear = 6,
  HighQualityBicubic = 7,
};
enum class CompositingMode : int { SourceOver = 0, SourceCopy = 1 };

enum class LineCap : int { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
enum class LineJoin : int { Miter = 0, Bevel = 1, Round = 2, MiterClipped = 3 };

// Pixel layouts of 32-bit bitmaps: bytes blue, green, red, alpha in memory.
enum class PixelFormat : int {
  Format32bppRGB = 0x22009,    // alpha byte ignored, read as opaque
  Format32bppARGB = 0x26200A,  // straight alpha
  Format32bppPARGB = 0xE200B,  // premultiplied alpha
};

enum class RotateFlipType : int {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
  RotateNoneFlipX = 4,
  Rotate90FlipX = 5,
  Rotate180FlipX = 6,  // the same as a vertical flip
  Rotate270FlipX = 7,
};

}  // namespace platform::gdiplus
