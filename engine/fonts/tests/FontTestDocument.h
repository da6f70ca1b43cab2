// A document opened for the font tests, with a font cache over the system's
// installed faces, and the text its first page shows as the font loader
// reads it.
#pragma once

#include "engine/fonts/PDFFontCache.h"
#include "engine/fonts/WindowsFontList.h"
#include "engine/fonts/tests/FontRecords.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFLexer.h"
#include "engine/reader/PDFPageSource.h"
#include "platform/fonts/SystemFonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fonttest {

inline std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    char32_t c = text[k];
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++k] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class FontDocument {
 public:
  FontDocument() : m_list(platform::SystemFontCatalogue()) {}
  // Over a font list that makes its catalogue by calling catalogue when it
  // first needs it.
  explicit FontDocument(const platform::FontCatalogue& (*catalogue)()) : m_list(catalogue) {}

  // Opens pdf (kept alive here) and makes the font cache, which interprets
  // Type 3 glyph procedures through procedures (may be null).
  void Open(std::string pdf, I_PDF_GlyphProcedureReader* procedures = nullptr) {
    m_pdf = std::move(pdf);
    ASSERT_TRUE(m_document.OpenMemory(reinterpret_cast<const unsigned char*>(m_pdf.data()),
                                      static_cast<int64_t>(m_pdf.size())));
    m_document.BuildPageTree(false);
    m_cache = std::make_unique<C_PDF_FontCache>(&m_document, m_document.ObjectReader(), &m_list, procedures);
  }
  // The names of the first page's fonts, in dictionary order.
  std::vector<std::string> FontNames() { return m_records.Names(); }
  // The loaded font the first page's resources name; null when absent.
  C_PDF_LoadedFont* Font(const std::string& name) {
    C_PDF_Font* record = m_records.Find(name);
    return record != nullptr ? m_cache->GetFont(record, nullptr) : nullptr;
  }
  C_PDF_Font* Record(const std::string& name) { return m_records.Find(name); }

  // The text of the first page's Tj and TJ strings, code by code.
  std::string PageText() {
    C_PDF_PageSource* page = m_document.GetPage(1, true);
    if (page == nullptr) {
      return {};
    }
    const std::string& content = page->m_textContents;
    C_PDF_MemorySource source(content.data(), static_cast<int64_t>(content.size()));
    C_PDF_Lexer lexer(&source);
    std::vector<S_PDF_Lex_Object> operands;
    std::string text;
    C_PDF_LoadedFont* font = nullptr;
    S_PDF_Lex_Object token;
    while (lexer.ReadObject(&token, false)) {
      if (token.kind != PDF_KIND_KEYWORD) {
        operands.push_back(std::move(token));
        token = S_PDF_Lex_Object();
        continue;
      }
      const std::string_view keyword = token.Text();
      if (keyword == "Tf" && operands.size() >= 2 && operands[operands.size() - 2].kind == PDF_KIND_NAME) {
        font = Font(std::string(operands[operands.size() - 2].Text()));
      } else if (keyword == "Tj" && font != nullptr && !operands.empty()) {
        Show(*font, operands.back().Text(), text);
      } else if (keyword == "TJ" && font != nullptr && !operands.empty() && operands.back().kind == PDF_KIND_ARRAY) {
        for (const S_PDF_Lex_Object* item = operands.back().first.get(); item != nullptr; item = item->next.get()) {
          if (item->kind == PDF_KIND_STRING) {
            Show(*font, item->Text(), text);
          }
        }
      }
      operands.clear();
    }
    return text;
  }

  C_PDF_Document& Document() { return m_document; }
  C_PDF_FontCache& Cache() { return *m_cache; }
  C_PDF_FontEngine& Engine() { return m_cache->Engine(); }
  const C_WindowsFontList& List() const { return m_list; }

 private:
  static void Show(const C_PDF_LoadedFont& font, std::string_view bytes, std::string& text) {
    const bool twoByte = font.IsComposite();
    for (size_t k = 0; k + (twoByte ? 1 : 0) < bytes.size(); k += twoByte ? 2 : 1) {
      uint32_t code = static_cast<unsigned char>(bytes[k]);
      if (twoByte) {
        code = code << 8 | static_cast<unsigned char>(bytes[k + 1]);
      }
      text += Utf8(font.Text(code, twoByte));
    }
  }

  C_WindowsFontList m_list;
  std::string m_pdf;
  C_PDF_Document m_document;
  FontRecords m_records{m_document};
  std::unique_ptr<C_PDF_FontCache> m_cache;
};

}  // namespace fonttest
