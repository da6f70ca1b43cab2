#pragma once

// Type 3 glyph procedures as operation lists: interpreted by a content
// interpreter of their own when a font loads, and replayed through the
// renderer when the text drawer draws one of their glyphs.

#include "engine/fonts/PDFType3Font.h"

#include <memory>
#include <string_view>

class C_PDF_Creator;
class C_PDF_Document;
struct S_PDF_DisplayList;

class C_PDF_Type3Procedures final : public I_PDF_GlyphProcedureReader {
 public:
  // document (not owned, may be null) is the one whose fonts are loaded.
  explicit C_PDF_Type3Procedures(C_PDF_Document* document);
  C_PDF_Type3Procedures(const C_PDF_Type3Procedures&) = delete;
  C_PDF_Type3Procedures& operator=(const C_PDF_Type3Procedures&) = delete;
  ~C_PDF_Type3Procedures() override;

  std::unique_ptr<I_PDF_GlyphProcedure> Interpret(std::string_view content, C_PDF_Resources* resources) override;

  // The operations of a procedure made by Interpret; null for any other.
  [[nodiscard]] static const S_PDF_DisplayList* Operations(const I_PDF_GlyphProcedure& procedure);

 private:
  C_PDF_Document* m_document;
  std::unique_ptr<C_PDF_Creator> m_creator;  // made on first use
};
