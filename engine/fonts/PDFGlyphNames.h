#pragma once

// The 16-bit value a font's code map keeps for a glyph named in an Encoding's
// Differences: a Unicode value for the Latin glyph names, and for the glyph
// names of the Symbol and ZapfDingbats fonts the byte code those fonts use for
// the glyph (the installed Symbol font and ZAPFDING.TTF draw it directly).
// code is the character code the name is being assigned to. In order:
//  - a name of one character gives that character as a signed byte
//    (bytes 128 to 255 give 0xFF80 to 0xFFFF);
//  - ".notdef" gives 1;
//  - "C0" with at least three more characters gives the decimal value of "0"
//    and the name's third to fifth characters ("C0065" gives 65);
//  - a name of the glyph-name table gives its value;
//  - a name starting with "G" gives code itself;
//  - anything else (a null name too) gives 0xFFFF.
// No other name forms (such as "uniXXXX") are decoded.
[[nodiscard]] unsigned short GlyphNameToCode(const char* name, unsigned short code);

// The glyph-name table alone: true with its value when name is in it (exact,
// case-sensitive). Allocates nothing.
[[nodiscard]] bool LookupGlyphName(const char* name, unsigned short& value);
