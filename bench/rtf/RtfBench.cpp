// The RTF writers' per-character and per-picture paths: text runs with font
// switches and escapes, and a page picture encoded and written as hex.
#include "engine/rtf/RTFPictureWriter.h"
#include "engine/rtf/RTFRunWriter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_WriteRuns(benchmark::State& state) {
  std::vector<S_PDF_OutputFont> fonts(2);
  fonts[0].id = 2;
  fonts[0].faceName = "Arial";
  fonts[1].id = 3;
  fonts[1].faceName = "Arial Bold";
  // Font ids 2 and 3 map to places 0 and 1, other ids to null. The pointers lead into fonts, so
  // the vector must not grow while the lookup is in use.
  const RTFFontLookup lookup = [&](int id) -> const S_PDF_OutputFont* {
    return id == 2 || id == 3 ? &fonts[static_cast<size_t>(id - 2)] : nullptr;
  };
  // The braces are control characters in RTF and the last words hold characters outside ASCII, so
  // the escaping paths run too.
  const std::u16string text = u"The quick brown fox {jumps} over the lazy d\u00f6g \u20ac 42 \u4e2d\u6587 and on.";
  std::vector<int> ids(text.size(), 2);
  // Places 10 to 19 are "brown fox ", so each line changes font twice, into font 3 and back.
  for (size_t i = 10; i < 20; ++i) {
    ids[i] = 3;
  }
  for (auto _ : state) {
    // A new buffer for each iteration keeps the output from piling up over the run.
    C_RTFDocumentBuffer buffer;
    C_RTFRunWriter writer(buffer, lookup, E_RTFWriterKind::Standard, false);
    for (int line = 0; line < 1000; ++line) {
      writer.WriteRuns({text, ids}, line % 2);
    }
    benchmark::DoNotOptimize(buffer.Body().data());
  }
  state.SetItemsProcessed(state.iterations() * 1000 * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WriteRuns);

void BM_PagePicture(benchmark::State& state) {
  const S_RTFPagePictureGeometry g = RTFPagePictureGeometry(612, 792, 0, 0, 0);
  std::vector<uint32_t> pixels(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0xFFFFFFFFu);
  for (size_t i = 0; i < pixels.size(); i += 7) {
    pixels[i] = 0xFF203040u;  // some texture, as drawn pages have
  }
  platform::Image image;
  // A result other than zero means failure. The rows are handed over as four bytes a pixel without
  // padding, and pixels stays alive for as long as image is used.
  if (platform::Image::FromBuffer(reinterpret_cast<const uint8_t*>(pixels.data()), g.width, g.height, g.width * 4,
                                  image)) {
    state.SkipWithError("no image");
    return;
  }
  for (auto _ : state) {
    C_RTFDocumentBuffer buffer;
    C_RTFPictureWriter writer(buffer);
    writer.WritePagePicture(g, image);
    benchmark::DoNotOptimize(buffer.Body().data());
  }
}
BENCHMARK(BM_PagePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
