#pragma once
// The fourteen standard PDF fonts, which every viewer supplies: their names
// and the metrics text placement needs. Rows follow the standard-font numbers
// of the watermark settings (0 Courier .. 13 ZapfDingbats).

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::quickpdf {

struct StandardFontMetrics {
  std::string_view baseFont;
  bool symbolic;  // Symbol and ZapfDingbats keep their own encoding
  int ascender;   // thousandths of the text size
  int descender;  // negative
  // Advance widths, thousandths of the text size, by character code in
  // WinAnsiEncoding (the font's own encoding when symbolic); 0 for codes
  // without a glyph.
  std::array<uint16_t, 256> widths;
};

extern const std::array<StandardFontMetrics, 14> kStandardFonts;

}  // namespace platform::quickpdf
