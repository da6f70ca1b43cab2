// The renderer's hot paths: making bitmaps of scanned images (reduced as the
// driver's 64 dots per inch pass reduces them, and at full size for OCR), and
// drawing a page of ruled table lines and filled cells.
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFImageBitmap.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResourceRecords.h"
#include "testsupport/PdfFixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Kind and reduce come from the BENCHMARK_CAPTURE lines, the side length from Arg.
void BM_CreateBitmap(benchmark::State& state, int kind, bool reduce) {
  const int side = static_cast<int>(state.range(0));
  // The image gets only a raw pointer to the colour space, so space must live as long as the image
  // is used.
  std::unique_ptr<S_PDF_ColorSpaceEntry> space = MakeDeviceColorSpace(kind);
  C_PDF_XObject image;
  image.width = side;
  image.height = side;
  image.bitsPerComponent = 8;
  image.colorSpace = space.get();
  // Sizes the data for RGB or for one component; a kind with another number of components needs
  // its own case here.
  const int components = kind == PDF_CS_DEVICE_RGB ? 3 : 1;
  image.data.resize(static_cast<size_t>(side) * static_cast<size_t>(side) * static_cast<size_t>(components));
  for (size_t k = 0; k < image.data.size(); ++k) {
    // The cast keeps the low eight bits, and since 7 is odd all 256 values occur before the
    // pattern repeats, so the image is not flat.
    image.data[k] = static_cast<uint8_t>(k * 7);
  }
  image.dataLength = static_cast<int>(image.data.size());
  for (auto _ : state) {
    std::unique_ptr<C_PDF_ImageBitmap> bitmap = image.CreateBitmap(reduce, 0xFF000000u);
    benchmark::DoNotOptimize(bitmap.get());
  }
  // Items are source pixels, 6,250,000 for a side of 2500, in the reduced cases as well. The
  // product starts with the 64-bit iteration count, so it does not overflow an int.
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK_CAPTURE(BM_CreateBitmap, gray_reduced, PDF_CS_DEVICE_GRAY, true)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateBitmap, rgb_reduced, PDF_CS_DEVICE_RGB, true)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateBitmap, rgb_full, PDF_CS_DEVICE_RGB, false)->Arg(2500)->Unit(benchmark::kMillisecond);

// Draws 41 horizontal rules from y 60 to 740, 17 apart, and 7 vertical ones from x 50 to 560, 85
// apart, so the grid closes exactly. Every second row is filled grey; the row < 40 test keeps a
// fill from standing beyond the last rule.
std::string TablePage() {
  std::string content = "0.5 w 0 G\n";
  for (int row = 0; row <= 40; ++row) {
    const int y = 60 + row * 17;
    content += "50 " + std::to_string(y) + " m 560 " + std::to_string(y) + " l S\n";
    if (row % 2 == 0 && row < 40) {
      content += "0.9 g 50 " + std::to_string(y) + " 510 17 re f 0 g\n";
    }
  }
  for (int column = 0; column <= 6; ++column) {
    const int x = 50 + column * 85;
    content += std::to_string(x) + " 60 m " + std::to_string(x) + " 740 l S\n";
  }
  return content;
}

void BM_DrawTablePage(benchmark::State& state) {
  // Declared before the document, so the bytes handed to OpenMemory outlive it.
  const std::string pdf = pdffixture::OnePage(TablePage());
  C_PDF_Document document{MakeResourceManager};
  if (!document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size()))) {
    state.SkipWithError("fixture does not open");
    return;
  }
  C_PDF_Creator creator(&document);
  C_PDF_Renderer renderer(&creator, &document, {}, false);
  // Gives 704 by 544 pixels: 20 / 22.5 equals 64 / 72, the step from points to 64 dots per inch.
  const double heightPx = 792 * 20.0 / 22.5, widthPx = 612 * 20.0 / 22.5;
  platform::gdiplus::Bitmap bitmap(static_cast<int>(widthPx), static_cast<int>(heightPx));
  for (auto _ : state) {
    // All iterations draw onto the same bitmap, whose allocation is not timed.
    renderer.DrawPage(1, true, &bitmap, 64.0, 22.5, heightPx, widthPx, 1.0, false, false, false);
  }
}
BENCHMARK(BM_DrawTablePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
