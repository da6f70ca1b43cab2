#pragma once
// A JBIG2 bitmap: rows of ceil(width / 8) bytes, most significant bit first,
// 1 bits black; padding bits stay 0.

#include <cstddef>
#include <cstdint>
#include <vector>

// Thrown inside the JBIG2 decoder: segment data that is cut short or broken,
// and sizes beyond the output's limit.
struct S_PDF_Jbig2Damaged {};
struct S_PDF_Jbig2TooBig {};

enum class E_PDF_Jbig2Combine : std::uint8_t { Or = 0, And = 1, Xor = 2, Xnor = 3, Replace = 4 };

class C_PDF_Jbig2Bitmap {
 public:
  C_PDF_Jbig2Bitmap() = default;
  // All pixels 0. The caller checks the size against its limit first (ByteSize).
  C_PDF_Jbig2Bitmap(int width, int height);

  // Bytes a bitmap of this size needs (a row at least one), or SIZE_MAX when a
  // side is negative or too large.
  [[nodiscard]] static std::size_t ByteSize(std::int64_t width, std::int64_t height);

  [[nodiscard]] int Width() const { return m_width; }
  [[nodiscard]] int Height() const { return m_height; }
  [[nodiscard]] int Stride() const { return m_stride; }
  [[nodiscard]] bool Empty() const { return m_width == 0 || m_height == 0; }

  // 0 outside the bitmap.
  [[nodiscard]] int Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return (m_bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride) +
                   static_cast<std::size_t>(x >> 3)] >>
            (7 - (x & 7))) &
           1;
  }
  void SetPixel(int x, int y, int value) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    std::uint8_t& byte =
        m_bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride) + static_cast<std::size_t>(x >> 3)];
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
    byte = static_cast<std::uint8_t>(value != 0 ? byte | bit : byte & ~bit);
  }
  [[nodiscard]] std::uint8_t* Row(int y) {
    return m_bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride);
  }
  [[nodiscard]] const std::uint8_t* Row(int y) const {
    return m_bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride);
  }
  void CopyRow(int from, int to);
  void Fill(int value);
  // Makes the bitmap taller, the new rows set to value.
  void Grow(int height, int value);

  // Combines source into this bitmap with its top-left corner at (x, y), clipped to this bitmap.
  void Combine(const C_PDF_Jbig2Bitmap& source, std::int64_t x, std::int64_t y, E_PDF_Jbig2Combine op);

  // The rectangle (x, y, width, height); parts outside this bitmap are 0.
  [[nodiscard]] C_PDF_Jbig2Bitmap Crop(std::int64_t x, std::int64_t y, int width, int height) const;

  [[nodiscard]] const std::vector<std::uint8_t>& Bits() const { return m_bits; }

 private:
  // Eight source pixels starting at bit `x` of row `y` (pixels outside are 0).
  [[nodiscard]] std::uint8_t ByteAt(int y, std::int64_t x) const;

  int m_width = 0;
  int m_height = 0;
  int m_stride = 0;
  std::vector<std::uint8_t> m_bits;
};
