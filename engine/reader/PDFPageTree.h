#pragma once

#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFPageSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class C_PDF_ObjectReader;
class C_PDF_Resources;

// The document's page tree as C_PDF_PageSource nodes, numbered in Kids order.
// Built in full, or only up to the first page so page 1 can be drawn at once.
class C_PDF_PageTree {
 public:
  // A hostile file must not exhaust the stack or memory through its tree.
  static constexpr int kMaxDepth = 256;
  static constexpr int kMaxNodes = 1000000;  // unless the caller gives a smaller budget
  // How far a Count may stand above the file's objects while only the
  // first page is built: the full walk then counts the pages that are there.
  static constexpr int kCountMargin = 8;

  // Builds the tree over the catalog's Pages value. Throws C_PDF_Exception:
  // PDF_ERR_OBJECT_NOT_FOUND without a Pages value; PDF_ERR_DAMAGED_FILE for
  // a root without Count or Kids, a node that is no dictionary or has no
  // entries, a page without a usable MediaBox or CropBox, a node that is its
  // own ancestor (a cycle), a tree deeper than kMaxDepth or larger than
  // maxNodes (at most kMaxNodes); the object reader's codes for unreadable objects. A node
  // listed twice is built twice: a page listed twice is two pages.
  // Resource views are made through resourceOwner; without one pages get none.
  C_PDF_PageTree(const S_PDF_Lex_Object* pagesValue, C_PDF_ObjectReader* reader, I_PDF_ResourceOwner* resourceOwner,
                 bool firstPageOnly, int maxNodes = kMaxNodes);
  C_PDF_PageTree(const C_PDF_PageTree&) = delete;
  C_PDF_PageTree& operator=(const C_PDF_PageTree&) = delete;
  ~C_PDF_PageTree();

  // The root's Count (atoi, never below 0), bounded by the pages the file
  // holds: at most the pages a full tree holds, or at most kCountMargin
  // above the file's objects while only the first page is built.
  [[nodiscard]] int PageCount() const { return m_pageCount; }
  // The root's Count as written (never below 0).
  [[nodiscard]] int DeclaredPageCount() const { return m_declaredCount; }
  // How many pages the tree holds.
  [[nodiscard]] int PagesBuilt() const { return m_pageCounter; }
  [[nodiscard]] bool FirstPageOnly() const { return m_firstPageOnly; }
  // Whether the build saw every node: a full build, or one for the first
  // page only that found no page.
  [[nodiscard]] bool WalkedInFull() const { return !m_firstPageOnly || !m_firstPageFound; }

  // The page numbered n, or null when the tree holds no such page.
  [[nodiscard]] C_PDF_PageSource* FindPage(int n) const;
  // Gives page a resource view when it has none: over its own Resources
  // copy, or over the root's Resources.
  void EnsureResources(C_PDF_PageSource* page);
  // Frees every node's resource view and the root's; pages build them again
  // on demand.
  void ReleaseResources();

  // The children of the root, in Kids order.
  [[nodiscard]] const std::vector<std::unique_ptr<C_PDF_PageSource>>& Nodes() const { return m_nodes; }
  [[nodiscard]] C_PDF_Resources* RootResources() const { return m_rootResources.get(); }
  [[nodiscard]] const S_PDF_Lex_Object* RootDictionary() const { return m_root.get(); }

 private:
  struct S_BuildState;

  void BuildChildren(const S_PDF_Lex_Object* kidsValue, C_PDF_PageSource* parent,
                     std::vector<std::unique_ptr<C_PDF_PageSource>>& into, S_BuildState& state);
  std::unique_ptr<C_PDF_PageSource> BuildNode(const S_PDF_Lex_Object& element, C_PDF_PageSource* parent,
                                              S_BuildState& state);
  void FinishPage(C_PDF_PageSource& page, const S_PDF_Lex_Object& node);
  [[nodiscard]] PDF_ResourceView MakeView(const S_PDF_Lex_Object* resources) const;
  void BoundPageCount();
  [[nodiscard]] bool Done() const { return m_firstPageOnly && m_firstPageFound; }

  std::unique_ptr<S_PDF_Lex_Object> m_root;
  C_PDF_ObjectReader* m_reader;
  std::vector<std::unique_ptr<C_PDF_PageSource>> m_nodes;
  I_PDF_ResourceOwner* m_resourceOwner;
  PDF_ResourceView m_rootResources;
  // Borrowed values of the root dictionary: the defaults every node inherits last.
  const S_PDF_Lex_Object* m_kids = nullptr;
  const S_PDF_Lex_Object* m_count = nullptr;
  const S_PDF_Lex_Object* m_resources = nullptr;
  const S_PDF_Lex_Object* m_mediaBox = nullptr;
  const S_PDF_Lex_Object* m_cropBox = nullptr;
  const S_PDF_Lex_Object* m_rotate = nullptr;
  int m_pageCount = 0;
  int m_declaredCount = 0;
  bool m_firstPageOnly;
  int m_maxNodes;
  bool m_firstPageFound = false;
  int m_pageCounter = 0;
  std::vector<C_PDF_PageSource*> m_pages;  // pages by number - 1
};
