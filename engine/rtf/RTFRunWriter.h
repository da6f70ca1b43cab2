#pragma once
// Text runs of a cell: its characters with a font switch wherever the output
// font changes.

#include "engine/rtf/RTFDocumentBuffer.h"

#include <span>
#include <string_view>

// A cell's text as the run writer reads it: one output-font id per character
// (a character without an id keeps the font of the one before it).
struct S_RTFCellText {
  std::u16string_view chars;
  std::span<const int> fontIds;
};

class C_RTFRunWriter {
 public:
  // fonts must outlive the writer. simple: sizes below 9 points are
  // written as 9 (the simple frames layout).
  C_RTFRunWriter(C_RTFDocumentBuffer& buffer, RTFFontLookup fonts, E_RTFWriterKind kind, bool simple);

  // Writes "\ul0\nosupersub\cfN\fN\fsN" for the font unless it is already
  // current; an id without an entry writes nothing.
  void SelectRunFont(int outputFontId);

  // mode 0 writes the characters plainly, without a trailing "-" (line-end
  // hyphens go when lines are joined); mode 1 wraps them in a group that
  // starts with its own font switch.
  void WriteRuns(const S_RTFCellText& cell, int mode);

  // Forgets the current font, so the next character writes a switch.
  void ResetFont() { m_currentFontId = 0; }
  [[nodiscard]] int CurrentFontId() const { return m_currentFontId; }

 private:
  [[nodiscard]] int HalfPoints(double size) const;

  C_RTFDocumentBuffer& m_buffer;
  RTFFontLookup m_fonts;
  E_RTFWriterKind m_kind;
  bool m_simple;
  int m_currentFontId = 0;
};
