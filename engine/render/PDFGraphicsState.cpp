/*
 * Builds the starting matrix from page points to device pixels, choosing signs and axes by the
 * page's rotation. Points multiply it as row vectors, so x' = m11*x + m21*y + dx. A null page
 * counts as unrotated with its crop origin at 0.
 */
#include "engine/render/PDFGraphicsState.h"

#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFResourceManager.h"

S_PDF_GraphicsState::S_PDF_GraphicsState(const C_PDF_PageSource* page, double scale, double heightPx, double widthPx,
                                         double pixelsPerPoint)
    : gray(MakeDeviceColorSpace(PDF_CS_DEVICE_GRAY)) {
  // Both spaces borrow the object gray owns, so they must not outlive it.
  strokeSpace = gray.get();
  fillSpace = gray.get();
  const double g = scale;
  const double f = pixelsPerPoint;
  const double cx = page != nullptr ? page->cropX : 0;
  const double cy = page != nullptr ? page->cropY : 0;
  const int rotate = page != nullptr ? page->rotate : 0;
  // Upright case, also used for unlisted angles: with g 1, f 2, cy 0 and heightPx 200, y 100 maps
  // to 0 and y 0 to 200.
  double m11 = g * f, m12 = 0, m21 = 0, m22 = -g * f;
  double dx = -g * f * cx;
  double dy = g * (f * cy + heightPx);
  if (rotate == 180) {
    m11 = -g * f;
    m22 = g * f;
    dx = g * (f * cx + widthPx);
    dy = -g * f * cy;
  } else if (rotate == 270 || rotate == -90) {
    m11 = 0;
    m12 = -g * f;
    m21 = -g * f;
    m22 = 0;
    dx = g * (widthPx + f * cy);
    dy = g * (heightPx + f * cx);
  } else if (rotate == 90 || rotate == -270) {
    m11 = 0;
    m12 = g * f;
    m21 = g * f;
    m22 = 0;
    dx = -g * f * cy;
    dy = -g * f * cx;
  }
  deviceMatrix = {static_cast<float>(m11), static_cast<float>(m12), 0.0f,
                  static_cast<float>(m21), static_cast<float>(m22), 0.0f,
                  static_cast<float>(dx),  static_cast<float>(dy),  1.0f};
}
