#pragma once

// Code maps and width tables of PDF fonts as read from their dictionaries:
// the initial (WinAnsi-like) code map, the Mac table, Encoding Differences,
// the Widths of simple fonts and the W and DW of composite fonts. Every
// reader writes only inside its table: codes outside it are ignored.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class C_PDF_ObjectReader;
struct S_PDF_Lex_Object;

using PDF_CodeMap = std::array<uint16_t, 256>;
using PDF_GlyphNames = std::array<std::string, 256>;

// Every code maps to itself except 127 to 159, which take the Windows code
// page 1252 characters (undefined ones a bullet). Also the map of
// WinAnsiEncoding and StandardEncoding.
[[nodiscard]] const PDF_CodeMap& PDFInitialCodeMap();

// Codes 128 to 255 as the Mac OS Roman character set, with the substitutes
// the writers expect for a few of them; codes below 128 stay.
void ApplyMacRomanEncoding(PDF_CodeMap& map);

// Applies a font's resolved Encoding value: a name or a dictionary with
// Differences or BaseEncoding. Differences give each named code the glyph-name
// table's value; glyphNames (when given) also receives the name of each code.
void ApplyEncoding(const S_PDF_Lex_Object* encoding, C_PDF_ObjectReader* reader, PDF_CodeMap& map,
                   PDF_GlyphNames* glyphNames);

// Widths of a simple font in thousandths of text space: element k of the
// resolved Widths array sets widths[firstChar + k]. Codes outside 0..255 are
// skipped; elements that are not numbers leave their code unset.
void ReadSimpleWidths(int firstChar, const S_PDF_Lex_Object* widthsArray, C_PDF_ObjectReader* reader,
                      std::array<double, 256>& widths);

// A composite font's widths by two-byte code: every entry DW (the PDF default
// 1000 when dw is null), then the groups of W ("c [w1 w2 ...]" and
// "c1 c2 w"). Codes outside 0..65535 are ignored; any other shape of group
// is internal error 20. Widths are kept as 16-bit values (saturated).
void ReadCompositeWidths(const S_PDF_Lex_Object* dw, const S_PDF_Lex_Object* w, C_PDF_ObjectReader* reader,
                         std::vector<uint16_t>& widths);

// The PDF default width of a composite font's glyphs.
inline constexpr int kPDFDefaultCompositeWidth = 1000;
