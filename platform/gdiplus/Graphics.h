#pragma once

#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/GdiplusTypes.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Matrix.h"
#include "platform/gdiplus/Region.h"

#include <cairo.h>

#include <memory>
#include <system_error>

namespace platform::gdiplus {

struct SolidBrush {
  ARGB colour = 0xFF000000u;
};

// Width is in world units; width 0 draws one device pixel wide whatever the
// world transform.
struct Pen {
  ARGB colour = 0xFF000000u;
  float width = 1.0f;
  LineCap startCap = LineCap::Flat;
  LineCap endCap = LineCap::Flat;
  LineJoin lineJoin = LineJoin::Miter;
  float miterLimit = 10.0f;
};

// Drawing onto a bitmap through a world transform (world units to device
// pixels) and a clip kept in device pixels. Every call reports its failure
// and drawing goes on after one: a call with a singular world transform
// draws nothing and says so.
class Graphics {
 public:
  // Draws onto target, which must outlive this object.
  explicit Graphics(Bitmap& target);
  // Draws onto a 1 x 1 bitmap of its own: for passes that draw nothing
  // visible but need the transforms and clips of a real drawing.
  Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  ~Graphics();

  [[nodiscard]] std::error_code Status() const;
  // Pixel size of the target.
  [[nodiscard]] int Width() const { return m_target->Width(); }
  [[nodiscard]] int Height() const { return m_target->Height(); }

  void SetSmoothingMode(SmoothingMode mode);
  void SetInterpolationMode(InterpolationMode mode) { m_interpolation = mode; }
  void SetCompositingMode(CompositingMode mode);
  [[nodiscard]] SmoothingMode GetSmoothingMode() const { return m_smoothing; }
  [[nodiscard]] InterpolationMode GetInterpolationMode() const { return m_interpolation; }
  [[nodiscard]] CompositingMode GetCompositingMode() const { return m_compositing; }

  void SetTransform(const Matrix& matrix) { m_world = matrix; }
  [[nodiscard]] const Matrix& GetTransform() const { return m_world; }
  void MultiplyTransform(const Matrix& matrix, MatrixOrder order = MatrixOrder::Prepend) {
    m_world.Multiply(matrix, order);
  }
  void ResetTransform() { m_world.Reset(); }
  // World coordinates to device pixels.
  void TransformPoints(PointF* points, size_t count) const { m_world.TransformPoints(points, count); }

  // The clip is a device-pixel region (see Region).
  void SetClip(const Region& region);
  [[nodiscard]] const Region& GetClip() const { return m_clip; }
  void ResetClip();
  // rect and path in world units.
  std::error_code IntersectClip(const RectF& rect);
  std::error_code IntersectClip(const GraphicsPath& path);

  // Fills the whole target with colour, ignoring transform and clip.
  void Clear(ARGB colour);
  std::error_code FillPath(const SolidBrush& brush, const GraphicsPath& path);
  std::error_code DrawPath(const Pen& pen, const GraphicsPath& path);
  std::error_code FillRectangle(const SolidBrush& brush, const RectF& rect);
  // Draws the source rectangle (pixels of image) into dest (world units).
  // A reduced image is averaged (unless the mode is nearest neighbour); an
  // enlarged one repeats its pixels.
  std::error_code DrawImage(const Bitmap& image, const RectF& dest, const RectF& source);

 private:
  struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
  };

  void Attach(Bitmap& target);
  // Sets cairo's matrix to the world transform; false when it is singular.
  bool UseWorld();
  void AppendPath(const GraphicsPath& path);
  void ApplyClip();
  std::error_code Result() const;

  std::unique_ptr<Bitmap> m_ownTarget;
  Bitmap* m_target = nullptr;
  std::unique_ptr<cairo_t, CairoDeleter> m_cr;
  Matrix m_world;
  Region m_clip;
  SmoothingMode m_smoothing = SmoothingMode::Default;
  InterpolationMode m_interpolation = InterpolationMode::Default;
  CompositingMode m_compositing = CompositingMode::SourceOver;
};

}  // namespace platform::gdiplus
