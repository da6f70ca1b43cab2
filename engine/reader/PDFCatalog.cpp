/*
 * Resolves the trailer's root value into an owned dictionary and looks up its page tree entry
 * once, at construction.
 */
#include "engine/reader/PDFCatalog.h"

#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"

C_PDF_Catalog::C_PDF_Catalog(const S_PDF_Lex_Object* rootValue, C_PDF_ObjectReader* reader) : m_reader(reader) {
  if (rootValue == nullptr) {
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  try {
    m_root = m_reader->Resolve(rootValue);
  } catch (const C_PDF_Exception&) {
    // Whatever code the reader threw is replaced by this one.
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  if (m_root->kind != PDF_KIND_DICTIONARY) {
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  // Points into m_root, so it lives as long as that does.
  m_pages = m_root->Find("Pages");
}

C_PDF_Catalog::~C_PDF_Catalog() = default;
