#pragma once

// The encoding of a composite (Type0) font: how the bytes of a shown string
// split into codes and which CID each code selects. Read from the font's
// Encoding: a predefined name (Identity-H and -V, the UCS-2 and UTF-16
// encodings) or an embedded CMap stream (its codespace, CID ranges and
// writing mode).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Codes of bytes bytes from low to high (each byte between the bytes of the
// two ends).
struct S_PDF_CodeSpace {
  uint32_t low = 0;
  uint32_t high = 0;
  int bytes = 2;
};

// Codes low..high select CIDs cid, cid + 1, ...
struct S_PDF_CidRange {
  uint32_t low = 0;
  uint32_t high = 0;
  uint32_t cid = 0;
};

struct S_PDF_EncodingCMap {
  std::vector<S_PDF_CodeSpace> codeSpaces;
  std::vector<S_PDF_CidRange> cidRanges;  // sorted by low; empty: the code is the CID
  bool vertical = false;
  bool unicodeCodes = false;  // the codes are UTF-16 (the predefined UCS-2 and UTF-16 encodings)
  std::string useCMap;        // the predefined encoding an embedded CMap builds on
};

// A CMap holds at most this many CID ranges (far beyond any real one).
inline constexpr size_t kPDFMaxCidRanges = size_t{1} << 20;

// The predefined encoding of name. Identity-H and Identity-V are two-byte
// codes that are their CIDs; the UCS-2 encodings two-byte UTF-16 units and
// the UTF-16 encodings UTF-16 with surrogate pairs as four bytes; names
// ending in -V write vertically. Any other name is read as two-byte codes
// (false: the name is not known).
bool PredefinedEncoding(std::string_view name, S_PDF_EncodingCMap& out);

// Reads an embedded CMap's text: begincodespacerange, begincidrange,
// begincidchar, /WMode and usecmap. Damaged text keeps what was read.
void ReadEncodingCMap(std::string_view text, S_PDF_EncodingCMap& out);
