/*
 * Builds paths as two parallel arrays of points and types, and turns curves into lines. Points are
 * added through AddPoint, where a pending new-figure flag makes the next one a start; because only
 * the flag is set, starting or closing figures repeatedly adds no points. Flattening maps the
 * points first and then halves each curve until it is close enough to its chord.
 */
#include "platform/gdiplus/GraphicsPath.h"

#include <algorithm>
#include <cmath>

namespace platform::gdiplus {

void GraphicsPath::AddPoint(PointF p, uint8_t type) {
  if (m_newFigure || m_points.empty()) {
    type = PathPointTypeStart;
    m_newFigure = false;
  }
  m_points.push_back(p);
  m_types.push_back(type);
}

void GraphicsPath::JoinFigure(PointF from) {
  // The comparison is exact. Lines (0,0)-(5,0) and (5,0)-(5,5) store three points; if the second
  // began at (6,0), a joining line to it would make four.
  if (m_newFigure || m_points.empty() || !(m_points.back() == from)) {
    AddPoint(from, PathPointTypeLine);
  }
}

void GraphicsPath::CloseFigure() {
  // With a new figure pending the last point belongs to a finished or abandoned figure, so its
  // type is left alone.
  if (!m_types.empty() && !m_newFigure) {
    m_types.back() |= PathPointTypeCloseSubpath;
  }
  m_newFigure = true;
}

void GraphicsPath::AddLine(PointF from, PointF to) {
  JoinFigure(from);
  AddPoint(to, PathPointTypeLine);
}

void GraphicsPath::AddBezier(PointF from, PointF c1, PointF c2, PointF to) {
  JoinFigure(from);
  AddPoint(c1, PathPointTypeBezier);
  AddPoint(c2, PathPointTypeBezier);
  AddPoint(to, PathPointTypeBezier);
}

void GraphicsPath::AddRectangle(const RectF& r) {
  // Keeps the first corner from being joined to a figure that is still open.
  StartFigure();
  AddPoint({r.x, r.y}, PathPointTypeStart);
  AddPoint({r.x + r.width, r.y}, PathPointTypeLine);
  AddPoint({r.x + r.width, r.y + r.height}, PathPointTypeLine);
  AddPoint({r.x, r.y + r.height}, PathPointTypeLine);
  CloseFigure();
}

void GraphicsPath::Reset() {
  m_points.clear();
  m_types.clear();
  m_fillMode = FillMode::Alternate;
  m_newFigure = true;
}

// The types can stay: mapping a Bezier's control points affinely gives the mapped curve.
void GraphicsPath::Transform(const Matrix& matrix) { matrix.TransformPoints(m_points.data(), m_points.size()); }

namespace {

// Limits one curve to 2^16 = 65536 line segments.
constexpr int kMaxBezierDepth = 16;

float DistanceToChord(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  // A curve that ends where it starts has no chord direction, so the distance to the point itself
  // is used.
  if (length == 0.0) {
    return static_cast<float>(std::hypot(p.x - a.x, p.y - a.y));
  }
  // The cross product over the chord's length is the distance to its line: for p (1,3) and the
  // chord (0,0)-(4,0), |1 * 0 - 3 * 4| / 4 = 3.
  return static_cast<float>(std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length);
}

PointF Mid(PointF a, PointF b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

void Subdivide(PointF p0, PointF p1, PointF p2, PointF p3, float tolerance, int depth, std::vector<PointF>& out) {
  const float d = std::max(DistanceToChord(p1, p0, p3), DistanceToChord(p2, p0, p3));
  // A non-finite distance never passes the test; depth ends it all the same.
  if (depth >= kMaxBezierDepth || d <= tolerance) {
    // Only the end is stored; the start is already in the list or known to the caller.
    out.push_back(p3);
    return;
  }
  // Halves the curve at its middle by repeated midpoints. (0,0), (0,4), (4,4), (4,0) gives p012
  // (1,3), p123 (3,3) and m (2,3), which lies on the curve and is shared by both halves.
  const PointF p01 = Mid(p0, p1), p12 = Mid(p1, p2), p23 = Mid(p2, p3);
  const PointF p012 = Mid(p01, p12), p123 = Mid(p12, p23);
  const PointF m = Mid(p012, p123);
  // The first half goes first, so points come out in drawing order.
  Subdivide(p0, p01, p012, m, tolerance, depth + 1, out);
  Subdivide(m, p123, p23, p3, tolerance, depth + 1, out);
}

}  // namespace

void FlattenBezier(PointF p0, PointF p1, PointF p2, PointF p3, float tolerance, std::vector<PointF>& out) {
  Subdivide(p0, p1, p2, p3, tolerance > 0.0f ? tolerance : 0.25f, 0, out);
}

void GraphicsPath::Flatten(const Matrix* matrix, float flatness) {
  if (matrix != nullptr) {
    Transform(*matrix);
  }
  std::vector<PointF> points;
  std::vector<uint8_t> types;
  points.reserve(m_points.size());
  types.reserve(m_types.size());
  std::vector<PointF> segment;
  for (size_t k = 0; k < m_points.size(); ++k) {
    const uint8_t kind = m_types[k] & PathPointTypePathTypeMask;
    // The curve starts at the last point written, so there must be one, and all three of its own
    // points must exist.
    if (kind == PathPointTypeBezier && k + 2 < m_points.size() && !points.empty()) {
      segment.clear();
      FlattenBezier(points.back(), m_points[k], m_points[k + 1], m_points[k + 2], flatness, segment);
      for (const PointF& p : segment) {
        points.push_back(p);
        types.push_back(PathPointTypeLine);
      }
      // The close bit rides on the curve's end point.
      types.back() |= static_cast<uint8_t>(m_types[k + 2] & PathPointTypeCloseSubpath);
      k += 2;
      continue;
    }
    points.push_back(m_points[k]);
    // An incomplete curve's points become lines with their close bit kept, so the result holds
    // only starts and lines, as Region's outlines require.
    types.push_back(kind == PathPointTypeBezier ? static_cast<uint8_t>(PathPointTypeLine | (m_types[k] & 0x80))
                                                : m_types[k]);
  }
  m_points = std::move(points);
  m_types = std::move(types);
}

RectF GraphicsPath::GetBounds() const {
  if (m_points.empty()) {
    return {};
  }
  // Starting from a real point, not zero, keeps the origin out of the bounds.
  float left = m_points[0].x, right = left, top = m_points[0].y, bottom = top;
  for (const PointF& p : m_points) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace platform::gdiplus
