// The block writers see cells whose geometry, numbering and marks come from
// outside documents: any cell list must be written to the end, in order,
// with the text's braces escaped, never crash, hang or overflow.
#include "engine/rtf/WordStandBlocks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Hands out the input from front to back and gives 0 once it is used up. A short input therefore
// still builds complete groups and cells, and no read goes past the end.
class CBytes {
 public:
  CBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
  int16_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
  [[nodiscard]] bool Left() const { return m_at < m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// A position in points, now and then one no page has.
float Position(CBytes& in, uint8_t odd) {
  // Quarter-point steps from -8192 to 8191.75. The two bytes are read before the switch, so an odd
  // position uses as much input as a plain one.
  const float value = in.I16() / 4.0f;
  switch (odd & 0x0F) {
    case 1:
      return std::numeric_limits<float>::quiet_NaN();
    case 2:
      return 3.0e38f;
    case 3:
      return -3.0e38f;
    default:
      return value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CBytes in(data, size);
  // None to three groups of one to four columns each. Starts and widths are signed, so negative
  // ones occur.
  std::vector<S_ColumnGroup> groups(in.U8() % 4);
  for (S_ColumnGroup& group : groups) {
    const int columns = 1 + in.U8() % 4;
    for (int k = 0; k < columns; ++k) {
      group.starts.push_back(in.I16() * 4);
      group.widths.push_back(in.I16() * 4);
    }
  }
  std::vector<S_PDF_OutputFont> fonts(2);
  fonts[0].size = 10.0;
  fonts[0].faceName = "Arial";
  fonts[1].size = in.U8();
  fonts[1].faceName = "Times New Roman";
  // Only ids 2 and 3 have a font; other ids get null. The pointers lead into fonts, so that vector
  // must not grow from here on.
  const RTFFontLookup lookup = [&fonts](int id) -> const S_PDF_OutputFont* {
    return id >= 2 && id < 4 ? &fonts[static_cast<size_t>(id) - 2] : nullptr;
  };

  std::vector<std::unique_ptr<CTextLine>> cells;
  // The input is checked only before a cell starts, so the last cell may be filled up with zeros.
  // The limit of 400 keeps a run short.
  while (in.Left() && cells.size() < 400) {
    const uint8_t odd = in.U8();
    // The low four bits of odd choose the kind of left and the high four that of bottom: 0x21
    // gives a left that is not a number and a bottom of 3.0e38.
    const float left = Position(in, odd);
    const float right = left + in.U8();
    const float bottom = Position(in, static_cast<uint8_t>(odd >> 4));
    const float top = bottom - in.U8() / 8.0f;
    auto cell = std::make_unique<CTextLine>(left, bottom, right, top);
    const uint8_t flags = in.U8();
    const int length = in.U8() % 40;
    std::u16string text;
    std::vector<int> ids;
    for (int k = 0; k < length; ++k) {
      // The literal has 14 characters and its closing zero, so index 14 puts a zero character into
      // longer texts. Backslash and braces are there to test the escaping.
      text.push_back(static_cast<char16_t>(u"1.(2) a-\\{}\u2022 W"[k % 15]));
      ids.push_back(2 + (k + flags) % 3);  // id 4 has no font
    }
    cell->SetText(text, ids);
    cell->m_penX = right - (flags & 0x03);
    cell->m_isSelected = (flags & 0x04) != 0 ? 0 : 1;
    cell->m_isObject = (flags & 0x08) != 0 ? 1 : 0;
    cell->m_inPlainRow = (flags & 0x10) != 0 ? 1 : 0;
    cell->m_paragraphBreak = (flags & 0x20) != 0 ? 1 : 0;
    cell->m_row = in.U8();
    cell->m_column = in.U8() % 6;
    cell->m_group = in.U8() % 4;
    // Section ids count from 1 and 0 to 4 are drawn here, though there are at most three groups.
    // Cells may thus name a section or column that does not exist.
    cell->m_sectionId = in.U8() % 5;
    cell->m_sectionColumn = in.U8() % 6;
    cell->m_paragraphCode = in.U8() % 8;
    cell->m_blockAlignment = in.U8() % 5;
    // Converting NaN or 3.0e38 to int is undefined, so a bottom that is not finite counts as 0 and
    // others are clamped first. The last byte then shifts the row by -16 to 15.
    cell->m_rowPos = static_cast<int>(std::isfinite(bottom) ? std::clamp(bottom, -1.0e6f, 1.0e6f) : 0.0f) +
                     static_cast<int8_t>(in.U8()) / 8;
    cell->m_fontSize = in.U8() / 4.0;
    cell->m_fontId = 2 + flags % 3;
    if (!cells.empty()) {
      // The links are plain pointers, while the vector owns the cells. They stay valid as the
      // vector grows because only the owning pointers move.
      cells.back()->m_next = cell.get();
      cell->m_prev = cells.back().get();
    }
    cells.push_back(std::move(cell));
  }
  CTextLine* first = cells.empty() ? nullptr : cells.front().get();

  // Breaks are marked for every column of every group before anything is written. Section and
  // column numbers passed on start at 1.
  for (size_t s = 0; s < groups.size(); ++s) {
    for (size_t c = 0; c < groups[s].starts.size(); ++c) {
      MarkSectionParagraphBreaks(first, static_cast<int>(c) + 1, static_cast<int>(s) + 1, groups[s].starts[c],
                                 groups[s].widths[c]);
    }
  }
  (void)CountOverprintedPairs(first);

  C_RTFDocumentBuffer buffer;
  C_RTFRunWriter runs(buffer, lookup, E_RTFWriterKind::Standard, false);
  // Text is measured as half the font size per character: 10 characters at 12 points are 60 wide.
  // The margins are read last, so they are 0 unless the cell limit stopped the loop with input
  // left.
  CWordStandBlocks blocks(
      buffer, runs, lookup, [](const CTextLine& c) { return c.Length() * c.m_fontSize * 0.5; },
      S_WordStandMargins{in.U8() / 4.0, 0.0, in.U8() / 4.0, 0.0});
  blocks.BeginPage(612.0, 792.0, &groups, true);
  blocks.State().pageWords = "\\pgwsxn12240\\pghsxn15840";
  // The writers must move forward through the list, one block at a time.
  size_t blocksWritten = 0;
  for (CTextLine* cell = first; cell != nullptr;) {
    if (cell->m_isSelected != 1 || cell->m_isObject != 0) {
      cell = cell->m_next;
      continue;
    }
    // WriteBlock returns the last cell it used and the walk goes on behind it. Each call must use
    // up at least one cell, so more calls than cells means it went back, which would otherwise
    // loop forever.
    if (++blocksWritten > cells.size()) {
      std::abort();
    }
    CTextLine* last = blocks.WriteBlock(cell);
    if (last == nullptr) {
      break;
    }
    cell = last->m_next;
  }
  // The text's braces are escaped: the body opens and closes no group.
  const std::string& body = buffer.Body();
  // The body is checked rather than the composed document, because Compose adds groups of its own
  // around it.
  for (size_t k = 0; k < body.size(); ++k) {
    if ((body[k] == '{' || body[k] == '}') && (k == 0 || body[k - 1] != '\\')) {
      std::abort();
    }
  }
  return 0;
}
