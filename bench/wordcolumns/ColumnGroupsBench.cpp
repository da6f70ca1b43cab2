// The column-group walk over a page of two columns of running text, and
// over a page of scattered tiny items.
#include "engine/layout/ColumnGroups.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The cells are owned through pointers, so a growing vector does not move them. Link has to follow
// the last Add, because a cell added later is not in the chain.
struct S_Page {
  std::vector<std::unique_ptr<CTextLine>> cells;
  void Add(int row, float left, float right, float bottom, double fontSize) {
    cells.push_back(std::make_unique<CTextLine>(left, bottom, right, bottom - 10.0f));
    CTextLine& cell = *cells.back();
    cell.Append(u'w', 0);
    cell.Append(u'x', 0);
    cell.m_row = row;
    cell.m_fontSize = fontSize;
  }
  // Fresh links and numbers before each walk.
  CTextLine* Link() {
    // Chains the cells in the order they were added, null at both ends, and clears the section
    // numbers a former walk may have left. The page needs at least one cell, as front() is taken.
    for (size_t i = 0; i < cells.size(); ++i) {
      cells[i]->m_next = i + 1 < cells.size() ? cells[i + 1].get() : nullptr;
      cells[i]->m_prev = i > 0 ? cells[i - 1].get() : nullptr;
      cells[i]->m_sectionId = 0;
    }
    return cells.front().get();
  }
};

void Walk(benchmark::State& state, S_Page& page) {
  for (auto _ : state) {
    CTextLine* head = page.Link();
    CColumnGroups groups;
    groups.Find(head, S_ColumnPage{{}, 792}, 2160);
    benchmark::DoNotOptimize(groups.Count());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.cells.size()));
}

void BM_TwoColumnPage(benchmark::State& state) {
  S_Page page;
  for (int row = 0; row < 50; ++row) {
    page.Add(row, 72, 280, 80.0f + 12.0f * row, 10);
    page.Add(row, 324, 534, 80.0f + 12.0f * row, 10);
  }
  Walk(state, page);
}
BENCHMARK(BM_TwoColumnPage);

void BM_ScatteredItems(benchmark::State& state) {
  S_Page page;
  for (int i = 0; i < 4000; ++i) {
    // The multiplier scatters the items in the same way on every run: i = 1 gives 7919 % 560 = 79,
    // so x = 99, and i = 2 gives 178. Forty items share a row.
    const float x = 20.0f + static_cast<float>((i * 7919) % 560);
    page.Add(i / 40, x, x + 1.5f, 20.0f + 7.0f * (i / 40), i % 5 == 0 ? 30 : 6);
  }
  Walk(state, page);
}
BENCHMARK(BM_ScatteredItems);

}  // namespace
BENCHMARK_MAIN();
