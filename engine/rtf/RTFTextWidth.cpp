/*
 * Measures text in points by adding up glyph advances read with FreeType. MeasureTextWidth splits
 * a cell into runs of equal font id and asks FindFace for the face of each run's font. Faces are
 * opened on first use and kept in a map that lives as long as the measurer, and they must be
 * released before the library that opened them.
 */
#include "engine/rtf/RTFTextWidth.h"

#include "engine/reader/PDFException.h"
#include "engine/fonts/PDFFontEngine.h"
#include "engine/fonts/WindowsFontList.h"
#include "platform/fonts/FontCatalogue.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <limits>
#include <utility>

struct C_RTFTextWidth::Library {
  std::unique_ptr<FT_LibraryRec_, S_PDF_LibraryDeleter> handle;
};

// Members are destroyed in reverse order, so the handle goes before the bytes it reads from.
struct C_RTFTextWidth::Face {
  platform::FontBytes bytes;  // FreeType reads the face from these bytes while it lives
  PDF_FaceHandle handle;
};

C_RTFTextWidth::C_RTFTextWidth(RTFFontLookup fonts, const C_WindowsFontList& fontList)
    : m_fonts(std::move(fonts)), m_fontList(fontList), m_library(std::make_unique<Library>()) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    ThrowFatalInternalError(32);
  }
  m_library->handle.reset(library);
}

C_RTFTextWidth::~C_RTFTextWidth() {
  m_faces.clear();  // faces before their library
}

C_RTFTextWidth::Face* C_RTFTextWidth::FindFace(const std::string& faceName) {
  if (const auto found = m_faces.find(faceName); found != m_faces.end()) {
    return found->second.get();
  }
  auto face = std::make_unique<Face>();
  try {
    m_fontList.ReadFontData(faceName, face->bytes);
  } catch (const C_PDF_Exception&) {
    face->bytes.bytes.reset();  // no font at all: its characters measure nothing
  }
  FT_Face handle = nullptr;
  if (face->bytes.bytes && face->bytes.bytes->size() <= static_cast<size_t>(std::numeric_limits<FT_Long>::max()) &&
      FT_New_Memory_Face(m_library->handle.get(), reinterpret_cast<const FT_Byte*>(face->bytes.bytes->data()),
                         static_cast<FT_Long>(face->bytes.bytes->size()), face->bytes.faceIndex, &handle) == 0) {
    face->handle.reset(handle);
  }
  // Zero units per em would mean a division by zero in MeasureTextWidth, so such a face counts as
  // missing.
  if (!face->handle || face->handle->units_per_EM == 0) {
    face.reset();
  }
  // A null result is stored as well, so a name that failed once is not read again.
  return m_faces.emplace(faceName, std::move(face)).first->second.get();
}

double C_RTFTextWidth::MeasureTextWidth(const S_RTFCellText& cell) {
  double width = 0.0;
  // Characters beyond the shorter list are not measured, although WriteRuns still writes those
  // without an id.
  const size_t count = std::min(cell.chars.size(), cell.fontIds.size());
  size_t runStart = 0;
  while (runStart < count) {
    const int id = cell.fontIds[runStart];
    size_t runEnd = runStart + 1;
    while (runEnd < count && cell.fontIds[runEnd] == id) {
      ++runEnd;
    }
    const S_PDF_OutputFont* font = m_fonts(id);
    Face* face = font != nullptr ? FindFace(font->faceName) : nullptr;
    if (face != nullptr) {
      // At size 12 and 2048 units per em, an advance of 1024 adds 6 points.
      const double perUnit = font->size / face->handle->units_per_EM;
      for (size_t i = runStart; i < runEnd; ++i) {
        // A character the face lacks yields glyph 0, so it is measured with the advance of the
        // missing-glyph shape.
        const FT_UInt glyph = FT_Get_Char_Index(face->handle.get(), cell.chars[i]);
        if (FT_Load_Glyph(face->handle.get(), glyph, FT_LOAD_NO_SCALE) == 0) {
          width += static_cast<double>(face->handle->glyph->advance.x) * perUnit;
        }
      }
    }
    runStart = runEnd;
  }
  return width;
}
