/*
 * Decides whether a page needs recognition, draws it to a bitmap within a pixel budget, and passes
 * the image to the recognition engine. The resolution actually used travels with the image into
 * the letters, because later steps need it to turn pixels back into points. A job object keeps
 * each page's letters, so drawing and recognition run on the first request and later ones read the
 * stored result.
 */
#include "engine/ocr/OcrPage.h"

#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFRenderer.h"
#include "platform/gdiplus/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

constexpr double kOcrDpi = 300.0;
constexpr double kFactorStep = 0.05;

// A bitmap of the size, or null when the system refuses one.
std::unique_ptr<platform::gdiplus::Bitmap> TryBitmap(int width, int height) {
  // Failure shows as bad_alloc or as a nonzero status; both give null, so the caller can try a
  // smaller size.
  try {
    auto bitmap = std::make_unique<platform::gdiplus::Bitmap>(width, height);
    if (!bitmap->Status()) {
      return bitmap;
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

}  // namespace

bool IsOcrWanted(int useOcr, bool documentImageOnly, int pageKind) {
  if (useOcr == 2) {
    return true;
  }
  if (useOcr == 3) {
    return false;
  }
  return documentImageOnly && pageKind == 2;
}

S_OCR_DrawSize OcrDrawSize(double widthPoints, double heightPoints, int rotate) {
  if (rotate % 180 != 0) {
    std::swap(widthPoints, heightPoints);
  }
  // At least one pixel a side, which also keeps the divisions below from dividing by zero.
  const double w = std::max(1.0, std::floor(std::max(0.0, widthPoints) * kOcrDpi / 72.0));
  const double h = std::max(1.0, std::floor(std::max(0.0, heightPoints) * kOcrDpi / 72.0));
  // The factor applies to both sides, so the pixel count falls with its square, hence the root. A
  // strip of 2000 by 100 points is 8333 by 416 pixels; the width limit gives about 0.819 and a
  // height of 340.
  const double factor = std::min({1.0, kOcrMaxWidth / w, std::sqrt(kOcrMaxPixels / (w * h))});
  S_OCR_DrawSize size;
  size.factor = factor;
  size.width = std::clamp(static_cast<int>(std::floor(w * factor)), 1, kOcrMaxWidth);
  size.height = std::max(1, static_cast<int>(std::floor(h * factor)));
  return size;
}

S_OCR_PageImage DrawPageForOcr(C_PDF_Renderer& renderer, C_PDF_Document& document, int page) {
  C_PDF_PageSource* source = document.GetPage(page, false);
  if (source == nullptr) {
    ThrowOCRInternalError(30);
  }
  g_bImagesToBackground = false;
  const S_OCR_DrawSize size = OcrDrawSize(source->width, source->height, source->rotate);
  double m = 1.0;
  std::unique_ptr<platform::gdiplus::Bitmap> bitmap;
  int width = size.width;
  int height = size.height;
  // Half a step as the bound absorbs the rounding left by repeated subtraction: 20 tries, from 1.0
  // down to about 0.05.
  while (m > kFactorStep / 2) {
    width = std::max(1, static_cast<int>(size.width * m));
    height = std::max(1, static_cast<int>(size.height * m));
    bitmap = TryBitmap(width, height);
    if (bitmap) {
      break;
    }
    m -= kFactorStep;
  }
  if (!bitmap) {
    ThrowOCRInternalError(30);
  }
  // Both reductions count: factor 1 with m at 0.95 gives 285 dpi.
  const double dpi = kOcrDpi * size.factor * m;
  const double twips = 1440.0 / dpi;
  double widthPx = source->width * dpi / 72.0;
  double heightPx = source->height * dpi / 72.0;
  if (source->rotate % 180 != 0) {
    std::swap(widthPx, heightPx);
  }
  renderer.DrawPage(page, false, bitmap.get(), dpi, twips, heightPx, widthPx, 1.0, false, false, false);

  S_OCR_PageImage out;
  out.dpi = dpi;
  if (platform::ocr::ImageFrom32Bit(bitmap->Scan0(), bitmap->Width(), bitmap->Height(), bitmap->Stride(),
                                    std::max(1, static_cast<int>(std::lround(dpi))), out.image)) {
    ThrowOCRInternalError(30);
  }
  return out;
}

S_OCR_PageLetters RecogniseImage(const platform::ocr::Image& image, double dpi) {
  // Starting comes first, so an engine that cannot start gives error 10 even for a bad image.
  if (platform::ocr::Engine::Start()) {
    ThrowOCRInternalError(10);
  }
  if (platform::ocr::CheckImage(image)) {
    ThrowOCRInternalError(30);
  }
  S_OCR_PageLetters page;
  if (platform::ocr::Engine::Recognise(image, page.letters)) {
    ThrowOCRInternalError(80);
  }
  page.dpi = dpi > 0 ? dpi : image.yDpi;
  page.widthPx = image.width;
  page.heightPx = image.height;
  return page;
}

// The lambda holds references, so renderer and document must outlive this object.
C_OCR_JobPages::C_OCR_JobPages(C_PDF_Renderer& renderer, C_PDF_Document& document)
    : m_recognise([&renderer, &document](int page) {
        const S_OCR_PageImage drawn = DrawPageForOcr(renderer, document, page);
        return RecogniseImage(drawn.image, drawn.dpi);
      }) {}

const S_OCR_PageLetters& C_OCR_JobPages::Page(int page) {
  const auto found = m_pages.find(page);
  if (found != m_pages.end()) {
    return found->second;
  }
  // If recognition throws, nothing is stored and the next call tries again. References handed out
  // earlier stay valid, as a map does not move its entries.
  return m_pages.emplace(page, m_recognise(page)).first->second;
}

void C_OCR_JobPages::HandOver(int page, I_OCR_LetterSink& sink) {
  const S_OCR_PageLetters& letters = Page(page);
  sink.TakeLetters(letters, EstimateSkew(letters));
}
