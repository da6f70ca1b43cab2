#pragma once

#include "platform/gdiplus/GdiplusTypes.h"
#include "platform/gdiplus/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::gdiplus {

// A path kept as its untransformed points with a type per point (start,
// line, Bezier control or end point, and the close bit), read back by
// callers that measure or export what was drawn. Figures follow the classic
// rules: a new figure begins after StartFigure or CloseFigure; a line or
// curve added to an open figure joins its last point, and a first point
// equal to that last point is not repeated.
class GraphicsPath {
 public:
  explicit GraphicsPath(FillMode mode = FillMode::Alternate) : m_fillMode(mode) {}

  [[nodiscard]] FillMode GetFillMode() const { return m_fillMode; }
  void SetFillMode(FillMode mode) { m_fillMode = mode; }

  void StartFigure() { m_newFigure = true; }
  void CloseFigure();
  void AddLine(PointF from, PointF to);
  // from, two control points, to.
  void AddBezier(PointF from, PointF c1, PointF c2, PointF to);
  // A closed figure of its own: the four corners clockwise from (x, y).
  void AddRectangle(const RectF& rect);
  // Empties the path; the fill mode becomes Alternate, as a fresh path's.
  void Reset();

  [[nodiscard]] size_t PointCount() const { return m_points.size(); }
  [[nodiscard]] const std::vector<PointF>& Points() const { return m_points; }
  [[nodiscard]] const std::vector<uint8_t>& Types() const { return m_types; }

  // Maps every point through matrix.
  void Transform(const Matrix& matrix);
  // Maps the points through matrix (identity when null) and replaces every
  // Bezier by line segments that stay within flatness of the curve.
  void Flatten(const Matrix* matrix = nullptr, float flatness = 0.25f);

  // The smallest rectangle holding every point (control points included);
  // all zero for an empty path.
  [[nodiscard]] RectF GetBounds() const;

 private:
  // Adds p as the next point of the open figure, or as the start of a new one.
  void AddPoint(PointF p, uint8_t type);
  void JoinFigure(PointF from);

  std::vector<PointF> m_points;
  std::vector<uint8_t> m_types;
  FillMode m_fillMode;
  bool m_newFigure = true;
};

// Appends the line points that approximate one cubic Bezier from p0 (not
// appended) to p3 within tolerance. Subdivision depth is bounded, so a curve
// of absurd size still ends.
void FlattenBezier(PointF p0, PointF p1, PointF p2, PointF p3, float tolerance, std::vector<PointF>& out);

}  // namespace platform::gdiplus
