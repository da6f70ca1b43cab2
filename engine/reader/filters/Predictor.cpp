/*
 * Reverses row prediction on decoded data, inside the buffer that holds it. Apply checks the
 * parameters through RowBytes before it changes anything, then passes the row size to the TIFF or
 * the PNG routine. Both rebuild values from left to right, because each prediction uses neighbours
 * that have already been restored.
 */
#include "engine/reader/filters/Predictor.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kMaxColors = 32;

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Components are packed from the high bit down. Index 2 at 2 bits starts at bit 4, so the shift is
// 2. The width must divide 8, since a value is read from a single byte.
unsigned GetBits(const std::uint8_t* row, std::size_t index, int bits) {
  const std::size_t bit = index * static_cast<std::size_t>(bits);
  const int shift = 8 - bits - static_cast<int>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// The mask drops any carry, so sums wrap within the component: 3 + 2 at 2 bits stores 1 and leaves
// the neighbouring bits alone.
void SetBits(std::uint8_t* row, std::size_t index, int bits, unsigned value) {
  const std::size_t bit = index * static_cast<std::size_t>(bits);
  const int shift = 8 - bits - static_cast<int>(bit % 8);
  const unsigned mask = ((1u << bits) - 1) << shift;
  row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}
}  // namespace

// Rows are rounded up to whole bytes: 3 colors of 4 bits over 5 columns are 60 bits, so 8 bytes. A
// valid row has at least one byte, which leaves 0 free to signal bad parameters or a row above the
// limit.
std::size_t C_PDF_Predictor::RowBytes(std::size_t limit) const {
  const int bpc = m_parms.bitsPerComponent;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return 0;
  if (m_parms.colors < 1 || m_parms.colors > kMaxColors || m_parms.columns < 1) return 0;
  // At most 32 x 16 bits per sample and a positive int of columns: fits 64 bits.
  const std::uint64_t bits = static_cast<std::uint64_t>(m_parms.colors) * static_cast<std::uint64_t>(bpc) *
                             static_cast<std::uint64_t>(m_parms.columns);
  const std::uint64_t bytes = (bits + 7) / 8;
  if (bytes > limit) return 0;
  return static_cast<std::size_t>(bytes);
}

E_PDF_FilterStatus C_PDF_Predictor::Apply(C_PDF_DecodeBuffer& data) const {
  const int predictor = m_parms.predictor;
  if (predictor == 1) return E_PDF_FilterStatus::Ok;
  if (predictor != 2 && (predictor < 10 || predictor > 15)) return E_PDF_FilterStatus::BadParms;
  const std::size_t rowBytes = RowBytes(data.Limit());
  if (rowBytes == 0) return E_PDF_FilterStatus::BadParms;
  if (predictor == 2) {
    ApplyTiff(data, rowBytes);
    return E_PDF_FilterStatus::Ok;
  }
  return ApplyPng(data, rowBytes);
}

E_PDF_FilterStatus C_PDF_Predictor::ApplyPng(C_PDF_DecodeBuffer& data, std::size_t rowBytes) const {
  // The distance to the left neighbour is in whole bytes: 6 for three 16-bit colors, and 1 when a
  // sample is smaller than a byte.
  const std::size_t bpp = std::max<std::size_t>(
      1, (static_cast<std::size_t>(m_parms.colors) * static_cast<std::size_t>(m_parms.bitsPerComponent) + 7) / 8);
  std::uint8_t* bytes = data.MutableData();
  const std::size_t size = data.Size();
  // Each row loses its tag byte, so the write position stays behind the read
  // position and the rows already written serve as the "previous row".
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < size) {
    const std::uint8_t tag = bytes[in++];
    if (tag > 4) {
      data.Truncate(out);
      return E_PDF_FilterStatus::Damaged;
    }
    // Just the last row can be short; it is restored as far as it goes.
    const std::size_t count = std::min(rowBytes, size - in);
    // The first row has nothing above it, so its upper neighbours count as 0.
    const bool hasUp = out >= rowBytes;
    for (std::size_t i = 0; i < count; ++i) {
      const int left = i >= bpp ? bytes[out + i - bpp] : 0;
      const int up = hasUp ? bytes[out - rowBytes + i] : 0;
      const int upLeft = hasUp && i >= bpp ? bytes[out - rowBytes + i - bpp] : 0;
      int predicted = 0;
      switch (tag) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up;
          break;
        case 3:
          predicted = (left + up) / 2;
          break;
        default:
          predicted = Paeth(left, up, upLeft);
          break;
      }
      // The cast keeps the sum modulo 256, as the prediction needs.
      bytes[out + i] = static_cast<std::uint8_t>(bytes[in + i] + predicted);
    }
    in += count;
    out += count;
  }
  data.Truncate(out);
  return E_PDF_FilterStatus::Ok;
}

void C_PDF_Predictor::ApplyTiff(C_PDF_DecodeBuffer& data, std::size_t rowBytes) const {
  const int bpc = m_parms.bitsPerComponent;
  const std::size_t colors = static_cast<std::size_t>(m_parms.colors);
  std::uint8_t* bytes = data.MutableData();
  const std::size_t size = data.Size();
  for (std::size_t start = 0; start < size; start += rowBytes) {
    std::uint8_t* row = bytes + start;
    const std::size_t available = std::min(rowBytes, size - start);
    // Whole components in this (possibly short last) row.
    const std::size_t components = available * 8 / static_cast<std::size_t>(bpc);
    // Leaves padding bits out: 3 columns of one 4-bit color fill 2 bytes with room for 4
    // components, but just 3 are processed.
    const std::size_t total = std::min(components, colors * static_cast<std::size_t>(m_parms.columns));
    // The first sample of a row is stored as it is, so the sums start at the second.
    for (std::size_t k = colors; k < total; ++k) {
      if (bpc == 8) {
        row[k] = static_cast<std::uint8_t>(row[k] + row[k - colors]);
      } else if (bpc == 16) {
        // 16-bit components are big-endian and wrap at 65536: 0xFFFF + 2 is stored as 0x0001.
        const unsigned previous = (row[2 * (k - colors)] << 8) | row[2 * (k - colors) + 1];
        const unsigned value = ((row[2 * k] << 8) | row[2 * k + 1]) + previous;
        row[2 * k] = static_cast<std::uint8_t>(value >> 8);
        row[2 * k + 1] = static_cast<std::uint8_t>(value);
      } else {
        SetBits(row, k, bpc, GetBits(row, k, bpc) + GetBits(row, k - colors, bpc));
      }
    }
  }
}
