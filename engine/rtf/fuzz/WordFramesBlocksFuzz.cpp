// The cell lists the block writers get come from outside PDFs: any list of
// cells, in any rows, columns, groups and places, must be written as
// well-formed RTF (every group closed) in one pass over the list.
#include "engine/layout/TextLine.h"
#include "engine/rtf/WordFramesWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Eight bytes per cell: row step, column, left, bottom, width and height,
// kind and flags, group, text length (the text bytes follow).
std::vector<std::unique_ptr<CTextLine>> CellsOf(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<CTextLine>> cells;
  int row = 1;
  size_t at = 0;
  while (at + 8 <= size && cells.size() < 400) {
    const uint8_t* d = data + at;
    at += 8;
    row += d[0] % 3;
    const float left = static_cast<float>(d[2]) * 2.5f - 20.0f;
    const float bottom = static_cast<float>(d[3]) * 3.5f;
    const float width = static_cast<float>(d[4] % 64) * 4.0f;
    const float height = static_cast<float>(d[4] / 64 + 1) * 6.0f;
    auto cell = std::make_unique<CTextLine>(left, bottom, left + width, bottom - height);
    const size_t length = std::min<size_t>(d[7] % 16, size - at);
    for (size_t k = 0; k < length; ++k) {
      const uint8_t v = data[at + k];
      cell->Append(static_cast<char16_t>(v < 0x20 ? u'-' : v < 0x80 ? v : v * 7), 2 + v % 3);
    }
    at += length;
    cell->m_penX = left + width * static_cast<float>(d[5] % 3) / 2.0f;
    cell->m_row = row;
    cell->m_column = d[1] == 255 ? 6000 : d[1] % 12;  // now and then a column far out
    cell->m_inPlainRow = (d[5] & 0x04) != 0 ? 1 : 0;
    cell->m_inTextGroup = (d[5] & 0x08) != 0 ? 1 : 0;
    cell->m_isNumeric = (d[5] & 0x10) != 0 ? 1 : 0;
    cell->m_isHidden = (d[5] & 0x20) != 0 ? 1 : 0;
    cell->m_isObject = (d[5] & 0xC0) == 0xC0 ? 1 : 0;
    cell->m_blockAlignment = d[5] % 6;
    cell->m_group = d[6] % 4;
    cell->m_fontSize = 4.0 + d[6] / 16;
    cell->m_fontId = d[6] % 5;
    if (!cells.empty()) {
      cells.back()->m_next = cell.get();
      cell->m_prev = cells.back().get();
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

// Whether every group the text opens is closed, none closed that was not open.
bool Balanced(const std::string& text) {
  long depth = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\\') {
      ++k;  // an escaped character or the first letter of a control word
    } else if (text[k] == '{') {
      ++depth;
    } else if (text[k] == '}' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

const S_PDF_OutputFont* Font(int id) {
  static const S_PDF_OutputFont fonts[3] = {
      {2, 3.5, 0, 0, "Arial"}, {3, 12.0, 0xFFFFFF, 1, "Times New Roman"}, {4, 40.0, 0x00FF00, 0, "{odd}\\name"}};
  return id >= 2 && id <= 4 ? &fonts[id - 2] : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const bool simple = (data[0] & 1) != 0;
  std::vector<std::unique_ptr<CTextLine>> cells = CellsOf(data + 1, size - 1);
  C_RTFDocumentBuffer buffer;
  C_RTFRunWriter runs(buffer, Font, E_RTFWriterKind::Frames, simple);
  CColumnGroups bounds;
  CWordFramesBlocks blocks(buffer, runs, bounds, simple);
  blocks.BeginPage(data[0] / 2 % 10);
  size_t steps = 0;
  for (CTextLine* cell = cells.empty() ? nullptr : cells.front().get(); cell != nullptr;) {
    if (++steps > cells.size()) {
      std::abort();  // a writer handed back a cell it had already passed
    }
    CTextLine* last = cell;
    if (cell->m_isSelected != 0 && cell->m_isObject == 0) {
      last = blocks.WriteBlock(cell);
    }
    cell = last != nullptr ? last->m_next : nullptr;
  }
  if (!Balanced(buffer.Compose(Font, simple))) {
    std::abort();
  }
  return 0;
}
