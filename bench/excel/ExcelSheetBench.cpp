// The Excel writer's walk over the pages' cell lists: cells taken and
// placed on the sheet, the document's notation settled, the workbook
// filled; and the automatic template columns of one page.
#include "engine/excel/ExcelColumnLines.h"
#include "engine/excel/ExcelSheet.h"
#include "engine/excel/XlsWorkbook.h"
#include "engine/layout/TextLine.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times two consumers of the same synthetic table page. TablePage builds the cells row by row and
// links them through m_next, and both benchmarks pass on only the first cell. BM_SheetOfPages
// takes that page under successive page numbers and then fills a workbook; BM_DetectColumnLines
// looks for the column lines of the single page.
constexpr int kRows = 50;
constexpr int kColumns = 8;

// One page of a priced table: a name column and seven columns of numbers.
std::vector<std::unique_ptr<CTextLine>> TablePage() {
  const std::u16string texts[] = {u"Invoice line", u"1.234,50", u"12,5", u"15%", u"$5", u"(1,234.50)", u"42", u"7,5%"};
  std::vector<std::unique_ptr<CTextLine>> items;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const float left = 40.0f + 70.0f * static_cast<float>(c - 1);
      const float bottom = 60.0f + 13.0f * static_cast<float>(r);
      // Columns are 70 apart and 50 wide, leaving gaps of 20: column 1 spans 40 to 90, column 2
      // starts at 110.
      auto item = std::make_unique<CTextLine>(left, bottom, left + 50.0f, bottom - 10.0f);
      const std::u16string& text = texts[c - 1];
      // One font id per character: 1 in the first row, 0 elsewhere. The callback given to
      // CExcelSheet answers true for id 1 alone.
      item->SetText(text, std::vector<int>(text.size(), r == 1 ? 1 : 0));
      item->m_row = r;
      item->m_column = c;
      item->m_fontSize = 10;
      item->m_group = r == kRows ? 1 : 0;
      if (!items.empty()) {
        // m_next is a plain pointer and the vector owns the cells, so the vector must outlive any
        // walk over the list.
        items.back()->m_next = item.get();
      }
      items.push_back(std::move(item));
    }
  }
  return items;
}

void BM_SheetOfPages(benchmark::State& state) {
  const auto page = TablePage();
  const int pages = static_cast<int>(state.range(0));
  C_PDF_Document document{MakeResourceManager};
  for (auto _ : state) {
    CExcelSheet sheet(document, {}, [](int fontId) { return fontId == 1; });
    for (int p = 1; p <= pages; ++p) {
      sheet.TakePage(page.front().get(), p);
    }
    CXlsWorkbook workbook;
    sheet.Fill(workbook);
    benchmark::DoNotOptimize(workbook.RowCount());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages * kRows * kColumns);
}
// One page is 400 cells per iteration, a hundred pages are 40,000.
BENCHMARK(BM_SheetOfPages)->Arg(1)->Arg(100);

void BM_DetectColumnLines(benchmark::State& state) {
  const auto page = TablePage();
  C_PDF_Document document{MakeResourceManager};
  for (auto _ : state) {
    // The document is shared by all iterations, so the field is set again to give each call the
    // same starting value.
    document.KVLines = -1;
    benchmark::DoNotOptimize(DetectColumnLines(page.front().get(), document));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kColumns);
}
BENCHMARK(BM_DetectColumnLines);

}  // namespace

BENCHMARK_MAIN();
