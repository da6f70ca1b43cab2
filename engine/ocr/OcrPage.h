#pragma once

#include "engine/ocr/OcrLetters.h"
#include "platform/ocr/OcrImage.h"

#include <functional>
#include <map>

class C_PDF_Document;
class C_PDF_Renderer;

// Whether a page's text comes from recognition: UseOCR 2 always, 3 never,
// otherwise for a document found image-only whose page shows no text
// (layout page kind 2).
[[nodiscard]] bool IsOcrWanted(int useOcr, bool documentImageOnly, int pageKind);

// The pixel size a page is drawn at for recognition: 300 dots per inch (the
// page box turned by its Rotate), lowered evenly on both sides when that
// would pass 6,826 pixels of width or 25,890,816 pixels in all, so the whole
// page is always recognised.
struct S_OCR_DrawSize {
  int width = 0;
  int height = 0;
  double factor = 1.0;  // of 300 dots per inch
};
[[nodiscard]] S_OCR_DrawSize OcrDrawSize(double widthPoints, double heightPoints, int rotate);

inline constexpr int kOcrMaxWidth = 6826;
inline constexpr double kOcrMaxPixels = 25890816.0;

// A page drawn for recognition: the image (its resolution rounded for the
// engine) and the exact resolution the letters are measured in.
struct S_OCR_PageImage {
  platform::ocr::Image image;
  double dpi = 300.0;
};

// Draws page (from 1) through renderer for recognition and returns the
// image. The images-to-background switch is turned off (a writer sets it
// again from the ticket). When the bitmap cannot be had, the resolution
// drops in steps of 5 %; when none can be had, OCR internal error 30.
[[nodiscard]] S_OCR_PageImage DrawPageForOcr(C_PDF_Renderer& renderer, C_PDF_Document& document, int page);

// Recognises image, drawn at dpi, with the process's engine (started on
// first use).
// Throws through ThrowOCRInternalError: 10 the engine cannot be started,
// 30 the image is refused, 80 recognition fails.
[[nodiscard]] S_OCR_PageLetters RecogniseImage(const platform::ocr::Image& image, double dpi);

// The recognised pages of one job: each page is drawn and recognised once,
// its letters kept for every writer that needs them.
class C_OCR_JobPages {
 public:
  using Recogniser = std::function<S_OCR_PageLetters(int page)>;

  // Draws through renderer and recognises with the process's engine.
  C_OCR_JobPages(C_PDF_Renderer& renderer, C_PDF_Document& document);
  // Recognises through recogniser (for callers with their own images).
  explicit C_OCR_JobPages(Recogniser recogniser) : m_recognise(std::move(recogniser)) {}

  // page's letters, recognised on the first call for it.
  const S_OCR_PageLetters& Page(int page);
  // Hands page's letters and skew to sink.
  void HandOver(int page, I_OCR_LetterSink& sink);
  [[nodiscard]] bool Recognised(int page) const { return m_pages.contains(page); }

 private:
  Recogniser m_recognise;
  std::map<int, S_OCR_PageLetters> m_pages;
};
