/*
 * Builds prefix-code tables and decodes integers with them. The standard tables and those read
 * from a code table segment both pass through the constructor, which assigns the codes and stores
 * them shortest first. Decoding depends on that order: it walks the codes once, reading further
 * bits only when the next code is longer. A match gives the line whose range start and extra bits
 * make up the value. Broken tables, unknown codes and data that runs out are all reported by
 * throwing the damaged stop.
 */
#include "engine/reader/filters/Jbig2Huffman.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <vector>

#include "engine/reader/filters/Jbig2Bitmap.h"

namespace {

using E_Kind = S_PDF_Jbig2HuffLine::E_Kind;
using S_Line = S_PDF_Jbig2HuffLine;

constexpr E_Kind kLower = E_Kind::Lower;
constexpr E_Kind kUpper = E_Kind::Upper;
constexpr E_Kind kOob = E_Kind::OutOfBand;

// The standard tables B.1 to B.15, one array of lines each: prefix length,
// range length, range low. The ordinary lines come first, then the
// lower-range line (when the table has one), the upper-range line and the
// out-of-band line (when there is one). Codes are handed out in line order
// within a prefix length, so the order is part of the table.
// clang-format off
constexpr S_Line kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272},
                          {3, 32, 65808, kUpper}};
// The upper-range and out-of-band lines share length 6, so their order decides the codes: 111110
// is the upper range and 111111 is out of band.
constexpr S_Line kB2[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11},
                          {6, 32, 75, kUpper}, {6, 0, 0, kOob}};
// A lower-range line gives the top of its range, as its offset is subtracted: -257 with offset 5
// is -262.
constexpr S_Line kB3[] = {{8, 8, -256}, {1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11},
                          {8, 32, -257, kLower}, {7, 32, 75, kUpper}, {6, 0, 0, kOob}};
constexpr S_Line kB4[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12},
                          {5, 32, 76, kUpper}};
constexpr S_Line kB5[] = {{7, 8, -255}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12},
                          {7, 32, -256, kLower}, {6, 32, 76, kUpper}};
constexpr S_Line kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64},
                          {4, 5, -32}, {2, 7, 0}, {3, 7, 128}, {3, 8, 256}, {4, 9, 512}, {4, 10, 1024},
                          {6, 32, -2049, kLower}, {6, 32, 2048, kUpper}};
constexpr S_Line kB7[] = {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64}, {4, 5, -32},
                          {4, 5, 0}, {5, 5, 32}, {5, 6, 64}, {4, 7, 128}, {3, 8, 256}, {3, 9, 512}, {3, 10, 1024},
                          {5, 32, -1025, kLower}, {5, 32, 2048, kUpper}};
constexpr S_Line kB8[] = {{8, 3, -15}, {9, 1, -7}, {8, 1, -5}, {9, 0, -3}, {7, 0, -2}, {4, 0, -1}, {2, 1, 0},
                          {5, 0, 2}, {6, 0, 3}, {3, 4, 4}, {6, 1, 20}, {4, 4, 22}, {4, 5, 38}, {5, 6, 70},
                          {5, 7, 134}, {6, 7, 262}, {7, 8, 390}, {6, 10, 646},
                          {9, 32, -16, kLower}, {9, 32, 1670, kUpper}, {2, 0, 0, kOob}};
constexpr S_Line kB9[] = {{8, 4, -31}, {9, 2, -15}, {8, 2, -11}, {9, 1, -7}, {7, 1, -5}, {4, 1, -3}, {3, 1, -1},
                          {3, 1, 1}, {5, 1, 3}, {6, 1, 5}, {3, 5, 7}, {6, 2, 39}, {4, 5, 43}, {4, 6, 75},
                          {5, 7, 139}, {5, 8, 267}, {6, 8, 523}, {7, 9, 779}, {6, 11, 1291},
                          {9, 32, -32, kLower}, {9, 32, 3339, kUpper}, {2, 0, 0, kOob}};
constexpr S_Line kB10[] = {{7, 4, -21}, {8, 0, -5}, {7, 0, -4}, {5, 0, -3}, {2, 2, -2}, {5, 0, 2}, {6, 0, 3},
                           {7, 0, 4}, {8, 0, 5}, {2, 6, 6}, {5, 5, 70}, {6, 5, 102}, {6, 6, 134}, {6, 7, 198},
                           {6, 8, 326}, {6, 9, 582}, {6, 10, 1094}, {7, 11, 2118},
                           {8, 32, -22, kLower}, {8, 32, 4166, kUpper}, {2, 0, 0, kOob}};
constexpr S_Line kB11[] = {{1, 0, 1}, {2, 1, 2}, {4, 0, 4}, {4, 1, 5}, {5, 1, 7}, {5, 2, 9}, {6, 2, 13},
                           {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77},
                           {7, 32, 141, kUpper}};
constexpr S_Line kB12[] = {{1, 0, 1}, {2, 0, 2}, {3, 1, 3}, {5, 0, 5}, {5, 1, 6}, {6, 1, 8}, {7, 0, 10},
                           {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41},
                           {8, 32, 73, kUpper}};
constexpr S_Line kB13[] = {{1, 0, 1}, {3, 0, 2}, {4, 0, 3}, {5, 0, 4}, {4, 1, 5}, {3, 3, 7}, {6, 1, 15},
                           {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77},
                           {7, 32, 141, kUpper}};
// Prefix length 0 leaves the upper-range line without a code, so this table yields just -2 to 2.
constexpr S_Line kB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2},
                           {0, 32, 3, kUpper}};
constexpr S_Line kB15[] = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1},
                           {4, 0, 2}, {5, 1, 3}, {6, 2, 5}, {7, 4, 9},
                           {7, 32, -25, kLower}, {7, 32, 25, kUpper}};
// clang-format on

constexpr std::span<const S_Line> kStandardTables[] = {kB1, kB2,  kB3,  kB4,  kB5,  kB6,  kB7, kB8,
                                                       kB9, kB10, kB11, kB12, kB13, kB14, kB15};

// Entry i holds table B.(i + 1), which is why lookup by number subtracts one.
std::array<C_PDF_Jbig2HuffTable, 15> MakeStandardTables() {
  static_assert(std::size(kStandardTables) == 15);
  std::array<C_PDF_Jbig2HuffTable, 15> built;
  for (std::size_t i = 0; i < built.size(); ++i) {
    built[i] = C_PDF_Jbig2HuffTable(std::vector<S_Line>(kStandardTables[i].begin(), kStandardTables[i].end()));
  }
  return built;
}

}  // namespace

// Takes the bits in pieces of at most 16, the most significant first, so a count of 32 becomes two
// reads. A count of 0 reads nothing and gives 0.
std::uint32_t PDF_Jbig2ReadBits(C_PDF_FaxBitReader& bits, int count) {
  std::uint32_t value = 0;
  while (count > 0) {
    const int take = std::min(count, 16);
    value = (value << take) | bits.Read(take);
    count -= take;
  }
  // One check after the loop is enough, as a value built from bits past the end is thrown away
  // here.
  if (bits.Overrun()) throw S_PDF_Jbig2Damaged{};
  return value;
}

// Lengths 1, 2, 3, 3, as in table B.1, get the codes 0, 10, 110 and 111. Lengths may leave codes
// unassigned; meeting one of those is an error at decoding time, not here.
C_PDF_Jbig2HuffTable::C_PDF_Jbig2HuffTable(std::vector<S_PDF_Jbig2HuffLine> lines) {
  // Codes go to lines by prefix length, in line order within one length; length 0 gets none.
  int maxLength = 0;
  for (const S_PDF_Jbig2HuffLine& line : lines) maxLength = std::max(maxLength, line.prefixLength);
  // Codes are stored in 32 bits, and a table segment can state prefix lengths up to 255.
  if (maxLength > 32) throw S_PDF_Jbig2Damaged{};
  std::vector<int> count(static_cast<std::size_t>(maxLength) + 1, 0);
  for (const S_PDF_Jbig2HuffLine& line : lines) ++count[static_cast<std::size_t>(line.prefixLength)];
  // Lines of length 0 must not push the later codes up. In table B.14 the one such line would make
  // the first code of length 1 a 2, which does not fit in one bit.
  count[0] = 0;
  std::uint64_t first = 0;
  for (int length = 1; length <= maxLength; ++length) {
    // The first code of a length follows the last one of the length before, with a 0 bit appended:
    // after code 10 of length 2, length 3 starts at 110.
    first = (first + static_cast<std::uint64_t>(count[static_cast<std::size_t>(length - 1)])) << 1;
    std::uint64_t code = first;
    for (const S_PDF_Jbig2HuffLine& line : lines) {
      if (line.prefixLength != length) continue;
      // Three lines of length 1 would get 0, 1 and 2, and the third is refused. The 64-bit code
      // keeps this test valid at length 32 too.
      if (code >> length != 0) throw S_PDF_Jbig2Damaged{};  // more codes than the length has room for
      m_codes.push_back({static_cast<std::uint32_t>(code++), line});
    }
  }
}

// The tables are built once, on first use, and the reference stays valid for the rest of the
// program. Numbers outside 1 to 15 are clamped, so 0 gives table B.1.
const C_PDF_Jbig2HuffTable& C_PDF_Jbig2HuffTable::Standard(int number) {
  static const std::array<C_PDF_Jbig2HuffTable, 15> tables = MakeStandardTables();
  return tables[static_cast<std::size_t>(std::clamp(number, 1, 15) - 1)];
}

// Returns false for the out-of-band code and leaves value unchanged, so callers must test the
// result before using it. In table B.1 the bits 10 pick the line starting at 16, and the 8 bits
// 00000101 after them make the value 21.
bool C_PDF_Jbig2HuffTable::Decode(C_PDF_FaxBitReader& bits, std::int64_t& value) const {
  std::uint32_t code = 0;
  int length = 0;
  for (const S_Code& entry : m_codes) {
    // The bits read so far are kept from entry to entry, which works because the entries never get
    // shorter.
    while (length < entry.line.prefixLength) {
      code = (code << 1) | bits.Read(1);
      ++length;
    }
    // Checked before comparing, so that bits past the end cannot pass for a code.
    if (bits.Overrun()) throw S_PDF_Jbig2Damaged{};
    if (entry.code != code) continue;
    const S_PDF_Jbig2HuffLine& line = entry.line;
    if (line.kind == E_Kind::OutOfBand) return false;
    const std::int64_t offset = line.rangeLength == 0 ? 0 : PDF_Jbig2ReadBits(bits, line.rangeLength);
    value = line.kind == E_Kind::Lower ? line.rangeLow - offset : line.rangeLow + offset;
    return true;
  }
  // No line has this code, or the table has no codes at all.
  throw S_PDF_Jbig2Damaged{};
}

// Reads a flags byte, the low and high bounds as big-endian signed 32-bit numbers, then the packed
// line descriptions. Flags 0x42 mean no out-of-band line, 2 bits for each prefix length and 5 bits
// for each range length.
C_PDF_Jbig2HuffTable C_PDF_Jbig2HuffTable::FromSegment(std::span<const std::uint8_t> data) {
  if (data.size() < 9) throw S_PDF_Jbig2Damaged{};
  const std::uint8_t flags = data[0];
  const bool oob = (flags & 1) != 0;
  const int prefixBits = ((flags >> 1) & 7) + 1;
  const int rangeBits = ((flags >> 4) & 7) + 1;
  auto s32 = [&](std::size_t at) {
    return static_cast<std::int32_t>((std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                                     (std::uint32_t{data[at + 2]} << 8) | data[at + 3]);
  };
  const std::int64_t low = s32(1);
  const std::int64_t high = s32(5);
  C_PDF_FaxBitReader bits(data.subspan(9));
  std::vector<S_PDF_Jbig2HuffLine> lines;
  // Only lengths are coded; each range starts where the one before ended, so a range length of 4
  // at 0 puts the next line at 16. The position moves by at least 1 each time, and with high not
  // above low there are no ordinary lines.
  for (std::int64_t current = low; current < high;) {
    S_PDF_Jbig2HuffLine line;
    line.prefixLength = static_cast<int>(PDF_Jbig2ReadBits(bits, prefixBits));
    line.rangeLength = static_cast<int>(PDF_Jbig2ReadBits(bits, rangeBits));
    // The range length can be coded with up to 8 bits, so it is checked before it is used as a
    // shift. The line cap stops a wide span of one-value ranges from growing the table without
    // bound.
    if (line.rangeLength > 32 || lines.size() > 4096) throw S_PDF_Jbig2Damaged{};
    line.rangeLow = current;
    current += std::int64_t{1} << line.rangeLength;
    lines.push_back(line);
  }
  // The closing lines code just a prefix length, and their order here is both the reading order
  // and the order in which equal lengths get codes. The bounds are 64-bit, so low - 1 cannot
  // overflow.
  lines.push_back({static_cast<int>(PDF_Jbig2ReadBits(bits, prefixBits)), 32, low - 1, E_Kind::Lower});
  lines.push_back({static_cast<int>(PDF_Jbig2ReadBits(bits, prefixBits)), 32, high, E_Kind::Upper});
  if (oob) lines.push_back({static_cast<int>(PDF_Jbig2ReadBits(bits, prefixBits)), 0, 0, E_Kind::OutOfBand});
  return C_PDF_Jbig2HuffTable(std::move(lines));
}
