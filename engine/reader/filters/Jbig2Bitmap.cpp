#include "engine/reader/filters/Jbig2Bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Sides beyond this are refused whatever the byte limit, so every pixel index fits in int.
constexpr std::int64_t kMaxSide = std::int64_t{1} << 28;

std::uint8_t Apply(E_PDF_Jbig2Combine op, std::uint8_t dst, std::uint8_t src) {
  switch (op) {
    case E_PDF_Jbig2Combine::Or:
      return static_cast<std::uint8_t>(dst | src);
    case E_PDF_Jbig2Combine::And:
      return static_cast<std::uint8_t>(dst & src);
    case E_PDF_Jbig2Combine::Xor:
      return static_cast<std::uint8_t>(dst ^ src);
    case E_PDF_Jbig2Combine::Xnor:
      return static_cast<std::uint8_t>(~(dst ^ src));
    case E_PDF_Jbig2Combine::Replace:
      return src;
  }
  return dst;
}

}  // namespace

std::size_t C_PDF_Jbig2Bitmap::ByteSize(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return std::numeric_limits<std::size_t>::max();
  // A row counts as at least one byte: decoding walks every row, so a region
  // of no width and billions of rows must not pass the limit as free.
  const std::uint64_t stride = std::max<std::uint64_t>(static_cast<std::uint64_t>((width + 7) / 8), 1);
  const std::uint64_t rows = static_cast<std::uint64_t>(height);
  if (rows > std::numeric_limits<std::size_t>::max() / stride) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(stride * rows);
}

namespace {

// A size no bitmap can have (negative, or a side past the limit) comes only
// from damaged data: it ends the decoding as such instead of as a failed
// allocation.
std::size_t CheckedByteSize(int width, int height) {
  const std::size_t size = C_PDF_Jbig2Bitmap::ByteSize(width, height);
  if (size == std::numeric_limits<std::size_t>::max()) throw S_PDF_Jbig2Damaged{};
  return size;
}

}  // namespace

C_PDF_Jbig2Bitmap::C_PDF_Jbig2Bitmap(int width, int height)
    : m_width(width), m_height(height), m_stride((width + 7) / 8), m_bits(CheckedByteSize(width, height), 0) {}

void C_PDF_Jbig2Bitmap::CopyRow(int from, int to) {
  if (from < 0 || to < 0 || from >= m_height || to >= m_height || from == to) return;
  std::memcpy(Row(to), Row(from), static_cast<std::size_t>(m_stride));
}

void C_PDF_Jbig2Bitmap::Fill(int value) {
  std::fill(m_bits.begin(), m_bits.end(), value != 0 ? 0xFF : 0x00);
  if (value != 0 && m_width % 8 != 0) {
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - m_width % 8));
    for (int y = 0; y < m_height; ++y) Row(y)[m_stride - 1] &= mask;
  }
}

void C_PDF_Jbig2Bitmap::Grow(int height, int value) {
  if (height <= m_height) return;
  const int old = m_height;
  m_bits.resize(ByteSize(m_width, height), value != 0 ? 0xFF : 0x00);
  m_height = height;
  if (value != 0 && m_width % 8 != 0) {
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - m_width % 8));
    for (int y = old; y < m_height; ++y) Row(y)[m_stride - 1] &= mask;
  }
}

std::uint8_t C_PDF_Jbig2Bitmap::ByteAt(int y, std::int64_t x) const {
  const std::uint8_t* row = Row(y);
  auto byte = [&](std::int64_t index) -> unsigned {
    return index < 0 || index >= m_stride ? 0u : row[static_cast<std::size_t>(index)];
  };
  // Floor division so that pixels left of the bitmap read as 0 too.
  const std::int64_t index = x >= 0 ? x / 8 : -((-x + 7) / 8);
  const int shift = static_cast<int>(x - index * 8);
  unsigned value = (byte(index) << 8) | byte(index + 1);
  value = (value << shift) >> 8;
  // Bits past the width are padding (0) already; those left of 0 came from index < 0.
  return static_cast<std::uint8_t>(value);
}

void C_PDF_Jbig2Bitmap::Combine(const C_PDF_Jbig2Bitmap& source, std::int64_t x, std::int64_t y,
                                E_PDF_Jbig2Combine op) {
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t bottom = std::min<std::int64_t>(y + source.m_height, m_height);
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t right = std::min<std::int64_t>(x + source.m_width, m_width);
  if (top >= bottom || left >= right) return;
  const std::int64_t firstByte = left / 8;
  const std::int64_t lastByte = (right - 1) / 8;
  for (std::int64_t row = top; row < bottom; ++row) {
    std::uint8_t* dst = Row(static_cast<int>(row));
    const int srcRow = static_cast<int>(row - y);
    for (std::int64_t b = firstByte; b <= lastByte; ++b) {
      // The destination bits of this byte that the source covers.
      const std::int64_t from = std::max<std::int64_t>(b * 8, left);
      const std::int64_t to = std::min<std::int64_t>(b * 8 + 8, right);
      const auto mask = static_cast<std::uint8_t>((0xFFu >> (from - b * 8)) & (0xFFu << (b * 8 + 8 - to)));
      const std::uint8_t src = source.ByteAt(srcRow, b * 8 - x);
      const std::uint8_t result = Apply(op, dst[b], src);
      dst[b] = static_cast<std::uint8_t>((dst[b] & ~mask) | (result & mask));
    }
  }
}

C_PDF_Jbig2Bitmap C_PDF_Jbig2Bitmap::Crop(std::int64_t x, std::int64_t y, int width, int height) const {
  C_PDF_Jbig2Bitmap out(width, height);
  for (int row = 0; row < height; ++row) {
    if (y + row < 0 || y + row >= m_height) continue;
    std::uint8_t* dst = out.Row(row);
    for (int b = 0; b < out.m_stride; ++b) dst[b] = ByteAt(static_cast<int>(y + row), x + std::int64_t{b} * 8);
    if (width % 8 != 0) dst[out.m_stride - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
  }
  return out;
}
