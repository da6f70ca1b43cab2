// Glyphs per second through the page layout: a page of two columns of text
// lines handed over as the renderer does (grid marks, gutters, AddChar,
// closing), and the row analysis of the collected page.
#include "engine/layout/PageLayout.h"
#include "engine/layout/TextGrid.h"

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

namespace {

struct S_Run {
  char16_t code;
  float x, y, width, height;
};

std::vector<S_Run> TwoColumnPage() {
  constexpr std::string_view kLine = "The quick brown fox jumps over 12.50 lazy dogs";
  std::vector<S_Run> runs;
  for (int line = 0; line < 60; ++line) {
    const float y = 60.0f + 12.0f * static_cast<float>(line);
    for (float column : {40.0f, 320.0f}) {
      float x = column;
      for (char c : kLine) {
        const float width = c == ' ' ? 2.8f : 5.5f;
        runs.push_back({static_cast<char16_t>(c), x, y, width, 10.0f});
        x += width;
      }
    }
  }
  return runs;
}

// The runs are gone through twice, because every mark has to be in the grid before FindGaps, and
// FindGaps has to run before the first HasGapAbove.
void HandOver(const std::vector<S_Run>& runs, CPageLayout& layout) {
  CTextGrid grid(612, 792);
  for (const S_Run& r : runs) {
    grid.MarkRun(r.code, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), 2);
  }
  grid.FindGaps();
  for (const S_Run& r : runs) {
    // The position is cut to whole units just as for MarkRun, so question and mark address the
    // grid alike.
    const int gap = grid.HasGapAbove(static_cast<int>(r.x), static_cast<int>(r.y), r.code) ? 1 : 0;
    layout.AddChar(r.code, r.x, r.y, r.width, r.height, 0xFF000000u, nullptr, 0, nullptr, nullptr, 0, 0, 0, gap);
  }
  layout.FinishCollection(nullptr);
}

void BM_CollectPage(benchmark::State& state) {
  const std::vector<S_Run> runs = TwoColumnPage();
  for (auto _ : state) {
    CPageLayout layout;
    HandOver(runs, layout);
    benchmark::DoNotOptimize(layout.FirstItem());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(runs.size()));
}
BENCHMARK(BM_CollectPage);

// Uses the same runs as BM_CollectPage but no grid, with the gap given as 0; the difference
// between the two is the cost of the grid.
void BM_AddCharOnly(benchmark::State& state) {
  const std::vector<S_Run> runs = TwoColumnPage();
  for (auto _ : state) {
    CPageLayout layout;
    for (const S_Run& r : runs) {
      layout.AddChar(r.code, r.x, r.y, r.width, r.height, 0xFF000000u, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0);
    }
    layout.FinishCollection(nullptr);
    benchmark::DoNotOptimize(layout.FirstItem());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(runs.size()));
}
BENCHMARK(BM_AddCharOnly);

void BM_AnalyseRows(benchmark::State& state) {
  const std::vector<S_Run> runs = TwoColumnPage();
  CPageLayout layout;
  // The page is collected once, outside the timing; the loop then analyses the same layout again
  // and again.
  HandOver(runs, layout);
  for (auto _ : state) {
    layout.AnalyseRows(nullptr);
    benchmark::DoNotOptimize(layout.RowList());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(runs.size()));
}
BENCHMARK(BM_AnalyseRows);

}  // namespace

BENCHMARK_MAIN();
