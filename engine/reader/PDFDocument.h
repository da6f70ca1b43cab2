#pragma once

#include "engine/reader/PDFCatalog.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFLexer.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFPageTree.h"
#include "engine/reader/PDFResourceOwner.h"
#include "engine/reader/PDFTrailer.h"
#include "engine/reader/PDFWorkBudget.h"
#include "engine/reader/PDFXRefTable.h"
#include "engine/reader/SecurityHandler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The open PDF file as the rest of the engine sees it: it owns the reading
// machinery, the catalog, the page tree and the resource manager, and hands
// out pages by number. It also carries the job's per-document settings. The
// owner of its pages' resources is made by the layer that draws them.
class C_PDF_Document {
 public:
  static constexpr int kMaxTemplateColumns = 100;

  // makeResources: the owner of the pages' resource views, null to read only.
  explicit C_PDF_Document(PDF_ResourceOwnerMaker makeResources = nullptr);
  C_PDF_Document(const C_PDF_Document&) = delete;
  C_PDF_Document& operator=(const C_PDF_Document&) = delete;
  ~C_PDF_Document();

  // Opens the file and builds the page tree up to the first page. False when
  // the file cannot be opened (the error line is written); every other
  // failure throws C_PDF_Exception with its code.
  bool Open(const std::string& path);
  // The same over bytes in memory that outlive the document.
  bool OpenMemory(const unsigned char* data, int64_t length);

  // Destroys the page tree and builds it again over the catalog's Pages,
  // in full or up to the first page. Throws as the tree does.
  void BuildPageTree(bool firstPageOnly);

  // Page n (1-based) with its resource view built, or null when n is not a
  // page of the document. Loads the content text when asked. A page that the
  // full tree does not hold lowers the page count to n - 1.
  C_PDF_PageSource* GetPageWithResources(int n, bool loadContents);
  // The same without building the resource view.
  C_PDF_PageSource* GetPage(int n, bool loadContents);

  [[nodiscard]] int PageCount() const { return pageCount; }
  [[nodiscard]] C_PDF_PageTree* PageTree() const { return m_pageTree.get(); }
  [[nodiscard]] C_PDF_Catalog* Catalog() const { return m_catalog.get(); }
  [[nodiscard]] C_PDF_ObjectReader* ObjectReader() const { return m_objectReader.get(); }
  [[nodiscard]] I_PDF_ResourceOwner* ResourceOwner() const { return m_resourceOwner.get(); }
  [[nodiscard]] C_PDF_StandardSecurity* SecurityHandler() const { return m_securityHandler.get(); }
  [[nodiscard]] C_PDF_Trailer* Trailer() const { return m_trailer.get(); }
  [[nodiscard]] C_PDF_XRefTable* Table() const { return m_table.get(); }
  // The budgets of the work this document drives, sized by its file.
  [[nodiscard]] C_PDF_WorkBudget& Budget() { return m_budget; }

  int pageCount = 0;       // the page tree's count of the pages that are there
  bool imageOnly = false;  // set by the image-only detection of the renderer

  // Per-document settings that the job tickets fill after opening.
  std::string conversionVariant;
  std::string pageRange;
  int YHLine1 = 0;
  int YHLine2 = 0;
  int KVLines = -1;
  std::array<int, kMaxTemplateColumns> aVLines{};
  std::array<std::string, kMaxTemplateColumns> aVLineTypes{};
  std::array<int, kMaxTemplateColumns> columnCounters{};
  bool customExcel = false;
  int dateOrderHint = 2;
  int yearWidthHint = 0;

 private:
  void OpenReading();
  C_PDF_PageSource* LookUpPage(int n);

  // Declared first: everything below gives its charges back as it goes.
  C_PDF_WorkBudget m_budget;
  std::unique_ptr<C_PDF_InputSource> m_source;
  std::unique_ptr<C_PDF_Lexer> m_lexer;
  std::unique_ptr<C_PDF_Trailer> m_trailer;
  std::unique_ptr<C_PDF_XRefTable> m_table;
  std::unique_ptr<C_PDF_Catalog> m_catalog;
  std::unique_ptr<C_PDF_PageTree> m_pageTree;
  std::unique_ptr<C_PDF_StandardSecurity> m_securityHandler;
  PDF_ResourceOwnerMaker m_makeResources;
  std::unique_ptr<I_PDF_ResourceOwner> m_resourceOwner;
  std::unique_ptr<C_PDF_ObjectReader> m_objectReader;
};
