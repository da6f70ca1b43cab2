#pragma once
// The entropy-coded side of a JPEG scan: one Huffman table and the bit reader
// that walks a scan's bytes (byte stuffing undone, markers left in place).
// Both sit on the hot path of every image, so the common short codes resolve
// with one table look-up and the bit buffer is refilled a byte at a time only
// when it runs low.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class C_PDF_DctHuffmanTable {
 public:
  static constexpr int kFastBits = 9;

  // Builds the table from the 16 code counts and the symbols of a DHT segment.
  // False when the counts describe more codes than their lengths can hold.
  [[nodiscard]] bool Build(const std::uint8_t (&counts)[16], std::span<const std::uint8_t> symbols);
  [[nodiscard]] bool Defined() const { return m_defined; }
  // True when every symbol is a valid DC magnitude category (0 to 15).
  [[nodiscard]] bool FitsDc() const { return m_maxSymbol <= 15; }

  // Fast entry for the next kFastBits bits: (length << 8) | symbol, or 0 when
  // the code is longer than kFastBits.
  [[nodiscard]] std::uint16_t Fast(std::uint32_t peek) const { return m_fast[peek]; }
  // For AC tables: when the next kFastBits bits hold a whole code and its
  // coefficient bits, (value * 256) | (run << 4) | bits used; 0 otherwise.
  [[nodiscard]] std::int32_t FastAc(std::uint32_t peek) const { return m_fastAc[peek]; }
  // The symbol of a code longer than kFastBits whose first 16 bits are `peek16`;
  // -1 when no code matches. Sets `length`.
  [[nodiscard]] int Slow(std::uint32_t peek16, int& length) const;

 private:
  void BuildFastAc();

  std::array<std::uint16_t, 1u << kFastBits> m_fast{};
  std::array<std::int32_t, 1u << kFastBits> m_fastAc{};
  std::array<std::int32_t, 18> m_maxCode{};    // largest code of each length, left-aligned to 16 bits (exclusive)
  std::array<std::int32_t, 17> m_valOffset{};  // symbol index of a length's first code minus that code
  std::array<std::uint8_t, 256> m_symbols{};
  int m_maxSymbol = 0;
  bool m_defined = false;
};

class C_PDF_DctBitReader {
 public:
  C_PDF_DctBitReader(std::span<const std::uint8_t> data, std::size_t pos) : m_data(data), m_pos(pos) {}

  // Position of the first byte not yet taken into the bit buffer.
  [[nodiscard]] std::size_t Position() const { return m_pos; }
  // True once the reader ran out of scan data and had to make up zero bits
  // that the decoder then used: the scan was cut short.
  [[nodiscard]] bool UsedPadding() const { return m_padBits > 0 && m_count < m_padBits; }

  // Drops the buffered bits and goes on reading at `pos` (after a restart marker).
  void Restart(std::size_t pos) {
    m_pos = pos;
    m_bits = 0;
    m_count = 0;
    m_padBits = 0;
  }

  void Fill() {
    if (m_count > 56) return;
    Refill();
  }

  [[nodiscard]] std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(m_bits >> (64 - n)); }
  void Skip(int n) {
    m_bits <<= n;
    m_count -= n;
  }

  // Makes at least 16 bits available to Peek.
  void Ensure16() {
    if (m_count < 16) Refill();
  }

  // Reads n bits (0 to 16) as an unsigned number.
  std::uint32_t Bits(int n) {
    if (n == 0) return 0;
    if (m_count < n) Refill();
    const std::uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  int Bit() { return static_cast<int>(Bits(1)); }

  // Reads n bits and extends them to the signed value of magnitude category n.
  int Receive(int n) {
    if (n == 0) return 0;
    const auto value = static_cast<int>(Bits(n));
    return value < (1 << (n - 1)) ? value - (1 << n) + 1 : value;
  }

  // Decodes one symbol of `table`; -1 for a code the table does not hold.
  int Decode(const C_PDF_DctHuffmanTable& table) {
    if (m_count < 16) Refill();
    const std::uint16_t fast = table.Fast(Peek(C_PDF_DctHuffmanTable::kFastBits));
    if (fast != 0) {
      Skip(fast >> 8);
      return fast & 0xFF;
    }
    int length = 0;
    const int symbol = table.Slow(Peek(16), length);
    if (symbol >= 0) Skip(length);
    return symbol;
  }

 private:
  void Refill();

  std::span<const std::uint8_t> m_data;
  std::size_t m_pos;
  std::uint64_t m_bits = 0;  // left-aligned
  int m_count = 0;           // bits held in m_bits
  int m_padBits = 0;         // of the bits held, how many trailing ones are made-up zeros
};
