/*
 * Decodes a sequence of JBIG2 segments into one page and appends that page, inverted, to the
 * output. Decode runs the globals first and then the image's own data through ReadSegments, which
 * cuts out the body of each segment and passes it to HandleSegment. Dictionaries, code tables and
 * intermediate regions are kept in m_stored under their segment number, where later segments find
 * them by reference; the other regions are drawn onto m_page by PlaceRegion. Faults travel as
 * exceptions up to ReadSegments, and CheckSize holds the page and the stored bitmaps to the room
 * the output had at the start.
 */
#include "engine/reader/filters/Jbig2Decoder.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "engine/reader/filters/Jbig2Generic.h"
#include "engine/reader/filters/Jbig2Halftone.h"
#include "engine/reader/filters/Jbig2Refinement.h"
#include "engine/reader/filters/Jbig2Symbols.h"
#include "engine/reader/filters/MqDecoder.h"

namespace {

using S_Damaged = S_PDF_Jbig2Damaged;
using S_TooBig = S_PDF_Jbig2TooBig;

// Big-endian fields of a segment; reading past its end is damage.
class C_ByteReader {
 public:
  explicit C_ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}
  std::uint8_t U8() {
    Need(1);
    return m_data[m_pos++];
  }
  std::uint16_t U16() {
    // The high byte is read in a statement of its own because the operands of | have no fixed
    // order; with both reads in one expression the bytes could be swapped. U32 does the same with
    // its halves.
    const auto high = U8();
    return static_cast<std::uint16_t>((high << 8) | U8());
  }
  std::uint32_t U32() {
    const std::uint32_t high = U16();
    return (high << 16) | U16();
  }
  std::int8_t S8() { return static_cast<std::int8_t>(U8()); }
  std::int32_t S32() { return static_cast<std::int32_t>(U32()); }
  // A view of the bytes after the fields read so far. Handlers call it once their header fields
  // are consumed, so it begins at the coded data.
  std::span<const std::uint8_t> Rest() const { return m_data.subspan(m_pos); }
  std::size_t Position() const { return m_pos; }
  void Skip(std::size_t count) {
    Need(count);
    m_pos += count;
  }

 private:
  void Need(std::size_t count) const {
    // Compares with what remains instead of adding count to m_pos, which could wrap for a huge
    // count. m_pos never passes the size, so the subtraction cannot wrap either.
    if (count > m_data.size() - m_pos) throw S_Damaged{};
  }
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
};

constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;

// Values of the six-bit type field in a segment header. Intermediate regions are stored for later
// segments, while immediate and lossless ones are drawn at once and treated alike.
enum E_SegmentType {
  kSymbolDictionary = 0,
  kIntermediateText = 4,
  kImmediateText = 6,
  kImmediateLosslessText = 7,
  kPatternDictionary = 16,
  kIntermediateHalftone = 20,
  kImmediateHalftone = 22,
  kImmediateLosslessHalftone = 23,
  kIntermediateGeneric = 36,
  kImmediateGeneric = 38,
  kImmediateLosslessGeneric = 39,
  kIntermediateRefinement = 40,
  kImmediateRefinement = 42,
  kImmediateLosslessRefinement = 43,
  kPageInformation = 48,
  kEndOfStripe = 50,
  kCodeTable = 53,
};

struct S_RegionInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The position is read as unsigned and held in 64 bits, so adding a region's height or width to
  // it cannot overflow.
  std::int64_t x = 0;
  std::int64_t y = 0;
  int op = 0;
};

S_RegionInfo ReadRegionInfo(C_ByteReader& in) {
  S_RegionInfo info;
  info.width = in.U32();
  info.height = in.U32();
  info.x = in.U32();
  info.y = in.U32();
  info.op = in.U8() & 7;
  // Three bits can hold 0..7, but only 0..4 name a combination operator. Refusing the rest here
  // lets PlaceRegion cast the value to the enum without a check.
  if (info.op > 4) throw S_Damaged{};
  return info;
}

// The length of an immediate generic region whose length was left open: its
// data ends with 0xFF 0xAC (arithmetic) or 0x00 0x00 (MMR) and a row count.
std::size_t FindUnknownLength(std::span<const std::uint8_t> data, bool mmr) {
  const std::uint8_t first = mmr ? 0x00 : 0xFF;
  const std::uint8_t second = mmr ? 0x00 : 0xAC;
  constexpr std::size_t kHeader = 18;  // region information and flags
  // The search starts behind the 17 bytes of region information and the flags byte. The result
  // covers the two marker bytes and the four-byte row count, so a marker at offset 40 gives a
  // length of 46.
  for (std::size_t i = kHeader; i + 6 <= data.size(); ++i) {
    if (data[i] == first && data[i + 1] == second) return i + 6;
  }
  throw S_Damaged{};
}

}  // namespace

struct C_PDF_Jbig2Decoder::S_Segment {
  std::uint32_t number = 0;
  int type = 0;
  std::vector<std::uint32_t> refs;
};

// What a segment leaves behind for later ones. The kind tells which of the other members is
// filled, and readers test it before use; a new entry counts as a region unless its maker sets
// another kind.
struct C_PDF_Jbig2Decoder::S_Stored {
  enum class E_Kind { Region, Symbols, Patterns, Table };
  E_Kind kind = E_Kind::Region;
  C_PDF_Jbig2HuffTable table;              // a code table
  C_PDF_Jbig2Bitmap bitmap;                // an intermediate region
  std::vector<C_PDF_Jbig2Bitmap> symbols;  // the exported symbols or the patterns of a dictionary
};

// Constructor and destructor are defined here because S_Stored is complete only in this file, and
// destroying the owned entries needs the complete type.
C_PDF_Jbig2Decoder::C_PDF_Jbig2Decoder() = default;
C_PDF_Jbig2Decoder::~C_PDF_Jbig2Decoder() = default;

E_PDF_FilterStatus C_PDF_Jbig2Decoder::Decode(std::span<const std::uint8_t> data, std::span<const std::uint8_t> globals,
                                              C_PDF_DecodeBuffer& out) {
  // The room left in the output doubles as the memory budget for the bitmaps held while decoding.
  m_limit = out.Room();
  E_Stop stop = ReadSegments(globals);
  // The globals must come first, since segments of the image refer to dictionaries stored from
  // them. If they stop early, the image data is not read at all.
  if (stop == E_Stop::None) stop = ReadSegments(data);
  if (stop == E_Stop::TooBig) return E_PDF_FilterStatus::TooBig;
  // Damage after the page was set up does not end here: the rows drawn so far are still written
  // below, and the status reports the fault.
  if (!m_havePage) return E_PDF_FilterStatus::Damaged;
  if (m_heightUnknown && m_stripeEnd > m_page.Height()) m_page.Grow(static_cast<int>(m_stripeEnd), m_defaultPixel);
  // On a page of unknown height the last end-of-stripe segment decides how many rows are written,
  // even if a region made the bitmap taller. Without such a segment m_stripeEnd is -1 and the
  // height reached so far counts.
  const int height = m_heightUnknown && m_stripeEnd >= 0 ? static_cast<int>(m_stripeEnd) : m_page.Height();
  // A page without width has no bytes to write, however many rows it claims.
  if (m_page.Stride() == 0) return stop == E_Stop::None ? E_PDF_FilterStatus::Ok : E_PDF_FilterStatus::Damaged;
  // 0 bits are black in the output; padding bits come out as 1 bits.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(m_page.Stride()));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* bits = m_page.Row(y);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(~bits[i]);
    if (!out.Append(row.data(), row.size())) return E_PDF_FilterStatus::TooBig;
  }
  return stop == E_Stop::None ? E_PDF_FilterStatus::Ok : E_PDF_FilterStatus::Damaged;
}

// Reads header after header until the data is used up. A fault ends the loop and becomes the
// return value, but whatever earlier segments stored or drew stays in place.
C_PDF_Jbig2Decoder::E_Stop C_PDF_Jbig2Decoder::ReadSegments(std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  try {
    while (!in.Rest().empty()) {
      S_Segment segment;
      segment.number = in.U32();
      const std::uint8_t flags = in.U8();
      segment.type = flags & 0x3F;
      const std::uint8_t countByte = in.U8();
      // The top three bits hold the number of referred segments directly; the value 7 announces
      // the long form instead.
      std::uint32_t refCount = countByte >> 5;
      if (refCount == 7) {
        // Long form: a 29-bit count in four bytes, then one retention bit per segment and this one.
        const std::uint32_t rest = (static_cast<std::uint32_t>(countByte & 0x1F) << 24) | (in.U16() << 8);
        refCount = (rest | in.U8()) & 0x1FFFFFFF;
        // Rounds refCount + 1 bits up to whole bytes: 7 references need 8 bits and skip (7 + 8) /
        // 8 = 1 byte, 8 references need 9 bits and skip 2.
        in.Skip((static_cast<std::size_t>(refCount) + 8) / 8);
      }
      // Each reference takes at least one byte, so a count above the remaining bytes cannot be
      // genuine. Testing it first keeps a damaged count from growing the list needlessly.
      if (refCount > in.Rest().size()) throw S_Damaged{};
      // The width of a reference follows from this segment's own number: segment 256 uses one byte
      // for each, segment 300 two, and segment 70000 four.
      const int refSize = segment.number <= 256 ? 1 : segment.number <= 65536 ? 2 : 4;
      for (std::uint32_t i = 0; i < refCount; ++i) {
        segment.refs.push_back(refSize == 1 ? in.U8() : refSize == 2 ? in.U16() : in.U32());
      }
      if ((flags & 0x40) != 0) {
        in.Skip(4);  // page association: there is one page
      } else {
        in.Skip(1);
      }
      std::uint32_t length = in.U32();
      if (length == kUnknownLength) {
        // Just the immediate generic regions have an end marker to search for; for other types an
        // open length leaves no way to find the next segment.
        if (segment.type != kImmediateGeneric && segment.type != kImmediateLosslessGeneric) throw S_Damaged{};
        const std::span<const std::uint8_t> rest = in.Rest();
        // Byte 17 is the region's flags byte, whose lowest bit selects the MMR marker, so it must
        // exist before the search.
        if (rest.size() < 18) throw S_Damaged{};
        length = static_cast<std::uint32_t>(FindUnknownLength(rest, (rest[17] & 1) != 0));
      }
      if (length > in.Rest().size()) throw S_Damaged{};
      const std::span<const std::uint8_t> body = in.Rest().first(length);
      // The reader moves past the body before it is handled, so the next header is found whether
      // or not the handler consumes all its bytes.
      in.Skip(length);
      HandleSegment(segment, body);
    }
  } catch (const S_Damaged&) {
    return E_Stop::Damaged;
  } catch (const S_TooBig&) {
    return E_Stop::TooBig;
  }
  return E_Stop::None;
}

// Picks the handler by type. The variants of a region share one handler, because they differ in
// where the result goes, which PlaceRegion settles from the type.
void C_PDF_Jbig2Decoder::HandleSegment(const S_Segment& segment, std::span<const std::uint8_t> data) {
  switch (segment.type) {
    case kPageInformation:
      PageInformation(data);
      break;
    case kEndOfStripe:
      EndOfStripe(data);
      break;
    case kIntermediateGeneric:
    case kImmediateGeneric:
    case kImmediateLosslessGeneric:
      GenericRegion(segment, data);
      break;
    case kIntermediateRefinement:
    case kImmediateRefinement:
    case kImmediateLosslessRefinement:
      RefinementRegion(segment, data);
      break;
    case kSymbolDictionary:
      SymbolDictionary(segment, data);
      break;
    case kPatternDictionary:
      PatternDictionary(segment, data);
      break;
    case kCodeTable: {
      auto stored = std::make_unique<S_Stored>();
      stored->kind = S_Stored::E_Kind::Table;
      stored->table = C_PDF_Jbig2HuffTable::FromSegment(data);
      m_stored[segment.number] = std::move(stored);
      break;
    }
    case kIntermediateHalftone:
    case kImmediateHalftone:
    case kImmediateLosslessHalftone:
      HalftoneRegion(segment, data);
      break;
    case kIntermediateText:
    case kImmediateText:
    case kImmediateLosslessText:
      TextRegion(segment, data);
      break;
    default:
      break;  // end of page, profiles, extensions and unknown types
  }
}

// Throws S_TooBig if a new bitmap of this size would exceed the budget. With a limit of 1000, a
// page of 600 bytes and 300 stored, 100 remain: 64 x 12 pixels take 96 bytes and pass, 64 x 13
// take 104 and do not. replacesPage leaves the present page out of the sum, for when the new size
// takes its place.
void C_PDF_Jbig2Decoder::CheckSize(std::int64_t width, std::int64_t height, bool replacesPage) const {
  // Every bitmap the decoder holds at once counts: the page, the regions and
  // dictionaries kept for later segments, and the one about to be made.
  const std::size_t page = replacesPage ? 0 : C_PDF_Jbig2Bitmap::ByteSize(m_page.Width(), m_page.Height());
  const std::size_t held = page + m_storedBytes;
  // Testing held first keeps the subtraction from wrapping.
  if (held > m_limit || C_PDF_Jbig2Bitmap::ByteSize(width, height) > m_limit - held) throw S_TooBig{};
}

void C_PDF_Jbig2Decoder::Keep(std::size_t bytes) {
  m_storedBytes += bytes;
  // A size of 0 x 0 needs no bytes, so this tests just the total already held, including the bytes
  // added above.
  CheckSize(0, 0);
}

void C_PDF_Jbig2Decoder::PageInformation(std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  const std::uint32_t width = in.U32();
  const std::uint32_t height = in.U32();
  in.Skip(8);  // resolution
  const std::uint8_t flags = in.U8();
  const std::uint16_t striping = in.U16();
  m_defaultPixel = (flags >> 2) & 1;
  m_heightUnknown = height == 0xFFFFFFFF;
  // A page of unknown height starts with the maximum stripe height if the top bit of the striping
  // field is set, otherwise with no rows: 0x8040 gives 64 rows, 0x0040 gives 0. PlaceRegion and
  // Decode enlarge it later.
  const std::int64_t rows = m_heightUnknown ? ((striping & 0x8000) != 0 ? striping & 0x7FFF : 0) : height;
  CheckSize(width, rows, true);
  m_page = C_PDF_Jbig2Bitmap(static_cast<int>(width), static_cast<int>(rows));
  m_page.Fill(m_defaultPixel);
  m_havePage = true;
  // -1 means that no end of stripe has been seen on this page.
  m_stripeEnd = -1;
}

// Notes how far the page reaches. The segment names the last row counted from 0, so row 63 makes a
// height of 64. The bitmap itself is not enlarged here; Decode does that at the end, relying on
// the size check made below.
void C_PDF_Jbig2Decoder::EndOfStripe(std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  const std::int64_t endRow = in.U32();
  if (!m_havePage || !m_heightUnknown) return;
  CheckSize(m_page.Width(), endRow + 1);
  m_stripeEnd = endRow + 1;
}

// Takes over a finished region. An intermediate one is stored under its segment number and its
// position and operator go unused; any other is combined into the page, which must exist by then.
void C_PDF_Jbig2Decoder::PlaceRegion(const S_Segment& segment, C_PDF_Jbig2Bitmap&& region, std::int64_t x,
                                     std::int64_t y, int op) {
  if (segment.type == kIntermediateGeneric || segment.type == kIntermediateRefinement ||
      segment.type == kIntermediateText || segment.type == kIntermediateHalftone) {
    Keep(C_PDF_Jbig2Bitmap::ByteSize(region.Width(), region.Height()));
    auto stored = std::make_unique<S_Stored>();
    stored->bitmap = std::move(region);
    m_stored[segment.number] = std::move(stored);
    return;
  }
  if (!m_havePage) throw S_Damaged{};
  // A page of unknown height grows to take a region that reaches below it.
  if (m_heightUnknown && y + region.Height() > m_page.Height()) {
    // The taller page replaces the present one, so the present one is not counted twice. The check
    // also comes before the cast to int.
    CheckSize(m_page.Width(), y + region.Height(), true);
    m_page.Grow(static_cast<int>(y + region.Height()), m_defaultPixel);
  }
  m_page.Combine(region, x, y, static_cast<E_PDF_Jbig2Combine>(op));
}

void C_PDF_Jbig2Decoder::GenericRegion(const S_Segment& segment, std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  const S_RegionInfo info = ReadRegionInfo(in);
  const std::uint8_t flags = in.U8();
  const bool mmr = (flags & 1) != 0;
  S_PDF_Jbig2GenericParms parms;
  parms.templateId = (flags >> 1) & 3;
  parms.typicalPrediction = (flags & 8) != 0;
  if (!mmr) {
    // Template 0 has four adaptive pixels and the other templates one, each given as a signed x
    // and y byte. MMR data has no such fields, and reading them would eat into the coded bytes.
    const int pairs = parms.templateId == 0 ? 4 : 1;
    for (int i = 0; i < 2 * pairs; ++i) parms.at[static_cast<std::size_t>(i)] = in.S8();
  }
  std::uint32_t height = info.height;
  std::span<const std::uint8_t> coded = in.Rest();
  if (height == 0xFFFFFFFF && coded.size() >= 4) {
    // Left open in the header: the row count follows the end marker.
    const std::size_t n = coded.size();
    height = (std::uint32_t{coded[n - 4]} << 24) | (std::uint32_t{coded[n - 3]} << 16) |
             (std::uint32_t{coded[n - 2]} << 8) | coded[n - 1];
    coded = coded.first(n - 4);
  }
  // Must precede the constructor, so that an oversized region is refused before its memory is
  // requested.
  CheckSize(info.width, height);
  C_PDF_Jbig2Bitmap region(static_cast<int>(info.width), static_cast<int>(height));
  bool damaged = false;
  if (region.Empty()) {
    // Nothing to decode.
  } else if (mmr) {
    std::size_t used = 0;
    // The fault is only remembered at this point, so that the region can still be placed with
    // whatever rows were decoded.
    damaged = !PDF_DecodeJbig2Mmr(coded, region, used);
  } else {
    C_PDF_MqDecoder mq(coded);
    std::vector<S_PDF_MqContext> contexts = PDF_Jbig2GenericContexts();
    PDF_DecodeJbig2Generic(mq, contexts, parms, region);
  }
  PlaceRegion(segment, std::move(region), info.x, info.y, info.op);
  // Thrown after placing, which keeps the partial region on the page while still ending the
  // segment loop as damaged.
  if (damaged) throw S_Damaged{};
}

// Lists the symbols of all referred dictionaries, in the order of the references and then of each
// dictionary. With dictionaries of 3 and 5 symbols the second one begins at index 3. References to
// something else, such as a code table, are passed over. The pointers lead into m_stored and hold
// only while those entries stay there.
std::vector<const C_PDF_Jbig2Bitmap*> C_PDF_Jbig2Decoder::ReferredSymbols(const S_Segment& segment) const {
  std::vector<const C_PDF_Jbig2Bitmap*> symbols;
  for (std::uint32_t ref : segment.refs) {
    const auto it = m_stored.find(ref);
    if (it == m_stored.end() || it->second->kind != S_Stored::E_Kind::Symbols) continue;
    for (const C_PDF_Jbig2Bitmap& symbol : it->second->symbols) symbols.push_back(&symbol);
  }
  return symbols;
}

// Custom Huffman tables in the order a segment's fields ask for them.
class C_PDF_Jbig2Decoder::C_TableChooser {
 public:
  // Collects the referred code tables in reference order. The pointers lead into the decoder's
  // stored entries, so the chooser must not outlive them.
  C_TableChooser(const C_PDF_Jbig2Decoder& decoder, const S_Segment& segment) {
    for (std::uint32_t ref : segment.refs) {
      const auto it = decoder.m_stored.find(ref);
      if (it != decoder.m_stored.end() && it->second->kind == S_Stored::E_Kind::Table) {
        m_custom.push_back(&it->second->table);
      }
    }
  }
  // selector picks standard[selector]; the custom selector takes the next code table.
  const C_PDF_Jbig2HuffTable* Pick(int selector, std::initializer_list<int> standard, int custom) {
    // Every custom choice uses up one table, so callers must pick in the order of the segment's
    // fields. If the first and third fields are custom, they get the first and second code table.
    if (selector == custom) {
      if (m_next >= m_custom.size()) throw S_Damaged{};
      return m_custom[m_next++];
    }
    // Catches selector values without a meaning, such as 2 where the standard list has two entries
    // and 3 stands for custom.
    if (selector < 0 || static_cast<std::size_t>(selector) >= standard.size()) throw S_Damaged{};
    return &C_PDF_Jbig2HuffTable::Standard(*(standard.begin() + selector));
  }

 private:
  std::vector<const C_PDF_Jbig2HuffTable*> m_custom;
  std::size_t m_next = 0;
};

// Decodes a symbol dictionary and stores its symbols for later text regions and dictionaries. The
// flags decide which optional fields follow, so the reads below must keep their order and
// conditions.
void C_PDF_Jbig2Decoder::SymbolDictionary(const S_Segment& segment, std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  const std::uint16_t flags = in.U16();
  const bool huffman = (flags & 1) != 0;
  S_PDF_Jbig2SymbolParms parms;
  parms.refineAggregate = (flags & 2) != 0;
  parms.generic.templateId = (flags >> 10) & 3;
  parms.refinement.templateId = (flags >> 12) & 1;
  if (!huffman) {
    const int pairs = parms.generic.templateId == 0 ? 4 : 1;
    for (int i = 0; i < 2 * pairs; ++i) parms.generic.at[static_cast<std::size_t>(i)] = in.S8();
  }
  // The refinement's adaptive pixels are present only if refinement is in use and its template is
  // 0.
  if (parms.refineAggregate && parms.refinement.templateId == 0) {
    for (std::size_t i = 0; i < 4; ++i) parms.refinement.at[i] = in.S8();
  }
  parms.exported = in.U32();
  parms.newSymbols = in.U32();
  auto stored = std::make_unique<S_Stored>();
  stored->kind = S_Stored::E_Kind::Symbols;
  if (huffman) {
    C_TableChooser choose(*this, segment);
    S_PDF_Jbig2HuffSymbolTables tables;
    // The four picks follow the order in which custom tables are assigned; swapping two would
    // exchange their tables without any error.
    tables.dh = choose.Pick((flags >> 2) & 3, {4, 5}, 3);
    tables.dw = choose.Pick((flags >> 4) & 3, {2, 3}, 3);
    tables.bmsize = choose.Pick((flags >> 6) & 1, {1}, 1);
    tables.aggregate = choose.Pick((flags >> 7) & 1, {1}, 1);
    stored->symbols = PDF_DecodeJbig2SymbolsHuffman(in.Rest(), parms, tables, ReferredSymbols(segment), m_limit);
  } else {
    stored->symbols = PDF_DecodeJbig2Symbols(in.Rest(), parms, ReferredSymbols(segment), m_limit);
  }
  // All dictionaries together stay within the limit, however they re-export each other's symbols.
  for (const C_PDF_Jbig2Bitmap& symbol : stored->symbols) {
    m_storedBytes += PDF_Jbig2SymbolBytes(symbol.Width(), symbol.Height());
  }
  // The new symbols are already in the total, so the check needs no further size. If it throws,
  // the dictionary is dropped before it reaches m_stored.
  CheckSize(0, 0);
  m_stored[segment.number] = std::move(stored);
}

// Decodes a text region, which draws instances of the referred symbols onto a bitmap filled with
// the default pixel. The Huffman flags exist only for Huffman coding and come directly after the
// region flags.
void C_PDF_Jbig2Decoder::TextRegion(const S_Segment& segment, std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  const S_RegionInfo info = ReadRegionInfo(in);
  const std::uint16_t flags = in.U16();
  const bool huffman = (flags & 1) != 0;
  const std::uint16_t huffmanFlags = huffman ? in.U16() : 0;
  S_PDF_Jbig2TextParms parms;
  parms.refine = (flags & 2) != 0;
  // Two bits hold the logarithm of the strip size, which gives 1, 2, 4 or 8.
  parms.strips = 1 << ((flags >> 2) & 3);
  parms.refCorner = (flags >> 4) & 3;
  parms.transposed = (flags & 0x40) != 0;
  parms.op = static_cast<E_PDF_Jbig2Combine>((flags >> 7) & 3);
  parms.defaultPixel = (flags >> 9) & 1;
  parms.dsOffset = (flags >> 10) & 0x1F;
  // The five bits are a signed number: 15 stays 15, 16 becomes -16 and 31 becomes -1.
  if (parms.dsOffset > 15) parms.dsOffset -= 32;
  parms.refinement.templateId = (flags >> 15) & 1;
  if (parms.refine && parms.refinement.templateId == 0) {
    for (std::size_t i = 0; i < 4; ++i) parms.refinement.at[i] = in.S8();
  }
  parms.instances = in.U32();
  CheckSize(info.width, info.height);
  parms.width = static_cast<int>(info.width);
  parms.height = static_cast<int>(info.height);
  const std::vector<const C_PDF_Jbig2Bitmap*> symbols = ReferredSymbols(segment);
  C_PDF_Jbig2Bitmap region(parms.width, parms.height);
  // The background has to be set before the decoder draws symbols over it.
  region.Fill(parms.defaultPixel);
  if (huffman) {
    C_TableChooser choose(*this, segment);
    S_PDF_Jbig2HuffTextTables tables;
    tables.fs = choose.Pick(huffmanFlags & 3, {6, 7}, 3);
    tables.ds = choose.Pick((huffmanFlags >> 2) & 3, {8, 9, 10}, 3);
    tables.dt = choose.Pick((huffmanFlags >> 4) & 3, {11, 12, 13}, 3);
    // The refinement tables are chosen only when refinement is on, so their selector bits cannot
    // use up a custom table otherwise.
    if (parms.refine) {
      tables.rdw = choose.Pick((huffmanFlags >> 6) & 3, {14, 15}, 3);
      tables.rdh = choose.Pick((huffmanFlags >> 8) & 3, {14, 15}, 3);
      tables.rdx = choose.Pick((huffmanFlags >> 10) & 3, {14, 15}, 3);
      tables.rdy = choose.Pick((huffmanFlags >> 12) & 3, {14, 15}, 3);
      tables.rsize = choose.Pick((huffmanFlags >> 14) & 1, {1}, 1);
    }
    PDF_DecodeJbig2TextHuffman(in.Rest(), parms, tables, symbols, m_limit, region);
  } else {
    // The ID code length depends on the number of symbols, so the complete list must be gathered
    // first.
    S_PDF_Jbig2ArithState state(in.Rest(), PDF_Jbig2SymbolCodeLength(symbols.size()));
    PDF_DecodeJbig2Text(state, parms, symbols, m_limit, region);
  }
  PlaceRegion(segment, std::move(region), info.x, info.y, info.op);
}

// Decodes a region as a correction of a reference bitmap, which is either a stored intermediate
// region or a copy of the page area it will cover.
void C_PDF_Jbig2Decoder::RefinementRegion(const S_Segment& segment, std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  const S_RegionInfo info = ReadRegionInfo(in);
  const std::uint8_t flags = in.U8();
  S_PDF_Jbig2RefinementParms parms;
  parms.templateId = flags & 1;
  parms.typicalPrediction = (flags & 2) != 0;
  if (parms.templateId == 0) {
    for (std::size_t i = 0; i < 4; ++i) parms.at[i] = in.S8();
  }
  CheckSize(info.width, info.height);
  // The reference is the intermediate region referred to, or else the page under this region.
  C_PDF_Jbig2Bitmap pageArea;
  const C_PDF_Jbig2Bitmap* reference = nullptr;
  for (std::uint32_t ref : segment.refs) {
    const auto it = m_stored.find(ref);
    // The loop does not stop at a match, so with several referred regions the last one is used.
    if (it != m_stored.end() && it->second->kind == S_Stored::E_Kind::Region) reference = &it->second->bitmap;
  }
  if (reference == nullptr) {
    if (!m_havePage) throw S_Damaged{};
    // Crop returns a copy of the region's size, with pixels beyond the page as 0. Reference and
    // result are therefore separate bitmaps.
    pageArea = m_page.Crop(info.x, info.y, static_cast<int>(info.width), static_cast<int>(info.height));
    reference = &pageArea;
  }
  C_PDF_Jbig2Bitmap region(static_cast<int>(info.width), static_cast<int>(info.height));
  C_PDF_MqDecoder mq(in.Rest());
  std::vector<S_PDF_MqContext> contexts = PDF_Jbig2RefinementContexts();
  PDF_DecodeJbig2Refinement(mq, contexts, parms, *reference, region);
  PlaceRegion(segment, std::move(region), info.x, info.y, info.op);
}

// Decodes the patterns that halftone regions draw with. They share the symbols member of S_Stored,
// and the kind Patterns keeps ReferredSymbols from taking them for text symbols.
void C_PDF_Jbig2Decoder::PatternDictionary(const S_Segment& segment, std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  const std::uint8_t flags = in.U8();
  S_PDF_Jbig2PatternParms parms;
  parms.mmr = (flags & 1) != 0;
  parms.templateId = (flags >> 1) & 3;
  parms.width = in.U8();
  parms.height = in.U8();
  parms.grayMax = in.U32();
  auto stored = std::make_unique<S_Stored>();
  stored->kind = S_Stored::E_Kind::Patterns;
  stored->symbols = PDF_DecodeJbig2Patterns(in.Rest(), parms, m_limit);
  std::size_t bytes = 0;
  for (const C_PDF_Jbig2Bitmap& pattern : stored->symbols) {
    bytes += C_PDF_Jbig2Bitmap::ByteSize(pattern.Width(), pattern.Height());
  }
  // Counted before storing, so a dictionary that breaks the budget is not kept.
  Keep(bytes);
  m_stored[segment.number] = std::move(stored);
}

// Decodes a halftone region by handing the grid and the patterns to the halftone decoder, which
// works on a bitmap already filled with the default pixel.
void C_PDF_Jbig2Decoder::HalftoneRegion(const S_Segment& segment, std::span<const std::uint8_t> data) {
  C_ByteReader in(data);
  const S_RegionInfo info = ReadRegionInfo(in);
  const std::uint8_t flags = in.U8();
  S_PDF_Jbig2HalftoneParms parms;
  parms.mmr = (flags & 1) != 0;
  parms.templateId = (flags >> 1) & 3;
  parms.enableSkip = (flags & 8) != 0;
  const int op = (flags >> 4) & 7;
  if (op > 4) throw S_Damaged{};
  parms.op = static_cast<E_PDF_Jbig2Combine>(op);
  parms.defaultPixel = (flags >> 7) & 1;
  parms.gridWidth = in.U32();
  parms.gridHeight = in.U32();
  // The grid's origin is signed, unlike its size and steps, so it may lie to the left of or above
  // the region.
  parms.gridX = in.S32();
  parms.gridY = in.S32();
  parms.stepX = in.U16();
  parms.stepY = in.U16();
  std::vector<const C_PDF_Jbig2Bitmap*> patterns;
  for (std::uint32_t ref : segment.refs) {
    const auto it = m_stored.find(ref);
    if (it == m_stored.end() || it->second->kind != S_Stored::E_Kind::Patterns) continue;
    for (const C_PDF_Jbig2Bitmap& pattern : it->second->symbols) patterns.push_back(&pattern);
    // Only the first pattern dictionary found is used, whereas ReferredSymbols joins all symbol
    // dictionaries.
    break;
  }
  CheckSize(info.width, info.height);
  C_PDF_Jbig2Bitmap region(static_cast<int>(info.width), static_cast<int>(info.height));
  region.Fill(parms.defaultPixel);
  PDF_DecodeJbig2Halftone(in.Rest(), parms, patterns, m_limit, region);
  PlaceRegion(segment, std::move(region), info.x, info.y, info.op);
}
