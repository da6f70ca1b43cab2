/*
 * Interprets a glyph's content stream into an operation list, hands it out as an opaque procedure,
 * and later unwraps it for replay.
 */
#include "engine/textdraw/PDFType3Procedures.h"

#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"

namespace {

struct S_ListProcedure final : I_PDF_GlyphProcedure {
  explicit S_ListProcedure(std::unique_ptr<S_PDF_DisplayList> operations) : list(std::move(operations)) {}
  std::unique_ptr<S_PDF_DisplayList> list;
};

}  // namespace

C_PDF_Type3Procedures::C_PDF_Type3Procedures(C_PDF_Document* document) : m_document(document) {}

// Defaulted here because destroying the unique_ptr needs the complete C_PDF_Creator, which the
// header only forward-declares.
C_PDF_Type3Procedures::~C_PDF_Type3Procedures() = default;

std::unique_ptr<I_PDF_GlyphProcedure> C_PDF_Type3Procedures::Interpret(std::string_view content,
                                                                       C_PDF_Resources* resources) {
  if (m_creator == nullptr) {
    m_creator = std::make_unique<C_PDF_Creator>(m_document);
  }
  return std::make_unique<S_ListProcedure>(m_creator->InterpretContent(content, resources));
}

const S_PDF_DisplayList* C_PDF_Type3Procedures::Operations(const I_PDF_GlyphProcedure& procedure) {
  const auto* made = dynamic_cast<const S_ListProcedure*>(&procedure);
  // The procedure keeps ownership, so the returned list must not be used after it is destroyed.
  return made != nullptr ? made->list.get() : nullptr;
}
