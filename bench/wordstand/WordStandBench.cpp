// The standard Word layout's block writers over whole pages of cells: a
// page of plain running text with a table, and a page set in two columns.
#include "engine/rtf/WordStandBlocks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct S_Page {
  std::vector<std::unique_ptr<CTextLine>> cells;
  std::vector<S_ColumnGroup> groups;

  // Returns the new cell so that the caller can set further fields. The reference stays good while
  // more cells are added, because the vector holds pointers.
  CTextLine& Add(int row, float left, float right, float bottom, bool plain) {
    cells.push_back(std::make_unique<CTextLine>(left, bottom, right, bottom - 10.0f));
    CTextLine& cell = *cells.back();
    const std::u16string text = u"running words of the page set in ten points";
    // Each character needs its font id; 2 is the one id the lookup in WritePage knows.
    cell.SetText(text, std::vector<int>(text.size(), 2));
    cell.m_isHidden = 0;
    cell.m_penX = right;
    cell.m_row = row;
    cell.m_rowPos = static_cast<int>(bottom);
    cell.m_column = 1;
    cell.m_group = plain ? 1 : 2;
    cell.m_inPlainRow = plain ? 1 : 0;
    cell.m_fontSize = 10.0;
    cell.m_fontId = 2;
    return cell;
  }
  // Fresh links and paragraph marks before each run.
  CTextLine* Link() {
    // The paragraph marks are cleared along with the links because WritePage sets them anew in
    // each iteration; otherwise later iterations would start from marked cells.
    for (size_t i = 0; i < cells.size(); ++i) {
      cells[i]->m_next = i + 1 < cells.size() ? cells[i + 1].get() : nullptr;
      cells[i]->m_prev = i > 0 ? cells[i - 1].get() : nullptr;
      cells[i]->m_paragraphBreak = 0;
    }
    return cells.front().get();
  }
};

void WritePage(benchmark::State& state, S_Page& page) {
  S_PDF_OutputFont font;
  font.size = 10.0;
  font.faceName = "Arial";
  // The lookup returns the address of the local font, which therefore has to outlive runs and
  // blocks.
  const RTFFontLookup fonts = [&font](int id) { return id == 2 ? &font : nullptr; };
  for (auto _ : state) {
    C_RTFDocumentBuffer buffer;
    C_RTFRunWriter runs(buffer, fonts, E_RTFWriterKind::Standard, false);
    // The width callback takes the text to fill 98 percent of its cell: a cell from 72 to 540
    // counts as 458.64 wide.
    CWordStandBlocks blocks(
        buffer, runs, fonts, [](const CTextLine& c) { return (c.m_right - c.m_left) * 0.98; }, S_WordStandMargins{});
    blocks.BeginPage(612.0, 792.0, &page.groups, true);
    CTextLine* first = page.Link();
    for (size_t s = 0; s < page.groups.size(); ++s) {
      for (size_t c = 0; c < page.groups[s].starts.size(); ++c) {
        // Cells number their columns and sections from 1, the vectors from 0, hence the + 1. A
        // page without groups skips this step.
        MarkSectionParagraphBreaks(first, static_cast<int>(c) + 1, static_cast<int>(s) + 1, page.groups[s].starts[c],
                                   page.groups[s].widths[c]);
      }
    }
    // WriteBlock may take several cells and returns the last one it took, so the walk goes on with
    // the cell after it; null ends the page.
    for (CTextLine* cell = first; cell != nullptr;) {
      CTextLine* last = blocks.WriteBlock(cell);
      cell = last != nullptr ? last->m_next : nullptr;
    }
    benchmark::DoNotOptimize(buffer.Body().size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.cells.size()));
}

void BM_PlainTextAndTable(benchmark::State& state) {
  S_Page page;
  int row = 0;
  // Every seventh line stops at 300 instead of 540, short like the last line of a paragraph.
  for (; row < 40; ++row) {
    page.Add(row, 72, row % 7 == 6 ? 300 : 540, 80.0f + 12.0f * row, true);
  }
  // Row runs on from 40, so the table stands right below the text: 20 rows of four cells, each 88
  // wide and 120 apart, 72 to 160 being the first.
  for (; row < 60; ++row) {
    for (int c = 0; c < 4; ++c) {
      page.Add(row, 72.0f + 120.0f * c, 160.0f + 120.0f * c, 80.0f + 12.0f * row, false).m_column = c + 1;
    }
  }
  WritePage(state, page);
}
BENCHMARK(BM_PlainTextAndTable);

void BM_TwoColumnGroup(benchmark::State& state) {
  S_Page page;
  // The starts lie 10 below twenty times the left edges of the cells added below: 72 * 20 = 1440
  // and 324 * 20 = 6480. Change both together.
  page.groups = {S_ColumnGroup{{1430, 6470}, {4170, 4200}}};
  // The column is the outer loop, so the chain runs down the whole left column before it enters
  // the right one.
  for (int column = 0; column < 2; ++column) {
    for (int row = 0; row < 55; ++row) {
      CTextLine& cell = page.Add(row, 72.0f + 252.0f * column, 280.0f + 252.0f * column, 80.0f + 12.0f * row, true);
      cell.m_sectionId = 1;
      cell.m_sectionColumn = column + 1;
      // The first cell of each column gets its column number, 1 or 2, and the others 0; the last
      // cell of the page is set to 3 after the loops.
      cell.m_paragraphCode = row == 0 ? column + 1 : 0;
    }
  }
  page.cells.back()->m_paragraphCode = 3;
  WritePage(state, page);
}
BENCHMARK(BM_TwoColumnGroup);

}  // namespace

BENCHMARK_MAIN();
