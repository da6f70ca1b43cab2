#pragma once

#include "platform/gdiplus/GdiplusTypes.h"
#include "platform/gdiplus/GraphicsPath.h"

#include <memory>
#include <vector>

namespace platform::gdiplus {

// An area as the intersection of filled outlines (each a flattened path with
// its fill mode); no outline at all is the infinite region. A graphics object
// keeps its clip as a region in device pixels, so a region taken from it and
// set back later covers the same pixels whatever its world transform did in
// between. Copies share the outlines.
class Region {
 public:
  struct Outline {
    std::vector<PointF> points;
    std::vector<uint8_t> types;  // line points and figure starts only
    FillMode fillMode = FillMode::Alternate;
  };

  Region() = default;  // infinite
  explicit Region(const RectF& rect);

  [[nodiscard]] bool IsInfinite() const { return m_outlines.empty(); }
  void MakeInfinite() { m_outlines.clear(); }

  void Intersect(const RectF& rect);
  // path's points are in the region's space; its fill mode counts.
  void Intersect(const GraphicsPath& path);
  void Intersect(const Region& other);

  // Whether the point lies inside every outline.
  [[nodiscard]] bool IsVisible(PointF p) const;

  [[nodiscard]] const std::vector<std::shared_ptr<const Outline>>& Outlines() const { return m_outlines; }

 private:
  std::vector<std::shared_ptr<const Outline>> m_outlines;
};

}  // namespace platform::gdiplus
