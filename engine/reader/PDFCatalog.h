#pragma once

#include "engine/reader/PDFLexObject.h"

#include <memory>

class C_PDF_ObjectReader;

// The document catalog (the trailer's Root) and its page tree entry.
class C_PDF_Catalog {
 public:
  // Throws C_PDF_Exception(PDF_ERR_DAMAGED_FILE) when Root is missing, cannot
  // be read or is no dictionary.
  C_PDF_Catalog(const S_PDF_Lex_Object* rootValue, C_PDF_ObjectReader* reader);
  C_PDF_Catalog(const C_PDF_Catalog&) = delete;
  C_PDF_Catalog& operator=(const C_PDF_Catalog&) = delete;
  ~C_PDF_Catalog();

  // The Root's Pages value (borrowed; may be a reference), or null.
  [[nodiscard]] const S_PDF_Lex_Object* Pages() const { return m_pages; }
  [[nodiscard]] const S_PDF_Lex_Object* Root() const { return m_root.get(); }

 private:
  C_PDF_ObjectReader* m_reader;
  std::unique_ptr<S_PDF_Lex_Object> m_root;
  const S_PDF_Lex_Object* m_pages = nullptr;
};
