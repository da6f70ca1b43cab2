// The glyph path of text drawing: a run of one font at one size takes every
// glyph after the first from the cache; changing the size renders again.
#include "engine/fonts/PDFFontEngine.h"
#include "engine/fonts/WindowsFontList.h"
#include "platform/fonts/SystemFonts.h"

#include <benchmark/benchmark.h>

#include <string_view>

namespace {

struct S_Font {
  S_Font() : list(platform::SystemFontCatalogue()), engine(&list) {
    platform::FontBytes bytes;
    list.ReadFontData("Arial", bytes);
    font.subtype = "TrueType";
    font.faceSubtype = font.subtype;
    font.hasEncoding = true;
    engine.CreateFace(bytes.bytes, bytes.faceIndex, font);
  }
  C_WindowsFontList list;
  C_PDF_FontEngine engine;
  C_PDF_LoadedFont font;
};

constexpr std::string_view kRun = "The quick brown fox jumps over the lazy dog, 0123456789 times.";

void BM_CachedTextRun(benchmark::State& state) {
  S_Font f;
  f.engine.SetSize(f.font, 10.0, 64);
  for (auto _ : state) {
    for (char c : kRun) {
      benchmark::DoNotOptimize(f.engine.Glyph(f.font, static_cast<unsigned char>(c), false));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRun.size()));
}
BENCHMARK(BM_CachedTextRun);

void BM_RenderTextRun(benchmark::State& state) {
  S_Font f;
  double size = 10.0;
  for (auto _ : state) {
    size = size == 10.0 ? 10.5 : 10.0;  // a new size empties the cache
    f.engine.SetSize(f.font, size, 64);
    for (char c : kRun) {
      benchmark::DoNotOptimize(f.engine.Glyph(f.font, static_cast<unsigned char>(c), false));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRun.size()));
}
BENCHMARK(BM_RenderTextRun);

}  // namespace

BENCHMARK_MAIN();
