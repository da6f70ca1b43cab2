#pragma once

#include <string>
#include <string_view>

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
//  - a name of the Adobe Glyph List, or of the forms uniXXXX and uXXXX to
//    uXXXXXX, that stands for one character of the Basic Multilingual Plane
//    gives that character (names of more characters are left to
//    GlyphNameText);
//  - a name starting with "G" gives code itself;
//  - anything else (a null name too) gives 0xFFFF.
[[nodiscard]] unsigned short GlyphNameToCode(const char* name, unsigned short code);

// What GlyphNameToCode gives ".notdef".
inline constexpr unsigned short kNotdefCode = 1;

// What GlyphNameText found.
inline constexpr int kGlyphNameUnknown = 0;  // nothing known: text is empty
inline constexpr int kGlyphNameText = 1;     // text holds the name's characters
inline constexpr int kGlyphNameNoText = 2;   // .notdef: the glyph stands for no text

// The text a glyph name stands for, as the writers should read it: a suffix
// after a period is dropped ("a.sc" is "a"), components joined by "_" are
// read one by one ("f_f_i" is "ffi"), each by the glyph-name table, the
// Adobe Glyph List, uniXXXX (one or more groups of four hex digits) or
// uXXXX to uXXXXXX. The ZapfDingbats names a1 to a9999 count only when
// zapfDingbats is set. Characters beyond the Basic Multilingual Plane are
// written as surrogate pairs.
[[nodiscard]] int GlyphNameText(std::string_view name, bool zapfDingbats, std::u16string& text);

// The glyph-name table alone: true with its value when name is in it (exact,
// case-sensitive). Allocates nothing.
[[nodiscard]] bool LookupGlyphName(const char* name, unsigned short& value);
