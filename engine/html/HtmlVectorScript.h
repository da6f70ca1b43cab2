#pragma once
// A page's exported vector paths as calls of the page's drawing script
// object "jg": one group of calls per shape, each ending in jg.paint().

#include "engine/render/PDFPageCollector.h"

#include <span>
#include <string>
#include <vector>

// Whether the polygon is an axis-aligned rectangle: each corner of its
// bounding box is met by a point within 1, and every point lies within 1 of
// the box's left or right side and of its top or bottom side. When it is,
// xs[0], ys[0] become the origin and xs[1], ys[1] the size (right - left + 1,
// bottom - top + 1). Fewer than 4 points are no rectangle.
[[nodiscard]] bool IsAxisRectangle(std::vector<int>& xs, std::vector<int>& ys);

// The script element for the records, taken in the order they were added
// (twips; line widths in EMU; colours as COLORREF); empty when there are none.
// Vertices outside an outline are skipped; an outline cut short is drawn
// with the vertices it has.
[[nodiscard]] std::string VectorScript(std::span<const S_PDF_PathSegment> records);
