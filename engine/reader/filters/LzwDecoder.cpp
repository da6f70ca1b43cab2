/*
 * Turns a stream of variable-width codes back into bytes. The loop reads a code, expands it into
 * the tail of a fixed scratch array, stores a table entry made of the previous code plus the first
 * byte just expanded, and appends the sequence to the output. The code width depends on the number
 * of entries, so the entry must be stored before the next code is read.
 */
#include "engine/reader/filters/LzwDecoder.h"

// Old entries stay in m_table. They cannot be reached, because Expand takes just single bytes
// while m_firstCode is set and later checks codes against m_nextCode.
void C_PDF_LzwDecoder::ClearTable() {
  m_nextCode = kFirstFree;
  m_codeWidth = 9;
  m_firstCode = true;
}

int C_PDF_LzwDecoder::ReadCode() {
  // At width 9 the bytes 0x80 0x0B give code 256 and leave 7 bits for the next call. Input that
  // ends inside a code returns -1.
  while (m_bitCount < m_codeWidth) {
    if (m_inputPos >= m_input.size()) return -1;
    m_bitBuffer = (m_bitBuffer << 8) | m_input[m_inputPos++];
    m_bitCount += 8;
  }
  m_bitCount -= m_codeWidth;
  const int code = static_cast<int>((m_bitBuffer >> m_bitCount) & ((1u << m_codeWidth) - 1));
  m_bitBuffer &= (1u << m_bitCount) - 1;
  return code;
}

bool C_PDF_LzwDecoder::Expand(int code) {
  if (code < 256) {
    m_sequenceStart = kTableSize - 1;
    m_sequence[m_sequenceStart] = static_cast<std::uint8_t>(code);
    return true;
  }
  // A fresh table knows only the single bytes; a code equal to the next free
  // one repeats the previous sequence plus its own first byte.
  if (m_firstCode || code > m_nextCode || m_previousCode < 0) return false;
  int end = kTableSize;
  int walk = code;
  // After a clear, codes 65, 258 land here: 258 has no entry yet, so the result is 65 65.
  if (code == m_nextCode) {
    end = kTableSize - 1;  // room for the repeated first byte
    walk = m_previousCode;
  }
  int pos = end;
  while (walk >= 256) {
    const S_Entry& entry = m_table[static_cast<std::size_t>(walk)];
    if (pos <= 0) return false;
    m_sequence[static_cast<std::size_t>(--pos)] = entry.last;
    walk = entry.previous;
  }
  if (walk < 0 || pos <= 0) return false;
  m_sequence[static_cast<std::size_t>(--pos)] = static_cast<std::uint8_t>(walk);
  if (code == m_nextCode) m_sequence[kTableSize - 1] = m_sequence[static_cast<std::size_t>(pos)];
  m_sequenceStart = pos;
  return true;
}

E_PDF_FilterStatus C_PDF_LzwDecoder::Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) {
  m_input = input;
  m_inputPos = 0;
  m_bitBuffer = 0;
  m_bitCount = 0;
  m_previousCode = -1;
  ClearTable();
  for (;;) {
    const int code = ReadCode();
    if (code < 0 || code == kEndOfData) break;
    if (code == kClear) {
      ClearTable();
      continue;
    }
    if (m_nextCode >= kTableSize) {
      Trace("Bad LZW stream - expected clear-table code");
      ClearTable();
    }
    const int previousLength = m_previousCode < 0 ? 0 : kTableSize - m_sequenceStart;
    if (!Expand(code)) {
      Trace("Bad LZW stream - unexpected code");
      break;
    }
    if (!m_firstCode) {
      S_Entry& entry = m_table[static_cast<std::size_t>(m_nextCode)];
      entry.previous = m_previousCode;
      entry.last = m_sequence[static_cast<std::size_t>(m_sequenceStart)];
      entry.length = previousLength + 1;
      ++m_nextCode;
      // Once entry 510 is stored m_nextCode is 511, and the next code is already read with 10
      // bits.
      if (m_nextCode + 1 == 512)
        m_codeWidth = 10;
      else if (m_nextCode + 1 == 1024)
        m_codeWidth = 11;
      else if (m_nextCode + 1 == 2048)
        m_codeWidth = 12;
    }
    m_firstCode = false;
    m_previousCode = code;
    const std::size_t count = static_cast<std::size_t>(kTableSize - m_sequenceStart);
    if (!out.Append(&m_sequence[static_cast<std::size_t>(m_sequenceStart)], count)) {
      return E_PDF_FilterStatus::TooBig;
    }
  }
  return E_PDF_FilterStatus::Ok;
}
