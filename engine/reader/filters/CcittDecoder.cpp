#include "engine/reader/filters/CcittDecoder.h"

#include <vector>

#include "engine/reader/filters/FaxBitReader.h"
#include "engine/reader/filters/FaxLineDecoder.h"

namespace {

// An end-of-line code is eleven 0 bits and a 1; fill bits before it are more 0 bits.
constexpr std::uint64_t kEolZeros = 11;

enum class E_LineEnd { None, EndOfLine, EndOfData };

std::uint64_t BitsLeft(const C_PDF_FaxBitReader& bits, std::uint64_t total) {
  return bits.Position() >= total ? 0 : total - bits.Position();
}

// Consumes fill bits and an end-of-line code when one comes next; 0 bits up to
// the end of the input end the data. Nothing is consumed otherwise, since a
// row's first code may itself begin with a few 0 bits.
E_LineEnd SkipEndOfLine(C_PDF_FaxBitReader& bits, std::uint64_t total) {
  const std::uint64_t zeros = bits.ZeroRun();
  if (zeros >= BitsLeft(bits, total)) return E_LineEnd::EndOfData;
  if (zeros < kEolZeros) return E_LineEnd::None;
  bits.Skip(static_cast<int>(zeros - kEolZeros));
  bits.Skip(static_cast<int>(kEolZeros + 1));
  return E_LineEnd::EndOfLine;
}

// With EncodedByteAlign an end-of-line code ends on a byte boundary, the
// fill bits going before it; does one come next?
bool AlignedEndOfLineFollows(const C_PDF_FaxBitReader& bits) {
  const std::uint64_t zeros = bits.ZeroRun();
  return zeros >= kEolZeros && (bits.Position() + zeros + 1) % 8 == 0;
}

// Black as 1 bits with 0 padding, as the line decoder packs it, to the
// filter's output: white as 1 bits unless BlackIs1, and 0 padding before that
// inversion.
void ToOutputPolarity(std::vector<std::uint8_t>& row, int columns, bool blackIs1) {
  const auto pixelMask = static_cast<std::uint8_t>(columns % 8 == 0 ? 0xFF : 0xFF << (8 - columns % 8));
  if (blackIs1) {
    row.back() |= static_cast<std::uint8_t>(~pixelMask);
    return;
  }
  for (std::uint8_t& byte : row) byte = static_cast<std::uint8_t>(~byte);
  row.back() &= pixelMask;
}

}  // namespace

E_PDF_FilterStatus C_PDF_CcittDecoder::Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) const {
  const S_PDF_CcittParms& p = m_parms;
  if (p.columns < 1 || p.columns > C_PDF_FaxLineDecoder::kMaxColumns) return E_PDF_FilterStatus::BadParms;

  C_PDF_FaxBitReader bits(input);
  const std::uint64_t total = static_cast<std::uint64_t>(input.size()) * 8;
  C_PDF_FaxLineDecoder lines(p.columns);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(lines.RowBytes()));
  bool damaged = false;

  E_LineEnd lineEnd = SkipEndOfLine(bits, total);
  // Mixed coding: a tag bit after an end-of-line names the next row's coding
  // (0 two-dimensional); rows that follow each other without one take turns
  // as the encoder writes them, one one-dimensional row then K - 1 others.
  bool twoD = p.k < 0;
  int twoDRun = 0;
  if (p.k > 0 && lineEnd == E_LineEnd::EndOfLine) twoD = bits.Read(1) == 0;

  for (int r = 0; lineEnd != E_LineEnd::EndOfData; ++r) {
    if (bits.ZeroRun() >= BitsLeft(bits, total)) break;  // only fill bits remain
    const E_PDF_FaxRow result = twoD ? lines.Decode2D(bits) : lines.Decode1D(bits);
    lines.PackRow(row.data());
    ToOutputPolarity(row, p.columns, p.blackIs1);
    if (!out.Append(row.data(), row.size())) return E_PDF_FilterStatus::TooBig;
    if (result != E_PDF_FaxRow::Complete) damaged = true;
    if (result == E_PDF_FaxRow::BadCode || result == E_PDF_FaxRow::OutOfData) break;
    lines.NextRow();
    twoDRun = twoD ? twoDRun + 1 : 0;

    // Aligned rows begin on a byte boundary: right after their end-of-line
    // code when the data has them, else at the next byte. Without EndOfLine
    // a 1-D row may itself begin with seven 0 bits and a 1 on a byte's last
    // bit, so that case does not look for a code first.
    if (p.encodedByteAlign && !(p.endOfLine && AlignedEndOfLineFollows(bits))) bits.AlignToByte();
    if (!p.endOfBlock && r == p.rows - 1) break;
    lineEnd = SkipEndOfLine(bits, total);
    if (lineEnd == E_LineEnd::EndOfLine) {
      if (p.k > 0) twoD = bits.Read(1) == 0;
      // A second end-of-line straight after the first is the end-of-block pattern.
      if (bits.ZeroRun() >= kEolZeros) break;
    } else if (p.k > 0) {
      twoD = twoDRun < p.k - 1;
    }
  }
  return damaged ? E_PDF_FilterStatus::Damaged : E_PDF_FilterStatus::Ok;
}
