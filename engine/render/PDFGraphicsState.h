#pragma once

#include "engine/render/PDFResourceRecords.h"

#include <array>
#include <cstdint>
#include <memory>

class C_PDF_PageSource;

// The renderer's graphics and text state at the start of a page: the device
// matrix that maps page space (points, y up, from the crop origin, turned by
// the page's Rotate) to device pixels (y down), and the initial colour, text
// and line parameters.
struct S_PDF_GraphicsState {
  // scale: the drawing scale; heightPx and widthPx: the device size of the
  // page; pixelsPerPoint: the device resolution over 72.
  S_PDF_GraphicsState(const C_PDF_PageSource* page, double scale, double heightPx, double widthPx,
                      double pixelsPerPoint);

  std::unique_ptr<S_PDF_ColorSpaceEntry> gray;  // the state's own DeviceGray
  // m11, m12, m13, m21, m22, m23, dx, dy, m33.
  std::array<float, 9> deviceMatrix{};
  bool clipInfinite = true;                      // no clip set yet
  S_PDF_ColorSpaceEntry* strokeSpace = nullptr;  // not owned
  S_PDF_ColorSpaceEntry* fillSpace = nullptr;    // not owned
  uint32_t strokeColor = 0xFF000000u;            // ARGB, opaque black
  uint32_t fillColor = 0xFF000000u;
  double charSpacing = 0.0;
  double wordSpacing = 0.0;
  double horizontalScaling = 1.0;
  double leading = 0.0;
  C_PDF_Font* font = nullptr;  // not owned
  double fontSize = -1.0;
  int renderMode = 0;
  double rise = 0.0;
  uint8_t flag = 0;
  double lineWidth = 1.0;
  int lineCap = 0;
  int lineJoin = 0;
  double miterLimit = 10.0;
};
