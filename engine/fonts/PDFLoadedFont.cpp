#include "engine/fonts/PDFLoadedFont.h"

#include "engine/fonts/PDFToUnicodeMap.h"
#include "engine/fonts/PDFType3Font.h"

C_PDF_LoadedFont::C_PDF_LoadedFont() : unicode(PDFInitialCodeMap()) { widths.fill(-1.0); }

C_PDF_LoadedFont::~C_PDF_LoadedFont() = default;

std::u16string C_PDF_LoadedFont::Text(uint32_t code, bool twoByte) const {
  std::u16string text;
  if (toUnicode != nullptr && toUnicode->AppendText(code, text)) {
    return text;
  }
  text.push_back(twoByte ? static_cast<char16_t>(code & 0xFFFF) : static_cast<char16_t>(unicode[code & 0xFF]));
  return text;
}
