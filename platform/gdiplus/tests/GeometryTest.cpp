/*
 * Checks the arithmetic that drawing rests on: matrix composition and inversion, the point and
 * type lists a path builds, curve flattening, and hit tests on regions. Expected values come from
 * small geometry that can be worked out by hand, and no pixels are drawn. Matrices feed into path
 * flattening and paths feed into region intersections, so a broken matrix or path can also show up
 * in the later tests. Each test builds its own objects and shares no state with the others.
 */
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Matrix.h"
#include "platform/gdiplus/Region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace platform::gdiplus;

namespace {

// Allows 1e-4 of float rounding per coordinate.
void ExpectPoint(PointF actual, float x, float y) {
  EXPECT_NEAR(actual.x, x, 1e-4f);
  EXPECT_NEAR(actual.y, y, 1e-4f);
}

TEST(GdiplusMatrix, PrependActsFirstAppendActsLast) {
  // A content stream's cm: the new matrix applies to points before the
  // current one does.
  Matrix prepended(2, 0, 0, 2, 0, 0);
  // The shift comes first: (1, 1) becomes (11, 1), and doubling then gives (22, 2).
  prepended.Multiply(Matrix(1, 0, 0, 1, 10, 0), MatrixOrder::Prepend);
  ExpectPoint(prepended.Transform({1, 1}), 22, 2);

  Matrix appended(2, 0, 0, 2, 0, 0);
  // Doubling comes first and gives (2, 2); the shift of 10 is not scaled, so the result is (12,
  // 2).
  appended.Multiply(Matrix(1, 0, 0, 1, 10, 0), MatrixOrder::Append);
  ExpectPoint(appended.Transform({1, 1}), 12, 2);
}

TEST(GdiplusMatrix, InvertUndoesAndSingularOrNonFiniteRefuses) {
  // Sends (3, -4) to (-3 * -4 + 5, 2 * 3 + 7) = (17, 13). The determinant is 6, so an inverse
  // exists.
  Matrix m(0, 2, -3, 0, 5, 7);
  Matrix inverse = m;
  ASSERT_TRUE(inverse.Invert());
  ExpectPoint(inverse.Transform(m.Transform({3, -4})), 3, -4);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An all-zero linear part, a determinant of 1 * 4 - 2 * 2 = 0, a NaN translation and an infinite
  // scale must each be refused.
  for (const Matrix& bad : {Matrix(0, 0, 0, 0, 1, 1), Matrix(1, 2, 2, 4, 0, 0), Matrix(1, 0, 0, 1, nan, 0),
                            Matrix(std::numeric_limits<float>::infinity(), 0, 0, 1, 0, 0)}) {
    Matrix copy = bad;
    EXPECT_FALSE(copy.IsInvertible());
    EXPECT_FALSE(copy.Invert());
    // Compares bytes because NaN is unequal to itself: comparing values would fail even on an
    // untouched matrix.
    EXPECT_EQ(std::memcmp(&copy, &bad, sizeof copy), 0);
  }
}

TEST(GdiplusMatrix, VectorsIgnoreTranslation) {
  const Matrix m(2, 0, 0, 3, 100, 100);
  PointF v{1, 1};
  m.TransformVectors(&v, 1);
  ExpectPoint(v, 2, 3);
}

TEST(GdiplusPath, FiguresKeepPointsAndTypes) {
  GraphicsPath path;
  path.StartFigure();
  path.AddLine({0, 0}, {10, 0});
  path.AddLine({10, 0}, {10, 10});   // joins: the shared point is not repeated
  path.AddLine({20, 20}, {30, 30});  // a gap is bridged by a line point
  path.CloseFigure();
  // No StartFigure is needed here: CloseFigure ended the last figure, so the curve's first point
  // gets type 0.
  path.AddBezier({0, 0}, {1, 1}, {2, 1}, {3, 0});
  path.StartFigure();
  path.AddLine({5, 5}, {6, 6});

  const std::vector<PointF> points{{0, 0}, {10, 0}, {10, 10}, {20, 20}, {30, 30}, {0, 0},
                                   {1, 1}, {2, 1},  {3, 0},   {5, 5},   {6, 6}};
  // 0 starts a figure, 1 is a line point and 3 a Bezier point; 0x80 is added to a figure's last
  // point to close it, hence 0x81.
  const std::vector<uint8_t> types{0, 1, 1, 1, 0x81, 0, 3, 3, 3, 0, 1};
  EXPECT_EQ(path.Points(), points);
  EXPECT_EQ(path.Types(), types);

  const RectF bounds = path.GetBounds();
  EXPECT_EQ(bounds.x, 0);
  EXPECT_EQ(bounds.width, 30);
  EXPECT_EQ(bounds.height, 30);

  path.Reset();
  EXPECT_EQ(path.PointCount(), 0u);
  path.AddLine({1, 1}, {2, 2});
  EXPECT_EQ(path.Types().front(), PathPointTypeStart);
}

TEST(GdiplusPath, RectangleIsOneClosedFigure) {
  GraphicsPath path;
  path.AddRectangle({1, 2, 3, 4});
  EXPECT_EQ(path.Types(), (std::vector<uint8_t>{0, 1, 1, 0x81}));
  ExpectPoint(path.Points()[2], 4, 6);
}

TEST(GdiplusPath, FlattenStaysOnTheCurveWithinFlatnessAndKeepsTheCloseBit) {
  // A quarter circle of radius 100 from Bezier control points.
  constexpr float k = 55.228475f;
  GraphicsPath path;
  path.AddBezier({100, 0}, {100, k}, {k, 100}, {0, 100});
  path.CloseFigure();
  // The scale is applied while flattening, so the checks below expect a radius of 200, not 100.
  const Matrix scale(2, 0, 0, 2, 0, 0);
  path.Flatten(&scale, 0.3f);

  ASSERT_GT(path.PointCount(), 8u);
  for (size_t i = 0; i < path.PointCount(); ++i) {
    const PointF p = path.Points()[i];
    EXPECT_NEAR(std::hypot(p.x, p.y), 200.0, 0.5) << i;
    EXPECT_NE(path.Types()[i] & PathPointTypePathTypeMask, PathPointTypeBezier);
  }
  EXPECT_EQ(path.Types().back(), PathPointTypeLine | PathPointTypeCloseSubpath);
  // Segments stay within flatness of the curve: their midpoints too.
  for (size_t i = 1; i < path.PointCount(); ++i) {
    // A chord strays from its arc between its ends, so checking the points alone would miss
    // segments that are too long. 0.35 is the flatness of 0.3 plus a small margin.
    const PointF a = path.Points()[i - 1], b = path.Points()[i];
    EXPECT_NEAR(std::hypot((a.x + b.x) / 2, (a.y + b.y) / 2), 200.0, 0.35);
  }
}

TEST(GdiplusPath, FlattenOfAbsurdCurvesEnds) {
  GraphicsPath path;
  // Differences such as 3e38 - (-3e38) overflow a float to infinity, so a subdivision that only
  // waits for a small error might never stop.
  path.AddBezier({0, 0}, {3e38f, -3e38f}, {-3e38f, 3e38f}, {1, 1});
  path.AddBezier({1, 1}, {std::numeric_limits<float>::quiet_NaN(), 0}, {0, 0}, {2, 2});
  path.Flatten();
  // Allows 65536 points per curve plus one start point; the second curve begins where the first
  // ends and adds no start of its own.
  EXPECT_LE(path.PointCount(), 2u * 65536u + 1u);
  EXPECT_EQ(path.Points().back(), (PointF{2, 2}));
}

// Two squares, the inner drawn in the same direction as the outer: even-odd
// leaves a hole, winding does not.
GraphicsPath NestedSquares(FillMode mode) {
  GraphicsPath path(mode);
  path.AddRectangle({0, 0, 30, 30});
  path.AddRectangle({10, 10, 10, 10});
  return path;
}

TEST(GdiplusRegion, FillModesDecideTheHoleAndIntersectionsNarrow) {
  Region infinite;
  EXPECT_TRUE(infinite.IsInfinite());
  EXPECT_TRUE(infinite.IsVisible({-1e6f, 1e6f}));

  Region evenOdd;
  // (5, 5) lies in one square and is inside; (15, 15) lies in two, an even count, and is outside.
  evenOdd.Intersect(NestedSquares(FillMode::Alternate));
  EXPECT_TRUE(evenOdd.IsVisible({5, 5}));
  EXPECT_FALSE(evenOdd.IsVisible({15, 15}));
  EXPECT_FALSE(evenOdd.IsVisible({35, 5}));

  Region winding;
  winding.Intersect(NestedSquares(FillMode::Winding));
  EXPECT_TRUE(winding.IsVisible({15, 15}));

  winding.Intersect(RectF{12, 0, 100, 100});
  EXPECT_TRUE(winding.IsVisible({15, 15}));
  EXPECT_FALSE(winding.IsVisible({5, 5}));

  Region copy = winding;  // copies share outlines but narrow on their own
  // Cuts the copy at 14, so (15, 15) leaves it but must stay visible in the region it was copied
  // from.
  copy.Intersect(RectF{0, 0, 14, 14});
  EXPECT_FALSE(copy.IsVisible({15, 15}));
  EXPECT_TRUE(winding.IsVisible({15, 15}));
}

}  // namespace
