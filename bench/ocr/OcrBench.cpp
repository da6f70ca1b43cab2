// Seconds per page of recognition: the engine's whole path (page drawn at
// 300 dots per inch, handed over, recognised, its letters made the page
// layout's text items), the letters into the layout alone, recognition alone on the
// drawn image, and the `tesseract` program run alone on the same image
// written as a PPM, the yardstick the in-process engine should match.
// Reads testdata/ocr/scanned-letter.pdf (QUORBIS_SOURCE_DIR, else the tree
// this was built from).
#include "engine/layout/PageLayout.h"
#include "engine/ocr/OcrPage.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFResourceManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The environment variable wins over the path set at build time, so a moved source tree can still
// be used.
std::string Fixture() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return (std::filesystem::path(dir != nullptr ? dir : QUORBIS_SOURCE_DIR_DEFAULT) / "testdata" / "ocr" /
          "scanned-letter.pdf")
      .string();
}

// The document is declared first and therefore destroyed last: creator and renderer are built with
// pointers to it, and the renderer with one to the creator too. Keep the members in this order.
struct S_Page {
  C_PDF_Document document{MakeResourceManager};
  std::unique_ptr<C_PDF_Creator> creator;
  std::unique_ptr<C_PDF_Renderer> renderer;

  // Has to return true before renderer is dereferenced; when the document does not open, both
  // pointers stay null.
  bool Open() {
    if (!document.Open(Fixture())) {
      return false;
    }
    document.BuildPageTree(false);
    creator = std::make_unique<C_PDF_Creator>(&document);
    renderer = std::make_unique<C_PDF_Renderer>(creator.get(), &document, std::vector<S_PDF_PageChoice>{}, false);
    return true;
  }
};

// The document is opened once, outside the loop, so an iteration times only drawing and
// recognition.
void BM_DrawAndRecognise(benchmark::State& state) {
  S_Page page;
  if (!page.Open()) {
    state.SkipWithError("test page missing");
    return;
  }
  for (auto _ : state) {
    const S_OCR_PageImage drawn = DrawPageForOcr(*page.renderer, page.document, 1);
    S_OCR_PageLetters letters = RecogniseImage(drawn.image, drawn.dpi);
    benchmark::DoNotOptimize(letters.letters.data());
  }
}
// Wall-clock time is measured so that work done outside the benchmark's own thread counts as well.
// The fixed three iterations keep a run short, where the library would otherwise choose the number
// itself.
BENCHMARK(BM_DrawAndRecognise)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_DrawRecogniseIntoLayout(benchmark::State& state) {
  S_Page page;
  if (!page.Open()) {
    state.SkipWithError("test page missing");
    return;
  }
  for (auto _ : state) {
    const S_OCR_PageImage drawn = DrawPageForOcr(*page.renderer, page.document, 1);
    const S_OCR_PageLetters letters = RecogniseImage(drawn.image, drawn.dpi);
    CPageLayout layout;
    // Each iteration starts with a new layout, set up by Init before it takes the letters;
    // estimating the skew is part of the measured time.
    layout.Init(1, 1, 1, 1, 1.0, 0, ResourceManagerOf(page.document));
    layout.TakeLetters(letters, EstimateSkew(letters));
    benchmark::DoNotOptimize(layout.FirstItem());
  }
}
BENCHMARK(BM_DrawRecogniseIntoLayout)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// The letters of a page made the layout's text items: the step after
// recognition, in microseconds.
void BM_LettersIntoLayout(benchmark::State& state) {
  S_Page page;
  if (!page.Open()) {
    state.SkipWithError("test page missing");
    return;
  }
  // Drawing and recognition happen once before the loop, so only the setting up and filling of the
  // layout is timed.
  const S_OCR_PageImage drawn = DrawPageForOcr(*page.renderer, page.document, 1);
  const S_OCR_PageLetters letters = RecogniseImage(drawn.image, drawn.dpi);
  for (auto _ : state) {
    CPageLayout layout;
    layout.Init(1, 1, 1, 1, 1.0, 0, ResourceManagerOf(page.document));
    layout.TakeLetters(letters, EstimateSkew(letters));
    benchmark::DoNotOptimize(layout.FirstItem());
  }
  // Items are letters, so the report gives letters per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(letters.letters.size()));
}
BENCHMARK(BM_LettersIntoLayout)->Unit(benchmark::kMicrosecond);

// The drawn image is reused by all iterations; set against BM_DrawAndRecognise, this shows what
// the drawing costs.
void BM_RecogniseOnly(benchmark::State& state) {
  S_Page page;
  if (!page.Open()) {
    state.SkipWithError("test page missing");
    return;
  }
  const S_OCR_PageImage drawn = DrawPageForOcr(*page.renderer, page.document, 1);
  for (auto _ : state) {
    S_OCR_PageLetters letters = RecogniseImage(drawn.image, drawn.dpi);
    benchmark::DoNotOptimize(letters.letters.data());
  }
}
BENCHMARK(BM_RecogniseOnly)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// Writes the drawn page to a temporary file once, untimed, and then times whole runs of the
// program, including the start of the shell and of the process.
void BM_TesseractProgramAlone(benchmark::State& state) {
  S_Page page;
  if (!page.Open()) {
    state.SkipWithError("test page missing");
    return;
  }
  const S_OCR_PageImage drawn = DrawPageForOcr(*page.renderer, page.document, 1);
  // The process id in the name keeps two benchmarks running at once from writing to the same file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("quorbis-ocr-bench-" + std::to_string(getpid()) + ".ppm")).string();
  {
    // The stream lives in its own block, so it is flushed and closed before the program reads the
    // file.
    std::ofstream out(path, std::ios::binary);
    // A binary PPM is this short header followed by the rows from top to bottom, three bytes a
    // pixel and without padding.
    out << "P6\n" << drawn.image.width << ' ' << drawn.image.height << "\n255\n";
    // The rows are written at their full RowBytes length, so this fits the header only while
    // RowBytes is three times the width; the swap below also needs a multiple of three.
    std::string row(drawn.image.RowBytes(), '\0');
    for (int y = 0; y < drawn.image.height; ++y) {
      const uint8_t* from = drawn.image.pixels.data() + static_cast<size_t>(y) * drawn.image.RowBytes();
      for (size_t x = 0; x < row.size(); x += 3) {  // blue-green-red to red-green-blue
        row[x] = static_cast<char>(from[x + 2]);
        row[x + 1] = static_cast<char>(from[x + 1]);
        row[x + 2] = static_cast<char>(from[x]);
      }
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
  // A PPM carries no resolution, so it is given on the command line. The dash sends the text to
  // standard output, which is thrown away, and the quotes keep a path with spaces in one piece.
  const std::string command = "tesseract --dpi 300 '" + path + "' - >/dev/null 2>&1";
  for (auto _ : state) {
    // A shell that cannot find the program also returns a non-zero status, so a machine without it
    // reports an error instead of a very short time.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("tesseract did not run");
      break;
    }
  }
  // Reached after the break above too, so the temporary file goes away even when the program
  // failed.
  std::filesystem::remove(path);
}
BENCHMARK(BM_TesseractProgramAlone)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
