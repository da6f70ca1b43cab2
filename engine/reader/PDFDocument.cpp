#include "engine/reader/PDFDocument.h"

#include "engine/settings/ConversionSettings.h"
#include "engine/reader/PDFException.h"

C_PDF_Document::C_PDF_Document(PDF_ResourceOwnerMaker makeResources) : m_makeResources(makeResources) {
  g_conversionSettings.UseOCR = 1;
}

C_PDF_Document::~C_PDF_Document() {
  if (m_resourceOwner != nullptr) {
    try {
      m_resourceOwner->CheckMemory(true);
    } catch (const C_PDF_Exception&) {
      TraceMessage("Some deleteNULL at document cleanup fails");
    }
  }
  // Users before what they use: the tree holds views into the resource
  // owner, everything reads through the reader, the reader through the
  // table and the lexer, the lexer from the source.
  m_pageTree.reset();
  m_resourceOwner.reset();
  m_catalog.reset();
  m_securityHandler.reset();
  m_objectReader.reset();
  m_table.reset();
  m_trailer.reset();
  m_lexer.reset();
  m_source.reset();
}

bool C_PDF_Document::Open(const std::string& path) {
  m_source = std::make_unique<C_PDF_FileSource>(path);
  if (m_source->size == -1) {
    return false;  // the source has written the error line
  }
  m_budget.SetInputSize(m_source->size);
  OpenReading();
  return true;
}

bool C_PDF_Document::OpenMemory(const unsigned char* data, int64_t length) {
  m_source = std::make_unique<C_PDF_MemorySource>(data, length);
  m_budget.SetInputSize(length);
  OpenReading();
  return true;
}

void C_PDF_Document::OpenReading() {
  m_lexer = std::make_unique<C_PDF_Lexer>(m_source.get());
  m_trailer = std::make_unique<C_PDF_Trailer>(m_lexer.get());
  m_table = std::make_unique<C_PDF_XRefTable>(m_trailer.get());
  m_objectReader = std::make_unique<C_PDF_ObjectReader>(m_table.get());
  if (m_trailer->encrypt != nullptr || m_table->Encrypted()) {
    m_securityHandler =
        std::make_unique<C_PDF_StandardSecurity>(m_trailer->encrypt, m_trailer.get(), m_objectReader.get());
  }
  m_catalog = std::make_unique<C_PDF_Catalog>(m_trailer->root, m_objectReader.get());
  m_resourceOwner = m_makeResources != nullptr ? m_makeResources(*this, *m_objectReader) : nullptr;
  m_pageTree =
      std::make_unique<C_PDF_PageTree>(m_catalog->Pages(), m_objectReader.get(), m_resourceOwner.get(), true,
                                       m_budget.Limits().pageTreeNodes);
  pageCount = m_pageTree->PageCount();
  YHLine1 = 5;
  YHLine2 = 5;
  KVLines = -1;
  customExcel = false;
}

void C_PDF_Document::BuildPageTree(bool firstPageOnly) {
  m_pageTree.reset();
  if (m_catalog == nullptr) {
    return;
  }
  m_pageTree = std::make_unique<C_PDF_PageTree>(m_catalog->Pages(), m_objectReader.get(), m_resourceOwner.get(),
                                                firstPageOnly, m_budget.Limits().pageTreeNodes);
}

C_PDF_PageSource* C_PDF_Document::LookUpPage(int n) {
  // Numbers outside the document give no page and leave the count alone.
  if (m_pageTree == nullptr || n < 1 || n > pageCount) {
    return nullptr;
  }
  C_PDF_PageSource* page = m_pageTree->FindPage(n);
  // A page the tree does not hold after seeing every node is not there: the
  // document ends before it. A tree built only up to page 1 has not looked.
  if (page == nullptr && m_pageTree->WalkedInFull()) {
    pageCount = n - 1;
  }
  return page;
}

C_PDF_PageSource* C_PDF_Document::GetPageWithResources(int n, bool loadContents) {
  C_PDF_PageSource* page = LookUpPage(n);
  if (page != nullptr) {
    m_pageTree->EnsureResources(page);
    if (loadContents) {
      page->LoadContents();
    }
  }
  return page;
}

C_PDF_PageSource* C_PDF_Document::GetPage(int n, bool loadContents) {
  C_PDF_PageSource* page = LookUpPage(n);
  if (page != nullptr && loadContents) {
    page->LoadContents();
  }
  return page;
}
