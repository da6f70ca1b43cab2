#pragma once

#include "engine/excel/ExcelCells.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class CTextLine;
class CXlsWorkbook;
class C_PDF_Document;

// The working state of one Excel conversion: which cells of the pages'
// cell lists are taken and where they land on the one worksheet. Pages
// follow one another down the sheet. The cells are held until every page
// is taken, so the document's own numbers can settle its decimal notation
// before any text is read as a number.
class CExcelSheet {
 public:
  struct S_Options {
    bool custom = false;           // the document's Excel template governs the columns
    bool trailingMinus = false;    // "12.50-" becomes "-12.50"
    bool europeanNumbers = false;  // a tie of the notation vote goes to the decimal comma
  };
  // Whether the output font with this id is a bold face.
  using BoldFont = std::function<bool(int fontId)>;

  // The sheet's row limit: no row from this row on takes items, and the
  // row-limit text stands at kRowLimitTextRow.
  static constexpr int kRowLimit = 65531;
  static constexpr int kRowLimitTextRow = 65533;
  static constexpr int kColumns = 256;

  CExcelSheet(const C_PDF_Document& document, S_Options options, BoldFont boldFont);

  // Takes the cells of page pageNumber, from firstCell on.
  void TakePage(const CTextLine* firstCell, int pageNumber);
  // Whether any cell of any page was taken.
  [[nodiscard]] bool AnyTaken() const { return m_firstTakenPage != 0; }
  // The cells and the column widths into workbook.
  void Fill(CXlsWorkbook& workbook) const;

  [[nodiscard]] ENumberNotation Notation() const;

 private:
  struct S_PendingCell {
    int row = 0;
    int column = 0;  // sheet column slot, from 1
    std::u16string text;
    std::string columnType;
    int sizeUnit = 20;
    bool bold = false;
    bool forcedText = false;
  };

  struct S_PageState {
    int highestRow = 0;
    int firstRow = 0;
    int lastRow = 0;
    bool taken = false;
  };

  // False when the item is not taken at all (custom-mode rules, excluded column).
  [[nodiscard]] bool PassesTemplate(const CTextLine& item, int pageNumber) const;
  [[nodiscard]] const std::string& ColumnType(int column) const;
  [[nodiscard]] int EffectiveColumn(int column) const;
  void WriteRowLimitText(int pageNumber);
  void TakeItem(const CTextLine& item, long long row, int column);

  const C_PDF_Document& m_document;
  S_Options m_options;
  BoldFont m_boldFont;
  long long m_pageRowOffset = 0;
  int m_firstTakenPage = 0;
  bool m_rowLimitTextWritten = false;
  int m_highestColumn = 0;
  std::array<int, kColumns> m_widths{};  // slot c at index c - 1
  std::vector<S_PendingCell> m_cells;
};
