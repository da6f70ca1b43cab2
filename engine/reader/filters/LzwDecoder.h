#pragma once
// LZWDecode: variable-width codes of 9 to 12 bits, most significant bit first,
// with the width growing one code early. Bad codes end the output where they
// occur; the caller gets what was decoded up to there.

#include <array>
#include <cstdint>
#include <span>

#include "engine/reader/filters/DecodeBuffer.h"

class C_PDF_LzwDecoder {
 public:
  explicit C_PDF_LzwDecoder(PDF_TraceSink trace = nullptr) : m_trace(trace) {}

  // Appends the decoded bytes to `out`. Returns Ok or TooBig.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out);

 private:
  static constexpr int kClear = 256;
  static constexpr int kEndOfData = 257;
  static constexpr int kFirstFree = 258;
  static constexpr int kTableSize = 4097;

  struct S_Entry {
    int length = 0;
    int previous = -1;
    std::uint8_t last = 0;
  };

  void ClearTable();
  [[nodiscard]] int ReadCode();
  // Writes the bytes of `code` at the end of the sequence buffer; false for an unknown code.
  [[nodiscard]] bool Expand(int code);
  void Trace(const char* text) const {
    if (m_trace != nullptr) m_trace(text);
  }

  PDF_TraceSink m_trace;
  std::span<const std::uint8_t> m_input;
  std::size_t m_inputPos = 0;
  std::uint32_t m_bitBuffer = 0;
  int m_bitCount = 0;
  std::array<S_Entry, kTableSize> m_table{};
  int m_nextCode = kFirstFree;
  int m_codeWidth = 9;
  int m_previousCode = -1;
  bool m_firstCode = true;
  std::array<std::uint8_t, kTableSize> m_sequence{};
  int m_sequenceStart = kTableSize;  // the current sequence is m_sequence[start, kTableSize)
};
