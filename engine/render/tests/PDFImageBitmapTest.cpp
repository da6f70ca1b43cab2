// Image samples made into bitmaps: reduction, sample depths, masks, the
// stride and sizes that must not make a bitmap.
#include "engine/render/PDFImageBitmap.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResourceRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(ImageBitmap, ReductionKeepsSidesNearATenthPlusAThousand) {
  struct Case {
    int width, height;
    bool reduce;
    int outWidth, outHeight;
  };
  for (const Case& c :
       {Case{1000, 1000, true, 1000, 1000}, Case{3000, 2000, true, 1300, 1200}, Case{3000, 2000, false, 3000, 2000},
        Case{7000, 100, false, 1700, 100}, Case{6600, 6600, false, 6600, 6600}, Case{1, 1, true, 1, 1}}) {
    const S_PDF_ImageReduction r = PDFImageReduction(c.width, c.height, c.reduce);
    EXPECT_EQ(r.width, c.outWidth) << c.width << "x" << c.height;
    EXPECT_EQ(r.height, c.outHeight) << c.width << "x" << c.height;
  }
}

class ImageBitmapTest : public ::testing::Test {
 protected:
  C_PDF_XObject& Image(int w, int h, int bits, int kind, std::vector<uint8_t> samples) {
    m_space = MakeDeviceColorSpace(kind);
    m_image.width = w;
    m_image.height = h;
    m_image.bitsPerComponent = bits;
    m_image.colorSpace = m_space.get();
    m_image.data = std::move(samples);
    m_image.dataLength = static_cast<int>(m_image.data.size());
    return m_image;
  }
  static uint32_t At(C_PDF_ImageBitmap& b, int x, int y) { return b.Bitmap().GetPixel(x, y); }

  std::unique_ptr<S_PDF_ColorSpaceEntry> m_space;
  C_PDF_XObject m_image;
};

TEST_F(ImageBitmapTest, SampleDepthsAndShortDataReadAsTheyShould) {
  // 2-bit gray: 0, 1, 2, 3 in one byte; then a row that is not there.
  auto two = Image(4, 2, 2, PDF_CS_DEVICE_GRAY, {0x1B}).CreateBitmap(false, 0);
  ASSERT_TRUE(two);
  EXPECT_EQ(At(*two, 0, 0), 0xFF000000u);
  EXPECT_EQ(At(*two, 1, 0), 0xFF555555u);
  EXPECT_EQ(At(*two, 3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(At(*two, 3, 1), 0x00FFFFFFu);  // a row past the data is left clear, not read as black

  auto rgb = Image(1, 1, 8, PDF_CS_DEVICE_RGB, {0x10, 0x20, 0x30}).CreateBitmap(false, 0);
  EXPECT_EQ(At(*rgb, 0, 0), 0xFF102030u);

  // 16 bits per component are not read: black.
  auto deep = Image(1, 1, 16, PDF_CS_DEVICE_GRAY, {0xFF, 0xFF}).CreateBitmap(false, 0);
  EXPECT_EQ(At(*deep, 0, 0), 0xFF000000u);

  m_image.decodeInverted = true;
  auto inverted = Image(1, 1, 8, PDF_CS_DEVICE_GRAY, {0x00}).CreateBitmap(false, 0);
  EXPECT_EQ(At(*inverted, 0, 0), 0xFFFFFFFFu);
}

TEST_F(ImageBitmapTest, StrideAlwaysHasSpareRoom) {
  for (int w : {1, 3, 4, 8}) {
    auto b = Image(w, 1, 8, PDF_CS_DEVICE_GRAY, std::vector<uint8_t>(static_cast<size_t>(w))).CreateBitmap(false, 0);
    EXPECT_EQ(b->StridePixels(), w + 4 - w % 4) << w;
    EXPECT_EQ(b->Bitmap().Stride(), b->StridePixels() * 4);
  }
}

TEST_F(ImageBitmapTest, MasksPaintTheColourWhereZeroAndReducedBlocksWhereAnyIsZero) {
  m_image.imageMask = true;
  auto mask = Image(8, 1, 1, PDF_CS_DEVICE_GRAY, {0x0F}).CreateBitmap(false, 0xFF123456u);
  EXPECT_EQ(At(*mask, 0, 0), 0xFF123456u);
  EXPECT_EQ(At(*mask, 7, 0), 0x00FFFFFFu);

  // 3,000 samples wide: reduced by about 2.3 to 1,300 in blocks of 2; a
  // block with one 0 paints.
  std::vector<uint8_t> row(375, 0xFF);
  row[0] = 0xBF;  // only sample 1 is 0
  auto reduced = Image(3000, 1, 1, PDF_CS_DEVICE_GRAY, row).CreateBitmap(true, 0xFF0000FFu);
  ASSERT_EQ(reduced->Bitmap().Width(), 1300);
  EXPECT_EQ(At(*reduced, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(At(*reduced, 1, 0), 0x00FFFFFFu);

  m_image.decodeInverted = true;
  auto inverted = Image(8, 1, 1, PDF_CS_DEVICE_GRAY, {0x0F}).CreateBitmap(false, 0xFF123456u);
  EXPECT_EQ(At(*inverted, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(At(*inverted, 7, 0), 0xFF123456u);
}

TEST_F(ImageBitmapTest, ImpossibleSizesFailThatImageOnly) {
  struct Case {
    int width, height, bits;
  };
  // Sides beyond the drawing library's limit even when reduced, and a
  // reduced image of a billion pixels.
  for (const Case& c : {Case{0, 5, 8}, Case{5, -3, 8}, Case{2147483647, 2147483647, 8}, Case{2147483647, 1, 8},
                        Case{300000, 300000, 8}}) {
    EXPECT_EQ(Image(c.width, c.height, c.bits, PDF_CS_DEVICE_RGB, {1, 2, 3}).CreateBitmap(false, 0), nullptr)
        << c.width << "x" << c.height;
  }
  // Reduced, a long image is fine: about a tenth plus a thousand.
  auto tall = Image(1, 100000, 8, PDF_CS_DEVICE_GRAY, {0x80}).CreateBitmap(false, 0);
  ASSERT_TRUE(tall);
  EXPECT_NEAR(tall->Bitmap().Height(), 11000, 1);
  // A depth that is not read draws black rather than failing.
  auto odd = Image(1, 1, 1 << 30, PDF_CS_DEVICE_GRAY, {0xFF}).CreateBitmap(false, 0);
  ASSERT_TRUE(odd);
  EXPECT_EQ(At(*odd, 0, 0), 0xFF000000u);
  m_image.width = -1;
  EXPECT_EQ(m_image.CreateBitmap(false, 0), nullptr);
}

}  // namespace
