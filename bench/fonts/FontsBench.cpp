// The two per-glyph look-ups of text drawing: glyph names of an Encoding's
// Differences turned into codes, and character codes of a two-byte font
// turned into Unicode through a large ToUnicode map.
#include "engine/fonts/PDFGlyphNames.h"
#include "engine/fonts/PDFToUnicodeMap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void BM_GlyphNameToCode(benchmark::State& state) {
  const std::vector<const char*> names = {"A",      "Aacute", "a105",      "quotedblleft", "zeta",  "omega1",
                                          "C0065",  "G12",    "uni0041",   "bullet",       "Euro",  "germandbls",
                                          "period", "a191",   "Ydieresis", "notlisted",    "space", ".notdef"};
  unsigned long sum = 0;
  for (auto _ : state) {
    for (const char* name : names) {
      sum += GlyphNameToCode(name, 0x41);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_GlyphNameToCode);

// An Identity-H font's map as embedding tools write it: thousands of bfchar
// lines in sections of 100, and a few ranges.
std::string LargeCMap() {
  std::string text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n";
  char line[64];
  for (int section = 0; section < 40; ++section) {
    text += "100 beginbfchar\n";
    for (int i = 0; i < 100; ++i) {
      const int code = section * 100 + i + 3;
      std::snprintf(line, sizeof line, "<%04X> <%04X>\n", code, 0x4E00 + code);
      text += line;
    }
    text += "endbfchar\n";
  }
  text += "3 beginbfrange\n<2000> <20FF> <0020>\n<2100> <21FF> [<0041> <0042>]\n<3000> <3FFF> <0400>\nendbfrange\n";
  return text + "endcmap\n";
}

void BM_ToUnicodeRead(benchmark::State& state) {
  const std::string text = LargeCMap();
  for (auto _ : state) {
    C_PDF_ToUnicodeMap map{std::string_view(text)};
    benchmark::DoNotOptimize(map.codeLength);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ToUnicodeRead);

void BM_ToUnicodeLookup(benchmark::State& state) {
  const C_PDF_ToUnicodeMap map{std::string_view(LargeCMap())};
  unsigned long sum = 0;
  uint32_t code = 0;
  for (auto _ : state) {
    code = (code * 1103515245u + 12345u) & 0x3FFF;  // hits, ranges and misses alike
    sum += ToUnicodeLookup(&map, static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code));
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToUnicodeLookup);

}  // namespace

BENCHMARK_MAIN();
