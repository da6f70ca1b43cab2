// The HTML writer's per-byte and per-shape paths: text escaped for the page,
// and a page's exported paths turned into drawing calls.
#include "engine/html/HtmlEscape.h"
#include "engine/html/HtmlVectorScript.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_EscapeText(benchmark::State& state) {
  std::string text;
  while (text.size() < (1u << 20)) {
    text += "Quarterly <report> of the \"river mill\" & its d\xC3\xB6gs: 42 % more, it's true. ";
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    AppendHtmlText(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EscapeText);

void BM_VectorScript(benchmark::State& state) {
  // A table's rules and a chart's outlines: lines, rectangles and polygons.
  std::vector<S_PDF_PathSegment> records;
  for (int k = 0; k < 2000; ++k) {
    records.push_back({1440, 10000, 1440 + k * 40, 1440 + k * 40, 12700, 0, 0});
    records.push_back({0, 0, 0, 0, 12700, 1, 4});
    for (const auto& [x, y] : {std::pair{2000, 2000 + k}, {4000, 2000 + k}, {4000, 3000 + k}, {2000 + k, 3000}}) {
      records.push_back({x, 0, y, 0, 12700, 2, 0x336699});
    }
    records.back().kind = 3;
  }
  for (auto _ : state) {
    const std::string script = VectorScript(records);
    benchmark::DoNotOptimize(script.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_VectorScript);

}  // namespace

BENCHMARK_MAIN();
