/*
 * Turns dictionary values into what the colour code can read, passing an array and then each of
 * its elements through the same view, so references may stand at either level.
 */
#include "engine/colour/PDFColourValues.h"

#include "engine/reader/PDFLexObject.h"

C_PDF_ResolvedView PDFColourView(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value) {
  if (value == nullptr) {
    return {};
  }
  if (reader == nullptr) {
    return C_PDF_ResolvedView(value->kind == PDF_KIND_REFERENCE ? nullptr : value);
  }
  return reader->View(value);
}

bool ReadPDFNumberArray(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value, std::vector<double>& out,
                        size_t limit) {
  out.clear();
  C_PDF_ResolvedView array = PDFColourView(reader, value);
  if (!array.IsKind(PDF_KIND_ARRAY)) {
    return false;
  }
  for (const S_PDF_Lex_Object* element = array->first.get(); element != nullptr; element = element->next.get()) {
    if (out.size() >= limit) {
      out.clear();
      return false;
    }
    C_PDF_ResolvedView number = PDFColourView(reader, element);
    // An element that resolves to nothing still takes its place as 0.0, so later numbers keep
    // their positions.
    out.push_back(number ? number->GetNumber() : 0.0);
  }
  return true;
}
