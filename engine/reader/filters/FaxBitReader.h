#pragma once
// Reads fax-coded data bit by bit, most significant bit first. Reading past the
// end gives 0 bits and is remembered, so a decoder can tell a row that ran out
// of input from one that ended on its own.

#include <cstddef>
#include <cstdint>
#include <span>

class C_PDF_FaxBitReader {
 public:
  explicit C_PDF_FaxBitReader(std::span<const std::uint8_t> data)
      : m_data(data), m_totalBits(static_cast<std::uint64_t>(data.size()) * 8) {}

  // The next `count` bits (at most 24) without consuming them.
  [[nodiscard]] std::uint32_t Peek(int count) const {
    const std::uint64_t byte = m_pos >> 3;
    std::uint32_t word = 0;
    if (byte + 4 <= m_data.size()) {
      word = (std::uint32_t{m_data[byte]} << 24) | (std::uint32_t{m_data[byte + 1]} << 16) |
             (std::uint32_t{m_data[byte + 2]} << 8) | std::uint32_t{m_data[byte + 3]};
    } else {
      for (std::uint64_t i = 0; i < 4; ++i) {
        word = (word << 8) | (byte + i < m_data.size() ? m_data[byte + i] : 0u);
      }
    }
    return (word << (m_pos & 7)) >> (32 - count);
  }
  void Skip(int count) { m_pos += static_cast<std::uint64_t>(count); }
  [[nodiscard]] std::uint32_t Read(int count) {
    const std::uint32_t bits = Peek(count);
    Skip(count);
    return bits;
  }
  void AlignToByte() { m_pos = (m_pos + 7) & ~std::uint64_t{7}; }

  // Number of 0 bits from the current position up to the next 1 bit or the end.
  [[nodiscard]] std::uint64_t ZeroRun() const;

  [[nodiscard]] bool AtEnd() const { return m_pos >= m_totalBits; }
  // Some bits were consumed that the input does not have.
  [[nodiscard]] bool Overrun() const { return m_pos > m_totalBits; }
  [[nodiscard]] std::uint64_t Position() const { return m_pos; }
  void Seek(std::uint64_t bitPosition) { m_pos = bitPosition; }
  // Bytes touched so far (a partly read byte counts).
  [[nodiscard]] std::size_t BytesUsed() const {
    const std::uint64_t bytes = (m_pos + 7) >> 3;
    return static_cast<std::size_t>(bytes < m_data.size() ? bytes : m_data.size());
  }

 private:
  std::span<const std::uint8_t> m_data;
  std::uint64_t m_totalBits;
  std::uint64_t m_pos = 0;
};

inline std::uint64_t C_PDF_FaxBitReader::ZeroRun() const {
  if (AtEnd()) return 0;
  std::uint64_t pos = m_pos;
  // Rest of the current byte, then whole zero bytes, then the leading zeros of the first non-zero one.
  std::uint64_t byte = pos >> 3;
  const std::uint8_t first = static_cast<std::uint8_t>(m_data[byte] << (pos & 7));
  if (first != 0) return static_cast<std::uint64_t>(__builtin_clz(first) - 24);
  pos = (byte + 1) * 8;
  for (++byte; byte < m_data.size() && m_data[byte] == 0; ++byte) pos += 8;
  if (byte < m_data.size()) pos += static_cast<std::uint64_t>(__builtin_clz(m_data[byte]) - 24);
  return pos - m_pos;
}
