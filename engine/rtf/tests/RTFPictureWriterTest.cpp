/*
 * Writes small two-colour images through the picture writer and reads the shapes back out of the
 * buffer. Each shape is checked in two ways: its position words, in twentieths of a point, and its
 * hex data, which djpeg decodes so that single pixels can show how the picture was turned or
 * cropped. The size and crop of page pictures are computed by a separate function, tested alone
 * first and then used to write a page picture.
 */
#include "engine/rtf/RTFPictureWriter.h"

#include "engine/rtf/tests/RTFTestPictures.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Alpha, red, green and blue from the high byte down; both colours are opaque.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// A width x height image, red where inRed(x, y) holds, blue elsewhere.
template <typename F>
platform::Image TwoColourImage(int width, int height, F inRed) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.push_back(inRed(x, y) ? kRed : kBlue);
    }
  }
  platform::Image image;
  // Rows follow each other without padding, four bytes a pixel, top row first. FromBuffer gives a
  // false value on success.
  EXPECT_FALSE(
      platform::Image::FromBuffer(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4, image));
  return image;
}

TEST(RTFPictureWriterTest, ImagePicturesAreTurnedPlacedAndDecodable) {
  struct Case {
    int orientation;
    int width, height;  // of the picture read back
    bool redTopLeft, redBottomLeft, redTopRight;
  };
  // Source: 32 x 16, red in the left half's top quarter... simply the left half red.
  const Case cases[] = {
      {0, 32, 16, true, true, false},
      {2, 16, 32, true, false, true},  // a quarter turn clockwise: the left half becomes the top half
      {3, 32, 16, true, true, false},  // upside down: left stays left
  };
  C_RTFDocumentBuffer buffer;
  C_RTFPictureWriter writer(buffer);
  writer.BeginPage();
  const S_RTFPictureBox box{100.25, 30.0, 60.0, 90.5};  // pen left of the start: widths are absolute
  for (const Case& c : cases) {
    // The colours meet at column 16, on a border of JPEG's 8-pixel blocks, so compression does not
    // blend them and the corner pixels stay clear.
    writer.WriteImagePicture(box, 36.0, 36.0, c.orientation, TwoColourImage(32, 16, [](int x, int) { return x < 16; }));
  }
  const std::vector<Shape> shapes = ReadShapes(buffer);
  ASSERT_EQ(shapes.size(), std::size(cases));
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    EXPECT_EQ(s.words.at("shpleft"), 1285);         // (100.25 - 36) x 20
    // The box starts at 30, 6 points above the margin of 36, which would give -120.
    EXPECT_EQ(s.words.at("shptop"), 1);             // above the margin: at least 1
    EXPECT_EQ(s.words.at("shpright"), 1285 + 805);  // |60 - 100.25| x 20
    // The height is added to the raised top, so the picture keeps its size: |90.5 - 30| x 20 =
    // 1210.
    EXPECT_EQ(s.words.at("shpbottom"), 1 + 1210);
    EXPECT_EQ(s.words.at("shpfblwtxt"), 1);
    // Each further picture gets the next higher z value and shape id, so a later picture lies
    // above an earlier one.
    EXPECT_EQ(s.words.at("shpz"), -10000 + static_cast<long>(i));
    EXPECT_EQ(s.words.at("shplid"), static_cast<long>(i));
    const auto jpeg = HexBytes(s.pictureText);
    ASSERT_TRUE(jpeg) << "picture " << i << " is not hex";
    const auto picture = DecodeWithDjpeg(*jpeg);
    ASSERT_TRUE(picture) << "djpeg could not read picture " << i;
    EXPECT_EQ(picture->width, cases[i].width);
    EXPECT_EQ(picture->height, cases[i].height);
    EXPECT_EQ(picture->RedAt(1, 1), cases[i].redTopLeft) << i;
    EXPECT_EQ(picture->RedAt(1, picture->height - 2), cases[i].redBottomLeft) << i;
    EXPECT_EQ(picture->RedAt(picture->width - 2, 1), cases[i].redTopRight) << i;
  }
  EXPECT_EQ(writer.PictureCount(), 3);
}

TEST(RTFPictureWriterTest, FlipTurnsPicturesUpsideDown) {
  C_RTFDocumentBuffer buffer;
  C_RTFPictureWriter writer(buffer);
  // An image split into left and right halves looks the same after this flip, so this one is red
  // on top and must come back red at the bottom.
  writer.WriteImagePicture({}, 0, 0, 3, TwoColourImage(16, 32, [](int, int y) { return y < 16; }));
  const auto shapes = ReadShapes(buffer);
  ASSERT_EQ(shapes.size(), 1u);
  const auto picture = DecodeWithDjpeg(HexBytes(shapes[0].pictureText).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(picture);
  EXPECT_FALSE(picture->RedAt(1, 1));
  EXPECT_TRUE(picture->RedAt(1, 30));
}

TEST(RTFPictureWriterTest, AnImageThatCannotBeEncodedLeavesItsMarker) {
  C_RTFDocumentBuffer buffer;
  C_RTFPictureWriter writer(buffer);
  // An empty image cannot be encoded. The shape is still written, with the marker text where the
  // hex data would stand.
  writer.WriteImagePicture({}, 0, 0, 0, platform::Image());
  writer.WritePagePicture(RTFPagePictureGeometry(612, 792, 0, 0, 0), platform::Image());
  const auto shapes = ReadShapes(buffer);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].pictureText, u"NO PIC IN BASIC RUN (2)!!!");
  EXPECT_EQ(shapes[1].pictureText, u"NO PIC IN BASIC RUN (1)!!!");
  EXPECT_EQ(writer.PictureCount(), 2);  // markers count as pictures: the shape ids stay unique
}

TEST(RTFPictureWriterTest, PagePictureGeometryFollowsRotationAndMargins) {
  struct Case {
    const char* name;
    double w, h;
    int rotation;
    double margin;
    int width, height, cropLeft, cropTop, right, bottom;
    bool crop;
  };
  // The longer side is scaled to 1000 pixels: 612 x 1000 / 792 gives 772. Rotations of 90 and 270
  // swap the sides. A margin of 36 cuts 45 pixels and makes the right edge (792 - 36) x 20 =
  // 15120, while width and height stay those before the crop. With 0.005 the crop rounds down to
  // nothing, but the edge drops to whole points: 611 x 20 = 12220.
  const Case cases[] = {
      {"portrait", 612, 792, 0, 0, 772, 1000, 0, 0, 12240, 15840, false},
      {"upside down", 612, 792, 180, 0, 772, 1000, 0, 0, 12240, 15840, false},
      {"landscape by rotation", 612, 792, 90, 0, 1000, 772, 0, 0, 15840, 12240, false},
      {"half-inch margins", 612, 792, 270, 36, 1000, 772, 45, 45, 15120, 11520, true},
      {"a tiny margin does not crop", 612, 792, 0, 0.005, 772, 1000, 0, 0, 12220, 15820, false},
  };
  for (const Case& c : cases) {
    const S_RTFPagePictureGeometry g = RTFPagePictureGeometry(c.w, c.h, c.rotation, c.margin, c.margin);
    EXPECT_EQ(g.width, c.width) << c.name;
    EXPECT_NEAR(g.height, c.height, 1) << c.name;  // the longer side lands on 1000 or just below it
    EXPECT_NEAR(std::max(g.width, g.height), 1000, 1) << c.name;
    EXPECT_EQ(g.crop, c.crop) << c.name;
    EXPECT_EQ(g.cropLeft, c.cropLeft) << c.name;
    EXPECT_EQ(g.cropTop, c.cropTop) << c.name;
    EXPECT_EQ(g.shapeRight, c.right) << c.name;
    EXPECT_EQ(g.shapeBottom, c.bottom) << c.name;
  }
  // A page without width has no usable scale, so both picture sides become 0.
  const S_RTFPagePictureGeometry empty = RTFPagePictureGeometry(0, 792, 0, 0, 0);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, 0);
}

TEST(RTFPictureWriterTest, PagePicturesAreCroppedByTheMarginsAndLieBehindTheText) {
  // Different margins show a mix-up of left and top: the shape must measure (200 - 20) x 20 = 3600
  // by (100 - 10) x 20 = 1800.
  const S_RTFPagePictureGeometry g = RTFPagePictureGeometry(200, 100, 0, 20, 10);
  C_RTFDocumentBuffer buffer;
  C_RTFPictureWriter writer(buffer);
  // Only the part inside the margins is red. Had the crop been taken from the right and bottom,
  // the sizes would still fit, but the top left corner would be blue.
  writer.WritePagePicture(
      g, TwoColourImage(g.width, g.height, [&](int x, int y) { return x >= g.cropLeft && y >= g.cropTop; }));
  const auto shapes = ReadShapes(buffer);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].words.at("shpleft"), 0);
  EXPECT_EQ(shapes[0].words.at("shptop"), 0);
  EXPECT_EQ(shapes[0].words.at("shpright"), 3600);
  EXPECT_EQ(shapes[0].words.at("shpbottom"), 1800);
  EXPECT_EQ(shapes[0].words.at("shpfblwtxt"), 1);
  const auto picture = DecodeWithDjpeg(HexBytes(shapes[0].pictureText).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, g.width - g.cropLeft);
  EXPECT_EQ(picture->height, g.height - g.cropTop);
  EXPECT_TRUE(picture->RedAt(1, 1));  // the margin strips are gone
}

}  // namespace
