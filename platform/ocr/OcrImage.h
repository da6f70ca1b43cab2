#pragma once

#include <cstdint>
#include <system_error>
#include <vector>

namespace platform::ocr {

// The errors of the OCR layer.
enum class OcrError {
  engine_unavailable = 1,  // the engine or its English data could not be started
  bad_image,               // size, resolution or pixel count do not make an image
  recognition_failed,      // the engine refused the image or gave no result
};

[[nodiscard]] const std::error_category& OcrCategory();
[[nodiscard]] inline std::error_code MakeError(OcrError e) { return {static_cast<int>(e), OcrCategory()}; }

// The image the engine takes: rows top to bottom, 3 bytes per pixel in
// blue-green-red order, no row padding (a row is width x 3 bytes).
struct Image {
  int width = 0;
  int height = 0;
  int xDpi = 0;
  int yDpi = 0;
  std::vector<uint8_t> pixels;

  [[nodiscard]] size_t RowBytes() const { return static_cast<size_t>(width) * 3; }
};

// Largest side the layer accepts; a page at the highest resolution the
// engine draws for recognition stays far below it.
inline constexpr int kMaxSide = 32767;

// Whether image is one the engine can take: sides 1 to kMaxSide, resolutions
// 1 to 9,600 dots per inch and exactly width x 3 x height pixel bytes.
[[nodiscard]] std::error_code CheckImage(const Image& image);

// Converts 32-bit pixels (bytes blue, green, red, alpha; rows stride bytes
// apart, stride at least width x 4) to an image of 24-bit rows. Only the
// width x 4 bytes of each row are read, never the padding past them or a row
// beyond the last. A pixel that is not opaque is laid over white, as the
// page behind it would show.
[[nodiscard]] std::error_code ImageFrom32Bit(const uint8_t* scan0, int width, int height, int stride, int dpi,
                                             Image& out);

}  // namespace platform::ocr
