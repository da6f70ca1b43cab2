/*
 * Checks bitmaps by writing or drawing pixels and reading them back, from the constructor's
 * refusals to rotation and PNG output. Where a Graphics is used it sits in an inner block, because
 * its destructor ends the drawing and the pixels are read after that. An error code converts to
 * true when it holds an error, so EXPECT_TRUE on a status or a call expects failure and
 * EXPECT_FALSE success.
 */
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <vector>

using namespace platform::gdiplus;

namespace {

TEST(GdiplusBitmap, RefusesImpossibleShapes) {
  struct Case {
    int width, height, stride;
    bool memory;
  };
  std::vector<uint32_t> memory(64);
  // In turn: no width, negative height, a stride of 12 where four pixels need 16, a stride of 14
  // that is no multiple of 4, a width of 40000 with a matching stride, and null memory. The buffer
  // holds only 64 pixels, so the wide case must be refused without touching the row.
  for (const Case& c : {Case{0, 1, 4, true}, Case{1, -1, 4, true}, Case{4, 4, 12, true}, Case{3, 1, 14, true},
                        Case{40000, 1, 160000, true}, Case{2, 2, 8, false}}) {
    Bitmap bitmap(c.width, c.height, c.stride, PixelFormat::Format32bppARGB,
                  c.memory ? reinterpret_cast<uint8_t*>(memory.data()) : nullptr);
    EXPECT_TRUE(bitmap.Status()) << c.width << "x" << c.height << " stride " << c.stride;
    // A failed bitmap must still answer calls, with a zero pixel and no surface.
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0u);
    EXPECT_EQ(bitmap.SourceSurface(), nullptr);
  }
  EXPECT_TRUE(Bitmap(1, 40000).Status());
  // The size and stride are good here; only the format is none of PixelFormat's values.
  EXPECT_TRUE(Bitmap(2, 2, 8, static_cast<PixelFormat>(0x21808), reinterpret_cast<uint8_t*>(memory.data())).Status());
}

TEST(GdiplusBitmap, NewBitmapsAreTransparentBlackOnReusedMemory) {
  // Small sizes come from memory that freed bitmaps drew on, large ones
  // fresh from the system: both start transparent black.
  for (const int side : {3, 64, 1200}) {
    // Each round paints the whole bitmap before freeing it, so a later round that gets the same
    // memory back fails unless it was cleared.
    for (int round = 0; round < 3; ++round) {
      Bitmap bitmap(side, side);
      ASSERT_FALSE(bitmap.Status());
      const uint32_t* pixels = reinterpret_cast<const uint32_t*>(bitmap.Scan0());
      const size_t count = static_cast<size_t>(side) * static_cast<size_t>(side);
      EXPECT_EQ(std::count(pixels, pixels + count, 0u), static_cast<std::ptrdiff_t>(count)) << side << " round " << round;
      {
        Graphics graphics(bitmap);
        graphics.FillRectangle({0xFF204060u}, RectF{0, 0, static_cast<float>(side), static_cast<float>(side)});
      }
      EXPECT_EQ(bitmap.GetPixel(side - 1, side - 1), 0xFF204060u);
    }
  }
}

TEST(GdiplusBitmap, TranslucentDrawingReadsBackStraightEverywhere) {
  // Rows are converted in blocks with a tail: widths that end inside a
  // block and right at its end, translucent pixels in every place.
  for (const int width : {5, 32, 40, 77}) {
    Bitmap bitmap(width, 2);
    {
      Graphics graphics(bitmap);
      // Only the upper row is painted, on whole pixel edges. The lower row must stay zero, which
      // shows that converting one row does not spill into the next.
      graphics.FillRectangle({0x80FF0000u}, RectF{0, 0, static_cast<float>(width), 1});
    }
    for (int x = 0; x < width; ++x) {
      const ARGB pixel = bitmap.GetPixel(x, 0);
      EXPECT_EQ(pixel >> 24, 0x80u) << width << " at " << x;
      // Red FF at alpha 80 is stored premultiplied as 80, and dividing by the alpha brings back
      // FF; one step of rounding is allowed.
      EXPECT_GE((pixel >> 16) & 0xFF, 0xFEu) << width << " at " << x;  // straight red, not premultiplied
      EXPECT_EQ(bitmap.GetPixel(x, 1), 0u) << width << " at " << x;
    }
  }
}

TEST(GdiplusBitmap, CallerMemoryIsReadInPlaceWithItsStride) {
  // Two pixels per row, stride of three pixels.
  std::vector<uint32_t> memory{1, 2, 0xDEAD, 3, 4, 0xBEEF};
  for (uint32_t& p : memory) {
    p |= 0xFF000000u;
  }
  Bitmap bitmap(2, 2, 12, PixelFormat::Format32bppARGB, reinterpret_cast<uint8_t*>(memory.data()));
  ASSERT_FALSE(bitmap.Status());
  // Row 1 begins 12 bytes in, at index 3, so this reads the 3 and not the padding at index 2.
  EXPECT_EQ(bitmap.GetPixel(0, 1), 0xFF000003u);
  EXPECT_FALSE(bitmap.SetPixel(1, 1, 0xFF123456u));
  // Pixel (1, 1) is index 3 + 1 = 4: the write must land in the caller's own buffer.
  EXPECT_EQ(memory[4], 0xFF123456u);
  // Column 2 exists in memory as padding but lies outside the width, so writing to it must fail.
  EXPECT_TRUE(bitmap.SetPixel(2, 0, 0));
  EXPECT_EQ(bitmap.GetPixel(-1, 0), 0u);
}

// Pixel (x, y) of a 3 x 2 bitmap holds 10 y + x, so places can be read back.
void Number(Bitmap& bitmap) {
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_FALSE(bitmap.SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(10 * y + x)));
    }
  }
}

TEST(GdiplusBitmap, RotateFlipMovesEveryPixel) {
  struct Case {
    RotateFlipType type;
    int width;
    std::vector<uint32_t> rows;  // the resulting pixels row by row
  };
  // The turn is clockwise and the flip comes after it. Rotate90FlipNone reads the left column
  // upwards, so its first row is 10, 0; Rotate90FlipX mirrors that to 0, 10.
  const std::vector<Case> cases{
      {RotateFlipType::RotateNoneFlipNone, 3, {0, 1, 2, 10, 11, 12}},
      {RotateFlipType::Rotate90FlipNone, 2, {10, 0, 11, 1, 12, 2}},
      {RotateFlipType::Rotate180FlipNone, 3, {12, 11, 10, 2, 1, 0}},
      {RotateFlipType::Rotate270FlipNone, 2, {2, 12, 1, 11, 0, 10}},
      {RotateFlipType::RotateNoneFlipX, 3, {2, 1, 0, 12, 11, 10}},
      {RotateFlipType::Rotate90FlipX, 2, {0, 10, 1, 11, 2, 12}},
      {RotateFlipType::Rotate180FlipX, 3, {10, 11, 12, 0, 1, 2}},
      {RotateFlipType::Rotate270FlipX, 2, {12, 2, 11, 1, 10, 0}},
  };
  for (const Case& c : cases) {
    Bitmap bitmap(3, 2);
    Number(bitmap);
    ASSERT_FALSE(bitmap.RotateFlip(c.type));
    ASSERT_EQ(bitmap.Width(), c.width) << static_cast<int>(c.type);
    // The six pixels are kept, so a quarter turn makes 3 x 2 into 2 x 3.
    ASSERT_EQ(bitmap.Height(), 6 / c.width);
    std::vector<uint32_t> got;
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        // Drops the alpha that Number set, leaving the place number.
        got.push_back(bitmap.GetPixel(x, y) & 0xFFFFFFu);
      }
    }
    EXPECT_EQ(got, c.rows) << static_cast<int>(c.type);
  }
  Bitmap bitmap(3, 2);
  // 8 is one past the last RotateFlipType and must be refused.
  EXPECT_TRUE(bitmap.RotateFlip(static_cast<RotateFlipType>(8)));
}

TEST(GdiplusBitmap, VerticalFlipStaysInCallerMemory) {
  std::vector<uint32_t> memory{0xFF000001u, 0xFF000002u};
  Bitmap bitmap(1, 2, 4, PixelFormat::Format32bppARGB, reinterpret_cast<uint8_t*>(memory.data()));
  ASSERT_FALSE(bitmap.RotateFlip(RotateFlipType::Rotate180FlipX));
  // Looks at the buffer itself, not through the bitmap, so a flip that moved the pixels to new
  // memory would fail.
  EXPECT_EQ(memory, (std::vector<uint32_t>{0xFF000002u, 0xFF000001u}));
}

TEST(GdiplusBitmap, PngKeepsStraightColours) {
  testsupport::TempDir dir("gdiplus-png");
  Bitmap bitmap(2, 1);
  ASSERT_FALSE(bitmap.SetPixel(0, 0, 0xFF204060u));
  ASSERT_FALSE(bitmap.SetPixel(1, 0, 0x80FF0000u));
  const std::string file = (dir / "out.png").string();
  ASSERT_FALSE(bitmap.SavePng(file));

  // Reading with cairo directly checks the file without relying on Bitmap's own conversions.
  cairo_surface_t* read = cairo_image_surface_create_from_png(file.c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(read));
  EXPECT_EQ(row[0], 0xFF204060u);
  // Red FF at alpha 80 premultiplies to 80, so the file held full red. Had the premultiplied 80
  // been written, about 40 would come back.
  EXPECT_EQ(row[1], 0x80800000u);  // cairo reads premultiplied
  cairo_surface_destroy(read);

  // The directory does not exist, so saving must report an error.
  EXPECT_TRUE(bitmap.SavePng((dir / "missing" / "out.png").string()));
}

}  // namespace
