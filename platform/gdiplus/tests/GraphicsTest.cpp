/*
 * Draws on small bitmaps and reads pixels back to check fills, clips, pens, images, transforms and
 * compositing. Most tests go through Page, which owns a bitmap and the Graphics drawing on it: set
 * state, draw, then read with At or the ink counters. The first read ends drawing for good, so
 * every drawing call on a Page has to come before it. Drawing calls return a value that tests true
 * on failure, which is why success is written as EXPECT_FALSE.
 */
#include "platform/gdiplus/Graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace platform::gdiplus;

namespace {

constexpr ARGB kWhite = 0xFFFFFFFFu;
constexpr ARGB kRed = 0xFFFF0000u;
constexpr ARGB kBlue = 0xFF0000FFu;

// A white page of the given size with no smoothing, so edges land on
// whole pixels and tests read exact colours.
struct Page {
  // The bitmap is declared before the graphics, so it is built first and destroyed last, and the
  // Graphics never outlives its target.
  explicit Page(int w = 40, int h = 40) : bitmap(w, h) {
    graphics = std::make_unique<Graphics>(bitmap);
    graphics->SetSmoothingMode(SmoothingMode::None);
    graphics->Clear(kWhite);
  }
  ARGB At(int x, int y) {
    // Leaves graphics null, so a later page.graphics-> call would dereference null. Further reads
    // are fine, since resetting an empty pointer does nothing.
    graphics.reset();  // pixels are read once drawing ends
    return bitmap.GetPixel(x, y);
  }
  // The number of pixels of one row that are not white.
  int InkInRow(int y) {
    graphics.reset();
    int n = 0;
    for (int x = 0; x < bitmap.Width(); ++x) {
      n += bitmap.GetPixel(x, y) != kWhite ? 1 : 0;
    }
    return n;
  }
  // Counts the pixels in a column that are not white, which gives the thickness of a horizontal
  // line crossing it.
  int InkInColumn(int x) {
    graphics.reset();
    int n = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
      n += bitmap.GetPixel(x, y) != kWhite ? 1 : 0;
    }
    return n;
  }
  Bitmap bitmap;
  std::unique_ptr<Graphics> graphics;
};

// The outer square covers pixels 5 to 35 and the inner one 15 to 25, so (8, 8) is in the ring,
// (20, 20) in the possible hole and (38, 38) outside both.
GraphicsPath NestedSquares(FillMode mode) {
  GraphicsPath path(mode);
  path.AddRectangle({5, 5, 30, 30});
  path.AddRectangle({15, 15, 10, 10});
  return path;
}

TEST(GdiplusGraphics, FillModesDecideTheHole) {
  Page evenOdd;
  EXPECT_FALSE(evenOdd.graphics->FillPath({kRed}, NestedSquares(FillMode::Alternate)));
  EXPECT_EQ(evenOdd.At(8, 8), kRed);
  EXPECT_EQ(evenOdd.At(20, 20), kWhite);
  EXPECT_EQ(evenOdd.At(38, 38), kWhite);

  Page winding;
  EXPECT_FALSE(winding.graphics->FillPath({kRed}, NestedSquares(FillMode::Winding)));
  EXPECT_EQ(winding.At(20, 20), kRed);
}

TEST(GdiplusGraphics, WorldTransformMapsWorldUnitsToPixels) {
  // Page space with y up, 2 pixels per unit, as a page's device matrix.
  Page page;
  page.graphics->SetTransform(Matrix(2, 0, 0, -2, 0, 40));
  // World (0, 0) is first shifted to (5, 0) and then mapped to pixel (10, 40). The 5 by 5
  // rectangle therefore covers x 10 to 20 and y 30 to 40.
  page.graphics->MultiplyTransform(Matrix(1, 0, 0, 1, 5, 0));  // prepend: in world units
  EXPECT_FALSE(page.graphics->FillRectangle({kBlue}, {0, 0, 5, 5}));
  PointF corner{0, 0};
  page.graphics->TransformPoints(&corner, 1);
  EXPECT_EQ(corner, (PointF{10, 40}));
  EXPECT_EQ(page.At(12, 38), kBlue);
  EXPECT_EQ(page.At(12, 28), kWhite);
  EXPECT_EQ(page.At(8, 38), kWhite);
}

TEST(GdiplusGraphics, ClipsByPathWithFillModeAndComesBackAsSaved) {
  Page page;
  Graphics& g = *page.graphics;
  const Region unclipped = g.GetClip();
  EXPECT_FALSE(g.IntersectClip(NestedSquares(FillMode::Alternate)));
  const Region saved = g.GetClip();
  // A later transform does not move a clip set back: it is kept in pixels.
  g.SetTransform(Matrix(3, 0, 0, 3, 1, 1));
  EXPECT_FALSE(g.IntersectClip(RectF{0, 0, 2, 2}));  // pixels 1 to 7
  // Replaces the narrowed clip instead of intersecting with it. If the small rectangle still
  // applied, the red fill would stop at pixel 7 and (8, 8) would stay white.
  g.SetClip(saved);
  g.ResetTransform();
  EXPECT_FALSE(g.FillRectangle({kRed}, {0, 0, 40, 40}));
  g.SetClip(unclipped);
  // Rows 36 to 40 lie below the outer square, which ends at 35, so blue appears only if the first
  // clip has really been lifted.
  EXPECT_FALSE(g.FillRectangle({kBlue}, {0, 36, 40, 4}));
  EXPECT_EQ(page.At(8, 8), kRed);
  EXPECT_EQ(page.At(20, 20), kWhite);  // the hole of the even-odd clip
  EXPECT_EQ(page.At(2, 2), kWhite);
  EXPECT_EQ(page.At(2, 38), kBlue);
}

TEST(GdiplusGraphics, WidthZeroPenIsOneDevicePixelWhateverTheScale) {
  for (const float scale : {0.01f, 1.0f, 10.0f}) {
    Page page;
    page.graphics->SetTransform(Matrix(scale, 0, 0, scale, 0, 0));
    GraphicsPath line;
    // Dividing by the scale puts the line at the same pixels each time, x 2 to 38 at y 20.5, the
    // middle of row 20. Only the pen width could then change the ink count.
    line.AddLine({2.0f / scale, 20.5f / scale}, {38.0f / scale, 20.5f / scale});
    EXPECT_FALSE(page.graphics->DrawPath(Pen{kRed, 0.0f}, line));
    EXPECT_EQ(page.InkInColumn(20), 1) << scale;
  }
}

TEST(GdiplusGraphics, PenWidthIsInWorldUnitsAndCapsAndJoinsCount) {
  struct Case {
    LineCap cap;
    int inkInRow;  // along the line from x 10 to 30; a square cap adds half the width at each end
  };
  // The line covers pixels 10 to 30, so a flat cap gives 20. A square cap adds 2 units, or 4
  // pixels, at each end and gives 28.
  for (const Case& c : {Case{LineCap::Flat, 20}, Case{LineCap::Square, 28}}) {
    Page page;
    page.graphics->SetTransform(Matrix(2, 0, 0, 2, 0, 0));
    GraphicsPath line;
    line.AddLine({5, 10}, {15, 10});
    Pen pen{kRed, 4.0f, c.cap, c.cap};
    EXPECT_FALSE(page.graphics->DrawPath(pen, line));
    EXPECT_EQ(page.InkInColumn(20), 8);  // 4 units of 2 pixels
    EXPECT_EQ(page.InkInRow(20), c.inkInRow);
  }
  // A sharp corner: a miter reaches far out, a bevel does not.
  auto tip = [](LineJoin join) {
    Page page;
    GraphicsPath corner;
    corner.AddLine({5, 35}, {20, 5});
    corner.AddLine({20, 5}, {35, 35});
    Pen pen{kRed, 4.0f, LineCap::Flat, LineCap::Flat, join, 10.0f};
    EXPECT_FALSE(page.graphics->DrawPath(pen, corner));
    return page.InkInColumn(20);
  };
  EXPECT_GT(tip(LineJoin::Miter), tip(LineJoin::Bevel));
}

TEST(GdiplusGraphics, SingularTransformDrawsNothingAndDrawingGoesOn) {
  Page page;
  page.graphics->SetTransform(Matrix(0, 0, 0, 0, 10, 10));
  // A matrix that cannot be inverted makes each draw call report failure, but Status() below must
  // stay good: the error belongs to the call, not to the Graphics.
  EXPECT_TRUE(page.graphics->FillRectangle({kRed}, {0, 0, 40, 40}));
  GraphicsPath line;
  line.AddLine({0, 0}, {1, 1});
  EXPECT_TRUE(page.graphics->DrawPath(Pen{kRed, 1.0f}, line));
  Bitmap image(2, 2);
  EXPECT_TRUE(page.graphics->DrawImage(image, {0, 0, 1, 1}, {0, 0, 2, 2}));
  EXPECT_FALSE(page.graphics->IntersectClip(RectF{0, 0, 1, 1}));  // clips everything away
  // Needed as well as ResetTransform, because the clip is empty by now and would hide the blue
  // fill.
  page.graphics->ResetClip();
  page.graphics->ResetTransform();
  EXPECT_FALSE(page.graphics->Status());
  EXPECT_FALSE(page.graphics->FillRectangle({kBlue}, {0, 0, 4, 4}));
  EXPECT_EQ(page.At(2, 2), kBlue);
  EXPECT_EQ(page.At(20, 20), kWhite);
}

TEST(GdiplusGraphics, NonFinitePointsAreLeftOut) {
  Page page;
  GraphicsPath path;
  // The infinite end point must neither fail the call nor spoil the rectangle that follows in the
  // same path.
  path.AddLine({2, 2}, {std::numeric_limits<float>::infinity(), 2});
  path.AddRectangle({10, 10, 10, 10});
  EXPECT_FALSE(page.graphics->FillPath({kRed}, path));
  EXPECT_EQ(page.At(15, 15), kRed);
}

TEST(GdiplusGraphics, ImageFillsTheUnitSquareOfTheWorldTransform) {
  // Two by two pixels: red, blue over white, a transparent-white one.
  std::vector<uint32_t> pixels{kRed, kBlue, 0xFFFFFFFFu, 0x00FFFFFFu};
  // The stride of 8 bytes is two pixels of 4 bytes each.
  Bitmap image(2, 2, 8, PixelFormat::Format32bppARGB, reinterpret_cast<uint8_t*>(pixels.data()));
  ASSERT_FALSE(image.Status());

  Page page;
  // Keeps neighbouring pixels from blending. Each image pixel becomes a 10 by 10 block, so the
  // points read below lie well inside one colour.
  page.graphics->SetInterpolationMode(InterpolationMode::NearestNeighbor);
  page.graphics->Clear(0xFF00FF00u);
  page.graphics->SetTransform(Matrix(20, 0, 0, 20, 10, 10));
  EXPECT_FALSE(page.graphics->DrawImage(image, {0, 0, 1, 1}, {0, 0, 2, 2}));
  EXPECT_EQ(page.At(12, 12), kRed);
  EXPECT_EQ(page.At(27, 12), kBlue);
  EXPECT_EQ(page.At(12, 27), kWhite);
  EXPECT_EQ(page.At(27, 27), 0xFF00FF00u);  // straight alpha 0 shows what is below
  EXPECT_EQ(page.At(5, 5), 0xFF00FF00u);
  // The caller's pixels stay as given.
  EXPECT_EQ(pixels[3], 0x00FFFFFFu);
}

TEST(GdiplusGraphics, DrawingOnStraightAlphaConvertsAtTheEdge) {
  Bitmap bitmap(4, 4);  // transparent black
  {
    Graphics g(bitmap);
    EXPECT_FALSE(g.FillRectangle({0x80FF0000u}, {0, 0, 2, 4}));
    // The left half is now painted twice: alpha becomes 128 + 128 * 127 / 255, about 192, just
    // above 0xBF. The right half is painted once and keeps 0x80.
    EXPECT_FALSE(g.FillRectangle({0x80FF0000u}, {0, 0, 4, 4}));
  }
  const ARGB once = bitmap.GetPixel(3, 0);
  EXPECT_EQ(AlphaOf(once), 0x80);
  // Full red shows that the colour is stored unmultiplied; premultiplied by alpha it would read
  // about 0x80.
  EXPECT_EQ(RedOf(once), 0xFF);
  EXPECT_EQ(GreenOf(once), 0);
  EXPECT_GT(AlphaOf(bitmap.GetPixel(0, 0)), 0xBF);
  EXPECT_EQ(RedOf(bitmap.GetPixel(0, 0)), 0xFF);
}

TEST(GdiplusGraphics, CopyCompositingReplacesPixels) {
  Page page;
  page.graphics->SetCompositingMode(CompositingMode::SourceCopy);
  // Blending a fully transparent colour would leave the page white; copying writes the zeros
  // themselves.
  EXPECT_FALSE(page.graphics->FillRectangle({0x00000000u}, {0, 0, 10, 10}));
  EXPECT_EQ(page.At(5, 5), 0x00000000u);
}

TEST(GdiplusGraphics, OwnOnePixelTargetTakesEveryCall) {
  Graphics g;
  EXPECT_EQ(g.Width(), 1);
  // Places the clip at x 0 to 1 and y 7 to 8; the calls must still succeed.
  g.SetTransform(Matrix(0.01f, 0, 0, -0.01f, 0, 8));
  EXPECT_FALSE(g.IntersectClip(RectF{0, 0, 100, 100}));
  EXPECT_FALSE(g.FillRectangle({kRed}, {0, 0, 500, 500}));
  EXPECT_FALSE(g.Status());
}

TEST(GdiplusGraphics, FailedBitmapGivesAGraphicsThatReportsAndDrawsNothing) {
  // A width of 0 makes the bitmap fail, and the Graphics built on it has to pass that failure on.
  Bitmap bad(0, 5);
  Graphics g(bad);
  EXPECT_TRUE(g.Status());
  EXPECT_TRUE(g.FillRectangle({kRed}, {0, 0, 1, 1}));
}

}  // namespace
