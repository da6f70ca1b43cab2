#pragma once

// Loads the fonts of one document: turns a font's dictionary record
// (C_PDF_Font, read by the resource manager) into a C_PDF_LoadedFont that
// can draw its glyphs and give its text. A font is loaded once and kept for
// as long as its record lives: whoever empties the resource manager's font
// cache empties this cache with it (Clear).

#include "engine/fonts/PDFFontEngine.h"
#include "engine/fonts/PDFLoadedFont.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

class C_PDF_Document;
class C_PDF_Font;
class C_PDF_ObjectReader;
class C_PDF_Resources;
class C_WindowsFontList;
class I_PDF_GlyphProcedureReader;
struct S_PDF_Lex_Object;

namespace platform {
class FontCatalogue;
}

class C_PDF_FontCache {
 public:
  // fontList maps font names to installed faces; null uses the process-wide
  // list (g_pWindowsFontList), or one over the system's faces when none is set.
  // procedures (not owned) interprets Type 3 glyph procedures for whoever
  // plays them; without it Type 3 glyphs draw nothing.
  C_PDF_FontCache(C_PDF_Document* document, C_PDF_ObjectReader* reader, const C_WindowsFontList* fontList = nullptr,
                  I_PDF_GlyphProcedureReader* procedures = nullptr);
  C_PDF_FontCache(const C_PDF_FontCache&) = delete;
  C_PDF_FontCache& operator=(const C_PDF_FontCache&) = delete;
  ~C_PDF_FontCache();

  // The loaded font of record, loaded on first use; resources is the
  // dictionary the font was found in (a Type 3 font's procedures are read
  // with it; null uses the font's own). Sets the record's Windows face
  // name and mapping result. Throws C_PDF_Exception: PDF_ERR_FONT_MISSING
  // when no installed font (or ZapfDingbats file) can be read, internal
  // errors 20, 42 and 43 for a malformed W array or character map.
  C_PDF_LoadedFont* GetFont(C_PDF_Font* record, C_PDF_Resources* resources);

  // Forgets every loaded font (the records are being released).
  void Clear() { m_fonts.clear(); }
  [[nodiscard]] size_t Count() const { return m_fonts.size(); }
  [[nodiscard]] C_PDF_FontEngine& Engine() { return *m_engine; }
  [[nodiscard]] const C_WindowsFontList& FontList() const { return *m_fontList; }

 private:
  std::unique_ptr<C_PDF_LoadedFont> Load(const S_PDF_Lex_Object& dictionary, C_PDF_Resources* resources, bool topLevel);
  void ReadDescriptor(const S_PDF_Lex_Object* value, C_PDF_LoadedFont& font);
  void LoadDescendant(const S_PDF_Lex_Object* descendants, C_PDF_Resources* resources, C_PDF_LoadedFont& font);
  void MakeInstalledFace(std::string_view faceName, C_PDF_LoadedFont& font);
  // A Type0 font's code space, CIDs and writing mode from its Encoding.
  void ReadCompositeEncoding(const S_PDF_Lex_Object* encoding, C_PDF_LoadedFont& font);

  C_PDF_Document* m_document;
  C_PDF_ObjectReader* m_reader;
  I_PDF_GlyphProcedureReader* m_procedures;
  std::unique_ptr<C_WindowsFontList> m_ownList;
  const C_WindowsFontList* m_fontList;
  // Before the fonts: their faces are released before the library.
  std::unique_ptr<C_PDF_FontEngine> m_engine;
  std::unordered_map<const C_PDF_Font*, std::unique_ptr<C_PDF_LoadedFont>> m_fonts;
  uint64_t m_ownerRebuilds = 0;  // the resource owner's rebuild count the fonts were loaded under
};
