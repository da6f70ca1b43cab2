#pragma once
// The natural width of a cell's text, from the advances of the installed
// faces its output fonts name.

#include "engine/rtf/RTFDocumentBuffer.h"
#include "engine/rtf/RTFRunWriter.h"

#include <map>
#include <memory>
#include <string>

class C_WindowsFontList;

class C_RTFTextWidth {
 public:
  // fontList (not owned) serves the font programs by Windows face name, as
  // the drawing side reads them. Fatal internal error 32 when FreeType
  // cannot start.
  C_RTFTextWidth(RTFFontLookup fonts, const C_WindowsFontList& fontList);
  C_RTFTextWidth(const C_RTFTextWidth&) = delete;
  C_RTFTextWidth& operator=(const C_RTFTextWidth&) = delete;
  ~C_RTFTextWidth();

  // The width in points: per character, the unscaled advance of its glyph
  // over the face's units per em, times its font's size. Characters whose
  // font has no entry or no face add nothing.
  [[nodiscard]] double MeasureTextWidth(const S_RTFCellText& cell);

 private:
  struct Face;
  Face* FindFace(const std::string& faceName);

  RTFFontLookup m_fonts;
  const C_WindowsFontList& m_fontList;
  struct Library;
  std::unique_ptr<Library> m_library;
  // Faces by face name, opened once per measurer; null when none serves the name.
  std::map<std::string, std::unique_ptr<Face>> m_faces;
};
