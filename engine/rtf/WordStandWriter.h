#pragma once
// The standard Word writer: one RTF section per page, in which the page's
// text flows as ordinary paragraphs (tabular rows as lines with tab stops,
// plain rows as running paragraphs, newspaper columns as RTF columns) and the
// page's graphics lie behind the text as one picture or as drawing shapes.

#include "engine/settings/EngineParts.h"

#include <string>

class C_PDF_Creator;
class C_PDF_Document;
class C_PDF_Renderer;
class IPageSelection;

class CWordStandWriter {
 public:
  // Converts every selected page of document into outputPath (the whole
  // conversion runs here). selection null: every page counts. Failures
  // end as internal error 29 naming where they happened.
  CWordStandWriter(C_PDF_Creator* creator, C_PDF_Document* document, const std::string& outputPath,
                   C_PDF_Renderer* renderer, IPageSelection* selection);

  // The RTF text of the conversion, without writing it (the writer's own
  // failure handling aside).
  [[nodiscard]] static std::string Convert(C_PDF_Creator* creator, C_PDF_Document* document, C_PDF_Renderer* renderer,
                                           IPageSelection* selection);
};

// More consecutive cell pairs printed over each other than this, and a
// page's text is not laid out but written line by line.
inline constexpr int kWordStandOverprintLimit = 100;

// Fills the WordStand writer into parts.
void AddWordStandParts(S_PDF_EngineParts& parts);
