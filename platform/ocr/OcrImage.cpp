/*
 * Checks bitmaps before recognition, turns 32-bit pixels into the unpadded 24-bit rows an Image
 * holds, and gives the layer's error codes their texts. Both image functions test their numbers
 * before doing size arithmetic or touching a pixel, and report every refusal as bad_image.
 */
#include "platform/ocr/OcrImage.h"

#include <string>

namespace platform::ocr {

namespace {

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "ocr"; }
  std::string message(int value) const override {
    switch (static_cast<OcrError>(value)) {
      case OcrError::engine_unavailable:
        return "the OCR engine or its English data cannot be started";
      case OcrError::bad_image:
        return "the image handed to the OCR engine is damaged or empty";
      case OcrError::recognition_failed:
        return "the OCR engine could not recognise the image";
    }
    return "unknown OCR error";
  }
};

constexpr int kMaxDpi = 9600;

}  // namespace

const std::error_category& OcrCategory() {
  // One shared instance, because error codes compare equal only when their categories are the same
  // object.
  static const Category category;
  return category;
}

std::error_code CheckImage(const Image& image) {
  if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide || image.xDpi < 1 ||
      image.yDpi < 1 || image.xDpi > kMaxDpi || image.yDpi > kMaxDpi) {
    return MakeError(OcrError::bad_image);
  }
  // Sides are known to be positive here, so the casts cannot wrap. A 10 x 10 image needs exactly
  // 300 bytes.
  if (image.pixels.size() != image.RowBytes() * static_cast<size_t>(image.height)) {
    return MakeError(OcrError::bad_image);
  }
  return {};
}

std::error_code ImageFrom32Bit(const uint8_t* scan0, int width, int height, int stride, int dpi, Image& out) {
  // A negative stride fails here too, and a stride of 7 gives 7 / 4 = 1, too short for width 2. A
  // refusal leaves out untouched.
  if (scan0 == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || stride / 4 < width ||
      dpi < 1 || dpi > kMaxDpi) {
    return MakeError(OcrError::bad_image);
  }
  out.width = width;
  out.height = height;
  out.xDpi = dpi;
  out.yDpi = dpi;
  // RowBytes reads out.width, so the width must be set before this.
  out.pixels.resize(out.RowBytes() * static_cast<size_t>(height));
  uint8_t* to = out.pixels.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = scan0 + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x, from += 4, to += 3) {
      const unsigned a = from[3];
      if (a == 255) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      } else {
        for (int c = 0; c < 3; ++c) {
          // Blends with white, and 127 rounds to nearest: black at alpha 128 gives (0 + 32385 +
          // 127) / 255 = 127.
          to[c] = static_cast<uint8_t>((from[c] * a + 255 * (255 - a) + 127) / 255);
        }
      }
    }
  }
  return {};
}

}  // namespace platform::ocr
