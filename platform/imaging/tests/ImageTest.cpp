/*
 * Checks the image operations against a pattern computed from the coordinates, and the JPEG
 * encoder by decoding its output again. MakeImage fills a buffer from Pattern and brings it in
 * through FromBuffer; the crop, turn and flip tests then work out which source position each
 * result pixel must show. The encoder test compares decoded colours with a tolerance, since JPEG
 * is lossy.
 */
#include "platform/imaging/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

using platform::Image;

// Pixel value at (x, y) of the test patterns: distinct per position.
uint32_t Pattern(int x, int y) {
  // x lands in bits 16 to 23 and y in bits 8 to 15, so positions stay distinct while both are
  // below 256: Pattern(2, 1) is 0xFF02015A.
  return 0xFF000000u | static_cast<uint32_t>(x << 16) | static_cast<uint32_t>(y << 8) | 0x5Au;
}

Image MakeImage(int width, int height) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.push_back(Pattern(x, y));
    }
  }
  Image image;
  EXPECT_FALSE(Image::FromBuffer(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4, image));
  return image;
}

struct Decoded {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> rgb;  // R, G, B per pixel
};

struct DecodeError {
  // Must stay the first member: error_exit gets only a pointer to base and casts it back to the
  // whole DecodeError.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Decodes with libjpeg itself, so the encoder is checked by an independent reader.
bool DecodeJpeg(const std::vector<uint8_t>& jpeg, Decoded& out) {
  jpeg_decompress_struct info;
  DecodeError errors;
  info.err = jpeg_std_error(&errors.base);
  // The library's default handler ends the process, and a handler may not return to its caller, so
  // this one jumps to the setjmp below.
  errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<DecodeError*>(c->err)->jump, 1); };
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Has to stand between the two calls: reading the header fills in a default, and starting the
  // decompression fixes the choice.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.components = info.num_components;
  out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row start is worked out anew: row 2 at
    // width 37 begins at byte 222.
    JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * static_cast<size_t>(out.width) * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

TEST(ImageTest, FromBufferHonoursStrideAndRefusesBadBuffers) {
  // Two rows of 2 pixels with 4 padding bytes after each row.
  const uint32_t rows[] = {1, 2, 0xDEADBEEF, 3, 4, 0xDEADBEEF};
  Image image;
  // Stride 12 is 2 x 4 bytes of pixels plus the padding; a copy that ignored it would take
  // 0xDEADBEEF for the third pixel.
  ASSERT_FALSE(Image::FromBuffer(reinterpret_cast<const uint8_t*>(rows), 2, 2, 12, image));
  EXPECT_EQ(image.Pixels(), (std::vector<uint32_t>{1, 2, 3, 4}));

  struct Case {
    const char* name;
    const uint8_t* pixels;
    int width, height;
    std::ptrdiff_t stride;
    std::errc error;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(rows);
  // Stride 7 is one byte short of 2 x 4. 60000 x 60000 keeps both sides within kMaxSide but makes
  // 3.6 billion pixels, above kMaxPixels and too many for a 32-bit int. The last two sizes far
  // exceed the array, so they must be refused before pixels are read.
  const Case cases[] = {
      {"null buffer", nullptr, 1, 1, 4, std::errc::invalid_argument},
      {"zero width", bytes, 0, 1, 4, std::errc::invalid_argument},
      {"negative height", bytes, 1, -1, 4, std::errc::invalid_argument},
      {"short stride", bytes, 2, 1, 7, std::errc::invalid_argument},
      {"negative stride", bytes, 1, 1, -4, std::errc::invalid_argument},
      {"side beyond JPEG", bytes, Image::kMaxSide + 1, 1, (Image::kMaxSide + 1) * 4, std::errc::file_too_large},
      {"too many pixels", bytes, 60000, 60000, 240000, std::errc::file_too_large},
  };
  for (const Case& c : cases) {
    Image untouched;
    EXPECT_EQ(Image::FromBuffer(c.pixels, c.width, c.height, c.stride, untouched), std::make_error_code(c.error))
        << c.name;
    EXPECT_TRUE(untouched.Empty()) << c.name;
  }
}

TEST(ImageTest, CropClipsToTheImageAndRefusesEmptyRectangles) {
  Image image = MakeImage(5, 4);
  ASSERT_FALSE(image.Crop(2, 1, 99, 3));
  ASSERT_EQ(image.Width(), 3);
  ASSERT_EQ(image.Height(), 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(image.Pixel(x, y), Pattern(x + 2, y + 1));
    }
  }
  // The image is now 3 wide, so column 3 is already outside; the next rectangle starts inside but
  // has no width.
  EXPECT_EQ(image.Crop(3, 0, 9, 9), std::make_error_code(std::errc::invalid_argument));
  EXPECT_EQ(image.Crop(1, 1, 1, 2), std::make_error_code(std::errc::invalid_argument));
  EXPECT_EQ(image.Width(), 3);  // a refused crop keeps the image
}

TEST(ImageTest, Rotate270TurnsAQuarterClockwiseAndFlipTurnsUpsideDown) {
  Image turned = MakeImage(3, 2);
  turned.Rotate270();
  ASSERT_EQ(turned.Width(), 2);
  ASSERT_EQ(turned.Height(), 3);
  // The source's bottom-left pixel ends top-left, its top-left ends top-right.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Source row y becomes column height - 1 - y and source column x becomes row x: (2, 1) moves
      // to (0, 2).
      EXPECT_EQ(turned.Pixel(2 - 1 - y, x), Pattern(x, y));
    }
  }
  Image flipped = MakeImage(2, 3);
  flipped.Flip();
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(flipped.Pixel(x, y), Pattern(x, 2 - y));
    }
  }
}

TEST(ImageTest, JpegDecodesBackToTheImage) {
  // Blocks of flat colour (B, G, R in the pixel word's low bytes) that a
  // swapped channel order or a skewed row would spoil.
  const int width = 37;
  const int height = 21;  // not multiples of the 8- or 16-pixel blocks
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * width + x] =
          x < width / 2 ? 0xFFFF0000u : (y < height / 2 ? 0xFF00FF00u : 0xFF0000FFu);
    }
  }
  Image image;
  ASSERT_FALSE(Image::FromBuffer(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4, image));
  std::vector<uint8_t> best;
  ASSERT_FALSE(image.EncodeJpeg(100, best));
  Decoded decoded;
  ASSERT_TRUE(DecodeJpeg(best, decoded));
  EXPECT_EQ(decoded.width, width);
  EXPECT_EQ(decoded.height, height);
  EXPECT_EQ(decoded.components, 3);
  const auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
  // One point per colour, away from the borders at column 18 (37 / 2) and row 10 (21 / 2), where
  // compression may mix neighbouring colours.
  for (const auto& [x, y, r, g, b] :
       std::vector<std::array<int, 5>>{{2, 2, 255, 0, 0}, {30, 3, 0, 255, 0}, {30, 18, 0, 0, 255}}) {
    const uint8_t* p = decoded.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    EXPECT_TRUE(near(p[0], r) && near(p[1], g) && near(p[2], b))
        << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
  }
  std::vector<uint8_t> rough;
  ASSERT_FALSE(image.EncodeJpeg(-5, rough));  // clamped to 1
  EXPECT_LT(rough.size(), best.size());
}

TEST(ImageTest, EncodingAnEmptyImageFails) {
  // Filled beforehand, so that an empty out proves the refused call cleared it.
  std::vector<uint8_t> out{1, 2, 3};
  EXPECT_EQ(Image().EncodeJpeg(100, out), std::make_error_code(std::errc::invalid_argument));
  EXPECT_TRUE(out.empty());
}

}  // namespace
