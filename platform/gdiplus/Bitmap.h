#pragma once

#include "platform/gdiplus/GdiplusTypes.h"

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::gdiplus {

// Pixel memory that comes zeroed from calloc and is not zeroed again: the
// pages of a large bitmap come zeroed from the system, so a page drawn at
// once (a white page for OCR) is written once, not twice.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  explicit ZeroedAllocator(const ZeroedAllocator<U>& /*other*/) {}
  T* allocate(size_t n) {
    void* memory = std::calloc(n, sizeof(T));
    if (memory == nullptr) {
      throw std::bad_alloc();
    }
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t /*n*/) { std::free(memory); }
  // Value-initialised elements are the zeros calloc gave.
  template <typename U>
  void construct(U* /*at*/) {}
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  bool operator==(const ZeroedAllocator& /*other*/) const { return true; }
};
using ZeroedPixels = std::vector<uint32_t, ZeroedAllocator<uint32_t>>;

// A 32-bit bitmap: bytes blue, green, red, alpha per pixel, rows stride
// bytes apart, over its own memory or a caller's (which the caller keeps
// alive until the bitmap is gone). Straight alpha is the caller's view of
// the pixels; the drawing library works premultiplied, so pixels are
// converted at the edge: when the bitmap is drawn (a premultiplied copy,
// made once until the pixels change) and around a graphics object drawing
// onto it (in place, undone when the last such object ends).
class Bitmap {
 public:
  static constexpr int kMaxSide = 32767;  // the drawing library's limit

  // Own memory, every pixel transparent black.
  Bitmap(int width, int height, PixelFormat format = PixelFormat::Format32bppARGB);
  // Caller memory: stride is in bytes, a multiple of 4, at least width x 4.
  Bitmap(int width, int height, int stride, PixelFormat format, uint8_t* scan0);
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap();

  // Set when the size, stride or memory given cannot make a bitmap; such a
  // bitmap has no pixels, reads as transparent and draws nothing.
  [[nodiscard]] std::error_code Status() const { return m_status; }
  [[nodiscard]] int Width() const { return m_width; }
  [[nodiscard]] int Height() const { return m_height; }
  [[nodiscard]] int Stride() const { return m_stride; }
  [[nodiscard]] PixelFormat Format() const { return m_format; }
  [[nodiscard]] const uint8_t* Scan0() const { return m_scan0; }

  // Straight ARGB; transparent black outside the bitmap.
  [[nodiscard]] ARGB GetPixel(int x, int y) const;
  std::error_code SetPixel(int x, int y, ARGB colour);
  // The classic rotate-then-flip codes; a quarter turn exchanges width and
  // height and moves the pixels into memory of the bitmap's own.
  std::error_code RotateFlip(RotateFlipType type);
  std::error_code SavePng(const std::string& path) const;

  // For the drawing layer: a premultiplied surface of the pixels (null for a
  // failed bitmap), valid until the pixels change.
  [[nodiscard]] cairo_surface_t* SourceSurface() const;

 private:
  friend class Graphics;
  struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

  bool Init(int width, int height, int stride, PixelFormat format);
  // A surface over the pixels for a graphics object to draw on; the pixels
  // stay premultiplied until the matching EndTarget.
  cairo_surface_t* BeginTarget();
  void EndTarget();
  void Changed() { m_source.reset(); }
  [[nodiscard]] uint32_t* Row(int y) const {
    return reinterpret_cast<uint32_t*>(m_scan0 + static_cast<size_t>(y) * static_cast<size_t>(m_stride));
  }

  std::error_code m_status;
  int m_width = 0;
  int m_height = 0;
  int m_stride = 0;
  PixelFormat m_format = PixelFormat::Format32bppARGB;
  uint8_t* m_scan0 = nullptr;
  ZeroedPixels m_owned;
  mutable SurfacePtr m_source;
  mutable std::vector<uint32_t> m_sourcePixels;  // a premultiplied copy, when one was needed
  SurfacePtr m_target;
  int m_targetCount = 0;
};

}  // namespace platform::gdiplus
