/*
 * Draws paths and images on a bitmap through one cairo context. The world matrix is kept here and
 * handed to cairo when something is drawn, while the clip is kept as a device-pixel region and
 * replayed into cairo when it changes. Methods that draw check for a singular transform before
 * touching cairo's matrix, then finish by reading the context's status. That status is sticky:
 * once the context has failed, later calls draw nothing and Result goes on returning the error.
 */
#include "platform/gdiplus/Graphics.h"

#include "platform/gdiplus/CairoError.h"

#include <cmath>

namespace platform::gdiplus {

namespace {

void SetSourceColour(cairo_t* cr, ARGB colour) {
  cairo_set_source_rgba(cr, RedOf(colour) / 255.0, GreenOf(colour) / 255.0, BlueOf(colour) / 255.0,
                        AlphaOf(colour) / 255.0);
}

cairo_line_cap_t CairoCap(LineCap cap) {
  switch (cap) {
    case LineCap::Round:
      return CAIRO_LINE_CAP_ROUND;
    case LineCap::Square:
      return CAIRO_LINE_CAP_SQUARE;
    default:
      return CAIRO_LINE_CAP_BUTT;  // a triangle has no match; flat is nearest
  }
}

cairo_line_join_t CairoJoin(LineJoin join) {
  switch (join) {
    case LineJoin::Round:
      return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::Bevel:
      return CAIRO_LINE_JOIN_BEVEL;
    default:
      return CAIRO_LINE_JOIN_MITER;
  }
}

std::error_code Singular() { return std::make_error_code(std::errc::invalid_argument); }

}  // namespace

Graphics::Graphics(Bitmap& target) { Attach(target); }

Graphics::Graphics() : m_ownTarget(std::make_unique<Bitmap>(1, 1)) { Attach(*m_ownTarget); }

void Graphics::Attach(Bitmap& target) {
  m_target = &target;
  cairo_surface_t* surface = target.BeginTarget();
  if (surface == nullptr) {
    // A failed bitmap: a context in the error state draws nothing.
    cairo_surface_t* nil = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
    // cairo_create returns a context in the error state for a failed surface, not null, so the
    // other methods can use m_cr without a null check.
    m_cr.reset(cairo_create(nil));
    cairo_surface_destroy(nil);
    return;
  }
  m_cr.reset(cairo_create(surface));
}

Graphics::~Graphics() {
  // The context must let go of the surface before the bitmap ends its drawing. A bitmap owned by
  // this object is still alive here, since members are destroyed after this body.
  m_cr.reset();
  m_target->EndTarget();
}

std::error_code Graphics::Status() const {
  // The bitmap's own error goes first: for a failed bitmap the context would only report the
  // invalid size used in Attach.
  if (m_target->Status()) {
    return m_target->Status();
  }
  return Result();
}

std::error_code Graphics::Result() const { return CairoError(cairo_status(m_cr.get())); }

void Graphics::SetSmoothingMode(SmoothingMode mode) {
  m_smoothing = mode;
  const bool none = mode == SmoothingMode::None || mode == SmoothingMode::HighSpeed || mode == SmoothingMode::Default;
  cairo_set_antialias(m_cr.get(), none ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GOOD);
}

void Graphics::SetCompositingMode(CompositingMode mode) {
  m_compositing = mode;
  cairo_set_operator(m_cr.get(), mode == CompositingMode::SourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

bool Graphics::UseWorld() {
  // Setting a singular matrix would put the cairo context into its lasting error state and stop
  // later drawing too, so the check has to come first.
  if (!m_world.IsInvertible()) {
    return false;
  }
  const auto& e = m_world.Elements();
  cairo_matrix_t m;
  // cairo takes xx, yx, xy, yy, x0, y0, which is the order of m11, m12, m21, m22, dx, dy, so
  // nothing is swapped.
  cairo_matrix_init(&m, e[0], e[1], e[2], e[3], e[4], e[5]);
  cairo_set_matrix(m_cr.get(), &m);
  return true;
}

// Replaces cairo's current path rather than adding to it. cairo maps points as they arrive, so
// UseWorld must have run before.
void Graphics::AppendPath(const GraphicsPath& path) {
  cairo_t* cr = m_cr.get();
  cairo_new_path(cr);
  const auto& points = path.Points();
  const auto& types = path.Types();
  for (size_t k = 0; k < points.size(); ++k) {
    const uint8_t kind = types[k] & PathPointTypePathTypeMask;
    // A curve needs three points; a Bezier point too near the end of the arrays falls through to a
    // line.
    const bool curve = kind == PathPointTypeBezier && k + 2 < points.size();
    auto finite = [&](size_t i) { return std::isfinite(points[i].x) && std::isfinite(points[i].y); };
    if (!finite(k) || (curve && (!finite(k + 1) || !finite(k + 2)))) {
      // A curve with one bad point is dropped whole; with the loop's own step this passes its
      // three points, so none is taken for a new segment.
      k += curve ? 2 : 0;
      continue;  // no place to draw it
    }
    if (kind == PathPointTypeStart) {
      cairo_move_to(cr, points[k].x, points[k].y);
    } else if (curve) {
      cairo_curve_to(cr, points[k].x, points[k].y, points[k + 1].x, points[k + 1].y, points[k + 2].x, points[k + 2].y);
      k += 2;
    } else {
      cairo_line_to(cr, points[k].x, points[k].y);
    }
    // After a curve k stands on its end point, the one that carries the close bit.
    if ((types[k] & PathPointTypeCloseSubpath) != 0) {
      cairo_close_path(cr);
    }
  }
  cairo_set_fill_rule(cr, path.GetFillMode() == FillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void Graphics::ApplyClip() {
  cairo_t* cr = m_cr.get();
  // cairo can only shrink a clip, so it is rebuilt from the whole region each time. The outlines
  // are already in device pixels, hence the identity matrix, which stays set until the next draw
  // replaces it.
  cairo_reset_clip(cr);
  cairo_identity_matrix(cr);
  for (const auto& outline : m_clip.Outlines()) {
    cairo_new_path(cr);
    for (size_t k = 0; k < outline->points.size(); ++k) {
      const PointF p = outline->points[k];
      if ((outline->types[k] & PathPointTypePathTypeMask) == PathPointTypeStart) {
        cairo_move_to(cr, p.x, p.y);
      } else {
        cairo_line_to(cr, p.x, p.y);
      }
    }
    cairo_set_fill_rule(cr,
                        outline->fillMode == FillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    // Each cairo_clip intersects with the clip so far and clears the path. Open figures are closed
    // implicitly, and an outline without points leaves nothing visible.
    cairo_clip(cr);
  }
}

void Graphics::SetClip(const Region& region) {
  m_clip = region;
  ApplyClip();
}

void Graphics::ResetClip() {
  m_clip.MakeInfinite();
  cairo_reset_clip(m_cr.get());
}

std::error_code Graphics::IntersectClip(const RectF& rect) {
  GraphicsPath path;
  path.AddRectangle(rect);
  return IntersectClip(path);
}

std::error_code Graphics::IntersectClip(const GraphicsPath& path) {
  GraphicsPath device = path;
  if (!m_world.IsInvertible()) {
    // The path covers no area in device space: nothing stays visible.
    device.Reset();
    // Reset has just set the fill mode back to Alternate.
    device.SetFillMode(path.GetFillMode());
  } else {
    // Mapping comes before flattening, so the tolerance is a quarter of a device pixel however far
    // the world transform enlarges the path.
    device.Flatten(&m_world, 0.25f);
  }
  m_clip.Intersect(device);
  ApplyClip();
  return Result();
}

void Graphics::Clear(ARGB colour) {
  cairo_t* cr = m_cr.get();
  // Save and restore protect the caller's clip, operator and source. The source operator makes a
  // translucent colour replace the old pixels instead of blending with them.
  cairo_save(cr);
  cairo_reset_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceColour(cr, colour);
  cairo_paint(cr);
  cairo_restore(cr);
}

std::error_code Graphics::FillPath(const SolidBrush& brush, const GraphicsPath& path) {
  if (!UseWorld()) {
    return Singular();
  }
  AppendPath(path);
  SetSourceColour(m_cr.get(), brush.colour);
  cairo_fill(m_cr.get());
  return Result();
}

std::error_code Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
  cairo_t* cr = m_cr.get();
  if (!UseWorld()) {
    return Singular();
  }
  AppendPath(path);  // cairo keeps the path in device space from here on
  SetSourceColour(cr, pen.colour);
  // cairo has one cap for both ends of a stroke, so startCap decides.
  cairo_set_line_cap(cr, CairoCap(pen.startCap));
  cairo_set_line_join(cr, CairoJoin(pen.lineJoin));
  cairo_set_miter_limit(cr, pen.miterLimit < 1.0f ? 1.0 : pen.miterLimit);
  // Written as a negation so that NaN also takes the one-pixel branch. The stored path does not
  // move when the matrix becomes the identity; only the pen does. Under a world scale of 3, width
  // 2 gives 6 pixels and width 0 gives 1.
  if (!(pen.width > 0.0f) || !std::isfinite(pen.width)) {
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, 1.0);
  } else {
    cairo_set_line_width(cr, pen.width);
  }
  cairo_stroke(cr);
  return Result();
}

std::error_code Graphics::FillRectangle(const SolidBrush& brush, const RectF& rect) {
  GraphicsPath path;
  path.AddRectangle(rect);
  return FillPath(brush, path);
}

std::error_code Graphics::DrawImage(const Bitmap& image, const RectF& dest, const RectF& source) {
  cairo_surface_t* surface = image.SourceSurface();
  if (surface == nullptr) {
    return image.Status() ? image.Status() : std::make_error_code(std::errc::invalid_argument);
  }
  // Refuses zero, negative and NaN sizes before they are divided by.
  if (!(source.width > 0.0f) || !(source.height > 0.0f)) {
    return Singular();
  }
  // Image pixels to world units, then the world transform.
  const float sx = dest.width / source.width, sy = dest.height / source.height;
  // With source x 10, width 20 and dest x 100, width 40, sx is 2 and the offset 100 - 10 * 2 = 80:
  // pixel 10 lands on 100 and pixel 30 on 140.
  Matrix imageToDevice(sx, 0, 0, sy, dest.x - source.x * sx, dest.y - source.y * sy);
  imageToDevice.Multiply(m_world, MatrixOrder::Append);
  // Catches a dest without width or height as well as a singular world transform.
  if (!imageToDevice.IsInvertible()) {
    return Singular();
  }
  cairo_t* cr = m_cr.get();
  cairo_save(cr);
  const auto& e = imageToDevice.Elements();
  cairo_matrix_t m;
  cairo_matrix_init(&m, e[0], e[1], e[2], e[3], e[4], e[5]);
  cairo_set_matrix(cr, &m);
  // cairo ties a source to the matrix in force when it is set, so this must follow
  // cairo_set_matrix.
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // Filtering at the image's rim then takes edge pixels instead of transparent ones, which would
  // fade the border.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  // Reduced images are averaged; enlarged ones repeat their samples, so a
  // scan's pixels stay sharp edged as other PDF viewers show them.
  const bool enlarged = std::hypot(e[0], e[1]) >= 1.0 && std::hypot(e[2], e[3]) >= 1.0;
  // The lengths of the mapped axes ignore rotation, and both must reach 1: a scale of 2 by 0.5
  // counts as reduced and is averaged.
  const bool nearest = m_interpolation == InterpolationMode::NearestNeighbor || enlarged;
  cairo_pattern_set_filter(pattern, nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_rectangle(cr, source.x, source.y, source.width, source.height);
  cairo_fill(cr);
  cairo_restore(cr);
  return Result();
}

}  // namespace platform::gdiplus
