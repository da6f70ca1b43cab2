#pragma once

#include "platform/gdiplus/Bitmap.h"

#include <cstdint>
#include <memory>
#include <vector>

class C_PDF_XObject;

// An image made drawable: its pixel buffer and the bitmap over it, owned
// together so the buffer lives exactly as long as the bitmap that reads it.
class C_PDF_ImageBitmap {
 public:
  // A bitmap larger than this many pixels is not made (an absurd size in a
  // file fails that image only).
  static constexpr uint64_t kMaxPixels = 64ull << 20;

  C_PDF_ImageBitmap(int width, int height, int stridePixels);
  C_PDF_ImageBitmap(const C_PDF_ImageBitmap&) = delete;
  C_PDF_ImageBitmap& operator=(const C_PDF_ImageBitmap&) = delete;

  [[nodiscard]] platform::gdiplus::Bitmap& Bitmap() { return *m_bitmap; }
  [[nodiscard]] uint32_t* Pixels() { return m_pixels.data(); }
  [[nodiscard]] int StridePixels() const { return m_stridePixels; }

  // The source the bitmap was made from, so a cache slot is used only for
  // the image that made it.
  const C_PDF_XObject* source = nullptr;
  int sourceWidth = 0;
  int sourceHeight = 0;
  int sourceLength = 0;

 private:
  std::vector<uint32_t> m_pixels;
  int m_stridePixels;
  std::unique_ptr<platform::gdiplus::Bitmap> m_bitmap;
};

// The output size of an image of width x height samples: reduced to about
// n div 10 + 1,000 per side when reduce is set or a side exceeds 6,600.
struct S_PDF_ImageReduction {
  double fw = 1.0;
  double fh = 1.0;
  int width = 0;
  int height = 0;
};
[[nodiscard]] S_PDF_ImageReduction PDFImageReduction(int width, int height, bool reduce);
