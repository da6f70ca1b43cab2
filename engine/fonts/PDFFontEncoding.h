#pragma once

// Code maps and width tables of PDF fonts as read from their dictionaries:
// the initial (WinAnsi-like) code map, the Mac table, Encoding Differences,
// the Widths of simple fonts and the W and DW of composite fonts. Every
// reader writes only inside its table: codes outside it are ignored.

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

class C_PDF_ObjectReader;
struct S_PDF_Lex_Object;

using PDF_CodeMap = std::array<uint16_t, 256>;
using PDF_GlyphNames = std::array<std::string, 256>;

// The text of codes whose glyph names say more than one 16-bit value can:
// ligatures ("f_f_i"), characters beyond the Basic Multilingual Plane, a
// .notdef glyph that stands for no text, and a Symbol or ZapfDingbats
// glyph whose byte code the code map keeps for drawing. A code without an
// entry reads as its code-map value.
struct S_PDF_CodeText {
  std::array<std::u16string, 256> text;
  std::bitset<256> set;

  void Set(size_t code, std::u16string value) {
    text[code] = std::move(value);
    set.set(code);
  }
  void Clear(size_t code) {
    text[code].clear();
    set.reset(code);
  }
};

// Every code maps to itself except 127 to 159, which take the Windows code
// page 1252 characters (undefined ones a bullet). Also the map of
// WinAnsiEncoding.
[[nodiscard]] const PDF_CodeMap& PDFInitialCodeMap();

// StandardEncoding over the initial map: the quotes at 39 and 96 and the
// characters StandardEncoding places from 161 on (fi and fl at 174 and 175,
// the accents, dotlessi at 245, ...). Codes it leaves undefined keep the map.
void ApplyStandardEncoding(PDF_CodeMap& map);

// The text of the codes of a non-embedded Symbol (zapfDingbats false) or
// ZapfDingbats font by the font's own encoding, where a code's byte value is
// no text of the glyph: the code map keeps the byte codes the installed
// faces draw, codeText receives the characters.
void ApplyStandardSymbolText(bool zapfDingbats, S_PDF_CodeText& codeText);

// Whether the font's Encoding names its base encoding (a name, or a
// dictionary with BaseEncoding); otherwise the font's own encoding is the base.
[[nodiscard]] bool NamesBaseEncoding(const S_PDF_Lex_Object* encoding, C_PDF_ObjectReader* reader);

// Codes 128 to 255 as the Mac OS Roman character set, with the substitutes
// the writers expect for a few of them; codes below 128 stay.
void ApplyMacRomanEncoding(PDF_CodeMap& map);

// Applies a font's resolved Encoding value: a name or a dictionary with
// BaseEncoding and Differences (the base first, the Differences over it).
// Differences give each named code the glyph-name table's value;
// glyphNames (when given) also receives the name of each code, and
// codeText (when given) the text of names a 16-bit value cannot carry
// (GlyphNameText; zapfDingbats reads the dingbat names a1 ... as such).
void ApplyEncoding(const S_PDF_Lex_Object* encoding, C_PDF_ObjectReader* reader, PDF_CodeMap& map,
                   PDF_GlyphNames* glyphNames, S_PDF_CodeText* codeText = nullptr, bool zapfDingbats = false);

// Sets one code from its glyph name: the code map's value (GlyphNameToCode)
// and, when the name's text differs from it, the code's text. A name that
// says nothing known leaves the code's text as the map had it before.
void ApplyGlyphName(const char* name, size_t code, PDF_CodeMap& map, S_PDF_CodeText* codeText, bool zapfDingbats);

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
