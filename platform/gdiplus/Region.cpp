/*
 * Keeps an area as a list of flattened outlines and tests points by casting a ray through each.
 * Intersecting only appends to the list and computes no geometry; outlines are const once added,
 * so copies can share them.
 */
#include "platform/gdiplus/Region.h"

namespace platform::gdiplus {

namespace {

// Crossings of the horizontal ray from p to the right by the segment a-b,
// signed by direction (non-zero winding) and counted (even-odd).
void CountCrossing(PointF p, PointF a, PointF b, int& winding, int& crossings) {
  // One end of the segment counts and the other does not, so a ray through a shared corner is not
  // counted twice: at y = 5, 0 to 5 misses and 5 to 10 counts. Horizontal segments never count,
  // which keeps the division below from zero.
  const bool upward = a.y <= p.y && b.y > p.y;
  const bool downward = b.y <= p.y && a.y > p.y;
  if (!upward && !downward) {
    return;
  }
  const double t = (static_cast<double>(p.y) - a.y) / (static_cast<double>(b.y) - a.y);
  const double x = a.x + t * (static_cast<double>(b.x) - a.x);
  if (x > p.x) {
    winding += upward ? 1 : -1;
    ++crossings;
  }
}

bool Inside(const Region::Outline& outline, PointF p) {
  int winding = 0;
  int crossings = 0;
  const auto& points = outline.points;
  size_t start = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    const bool lastOfFigure = k + 1 == points.size() || (outline.types[k + 1] & PathPointTypePathTypeMask) == 0;
    // Every figure is closed for filling.
    const PointF next = lastOfFigure ? points[start] : points[k + 1];
    CountCrossing(p, points[k], next, winding, crossings);
    if (lastOfFigure) {
      start = k + 1;
    }
  }
  // Inside two nested squares drawn the same way both counts are 2: inside for Winding, outside
  // for Alternate.
  return outline.fillMode == FillMode::Winding ? winding != 0 : (crossings % 2) != 0;
}

}  // namespace

Region::Region(const RectF& rect) { Intersect(rect); }

void Region::Intersect(const RectF& rect) {
  GraphicsPath path;
  path.AddRectangle(rect);
  Intersect(path);
}

void Region::Intersect(const GraphicsPath& path) {
  GraphicsPath flat = path;
  flat.Flatten();
  auto outline = std::make_shared<Outline>();
  outline->points = flat.Points();
  outline->types = flat.Types();
  outline->fillMode = path.GetFillMode();
  m_outlines.push_back(std::move(outline));
}

void Region::Intersect(const Region& other) {
  m_outlines.insert(m_outlines.end(), other.m_outlines.begin(), other.m_outlines.end());
}

bool Region::IsVisible(PointF p) const {
  for (const auto& outline : m_outlines) {
    if (!Inside(*outline, p)) {
      return false;
    }
  }
  // Also the answer without outlines, the infinite region.
  return true;
}

}  // namespace platform::gdiplus
