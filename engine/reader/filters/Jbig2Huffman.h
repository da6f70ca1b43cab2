#pragma once
// Huffman tables of JBIG2: the fifteen standard tables and tables given by
// code table segments, with codes assigned from their prefix lengths.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/reader/filters/FaxBitReader.h"

struct S_PDF_Jbig2HuffLine {
  int prefixLength = 0;
  int rangeLength = 0;
  std::int64_t rangeLow = 0;
  enum class E_Kind : std::uint8_t { Normal, Lower, Upper, OutOfBand } kind = E_Kind::Normal;
};

class C_PDF_Jbig2HuffTable {
 public:
  C_PDF_Jbig2HuffTable() = default;
  explicit C_PDF_Jbig2HuffTable(std::vector<S_PDF_Jbig2HuffLine> lines);

  // Standard table B.1 to B.15 by number.
  static const C_PDF_Jbig2HuffTable& Standard(int number);
  // A table from a code table segment's data. Throws S_PDF_Jbig2Damaged.
  static C_PDF_Jbig2HuffTable FromSegment(std::span<const std::uint8_t> data);

  // False for the out-of-band value. Throws S_PDF_Jbig2Damaged for bits that are no code or past the input.
  [[nodiscard]] bool Decode(C_PDF_FaxBitReader& bits, std::int64_t& value) const;

 private:
  struct S_Code {
    std::uint32_t code;
    S_PDF_Jbig2HuffLine line;
  };
  std::vector<S_Code> m_codes;  // by prefix length, then line order
};

// Reads `count` (at most 32) bits as an unsigned number.
std::uint32_t PDF_Jbig2ReadBits(C_PDF_FaxBitReader& bits, int count);
