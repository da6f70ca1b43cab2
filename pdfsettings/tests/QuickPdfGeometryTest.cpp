// The computations of the post-processing steps: page size, watermark
// placement, split names.
#include <gtest/gtest.h>

#include <cmath>

#include "pdfsettings/QuickPdfSteps.h"
#include "pdfsettings/tests/PdfSettingsTestSupport.h"

namespace pdfsettings::testing {
namespace {

TEST(TargetPageSizeTest, RowsCustomSizesAndOrientation) {
  struct Case {
    int paperNo;
    double w, h;
    int unit, orientation;
    double expectW, expectH;
  };
  // PaperNo 0 takes the custom size in the given unit, so 210 mm become 210 * 72 / 25.4 = 595.28
  // points. Orientation 1 swaps the sides, for table rows and custom sizes alike. The number 99 is
  // expected to end at the last row of the table.
  const Case cases[] = {
      {4, 0, 0, 0, 0, 612, 792},
      {15, 0, 0, 0, 0, 595, 842},
      {15, 0, 0, 0, 1, 842, 595},
      {0, 8.5, 11, kUnitInch, 0, 612, 792},
      {0, 100, 200, kUnitPoint, 1, 200, 100},
      {0, 210, 297, kUnitMillimetre, 0, 210 * 72 / 25.4, 297 * 72 / 25.4},
      {99, 0, 0, 0, 0, g_PaperSizeTable[kLastPaperRow].ptW, g_PaperSizeTable[kLastPaperRow].ptH},
  };
  for (const Case& c : cases) {
    _PDF_PAGE_SETUP setup;
    setup.PaperNo = c.paperNo;
    setup.PaperW = c.w;
    setup.PaperH = c.h;
    setup.Unit = c.unit;
    setup.Orientation = c.orientation;
    const auto [w, h] = TargetPageSize(setup);
    EXPECT_NEAR(w, c.expectW, 0.01) << c.paperNo;
    EXPECT_NEAR(h, c.expectH, 0.01) << c.paperNo;
  }
}

// Leaves margins and user position at the record's defaults; a test sets the ones it needs
// afterwards.
_PDF_WATERMARK_TEXT Entry(int posNo, double angle) {
  _PDF_WATERMARK_TEXT e;
  e.PosNo = posNo;
  e.Angle = angle;
  return e;
}

// At angle 0 the placements give the documented corners and edges, with
// their unequal offsets from the bottom edge.
TEST(PlaceWatermarkTest, PlacementsAtAngleZero) {
  const double W = 612, H = 792, tw = 100, th = 20;
  struct Case {
    int posNo;
    double x, y;
  };
  // With these sizes the centred x is 256 and the middle y is 396 - 5 = 391. Along the bottom
  // edge, placements 4, 5 and 8 sit at 5, 10 and 0, so they must not be folded into one formula.
  const Case cases[] = {
      {1, (W - tw) / 2, H / 2 - th / 4},
      {2, 0, H - th},
      {3, W - tw, H - th},
      {4, W - tw, th / 4},
      {5, 0, th / 2},
      {6, (W - tw) / 2, H - th},
      {7, W - tw, H / 2 - th / 4},
      {8, (W - tw) / 2, 0},
      {9, 0, H / 2 - th / 4},
  };
  for (const Case& c : cases) {
    const auto place = PlaceWatermark(W, H, tw, th, Entry(c.posNo, 0));
    ASSERT_TRUE(place) << c.posNo;
    EXPECT_NEAR(place->first, c.x, 1e-9) << c.posNo;
    EXPECT_NEAR(place->second, c.y, 1e-9) << c.posNo;
  }
}

TEST(PlaceWatermarkTest, MarginsUserPositionAndAngles) {
  // Each margin has its own value, so the expected sums show which one enters which coordinate: x
  // is 10 + 572 - 100 = 482 and y is 20 + 5 = 25.
  _PDF_WATERMARK_TEXT e = Entry(4, 0);
  e.Margin1_X = 10;
  e.Margin1_Y = 20;
  e.Margin2_X = 30;
  e.Margin2_Y = 40;
  auto place = PlaceWatermark(612, 792, 100, 20, e);
  ASSERT_TRUE(place);
  EXPECT_NEAR(place->first, 10 + (612 - 40) - 100, 1e-9);
  EXPECT_NEAR(place->second, 20 + 5, 1e-9);

  // Placement 0 is the user position plus the first margin, 7 + 1 and 9 + 2; neither the 45
  // degrees nor the text size enters.
  e = Entry(0, 45);
  e.Pos_X = 7;
  e.Pos_Y = 9;
  e.Margin1_X = 1;
  e.Margin1_Y = 2;
  place = PlaceWatermark(612, 792, 100, 20, e);
  ASSERT_TRUE(place);
  EXPECT_DOUBLE_EQ(place->first, 8);
  EXPECT_DOUBLE_EQ(place->second, 11);

  // Centre placement at 200 degrees lowers by th/4 with k = -1.
  const double a = 200 * 0.01745329252111111, s = std::sin(a), c = std::cos(a);
  // The degree factor has to keep its digits: pi / 180 differs by about 1.2e-12, which at 200
  // degrees shifts the expected y by about 1e-8, more than the tolerance. The expected point is
  // about (351.27, 416.39).
  place = PlaceWatermark(612, 792, 100, 20, Entry(1, 200));
  ASSERT_TRUE(place);
  EXPECT_NEAR(place->first, 306 - c * 50 + s * 5, 1e-9);
  EXPECT_NEAR(place->second, 396 + 5 - (50 - 5) * s, 1e-9);

  // Right-Top at 100 degrees is in the second angle class.
  const double a1 = 100 * 0.01745329252111111;
  place = PlaceWatermark(612, 792, 100, 20, Entry(3, 100));
  ASSERT_TRUE(place);
  EXPECT_NEAR(place->first, 612 - std::sin(a1) * 5, 1e-9);
  EXPECT_NEAR(place->second, 792 - std::sin(a1) * 100, 1e-9);
  // 360 degrees counts with the first class.
  place = PlaceWatermark(612, 792, 100, 20, Entry(8, 360));
  ASSERT_TRUE(place);
  // The tolerance is wider here because the sine of a full turn does not come out as an exact
  // zero.
  EXPECT_NEAR(place->second, 0, 1e-6);
}

// Refusal depends on placement and angle together: 400 degrees fails for placement 3 but passes
// for placement 1, and placement 5 takes even -1e300. Numbers outside 0 to 9 fail at angle 0
// already.
TEST(PlaceWatermarkTest, UndefinedPlacementsAreRefused) {
  EXPECT_FALSE(PlaceWatermark(612, 792, 100, 20, Entry(10, 0)));
  EXPECT_FALSE(PlaceWatermark(612, 792, 100, 20, Entry(-1, 0)));
  EXPECT_FALSE(PlaceWatermark(612, 792, 100, 20, Entry(3, 400)));
  EXPECT_FALSE(PlaceWatermark(612, 792, 100, 20, Entry(3, 1e300)));
  EXPECT_FALSE(PlaceWatermark(612, 792, 100, 20, Entry(3, NAN)));
  EXPECT_TRUE(PlaceWatermark(612, 792, 100, 20, Entry(1, 400)));
  EXPECT_TRUE(PlaceWatermark(612, 792, 100, 20, Entry(5, -1e300)));
}

TEST(SplitNameTest, PageNumberBeforeTheExtension) {
  struct Case {
    const char* path;
    int page;
    const char* name;
  };
  // Only a dot inside the last path component, and not at its start, begins an extension. The dot
  // of the folder archive.v2 is therefore passed over, and ".pdf" counts as a whole name that gets
  // the suffix at its end.
  const Case cases[] = {
      {"/out/doc.pdf", 3, "/out/doc_page3.pdf"},
      {"/out/archive.v2/doc", 1, "/out/archive.v2/doc_page1"},
      {"/out/.pdf", 2, "/out/.pdf_page2"},
      {"doc.tar.pdf", 10, "doc.tar_page10.pdf"},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(CreateSplitPDFFileName(c.page, c.path, name), static_cast<int>(std::string(c.name).size()));
    EXPECT_EQ(name, c.name);
  }
}

}  // namespace
}  // namespace pdfsettings::testing
