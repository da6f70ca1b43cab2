#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class C_PDF_ObjectReader;
struct S_PDF_Lex_Object;

// One bfchar line, one bfrange line, or one element of a bfrange destination
// array. Source codes of 1 to 4 bytes are kept as their big-endian value, so a
// one-byte code c and a two-byte code 00 c compare alike.
struct S_PDF_ToUnicodeEntry {
  uint32_t low = 0;
  uint32_t high = 0;  // equals low for a single code
  int lowLength = 0;  // bytes as read
  int highLength = 0;
  uint32_t textStart = 0;   // the destination's first UTF-16 unit in the map's unit pool
  uint16_t textLength = 0;  // the destination's UTF-16 units (at least 1)
};

// A font's ToUnicode CMap: which Unicode text each character code stands for.
// Only the bfchar and bfrange sections are read; everything else in the CMap
// is skipped, and at most 4,194,304 entries (far beyond any font) are kept.
// A destination keeps all its UTF-16 units, so ligatures and
// characters beyond the Basic Multilingual Plane keep their text.
class C_PDF_ToUnicodeMap {
 public:
  // Resolves and decodes the stream; a stream that cannot be read or
  // decoded gives an empty map (every code then stands for itself).
  C_PDF_ToUnicodeMap(const S_PDF_Lex_Object* stream, C_PDF_ObjectReader* reader);
  // Reads decoded CMap text.
  explicit C_PDF_ToUnicodeMap(std::string_view cmapText);
  C_PDF_ToUnicodeMap(const C_PDF_ToUnicodeMap&) = delete;
  C_PDF_ToUnicodeMap& operator=(const C_PDF_ToUnicodeMap&) = delete;
  ~C_PDF_ToUnicodeMap();

  // The longest source code seen, in bytes: 0 before any entry, 1 when all
  // codes are single bytes, 2 or more when longer codes occur.
  int codeLength = 0;

  [[nodiscard]] const std::vector<S_PDF_ToUnicodeEntry>& Entries() const { return m_entries; }

  // Appends the text of code (its bytes as a big-endian value) to out and
  // returns true; returns false and appends nothing when no entry covers it.
  // Entries are tried in file order and the first that covers the code wins;
  // a range covers a code when every byte lies between the corresponding
  // bytes of its two ends. Within a range the destination's last unit grows
  // with the code (modulo 65,536). Allocates nothing beyond out's growth.
  bool AppendText(uint32_t code, std::u16string& out) const;

  // The first UTF-16 unit of the code's text; the code itself (modulo
  // 65,536) when no entry covers it.
  [[nodiscard]] unsigned short Lookup(uint32_t code) const;
  // The code point of the code's text when that text is one character (one
  // unit or a surrogate pair), else its first unit; the code itself when no
  // entry covers it. Meant for finding the glyph in a Unicode character map.
  [[nodiscard]] char32_t LookupCodePoint(uint32_t code) const;

 private:
  void Read(std::string_view cmapText);
  // The first entry in file order that covers code, or nullptr.
  [[nodiscard]] const S_PDF_ToUnicodeEntry* Find(uint32_t code) const;
  // Unit of the code's text at index (of textLength units), adjusted for the range.
  [[nodiscard]] char16_t UnitAt(const S_PDF_ToUnicodeEntry& entry, uint32_t code, size_t index) const;
  void Index();

  std::vector<S_PDF_ToUnicodeEntry> m_entries;
  std::u16string m_units;
  // Single-code entries sorted by code (the first in file order per code);
  // ranges whose ends differ only in the last byte sorted by the bytes before
  // it, then by file order; the other ranges in file order. A look-up is two
  // binary searches plus a walk over the few ranges that share the code's
  // leading bytes and come before the best entry found so far.
  std::vector<std::pair<uint32_t, uint32_t>> m_singles;  // (code, entry index)
  std::vector<std::pair<uint32_t, uint32_t>> m_ranges;   // (code >> 8, entry index)
  std::vector<uint32_t> m_wideRanges;                    // entry indexes
};

// The 16-bit Unicode value of a one- or two-byte code (first 0 for one-byte
// codes): the first unit of its text, or first x 256 + second when no entry
// covers it. A null map answers every code with itself.
[[nodiscard]] unsigned short ToUnicodeLookup(const C_PDF_ToUnicodeMap* map, unsigned char first, unsigned char second);
