// Cell texts from a PDF go through the Excel writer's number reading, format
// choice, trailing-minus rule and percentage text into a workbook; every
// record of the file must then lie inside it with a length that fits.
#include "engine/excel/ExcelWriter.h"
#include "engine/excel/XlsWorkbook.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CXlsWorkbook workbook;
  CNumberNotationVote vote;
  // Each line of UTF-16LE units is one cell; the first byte picks the notation.
  const ENumberNotation notation =
      size > 0 && (data[0] & 1) != 0 ? ENumberNotation::DecimalComma : ENumberNotation::DecimalPoint;
  std::u16string text;
  int row = 0;
  for (size_t i = 1; i + 1 < size && row < 2000; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit != u'\n') {
      text += unit;
      continue;
    }
    const int count = static_cast<int>(text.size());
    vote.Add(text.data(), count);
    MoveTrailingMinus(text.data(), count, (row & 1) != 0);
    const std::string format = CExcelWriter::ChooseNumberFormat(text.data(), count, "", notation);
    std::u16string cell = text;
    if (format.find('%', 1) != std::string::npos) {
      cell = PercentToFraction(text.data(), count, format, notation);
    }
    (void)IsDecimalCommaText(text.data(), count);
    (void)IsEuropeanNumberText(text.data(), count);
    (void)HasBlankAndNoLetter(text.data(), count);
    CExcelWriter::WriteCell(workbook, row / 3, row % 300 - 20, cell.data(), static_cast<int>(cell.size()), format,
                            row % 90, (row & 2) != 0, vote.Decide(false));
    ++row;
    text.clear();
  }
  const std::string file = workbook.ToBytes();
  size_t at = 0;
  while (at + 4 <= file.size()) {
    const size_t length = static_cast<uint8_t>(file[at + 2]) | (static_cast<uint8_t>(file[at + 3]) << 8);
    at += 4 + length;
  }
  if (at != file.size()) {
    std::abort();
  }
  return 0;
}
