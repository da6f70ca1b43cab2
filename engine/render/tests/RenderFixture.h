// Pages drawn by the renderer in tests: a document from PDF text, drawn at
// one pixel per point (or any resolution), with its pixels read back.
#pragma once

#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFRenderer.h"
#include "testsupport/PdfFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace renderfixture {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

class Drawing {
 public:
  explicit Drawing(std::string pdf) : m_pdf(std::move(pdf)) {
    // A document the reader refuses is not opened.
    try {
      opened = m_document.OpenMemory(reinterpret_cast<const unsigned char*>(m_pdf.data()),
                                     static_cast<int64_t>(m_pdf.size()));
      if (opened) {
        m_document.BuildPageTree(false);
      }
    } catch (const C_PDF_Exception&) {
      opened = false;
    }
    creator = std::make_unique<C_PDF_Creator>(&m_document);
    renderer = std::make_unique<C_PDF_Renderer>(creator.get(), &m_document, std::vector<S_PDF_PageChoice>{}, false);
  }

  // Draws page at dpi (as the driver would at 64); the bitmap is the page
  // box turned by its Rotate.
  platform::gdiplus::Bitmap& Draw(int page = 1, double dpi = 72.0, bool skipImages = false, bool noPaint = false,
                                  bool reduce = true) {
    C_PDF_PageSource* source = m_document.GetPage(page, false);
    const double twips = 1440.0 / dpi;
    double heightPx = source->height * 20.0 / twips;
    double widthPx = source->width * 20.0 / twips;
    if (source->rotate % 180 != 0) {
      std::swap(heightPx, widthPx);
    }
    bitmap = std::make_unique<platform::gdiplus::Bitmap>(static_cast<int>(widthPx), static_cast<int>(heightPx));
    renderer->DrawPage(page, reduce, bitmap.get(), dpi, twips, heightPx, widthPx, 1.0, false, skipImages, noPaint);
    return *bitmap;
  }
  [[nodiscard]] int PageCount() const { return m_document.PageCount(); }
  C_PDF_Document& Document() { return m_document; }
  // The pixel at (x, y) in points of the drawn page from its top left.
  [[nodiscard]] uint32_t At(int x, int y) const { return bitmap->GetPixel(x, y); }

  bool opened = false;
  std::unique_ptr<C_PDF_Creator> creator;
  std::unique_ptr<C_PDF_Renderer> renderer;
  std::unique_ptr<platform::gdiplus::Bitmap> bitmap;

 private:
  std::string m_pdf;
  C_PDF_Document m_document{MakeResourceManager};
};

// A one-page document of 200 x 100 points (Rotate as given) with content.
inline std::string SmallPage(const std::string& content, const std::string& resources = "<< >>", int rotate = 0,
                             const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate " + std::to_string(rotate) + " /Resources " +
          resources + " /Contents 4 0 R >>",
      pdffixture::Stream(content),
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return pdffixture::BuildPdf(objects);
}

}  // namespace renderfixture
