// Cell lists of any geometry, row and column numbers, font sizes and texts,
// with or without an Excel template, go through the automatic template
// columns and the sheet placement into a workbook; the template must stay
// within its columns and every record of the file inside it.
#include "engine/excel/ExcelColumnLines.h"
#include "engine/excel/ExcelSheet.h"
#include "engine/excel/XlsWorkbook.h"
#include "engine/layout/TextLine.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Hands out the fuzz input front to back. Past the end U8 gives 0 instead of reading on, so
// callers need no length checks. The settings and the items share one reader, so the order of the
// calls fixes what each input byte means.
class CBytes {
 public:
  CBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  [[nodiscard]] bool Empty() const { return m_at >= m_size; }
  uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
  int16_t I16() {
    // The low byte is taken in its own statement because the operands of | have no fixed order of
    // evaluation. Bytes 0x34 0x12 give 0x1234.
    const auto low = U8();
    return static_cast<int16_t>(low | (U8() << 8));
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

const char16_t kCharacters[] = u" 0123456789.,-()%$\u20ACaZ\u00A0";

std::vector<std::unique_ptr<CTextLine>> Items(CBytes& in) {
  std::vector<std::unique_ptr<CTextLine>> items;
  while (!in.Empty() && items.size() < 400) {
    const float left = in.I16();
    const float right = left + in.U8() * 4.0f;
    const float bottom = in.I16();
    auto item = std::make_unique<CTextLine>(left, bottom, right, bottom - 10);
    item->m_row = in.I16();
    item->m_column = in.I16();
    item->m_group = in.U8() % 4;
    const uint8_t flags = in.U8();
    item->m_inPlainRow = flags & 1;
    item->m_isObject = (flags >> 1) & 1;
    item->m_isSelected = (flags >> 2) & 1 ? 0 : 1;
    if ((flags & 8) == 0) {
      // The remainder keeps its sign, so rows from -127 to 127 are left and negative rows are
      // still tried.
      item->m_row %= 128;  // sheets near the row limit are slow to fill: only where asked
    }
    item->m_fontSize = in.U8() * 0.5;
    const int length = in.U8() % 40;
    std::u16string text;
    for (int k = 0; k < length; ++k) {
      // The - 1 leaves out the closing zero of the literal, so no text holds a NUL.
      text += kCharacters[in.U8() % (sizeof kCharacters / sizeof kCharacters[0] - 1)];
    }
    item->SetText(text, std::vector<int>(text.size(), flags >> 4));
    if (!items.empty()) {
      // The links are plain pointers. The vector owns the items on the heap, so they keep their
      // addresses while it grows and when it is returned.
      items.back()->m_next = item.get();
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CBytes in(data, size);
  C_PDF_Document document{MakeResourceManager};
  const uint8_t mode = in.U8();
  CExcelSheet::S_Options options;
  options.custom = (mode & 1) != 0;
  options.trailingMinus = (mode & 2) != 0;
  options.europeanNumbers = (mode & 4) != 0;
  document.YHLine1 = in.I16();
  document.YHLine2 = in.I16();
  document.KVLines = static_cast<int8_t>(in.U8());
  static const char* const kTypes[] = {"", "D", "@", "-"};
  for (int j = 0; j < 8; ++j) {
    document.aVLines[static_cast<size_t>(j)] = j * 60;
    document.aVLineTypes[static_cast<size_t>(j)] = kTypes[in.U8() % 4];
  }
  const std::vector<std::unique_ptr<CTextLine>> items = Items(in);
  const CTextLine* first = items.empty() ? nullptr : items.front().get();
  // A negative KVLines in custom mode asks for detection. Success must leave 1 to
  // kMaxTemplateColumns columns, with the first line at 0.
  if (options.custom && document.KVLines < 0 && DetectColumnLines(first, document)) {
    if (document.KVLines < 1 || document.KVLines > C_PDF_Document::kMaxTemplateColumns || document.aVLines[0] != 0) {
      std::abort();
    }
  }
  CExcelSheet sheet(document, options, [](int fontId) { return (fontId & 1) != 0; });
  for (int page = 1; page <= 3; ++page) {
    sheet.TakePage(first, page);
  }
  CXlsWorkbook workbook;
  sheet.Fill(workbook);
  const std::string file = workbook.ToBytes();
  size_t at = 0;
  // A record is a two-byte type, a two-byte little-endian length and that many bytes. A length
  // past the end carries at beyond the size and a cut header leaves it short, so both fail the
  // comparison after the loop.
  while (at + 4 <= file.size()) {
    at += 4 + (static_cast<uint8_t>(file[at + 2]) | (static_cast<uint8_t>(file[at + 3]) << 8));
  }
  if (at != file.size()) {
    std::abort();
  }
  return 0;
}
