/*
 * Turns a cell's characters into RTF text, with a font switch in front of a character only where
 * its font id differs from the current one. WriteRuns walks the characters and calls
 * SelectRunFont, which looks the font up and gets its written size from HalfPoints. The current id
 * is kept between calls, so cells written one after another share it until ResetFont or a mode 1
 * group clears it.
 */
#include "engine/rtf/RTFRunWriter.h"

#include <cmath>
#include <limits>
#include <utility>

C_RTFRunWriter::C_RTFRunWriter(C_RTFDocumentBuffer& buffer, RTFFontLookup fonts, E_RTFWriterKind kind, bool simple)
    : m_buffer(buffer), m_fonts(std::move(fonts)), m_kind(kind), m_simple(simple) {}

// The result is truncated, so the 0.45 matters: 10.3 points give 20.6 + 0.45 = 21 in the Standard
// kind, but 20 in the other.
int C_RTFRunWriter::HalfPoints(double size) const {
  if (m_simple && size < 9.0) {
    size = 9.0;
  }
  double halfPoints = 2.0 * size;
  if (m_kind == E_RTFWriterKind::Standard) {
    halfPoints += 0.45;
  }
  // A size from a damaged document must not overflow the conversion.
  if (!(halfPoints > 0.0)) {
    // NaN ends up here too, because it fails the negated comparison.
    return 0;
  }
  return halfPoints >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(halfPoints);
}

void C_RTFRunWriter::SelectRunFont(int outputFontId) {
  if (outputFontId == m_currentFontId) {
    return;
  }
  const S_PDF_OutputFont* font = m_fonts(outputFontId);
  if (font == nullptr) {
    // The current id stays unchanged, so the text goes on in the earlier font.
    return;
  }
  m_buffer.AppendFormat("\\ul0\\nosupersub\\cf%d\\f%d\\fs%d", {outputFontId - 1, outputFontId, HalfPoints(font->size)});
  m_buffer.Append((font->style & kRTFFontStyleUnderline) != 0 ? "\\ul " : " ");
  m_currentFontId = outputFontId;
}

void C_RTFRunWriter::WriteRuns(const S_RTFCellText& cell, int mode) {
  std::u16string_view chars = cell.chars;
  if (mode == 1) {
    m_buffer.Append('{');
    m_currentFontId = 0;
  } else if (!chars.empty() && chars.back() == u'-') {
    chars.remove_suffix(1);
  }
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i < cell.fontIds.size() && cell.fontIds[i] != m_currentFontId) {
      SelectRunFont(cell.fontIds[i]);
    }
    m_buffer.AppendChar(chars[i]);
  }
  if (mode == 1) {
    m_buffer.Append('}');
  }
}
