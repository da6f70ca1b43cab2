#pragma once
// A 32-bit pixel image and the few operations the writers apply before a
// picture goes into a document: crop, a quarter turn, a flip and JPEG
// encoding into memory.
//
// Pixels are stored as the drawing layer keeps them: one 32-bit word per
// pixel, 0xAARRGGBB in native (little-endian) order, so the bytes of a pixel
// are B, G, R, A. Rows run top to bottom without padding. Alpha is carried
// along but JPEG has none: encoding drops it.

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace platform {

class Image {
 public:
  // Neither side may exceed this many pixels, and the image at most
  // kMaxPixels in all; larger requests are refused (file_too_large).
  static constexpr int kMaxSide = 65500;  // JPEG's own limit
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;

  Image() = default;

  // Copies a pixel buffer of width x height pixels whose rows start stride
  // bytes apart (stride >= width x 4; a negative stride is not accepted).
  // The drawing layer's bitmaps come in through here with their data, size
  // and stride: opaque pixels read the same premultiplied or not, and JPEG
  // keeps no alpha. Errors: invalid_argument for a null buffer, a side
  // below 1 or a short stride; file_too_large beyond the limits above.
  [[nodiscard]] static std::error_code FromBuffer(const uint8_t* pixels, int width, int height, std::ptrdiff_t stride,
                                                  Image& out);

  [[nodiscard]] int Width() const { return m_width; }
  [[nodiscard]] int Height() const { return m_height; }
  [[nodiscard]] bool Empty() const { return m_pixels.empty(); }
  // The pixel at column x, row y (0xAARRGGBB); the caller keeps inside.
  [[nodiscard]] uint32_t Pixel(int x, int y) const {
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
  }
  [[nodiscard]] const std::vector<uint32_t>& Pixels() const { return m_pixels; }

  // Keeps the rectangle from (left, top) up to but not including (right,
  // bottom), after clipping it to the image. Error: invalid_argument when
  // nothing of the image remains (the image is then left as it was).
  [[nodiscard]] std::error_code Crop(int left, int top, int right, int bottom);

  // Turns the image by 270 degrees counter-clockwise (a quarter turn
  // clockwise): the left column becomes the top row, read bottom to top.
  void Rotate270();

  // Turns the image upside down: the top row becomes the bottom row.
  void Flip();

  // Encodes the image as a baseline JPEG (4:2:0 below quality 90, 4:4:4
  // from it up) with quality 1 to 100 (values outside are clamped) and
  // replaces out with the encoded bytes. Errors: invalid_argument for an
  // empty image, io_error when the encoder fails (out is then empty).
  [[nodiscard]] std::error_code EncodeJpeg(int quality, std::vector<uint8_t>& out) const;

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<uint32_t> m_pixels;
};

}  // namespace platform
