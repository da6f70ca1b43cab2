#pragma once

#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFResourceOwner.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class C_PDF_ObjectReader;
class C_PDF_PageTree;
class C_PDF_Resources;

// One node of the page tree: a Pages node or a page, with the attributes it
// inherits already resolved into it. A default-constructed node is the empty
// page source (no links, no contents) that Type 3 glyph procedures and pages
// missing from the tree use.
class C_PDF_PageSource {
 public:
  static constexpr size_t kMaxLabelLength = 39;
  // The most content text one page may assemble from its streams (the
  // limit of one decoded stream).
  static constexpr size_t kMaxContentBytes = size_t{150} << 20;

  C_PDF_PageSource() = default;
  C_PDF_PageSource(const C_PDF_PageSource&) = delete;
  C_PDF_PageSource& operator=(const C_PDF_PageSource&) = delete;
  ~C_PDF_PageSource();

  // Decodes the page's content streams once and joins them with one space
  // between them. A stream that cannot be read or decoded is left out with
  // an error-log line; the others are kept. Without Contents nothing happens.
  void LoadContents();

  // The decoded content text; empty while none is loaded.
  [[nodiscard]] std::string_view TextContents() const {
    return contentLength < 0 ? std::string_view() : std::string_view(m_textContents);
  }

  // "n of N     WxH in": the page number, the page count and the page box in inches.
  void BuildLabel(int pageCount);

  // Gives the page a resource view of its own and uses it.
  void SetOwnedResources(PDF_ResourceView view);

  std::string label;  // at most kMaxLabelLength bytes
  int width = 0;      // page box size in points
  int height = 0;
  int labelLength = 0;
  int rotate = 0;  // Rotate as written (atoi), 0 when absent
  int cropX = 0;   // lower-left corner of the page box
  int cropY = 0;
  int rendererValue1 = 0;  // kept for the renderer
  int rendererValue2 = 0;
  int pageNumber = -1;         // 1-based in tree order; -1 for Pages nodes and empty sources
  bool m_isPageEmpty = true;   // true until the content text has been loaded
  std::string m_textContents;  // the decoded content text
  int contentLength = -1;      // -1 while there is none

  // The page's resource view: its own (ownedResources), its parent's or the
  // root's, or null until GetPageWithResources builds one. Other users
  // (Form XObjects, Type 3 glyphs) may point it at views they own.
  C_PDF_Resources* resources = nullptr;
  PDF_ResourceView ownedResources;
  C_PDF_ObjectReader* reader = nullptr;
  C_PDF_PageTree* tree = nullptr;

  std::vector<std::unique_ptr<C_PDF_PageSource>> children;  // Pages nodes only, in Kids order
  bool isPage = false;

  // Deep copy of the node's own Resources, or its parent's copy (shared,
  // so a large inherited dictionary is held once, not once per page); null
  // when neither exists.
  std::shared_ptr<const S_PDF_Lex_Object> m_DV_Resources;
  // The effective MediaBox, CropBox and Rotate; borrowed from the node's
  // or an ancestor's dictionary, so valid only while the tree is built.
  const S_PDF_Lex_Object* m_DV_MediaBox = nullptr;
  const S_PDF_Lex_Object* m_DV_CropBox = nullptr;
  const S_PDF_Lex_Object* m_DV_Rotate = nullptr;
  // Deep copy of the page's Contents; after loading, the resolved array
  // when Contents was a reference to an array.
  std::unique_ptr<S_PDF_Lex_Object> contents;

 private:
  // Decodes one Contents element (resolved already, or resolved here when
  // resolved is null) and appends it after a space unless it is the first;
  // false when it was left out.
  bool AppendStream(const S_PDF_Lex_Object& element, const S_PDF_Lex_Object* resolved, bool& first);
};
