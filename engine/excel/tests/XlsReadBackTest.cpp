// Workbooks written by the Excel cells read back by python3-xlrd, a reader of
// BIFF2 to BIFF8 files that knows nothing of this writer.
#include "engine/excel/ExcelWriter.h"
#include "engine/excel/XlsWorkbook.h"

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the reader script and returns what it prints. QUORBIS_SOURCE_DIR in the environment wins
// over the built-in default folder. The script's error output is discarded, so a script that fails
// shows up only as missing lines in the comparison.
std::string ReadBack(const std::filesystem::path& file) {
  const char* source = std::getenv("QUORBIS_SOURCE_DIR");
  const std::string script =
      std::string(source != nullptr ? source : QUORBIS_SOURCE_DIR_DEFAULT) + "/engine/excel/tests/read_xls.py";
  return testsupport::CaptureShell("/usr/bin/python3 " + testsupport::ShellQuote(script) + " " +
                                   testsupport::ShellQuote(file.string()) + " 2>/dev/null");
}

// Picks the number format from the text, turns a percentage into its fraction, then writes the
// cell. ASSERT_TRUE leaves only this helper: after a refused cell the calling test still goes on
// to its next line.
void Write(CXlsWorkbook& workbook, int row, int column, const std::u16string& text, int sizeUnit, bool bold,
           ENumberNotation notation = ENumberNotation::DecimalPoint) {
  const int count = static_cast<int>(text.size());
  const std::string format = CExcelWriter::ChooseNumberFormat(text.data(), count, "", notation);
  std::u16string cell = text;
  // The search starts at index 1, so a percent sign that opens the format does not count. For
  // "15%" the format is "0%", and the value stored is 0.15.
  if (format.find('%', 1) != std::string::npos) {
    cell = PercentToFraction(text.data(), count, format, notation);
  }
  ASSERT_TRUE(CExcelWriter::WriteCell(workbook, row, column, cell.data(), static_cast<int>(cell.size()), format,
                                      sizeUnit, bold, notation));
}

TEST(XlsReadBack, NumbersTextsFormatsFontsAndRowHeights) {
  testsupport::TempDir dir;
  CXlsWorkbook workbook;
  // Columns count from 1 in these calls and from 0 in the file, so column 1 here reads back as
  // column 0; rows are the same in both.
  Write(workbook, 0, 1, u"Caf\u00E9 \u20AC and \u4E2D", 20, true);
  Write(workbook, 0, 2, u"(1,234.50)", 20, false);
  Write(workbook, 1, 1, u"15%", 24, false);
  Write(workbook, 1, 2, u"7.125%", 20, false);
  Write(workbook, 2, 1, u"$5", 20, false);
  Write(workbook, 2, 2, u"0042", 20, false);
  Write(workbook, 3, 1, u"3.14159", 30, true);
  Write(workbook, 3, 3, u"1.234,50", 20, false, ENumberNotation::DecimalComma);
  Write(workbook, 4, 1, std::u16string(400, u'x'), 20, false);
  const int widths[] = {2080, 3120, 1300};
  workbook.SetColumnWidths(3, widths);
  const std::filesystem::path file = dir / "cells.xls";
  workbook.Save(file);

  // The character outside cp1252 comes back as "?", "0042" stays text and so keeps its zeros, and
  // the 400 letters are cut to 255. Only rows 1 and 3 have a row line, their font height plus 40:
  // 235 gives 275 and 270 gives 310.
  const std::string expected =
      "biff 21 encoding cp1252\n"
      "cell 0 0 text Caf\u00E9 \u20AC and ? | Times New Roman 200 1\n"
      "cell 0 1 number -1234.5 #,##0.00 | Arial 200 0\n"
      "cell 1 0 number 0.15 0% | Arial 235 0\n"
      "cell 1 1 number 0.07125 0.000% | Arial 200 0\n"
      "cell 2 0 number 5.0 $#,##0 | Arial 200 0\n"
      "cell 2 1 text 0042 | Times New Roman 200 0\n"
      "cell 3 0 number 3.14159 General | Arial 270 1\n"
      "cell 3 2 number 1234.5 #,##0.00 | Arial 200 0\n"
      "cell 4 0 text " +
      std::string(255, 'x') +
      " | Times New Roman 200 0\n"
      "row 1 275\n"
      "row 3 310\n"
      "width 0 2080\n"
      "width 1 3120\n"
      "width 2 1300\n";
  EXPECT_EQ(ReadBack(file), expected);
}

TEST(XlsReadBack, EmptyWorkbookOpens) {
  testsupport::TempDir dir;
  CXlsWorkbook workbook;
  const std::filesystem::path file = dir / "empty.xls";
  workbook.Save(file);
  EXPECT_EQ(ReadBack(file), "biff 21 encoding cp1252\n");
}

}  // namespace
