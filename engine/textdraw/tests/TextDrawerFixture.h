// A document drawn with glyphs: renderer, font cache and text drawer over a
// PDF held in memory, at one pixel per point unless told otherwise.
#pragma once

#include "engine/fonts/PDFFontCache.h"
#include "engine/fonts/WindowsFontList.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFRenderer.h"
#include "engine/textdraw/PDFTextDrawer.h"
#include "engine/textdraw/PDFType3Procedures.h"
#include "platform/fonts/SystemFonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace textdraw {

class GlyphDrawing {
 public:
  explicit GlyphDrawing(std::string pdf) : m_pdf(std::move(pdf)), m_list(platform::SystemFontCatalogue()) {
    opened =
        m_document.OpenMemory(reinterpret_cast<const unsigned char*>(m_pdf.data()), static_cast<int64_t>(m_pdf.size()));
    if (opened) {
      m_document.BuildPageTree(false);
    }
    procedures = std::make_unique<C_PDF_Type3Procedures>(&m_document);
    fonts = std::make_unique<C_PDF_FontCache>(&m_document, m_document.ObjectReader(), &m_list, procedures.get());
    drawer = std::make_unique<C_PDF_TextDrawer>(*fonts);
    creator = std::make_unique<C_PDF_Creator>(&m_document);
    renderer = std::make_unique<C_PDF_Renderer>(creator.get(), &m_document, std::vector<S_PDF_PageChoice>{}, false);
    renderer->SetTextPainter(drawer.get());
  }

  platform::gdiplus::Bitmap& Draw(int page = 1, double dpi = 72.0) {
    C_PDF_PageSource* source = m_document.GetPage(page, false);
    const double twips = 1440.0 / dpi;
    double heightPx = source->height * 20.0 / twips;
    double widthPx = source->width * 20.0 / twips;
    if (source->rotate % 180 != 0) {
      std::swap(heightPx, widthPx);
    }
    bitmap = std::make_unique<platform::gdiplus::Bitmap>(static_cast<int>(widthPx), static_cast<int>(heightPx));
    renderer->DrawPage(page, true, bitmap.get(), dpi, twips, heightPx, widthPx, 1.0, false, false, false);
    return *bitmap;
  }

  C_PDF_Document& Document() { return m_document; }

  bool opened = false;
  std::unique_ptr<C_PDF_Type3Procedures> procedures;
  std::unique_ptr<C_PDF_FontCache> fonts;
  std::unique_ptr<C_PDF_TextDrawer> drawer;
  std::unique_ptr<C_PDF_Creator> creator;
  std::unique_ptr<C_PDF_Renderer> renderer;
  std::unique_ptr<platform::gdiplus::Bitmap> bitmap;

 private:
  std::string m_pdf;
  C_WindowsFontList m_list;
  C_PDF_Document m_document{MakeResourceManager};
};

}  // namespace textdraw
