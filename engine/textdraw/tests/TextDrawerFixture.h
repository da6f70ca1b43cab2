// A document drawn with glyphs: renderer, font cache and text drawer over a
// PDF held in memory, at one pixel per point unless told otherwise.
#pragma once

#include "engine/fonts/PDFFontCache.h"
#include "engine/fonts/WindowsFontList.h"
#include "engine/render/tests/RenderFixture.h"
#include "engine/textdraw/PDFTextDrawer.h"
#include "engine/textdraw/PDFType3Procedures.h"
#include "platform/fonts/SystemFonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace textdraw {

class GlyphDrawing : public renderfixture::Drawing {
 public:
  explicit GlyphDrawing(std::string pdf)
      : renderfixture::Drawing(std::move(pdf)), m_list(platform::SystemFontCatalogue()) {
    procedures = std::make_unique<C_PDF_Type3Procedures>(&Document());
    fonts = std::make_unique<C_PDF_FontCache>(&Document(), Document().ObjectReader(), &m_list, procedures.get());
    drawer = std::make_unique<C_PDF_TextDrawer>(*fonts);
    renderer->SetTextPainter(drawer.get());
  }
  ~GlyphDrawing() { renderer->SetTextPainter(nullptr); }
  GlyphDrawing(const GlyphDrawing&) = delete;
  GlyphDrawing& operator=(const GlyphDrawing&) = delete;

  std::unique_ptr<C_PDF_Type3Procedures> procedures;
  std::unique_ptr<C_PDF_FontCache> fonts;
  std::unique_ptr<C_PDF_TextDrawer> drawer;

 private:
  C_WindowsFontList m_list;
};

}  // namespace textdraw
