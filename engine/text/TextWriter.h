#pragma once

// The plain-text writer: every page's cells laid out as UTF-8 text, each cell
// in its row, each column at a fixed character position.

#include <string>
#include <string_view>
#include <vector>

class C_PDF_Creator;
class C_PDF_Document;
class C_PDF_Renderer;
class IPageSelection;

class CTextWriter {
 public:
  // Runs the whole conversion and writes outputPath. Throws
  // C_PDF_Exception after an error line when the file cannot be written.
  CTextWriter(const std::string& outputPath, C_PDF_Creator* creator, C_PDF_Document* document,
              C_PDF_Renderer* renderer, bool releasePages = false);

  // The text of a conversion before it is written: BOM, lines ending in CR LF.
  // With releasePages each page's display list and layout go once taken.
  [[nodiscard]] static std::string Convert(C_PDF_Creator* creator, C_PDF_Document* document, C_PDF_Renderer* renderer,
                                           bool releasePages = false);
};

// UTF-16 code units to UTF-8, with for every output byte the value of the
// unit that made it (perByteValues, when perUnitValues is given). A valid
// surrogate pair becomes one 4-byte sequence; a lone surrogate becomes U+FFFD.
void Utf16ToUtf8WithMap(std::u16string_view text, const int* perUnitValues, std::string& utf8,
                        std::vector<int>* perByteValues);
