/*
 * Collects page items as pending sheet cells and later writes them all into a workbook. TakePage
 * filters each item by the template, works out its sheet row and column and stores it through
 * TakeItem, while m_pageRowOffset carries the position down the sheet from page to page. Fill runs
 * after the last page, because the number notation is voted on by all stored cells before one of
 * them is formatted.
 */
#include "engine/excel/ExcelSheet.h"

#include "engine/settings/CellText.h"
#include "engine/excel/ExcelWriter.h"
#include "engine/excel/XlsWorkbook.h"
#include "engine/layout/TextLine.h"
#include "engine/reader/PDFDocument.h"

#include <algorithm>
#include <cmath>

namespace {

// Column widths start at this many units and grow with their cells.
constexpr int kStartWidth = 160;
// A cell counts at most this many characters for its column's width.
constexpr int kWidthCharacters = 30;
// Width units per 1/256 of a character width.
constexpr int kWidthScale = 13;

// ColumnType returns a reference, so its empty answer needs an object that outlives the call.
const std::string kNoType;

// The size unit in half-points of an item's font size.
int SizeUnit(double fontSize) {
  // The negated test sends NaN to the default of 20 half-points, which is 10 points, along with
  // sizes up to 5. Sizes in between are rounded to the nearest half-point: 10.3 gives 21.
  if (!(fontSize > 5)) {
    return 20;
  }
  if (fontSize >= 40) {
    return 80;
  }
  return static_cast<int>(std::floor(2 * fontSize + 0.5));
}

std::u16string WithoutBlanks(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t ch : text) {
    if (!IsBlankChar(ch)) {
      out += ch;
    }
  }
  return out;
}

std::u16string Utf16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace

// The document is kept by reference and must outlive the sheet. Its template is read afresh on
// each call, so column lines detected after construction still take effect.
CExcelSheet::CExcelSheet(const C_PDF_Document& document, S_Options options, BoldFont boldFont)
    : m_document(document), m_options(options), m_boldFont(std::move(boldFont)) {
  m_widths.fill(kStartWidth);
}

const std::string& CExcelSheet::ColumnType(int column) const {
  // A negative KVLines, meaning columns not yet detected, leaves no column in range and so yields
  // no type.
  const int columns = std::min(m_document.KVLines, C_PDF_Document::kMaxTemplateColumns);
  if (!m_options.custom || column < 1 || column > columns) {
    return kNoType;
  }
  return m_document.aVLineTypes[static_cast<size_t>(column) - 1];
}

// Closes the gaps left by excluded columns. With the types "D", "-", "D", template column 3 lands
// in sheet column 2. An excluded column would share its left neighbour's slot, so PassesTemplate
// has to drop its items first.
int CExcelSheet::EffectiveColumn(int column) const {
  if (!m_options.custom) {
    return column;
  }
  int excluded = 0;
  for (int j = 1; j <= column && j <= C_PDF_Document::kMaxTemplateColumns; ++j) {
    excluded += ColumnType(j) == "-" ? 1 : 0;
  }
  return column - excluded;
}

bool CExcelSheet::PassesTemplate(const CTextLine& item, int pageNumber) const {
  if (!m_options.custom) {
    return true;
  }
  if (!(item.m_bottom < static_cast<float>(m_document.YHLine2))) {
    return false;
  }
  // The header above YHLine1 counts once, on the first page that gives cells.
  if (m_firstTakenPage != 0 && pageNumber != m_firstTakenPage &&
      !(item.m_bottom > static_cast<float>(m_document.YHLine1))) {
    return false;
  }
  return ColumnType(item.m_column) != "-";
}

void CExcelSheet::WriteRowLimitText(int pageNumber) {
  if (m_rowLimitTextWritten) {
    return;
  }
  m_rowLimitTextWritten = true;
  S_PendingCell cell;
  cell.row = kRowLimitTextRow;
  cell.column = 1;
  cell.text = Utf16("Amount of rows exceeds the limit (page #" + std::to_string(pageNumber) + ")");
  cell.sizeUnit = 40;
  cell.forcedText = true;
  m_cells.push_back(std::move(cell));
}

// The caller must pass a column from 1 to kColumns, since it indexes m_widths, and a row that fits
// an int; TakePage checks both beforehand.
void CExcelSheet::TakeItem(const CTextLine& item, long long row, int column) {
  S_PendingCell cell;
  cell.row = static_cast<int>(row);
  cell.column = column;
  cell.sizeUnit = SizeUnit(item.m_fontSize);
  m_highestColumn = std::max(m_highestColumn, column);
  int& width = m_widths[static_cast<size_t>(column) - 1];
  // Width is the size unit times the characters plus one. At 12 points (unit 24) a 9-character
  // text wants 240 and widens a column still at 160; Fill later scales that to 3120. The column
  // only grows, and the cap on characters stops one long text from stretching it.
  const long long wanted = static_cast<long long>(cell.sizeUnit) * std::min(item.Length() + 1, kWidthCharacters);
  width = std::max(width, static_cast<int>(wanted));
  cell.bold = !item.FontIds().empty() && m_boldFont && m_boldFont(item.FontIds().front());

  std::u16string text = item.Text();
  if (m_options.trailingMinus) {
    MoveTrailingMinus(text.data(), static_cast<int>(text.size()), m_options.europeanNumbers);
  }
  const int count = static_cast<int>(text.size());
  // The count is taken before the text may be moved away. Blanks go only from text without
  // letters, so words keep their spacing.
  cell.text = HasBlankAndNoLetter(text.data(), count) ? WithoutBlanks(text) : std::move(text);
  // The item's own template column says what its cells hold.
  cell.columnType = ColumnType(item.m_column);
  m_cells.push_back(std::move(cell));
}

// Rows are computed as long long and compared with kRowLimit before TakeItem narrows them, so a
// long document cannot wrap the row number.
void CExcelSheet::TakePage(const CTextLine* firstCell, int pageNumber) {
  long long rowBase = m_pageRowOffset + 1;
  S_PageState page;
  for (const CTextLine* item = firstCell; item != nullptr; item = item->m_next) {
    if (item->m_isObject != 0 || item->m_isSelected == 0 || !PassesTemplate(*item, pageNumber)) {
      continue;
    }
    if (m_firstTakenPage == 0) {
      m_firstTakenPage = pageNumber;
    }
    // The page's row range is updated before the column and row checks, so an item without a place
    // on the sheet still counts towards the page's height.
    page.highestRow = page.taken ? std::max(page.highestRow, item->m_row) : item->m_row;
    page.firstRow = page.taken ? page.firstRow : item->m_row;
    page.lastRow = item->m_row;
    page.taken = true;
    if (item->m_column >= kColumns) {
      continue;
    }
    const long long row = rowBase + item->m_row;
    if (row >= kRowLimit) {
      WriteRowLimitText(pageNumber);
      break;
    }
    const int column = EffectiveColumn(item->m_column);
    if (row < 0 || column < 1) {
      continue;  // no place on the sheet
    }
    TakeItem(*item, row, column);
    const CTextLine* next = item->m_next;
    // Without a template, a change of group or plain-row state between neighbours inserts one
    // empty row. rowBase shifts the rest of this page and m_pageRowOffset shifts the pages after
    // it; both must grow together.
    if (!m_options.custom && next != nullptr &&
        (next->m_inPlainRow != item->m_inPlainRow || next->m_group != item->m_group)) {
      ++rowBase;
      ++m_pageRowOffset;
    }
  }
  if (page.taken) {
    // A page never moves the next one up, whatever its row numbers.
    const long long rows = m_options.custom ? static_cast<long long>(page.lastRow) - page.firstRow + 2
                                            : static_cast<long long>(page.highestRow) + 5;
    m_pageRowOffset += std::max(rows, 0LL);
  }
}

ENumberNotation CExcelSheet::Notation() const {
  CNumberNotationVote vote;
  for (const S_PendingCell& cell : m_cells) {
    // The row-limit text is the sheet's own message, so its page number must not sway the vote.
    if (!cell.forcedText) {
      vote.Add(cell.text.data(), static_cast<int>(cell.text.size()));
    }
  }
  return vote.Decide(m_options.europeanNumbers);
}

void CExcelSheet::Fill(CXlsWorkbook& workbook) const {
  const ENumberNotation notation = Notation();
  for (const S_PendingCell& cell : m_cells) {
    const int count = static_cast<int>(cell.text.size());
    if (cell.forcedText) {
      CExcelWriter::WriteCell(workbook, cell.row, cell.column, cell.text.data(), count, "@", cell.sizeUnit, cell.bold,
                              notation);
      continue;
    }
    const std::string format = CExcelWriter::ChooseNumberFormat(cell.text.data(), count, cell.columnType, notation);
    // A percent format shows its value times 100, so the stored number has to be the fraction: 12%
    // is written as 0.12. The search starts at the second character.
    if (format.find('%', 1) != std::string::npos) {
      const std::u16string fraction = PercentToFraction(cell.text.data(), count, format, notation);
      CExcelWriter::WriteCell(workbook, cell.row, cell.column, fraction.data(), static_cast<int>(fraction.size()),
                              format, cell.sizeUnit, cell.bold, notation);
    } else {
      CExcelWriter::WriteCell(workbook, cell.row, cell.column, cell.text.data(), count, format, cell.sizeUnit,
                              cell.bold, notation);
    }
  }
  std::array<int, kColumns> widths{};
  for (size_t c = 0; c < widths.size(); ++c) {
    widths[c] = m_widths[c] * kWidthScale;
  }
  // Only columns up to the highest one used are passed on; with no cells the count is 0 and the
  // workbook keeps its widths unset.
  workbook.SetColumnWidths(m_highestColumn, widths.data());
}
