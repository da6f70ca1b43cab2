#include "engine/reader/filters/DctHuffman.h"

#include <algorithm>
#include <cstring>

bool C_PDF_DctHuffmanTable::Build(const std::uint8_t (&counts)[16], std::span<const std::uint8_t> symbols) {
  m_defined = false;
  m_fast.fill(0);
  m_maxCode.fill(0);
  m_valOffset.fill(0);
  std::size_t total = 0;
  for (const std::uint8_t count : counts) total += count;
  if (total > m_symbols.size() || total > symbols.size()) return false;
  std::copy_n(symbols.begin(), total, m_symbols.begin());
  m_maxSymbol =
      total == 0 ? 0 : *std::max_element(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(total));

  std::int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    m_valOffset[length] = index - code;
    for (int i = 0; i < counts[length - 1]; ++i, ++code, ++index) {
      if (code >= (1 << length)) return false;  // more codes than the length can hold
      if (length <= kFastBits) {
        // Every kFastBits-bit window that starts with this code resolves to it.
        const int shift = kFastBits - length;
        const auto entry = static_cast<std::uint16_t>((length << 8) | m_symbols[index]);
        std::fill_n(m_fast.begin() + (code << shift), 1 << shift, entry);
      }
    }
    m_maxCode[length] = code;
    code <<= 1;
  }
  BuildFastAc();
  m_defined = true;
  return true;
}

void C_PDF_DctHuffmanTable::BuildFastAc() {
  m_fastAc.fill(0);
  for (std::uint32_t peek = 0; peek < m_fast.size(); ++peek) {
    const int entry = m_fast[peek];
    if (entry == 0) continue;
    const int length = entry >> 8;
    const int run = (entry >> 4) & 15;
    const int size = entry & 15;
    if (size == 0 || length + size > kFastBits) continue;
    const auto bits = static_cast<int>((peek >> (kFastBits - length - size)) & ((1u << size) - 1));
    const int value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    m_fastAc[peek] = value * 256 + (run << 4) + length + size;
  }
}

int C_PDF_DctHuffmanTable::Slow(std::uint32_t peek16, int& length) const {
  for (int len = kFastBits + 1; len <= 16; ++len) {
    const auto code = static_cast<std::int32_t>(peek16 >> (16 - len));
    if (code < m_maxCode[len]) {
      length = len;
      return m_symbols[m_valOffset[len] + code];
    }
  }
  return -1;
}

void C_PDF_DctBitReader::Refill() {
  // Fast path: eight bytes ahead hold no 0xFF (no stuffing, no marker), so
  // as many whole bytes as fit go in at once.
  if (m_padBits == 0 && m_pos + 8 <= m_data.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, m_data.data() + m_pos, 8);
    word = __builtin_bswap64(word);
    const std::uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
      const int bytes = (64 - m_count) >> 3;
      m_bits |= (word >> (64 - 8 * bytes)) << (64 - m_count - 8 * bytes);
      m_count += 8 * bytes;
      m_pos += static_cast<std::size_t>(bytes);
      return;
    }
  }
  while (m_count <= 56) {
    std::uint8_t byte = 0;
    bool real = false;
    if (m_padBits == 0 && m_pos < m_data.size()) {
      byte = m_data[m_pos];
      if (byte != 0xFF) {
        ++m_pos;
        real = true;
      } else if (m_pos + 1 < m_data.size() && m_data[m_pos + 1] == 0x00) {
        m_pos += 2;  // a stuffed 0xFF data byte
        real = true;
      } else {
        byte = 0;  // a marker: the scan's data ends here
      }
    }
    if (!real) {
      // Past the end the decoder sees zero bits, so a scan cut short still
      // yields a whole picture; the count only needs to tell "some were used".
      m_padBits = std::min(m_padBits + 8, 128);
    }
    m_bits |= static_cast<std::uint64_t>(byte) << (56 - m_count);
    m_count += 8;
  }
}
