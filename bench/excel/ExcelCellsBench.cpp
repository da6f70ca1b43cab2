// The Excel writer's per-cell work on a table-like mix of cell texts, and the
// save of a large sheet into bytes.
#include "engine/excel/ExcelWriter.h"
#include "engine/excel/XlsWorkbook.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times two stages of writing a workbook. WriteCells repeats the sixteen texts as one row, and for
// each cell chooses a number format from the text, converts percentages and writes the result.
// BM_WriteCells measures that work on a new workbook each iteration, while BM_SaveToBytes fills a
// workbook once and measures only its conversion to bytes.
const std::vector<std::u16string>& CellTexts() {
  static const std::vector<std::u16string> texts = {
      u"(1,234.50)", u"15%",           u"7.125%",     u"$5",        u"0042",  u"3.14159",
      u"1.234,50",   u"Total revenue", u"12/05/2024", u"1,234,567", u"-12.5", u"Caf\u00E9 \u20AC",
      u"42",         u"12,5",          u"n/a",        u"0.5",
  };
  return texts;
}

void WriteCells(CXlsWorkbook& workbook, int rows) {
  const std::vector<std::u16string>& texts = CellTexts();
  for (int row = 0; row < rows; ++row) {
    // Columns count from 1 but rows from 0, hence the column - 1 when the text is looked up.
    for (int column = 1; column <= static_cast<int>(texts.size()); ++column) {
      const std::u16string& text = texts[static_cast<size_t>(column - 1)];
      const int count = static_cast<int>(text.size());
      const std::string format =
          CExcelWriter::ChooseNumberFormat(text.data(), count, "", ENumberNotation::DecimalPoint);
      std::u16string cell = text;
      // The search starts at index 1, so a '%' as the format's first character does not count; in
      // "0%" it is found.
      if (format.find('%', 1) != std::string::npos) {
        cell = PercentToFraction(text.data(), count, format, ENumberNotation::DecimalPoint);
      }
      CExcelWriter::WriteCell(workbook, row, column, cell.data(), static_cast<int>(cell.size()), format, 20, false,
                              ENumberNotation::DecimalPoint);
    }
  }
}

void BM_WriteCells(benchmark::State& state) {
  for (auto _ : state) {
    CXlsWorkbook workbook;
    WriteCells(workbook, 1000);
    benchmark::DoNotOptimize(workbook.RowCount());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000 * static_cast<int64_t>(CellTexts().size()));
}
BENCHMARK(BM_WriteCells);

void BM_SaveToBytes(benchmark::State& state) {
  CXlsWorkbook workbook;
  // 4000 rows of 16 texts make 64,000 cells, written before the timed loop.
  WriteCells(workbook, 4000);
  size_t size = 0;
  for (auto _ : state) {
    const std::string bytes = workbook.ToBytes();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_SaveToBytes);

}  // namespace

BENCHMARK_MAIN();
