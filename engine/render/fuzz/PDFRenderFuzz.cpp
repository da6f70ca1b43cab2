// Draws arbitrary bytes: input that starts with "%PDF" is opened as a whole
// document and its first pages are drawn at a low resolution; anything else
// is taken as the content of a page whose resources hold a Form, an image
// and an image mask, so matrices, clips, paths and images of any size meet
// the drawing layer. A refusal (C_PDF_Exception) is fine; nothing may crash,
// hang or read out of bounds.
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFRenderer.h"
#include "testsupport/PdfFixture.h"
#include "platform/gdiplus/Bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr int kMaxPagesDrawn = 4;

void DrawDocument(const unsigned char* data, size_t size) {
  try {
    C_PDF_Document document{MakeResourceManager};
    if (!document.OpenMemory(data, static_cast<int64_t>(size))) {
      return;
    }
    document.BuildPageTree(false);
    C_PDF_Creator creator(&document);
    C_PDF_Renderer renderer(&creator, &document, {}, false);
    const int pages = std::min(document.PageCount(), kMaxPagesDrawn);
    for (int page = 1; page <= pages; ++page) {
      const C_PDF_PageSource* source = document.GetPage(page, false);
      if (source == nullptr) {
        continue;
      }
      // 4 dots per inch: a page box from the file stays a small bitmap.
      const double twips = 1440.0 / 4.0;
      const double heightPx = std::clamp(source->height * 20.0 / twips, 1.0, 200.0);
      const double widthPx = std::clamp(source->width * 20.0 / twips, 1.0, 200.0);
      platform::gdiplus::Bitmap bitmap(static_cast<int>(widthPx), static_cast<int>(heightPx));
      renderer.DrawPage(page, true, &bitmap, 4.0, twips, heightPx, widthPx, 1.0, false, false, false);
    }
  } catch (const C_PDF_Exception&) {
  }
}

std::string ContentPage(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  return pdffixture::OnePage(
      content, "<< /XObject << /Fm 5 0 R /Im 6 0 R /M 7 0 R >> >>",
      {pdffixture::Stream(
           "0 0 1 rg 0 0 1 1 re f /Im Do /Fm Do",
           "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm 5 0 R /Im 6 0 R >> >>"),
       pdffixture::Stream(
           "\x10\x80\xf0\x40",
           "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"),
       pdffixture::Stream("\x5a\xa5", "/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true")});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "%PDF") {
    DrawDocument(data, size);
    return 0;
  }
  const std::string pdf = ContentPage(data, size);
  DrawDocument(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
  return 0;
}
