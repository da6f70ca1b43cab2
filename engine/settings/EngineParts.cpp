/*
 * Holds the fixed table of writers and tells which of them draw pictures of the pages.
 */
#include "engine/settings/EngineParts.h"

const std::array<S_PDF_WriterMode, kWriterCount>& WriterModes() {
  // Built on the first call and shared by reference afterwards. The suffixes _F, _S and _N keep
  // three RTF results of one output name apart. Rank does not follow row order: SearchablePdf (6)
  // is mailed before Excel (5).
  static const std::array<S_PDF_WriterMode, kWriterCount> kModes = {{
      {E_PDF_Writer::Html, "HTML", nullptr, "HTML conversion ", ".html", 0},
      {E_PDF_Writer::Text, "Text", nullptr, "Text conversion ", ".txt", 1},
      {E_PDF_Writer::WordFrames, "WordFrames", nullptr, "MS Word conversion with frames ", "_F.rtf", 2},
      {E_PDF_Writer::WordSimple, "WordSimple", nullptr, "MS Word simple conversion ", "_S.rtf", 3},
      {E_PDF_Writer::WordStand, "WordStand", nullptr, "MS Word standard conversion ", "_N.rtf", 4},
      {E_PDF_Writer::SearchablePdf, "SearchablePDF", nullptr, "Searchable PDF conversion ", "_searchable.pdf", 6},
      {E_PDF_Writer::Excel, "ExcelAuto", "ExcelCustom", "Excel conversion ", ".xls", 5},
  }};
  return kModes;
}

bool WriterDrawsPages(E_PDF_Writer writer) {
  return writer == E_PDF_Writer::Html || writer == E_PDF_Writer::WordFrames || writer == E_PDF_Writer::WordSimple ||
         writer == E_PDF_Writer::WordStand;
}
