// pexmora_rendercheck FILE PAGE OUT [DPI]: draws one page of a PDF the way
// the engine does (64 dots per inch unless DPI is given, images reduced as
// the driver reduces them) and writes it to OUT: a PNG, or a binary PPM when
// OUT ends in ".ppm" (the form pdftoppm writes, for comparisons). PAGE 0
// prints the page count only.
// Exit status: 0 drawn, 1 the file cannot be opened, 2 the engine refused it
// (its code is printed), 3 usage, 4 the picture cannot be written.
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFRenderer.h"
#include "platform/gdiplus/Bitmap.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

class StderrLog : public CEngineErrorLog {
 public:
  void Write(std::string_view text) override { std::cerr << text << '\n'; }
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The page as opaque RGB over white.
bool WritePpm(const platform::gdiplus::Bitmap& bitmap, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << bitmap.Width() << ' ' << bitmap.Height() << "\n255\n";
  std::string row;
  for (int y = 0; y < bitmap.Height(); ++y) {
    row.clear();
    for (int x = 0; x < bitmap.Width(); ++x) {
      const uint32_t p = bitmap.GetPixel(x, y);
      const uint32_t a = p >> 24;
      for (const int shift : {16, 8, 0}) {
        const uint32_t c = (p >> shift) & 0xFF;
        row.push_back(static_cast<char>((c * a + 255 * (255 - a) + 127) / 255));
      }
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: pexmora_rendercheck FILE PAGE OUT [DPI]\n";
    return 3;
  }
  const int page = std::atoi(argv[2]);
  const double dpi = argc == 5 ? std::atof(argv[4]) : 64.0;
  if (page < 0 || !(dpi >= 1.0 && dpi <= 2400.0)) {
    std::cerr << "PAGE must be 0 or more and DPI between 1 and 2400\n";
    return 3;
  }
  const std::string outPath = argv[3];
  StderrLog log;
  SetEngineErrorLog(&log);
  int status = 0;
  try {
    C_PDF_Document document{MakeResourceManager};
    if (!document.Open(argv[1])) {
      std::cerr << "cannot open " << argv[1] << '\n';
      SetEngineErrorLog(nullptr);
      return 1;
    }
    document.BuildPageTree(false);
    if (page == 0 || page > document.PageCount()) {
      std::cout << "Pages: " << document.PageCount() << '\n';
      SetEngineErrorLog(nullptr);
      return page == 0 ? 0 : 3;
    }
    C_PDF_Creator creator(&document);
    C_PDF_Renderer renderer(&creator, &document, {}, false);
    const C_PDF_PageSource* source = document.GetPage(page, false);
    const double twips = 1440.0 / dpi;
    double heightPx = source->height * 20.0 / twips;
    double widthPx = source->width * 20.0 / twips;
    if (source->rotate % 180 != 0) {
      std::swap(heightPx, widthPx);
    }
    platform::gdiplus::Bitmap bitmap(static_cast<int>(widthPx), static_cast<int>(heightPx));
    if (bitmap.Status()) {
      std::cerr << "page of " << widthPx << " x " << heightPx << " pixels cannot be drawn\n";
      SetEngineErrorLog(nullptr);
      return 4;
    }
    renderer.DrawPage(page, true, &bitmap, dpi, twips, heightPx, widthPx, 1.0, false, false, false);
    const bool written = EndsWith(outPath, ".ppm") ? WritePpm(bitmap, outPath) : !bitmap.SavePng(outPath);
    if (!written) {
      std::cerr << "cannot write " << outPath << '\n';
      status = 4;
    }
  } catch (const C_PDF_Exception& e) {
    std::cout << "Refused: code " << e.code << '\n';
    status = 2;
  }
  SetEngineErrorLog(nullptr);
  return status;
}
