#include "engine/reader/filters/Jbig2Huffman.h"

#include <algorithm>
#include <array>

#include "engine/reader/filters/Jbig2Bitmap.h"

namespace {

using E_Kind = S_PDF_Jbig2HuffLine::E_Kind;

struct S_Row {
  int prefix;
  int range;
  std::int64_t low;
};

// Each standard table: its ordinary lines, then its lower-range line (when it
// has one), its upper-range line and its out-of-band prefix length (0: none).
struct S_StandardTable {
  std::vector<S_Row> rows;
  bool hasLower;
  S_Row lower;
  S_Row upper;
  int oob;
};

std::vector<S_PDF_Jbig2HuffLine> Lines(const S_StandardTable& t) {
  std::vector<S_PDF_Jbig2HuffLine> lines;
  for (const S_Row& r : t.rows) lines.push_back({r.prefix, r.range, r.low, E_Kind::Normal});
  if (t.hasLower) lines.push_back({t.lower.prefix, 32, t.lower.low, E_Kind::Lower});
  lines.push_back({t.upper.prefix, 32, t.upper.low, E_Kind::Upper});
  if (t.oob != 0) lines.push_back({t.oob, 0, 0, E_Kind::OutOfBand});
  return lines;
}

std::array<C_PDF_Jbig2HuffTable, 15> MakeStandardTables() {
  const S_StandardTable tables[15] = {
      {{{1, 4, 0}, {2, 8, 16}, {3, 16, 272}}, false, {}, {3, 32, 65808}, 0},
      {{{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}}, false, {}, {6, 32, 75}, 6},
      {{{8, 8, -256}, {1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}}, true, {8, 32, -257}, {7, 32, 75}, 6},
      {{{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}}, false, {}, {5, 32, 76}, 0},
      {{{7, 8, -255}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}}, true, {7, 32, -256}, {6, 32, 76}, 0},
      {{{5, 10, -2048},
        {4, 9, -1024},
        {4, 8, -512},
        {4, 7, -256},
        {5, 6, -128},
        {5, 5, -64},
        {4, 5, -32},
        {2, 7, 0},
        {3, 7, 128},
        {3, 8, 256},
        {4, 9, 512},
        {4, 10, 1024}},
       true,
       {6, 32, -2049},
       {6, 32, 2048},
       0},
      {{{4, 9, -1024},
        {3, 8, -512},
        {4, 7, -256},
        {5, 6, -128},
        {5, 5, -64},
        {4, 5, -32},
        {4, 5, 0},
        {5, 5, 32},
        {5, 6, 64},
        {4, 7, 128},
        {3, 8, 256},
        {3, 9, 512},
        {3, 10, 1024}},
       true,
       {5, 32, -1025},
       {5, 32, 2048},
       0},
      {{{8, 3, -15},
        {9, 1, -7},
        {8, 1, -5},
        {9, 0, -3},
        {7, 0, -2},
        {4, 0, -1},
        {2, 1, 0},
        {5, 0, 2},
        {6, 0, 3},
        {3, 4, 4},
        {6, 1, 20},
        {4, 4, 22},
        {4, 5, 38},
        {5, 6, 70},
        {5, 7, 134},
        {6, 7, 262},
        {7, 8, 390},
        {6, 10, 646}},
       true,
       {9, 32, -16},
       {9, 32, 1670},
       2},
      {{{8, 4, -31},
        {9, 2, -15},
        {8, 2, -11},
        {9, 1, -7},
        {7, 1, -5},
        {4, 1, -3},
        {3, 1, -1},
        {3, 1, 1},
        {5, 1, 3},
        {6, 1, 5},
        {3, 5, 7},
        {6, 2, 39},
        {4, 5, 43},
        {4, 6, 75},
        {5, 7, 139},
        {5, 8, 267},
        {6, 8, 523},
        {7, 9, 779},
        {6, 11, 1291}},
       true,
       {9, 32, -32},
       {9, 32, 3339},
       2},
      {{{7, 4, -21},
        {8, 0, -5},
        {7, 0, -4},
        {5, 0, -3},
        {2, 2, -2},
        {5, 0, 2},
        {6, 0, 3},
        {7, 0, 4},
        {8, 0, 5},
        {2, 6, 6},
        {5, 5, 70},
        {6, 5, 102},
        {6, 6, 134},
        {6, 7, 198},
        {6, 8, 326},
        {6, 9, 582},
        {6, 10, 1094},
        {7, 11, 2118}},
       true,
       {8, 32, -22},
       {8, 32, 4166},
       2},
      {{{1, 0, 1},
        {2, 1, 2},
        {4, 0, 4},
        {4, 1, 5},
        {5, 1, 7},
        {5, 2, 9},
        {6, 2, 13},
        {7, 2, 17},
        {7, 3, 21},
        {7, 4, 29},
        {7, 5, 45},
        {7, 6, 77}},
       false,
       {},
       {7, 32, 141},
       0},
      {{{1, 0, 1},
        {2, 0, 2},
        {3, 1, 3},
        {5, 0, 5},
        {5, 1, 6},
        {6, 1, 8},
        {7, 0, 10},
        {7, 1, 11},
        {7, 2, 13},
        {7, 3, 17},
        {7, 4, 25},
        {8, 5, 41}},
       false,
       {},
       {8, 32, 73},
       0},
      {{{1, 0, 1},
        {3, 0, 2},
        {4, 0, 3},
        {5, 0, 4},
        {4, 1, 5},
        {3, 3, 7},
        {6, 1, 15},
        {6, 2, 17},
        {6, 3, 21},
        {6, 4, 29},
        {6, 5, 45},
        {7, 6, 77}},
       false,
       {},
       {7, 32, 141},
       0},
      {{{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}}, false, {}, {0, 32, 3}, 0},
      {{{7, 4, -24},
        {6, 2, -8},
        {5, 1, -4},
        {4, 0, -2},
        {3, 0, -1},
        {1, 0, 0},
        {3, 0, 1},
        {4, 0, 2},
        {5, 1, 3},
        {6, 2, 5},
        {7, 4, 9}},
       true,
       {7, 32, -25},
       {7, 32, 25},
       0},
  };
  std::array<C_PDF_Jbig2HuffTable, 15> built;
  for (std::size_t i = 0; i < 15; ++i) built[i] = C_PDF_Jbig2HuffTable(Lines(tables[i]));
  return built;
}

}  // namespace

std::uint32_t PDF_Jbig2ReadBits(C_PDF_FaxBitReader& bits, int count) {
  std::uint32_t value = 0;
  while (count > 0) {
    const int take = std::min(count, 16);
    value = (value << take) | bits.Read(take);
    count -= take;
  }
  if (bits.Overrun()) throw S_PDF_Jbig2Damaged{};
  return value;
}

C_PDF_Jbig2HuffTable::C_PDF_Jbig2HuffTable(std::vector<S_PDF_Jbig2HuffLine> lines) {
  // Codes go to lines by prefix length, in line order within one length; length 0 gets none.
  int maxLength = 0;
  for (const S_PDF_Jbig2HuffLine& line : lines) maxLength = std::max(maxLength, line.prefixLength);
  if (maxLength > 32) throw S_PDF_Jbig2Damaged{};
  std::vector<int> count(static_cast<std::size_t>(maxLength) + 1, 0);
  for (const S_PDF_Jbig2HuffLine& line : lines) ++count[static_cast<std::size_t>(line.prefixLength)];
  count[0] = 0;
  std::uint64_t first = 0;
  for (int length = 1; length <= maxLength; ++length) {
    first = (first + static_cast<std::uint64_t>(count[static_cast<std::size_t>(length - 1)])) << 1;
    std::uint64_t code = first;
    for (const S_PDF_Jbig2HuffLine& line : lines) {
      if (line.prefixLength != length) continue;
      if (code >> length != 0) throw S_PDF_Jbig2Damaged{};  // more codes than the length has room for
      m_codes.push_back({static_cast<std::uint32_t>(code++), line});
    }
  }
}

const C_PDF_Jbig2HuffTable& C_PDF_Jbig2HuffTable::Standard(int number) {
  static const std::array<C_PDF_Jbig2HuffTable, 15> tables = MakeStandardTables();
  return tables[static_cast<std::size_t>(std::clamp(number, 1, 15) - 1)];
}

bool C_PDF_Jbig2HuffTable::Decode(C_PDF_FaxBitReader& bits, std::int64_t& value) const {
  std::uint32_t code = 0;
  int length = 0;
  for (const S_Code& entry : m_codes) {
    while (length < entry.line.prefixLength) {
      code = (code << 1) | bits.Read(1);
      ++length;
    }
    if (bits.Overrun()) throw S_PDF_Jbig2Damaged{};
    if (entry.code != code) continue;
    const S_PDF_Jbig2HuffLine& line = entry.line;
    if (line.kind == E_Kind::OutOfBand) return false;
    const std::int64_t offset = line.rangeLength == 0 ? 0 : PDF_Jbig2ReadBits(bits, line.rangeLength);
    value = line.kind == E_Kind::Lower ? line.rangeLow - offset : line.rangeLow + offset;
    return true;
  }
  throw S_PDF_Jbig2Damaged{};
}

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
  for (std::int64_t current = low; current < high;) {
    S_PDF_Jbig2HuffLine line;
    line.prefixLength = static_cast<int>(PDF_Jbig2ReadBits(bits, prefixBits));
    line.rangeLength = static_cast<int>(PDF_Jbig2ReadBits(bits, rangeBits));
    if (line.rangeLength > 32 || lines.size() > 4096) throw S_PDF_Jbig2Damaged{};
    line.rangeLow = current;
    current += std::int64_t{1} << line.rangeLength;
    lines.push_back(line);
  }
  lines.push_back({static_cast<int>(PDF_Jbig2ReadBits(bits, prefixBits)), 32, low - 1, E_Kind::Lower});
  lines.push_back({static_cast<int>(PDF_Jbig2ReadBits(bits, prefixBits)), 32, high, E_Kind::Upper});
  if (oob) lines.push_back({static_cast<int>(PDF_Jbig2ReadBits(bits, prefixBits)), 0, 0, E_Kind::OutOfBand});
  return C_PDF_Jbig2HuffTable(std::move(lines));
}
