#pragma once

// The Excel writer: every cell of the page layout's cell lists becomes one
// cell of a single BIFF2 worksheet, a number with its number format when
// its text reads as one, otherwise a text. Pages follow one another down
// the sheet. With the document's custom-Excel flag set, the document's
// Excel template fixes the columns, their types and the rows taken.

#include "engine/excel/ExcelCells.h"

#include <string>
#include <string_view>

class CXlsWorkbook;
class C_PDF_Creator;
class C_PDF_Document;
class C_PDF_Renderer;

class CExcelWriter {
 public:
  CExcelWriter(C_PDF_Creator* creator, C_PDF_Document* document, C_PDF_Renderer* renderer);

  // Converts every page the creator has into outputPath. Throws
  // C_PDF_Exception(-1) after an error line when the output file is in use
  // by another program or cannot be written, and in custom mode when the
  // template takes no cell from the document (no workbook is written then).
  // With releasePages each page's display list and layout go once taken.
  void Convert(const std::string& outputPath, bool releasePages = false);
  // Back to the first page, at the top of the sheet.
  void Prepare();

  // The number format of a cell: "" for General, "@" for text. A column
  // type that is set and is not "D" makes the column text.
  [[nodiscard]] static std::string ChooseNumberFormat(const char16_t* text, int count, std::string_view columnType,
                                                      ENumberNotation notation);

  // One cell at sheet row `row` and column slot `column` (slots count from
  // 1). A number with the format (unless "" or "@") in "Arial", otherwise a
  // text in "Times New Roman"; the font height comes from the size unit in
  // half-points. An empty text leaves the cell empty. False, and nothing
  // written, for a position outside the sheet.
  static bool WriteCell(CXlsWorkbook& workbook, int row, int column, const char16_t* text, int count,
                        std::string_view format, int sizeUnit, bool bold, ENumberNotation notation);

  // The font height in twips of a size unit in half-points.
  [[nodiscard]] static int FontHeight(int sizeUnit);

 private:
  // Whether a file at path is held open by another program.
  [[nodiscard]] static bool OutputInUse(const std::string& path);

  C_PDF_Creator* m_creator;
  C_PDF_Document* m_document;
  C_PDF_Renderer* m_renderer;
  int m_pageNumber = 1;
};

// Fills the Excel writer into parts.
struct S_PDF_EngineParts;
void AddExcelParts(S_PDF_EngineParts& parts);
