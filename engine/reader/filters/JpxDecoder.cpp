/*
 * Turns a JPEG 2000 file or bare codestream into rows of packed pixels appended to the output
 * buffer. ReadBoxes finds the codestream, and ReadCodestream reads the main header and gathers
 * headers and packet bytes per tile, since the parts of a tile may lie apart. DecodeTiles then
 * resolves the parameters of one tile after another, has C_PDF_JpxTile decode it and lets
 * WriteTile pack the samples. SIZ has to come before the other segments, because it sets the
 * component count, the tile list and the row layout they rely on. Errors travel as exceptions up
 * to Decode, which turns them into a status.
 */
#include "engine/reader/filters/JpxDecoder.h"

#include <algorithm>

namespace {

constexpr int kSOC = 0xFF4F;
constexpr int kSIZ = 0xFF51;
constexpr int kCOD = 0xFF52;
constexpr int kCOC = 0xFF53;
constexpr int kQCD = 0xFF5C;
constexpr int kQCC = 0xFF5D;
constexpr int kRGN = 0xFF5E;
constexpr int kPOC = 0xFF5F;
constexpr int kPPM = 0xFF60;
constexpr int kPPT = 0xFF61;
constexpr int kSOT = 0xFF90;
constexpr int kSOD = 0xFF93;
constexpr int kEOC = 0xFFD9;

// Work allowed before any input byte: enough for the structures of a large
// picture of few bytes; each input byte buys more.
constexpr std::uint64_t kBaseWork = 1u << 20;
constexpr std::uint64_t kWorkPerByte = 64;

// Packs the four characters big-endian, as U32 reads them from the file, so "jp2h" becomes
// 0x6A703268. The array of five includes the closing zero of the literal.
constexpr std::uint32_t BoxType(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3]));
}

// The range check comes before the read, and PDF_JpxFail leaves by an exception. Callers can
// therefore read fields without checking the segment size first.
std::uint32_t U16(std::span<const std::uint8_t> d, std::size_t pos) {
  if (pos + 2 > d.size()) PDF_JpxFail("marker segment too short");
  return static_cast<std::uint32_t>(d[pos]) << 8 | d[pos + 1];
}
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t pos) {
  if (pos + 4 > d.size()) PDF_JpxFail("marker segment too short");
  return U16(d, pos) << 16 | U16(d, pos + 2);
}
std::uint8_t U8(std::span<const std::uint8_t> d, std::size_t pos) {
  if (pos >= d.size()) PDF_JpxFail("marker segment too short");
  return d[pos];
}
// Rounds up for a non-negative a and a positive b: CeilDiv(10, 4) is 13 / 4 = 3.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

}  // namespace

// A codestream starts with the marker 0xFF4F, so a first byte of 0xFF tells it from a box file.
// Empty input goes to ReadBoxes and fails there. On an error the output is cut back to m_outBase,
// which keeps what the caller had in the buffer before; running out of memory is reported as
// TooBig.
E_PDF_FilterStatus C_PDF_JpxDecoder::Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) {
  m_out = &out;
  m_outBase = out.Size();
  m_budget.left = kBaseWork + kWorkPerByte * static_cast<std::uint64_t>(input.size());
  try {
    if (!input.empty() && input[0] == 0xFF) {
      ReadCodestream(input);
    } else {
      ReadBoxes(input);
    }
    return E_PDF_FilterStatus::Ok;
  } catch (const S_PDF_JpxError& error) {
    out.Truncate(m_outBase);
    return error.kind == S_PDF_JpxError::E_Kind::TooBig ? E_PDF_FilterStatus::TooBig : E_PDF_FilterStatus::Damaged;
  } catch (const std::bad_alloc&) {
    out.Truncate(m_outBase);
    return E_PDF_FilterStatus::TooBig;
  }
}

// Gives 0 when there are no components or their depths differ: 8, 8, 8 yields 8, while 8, 8, 1
// yields 0.
int C_PDF_JpxDecoder::CommonPrecision() const {
  if (m_components.empty()) {
    return 0;
  }
  for (const S_PDF_JpxComponent& comp : m_components) {
    if (comp.precision != m_components.front().precision) {
      return 0;
    }
  }
  return m_components.front().precision;
}

void C_PDF_JpxDecoder::ReadBoxes(std::span<const std::uint8_t> input) {
  bool haveHeader = false;
  std::size_t pos = 0;
  while (pos < input.size()) {
    if (input.size() - pos < 8) PDF_JpxFail("box header cut short");
    std::uint64_t length = U32(input, pos);
    const std::uint32_t type = U32(input, pos + 4);
    std::size_t headerSize = 8;
    // A length of 1 means that the real one follows as 64 bits, and 0 means that the box runs to
    // the end of the input.
    if (length == 1) {
      if (input.size() - pos < 16) PDF_JpxFail("box header cut short");
      length = static_cast<std::uint64_t>(U32(input, pos + 8)) << 32 | U32(input, pos + 12);
      headerSize = 16;
    } else if (length == 0) {
      length = input.size() - pos;
    }
    // The length includes the header. Demanding at least headerSize keeps the subtraction below
    // from wrapping and makes pos advance.
    if (length < headerSize || length > input.size() - pos) PDF_JpxFail("box length out of range");
    const std::span<const std::uint8_t> content =
        input.subspan(pos + headerSize, static_cast<std::size_t>(length) - headerSize);
    if (type == BoxType("jp2h")) {
      // A super box: its boxes follow at once.
      pos += headerSize;
      continue;
    }
    if (type == BoxType("ihdr")) {
      if (content.size() < 14) PDF_JpxFail("image header too short");
      if (content[11] != 7) PDF_JpxFail("image header names another compression");
      haveHeader = true;
    } else if (type == BoxType("colr")) {
      if (content.size() < 3) PDF_JpxFail("colour box too short");
      // The 32-bit colour space number follows three leading bytes and is read for method 1 alone.
      if (content[0] == 1) {
        const std::uint32_t space = U32(content, 3);
        if (space == 2 || (space >= 5 && space <= 8) || space == 10 || space == 15 || space == 19) {
          PDF_JpxFail("colour space not supported");
        }
      }
      // Profiles and other methods are left to the PDF's colour space.
    } else if (type == BoxType("jp2c")) {
      if (!haveHeader) PDF_JpxFail("codestream before the image header");
      // The first codestream ends the search; boxes after it are not looked at.
      ReadCodestream(content);
      return;
    }
    pos += static_cast<std::size_t>(length);
  }
  PDF_JpxFail("no codestream");
}

void C_PDF_JpxDecoder::ReadCodestream(std::span<const std::uint8_t> cs) {
  if (U16(cs, 0) != kSOC) PDF_JpxFail("codestream does not start with SOC");
  std::size_t pos = 2;
  // Main header.
  for (;;) {
    const std::uint32_t marker = U16(cs, pos);
    if (marker == kSOT) break;
    if ((marker & 0xFF00) != 0xFF00) PDF_JpxFail("marker expected in the main header");
    // The length counts its own two bytes but not the marker. A length of 12 thus means 10 bytes
    // of content from pos + 4, with the next marker at pos + 14.
    const std::uint32_t length = U16(cs, pos + 2);
    if (length < 2 || pos + 2 + length > cs.size()) PDF_JpxFail("marker segment runs past the data");
    const std::span<const std::uint8_t> seg = cs.subspan(pos + 4, length - 2);
    if (marker == kSIZ) {
      if (m_haveSiz) PDF_JpxFail("second SIZ");
      ReadSiz(seg);
    } else {
      // The component count from SIZ decides how wide component indexes are and how long the
      // per-component tables must be.
      if (!m_haveSiz) PDF_JpxFail("SIZ must come first");
      ReadHeaderSegment(static_cast<int>(marker), seg, m_main, false, nullptr);
    }
    pos += 2 + length;
  }
  // ResolveParams falls back on the main COD and QCD without testing them, so they must be present
  // from here on.
  if (!m_haveSiz || !m_main.cod || !m_main.qcd) PDF_JpxFail("main header lacks SIZ, COD or QCD");
  // Tile parts.
  while (pos + 2 <= cs.size()) {
    const std::uint32_t marker = U16(cs, pos);
    if (marker == kEOC) break;
    if (marker != kSOT) PDF_JpxFail("tile part expected");
    if (U16(cs, pos + 2) != 10) PDF_JpxFail("SOT of the wrong length");
    const std::uint32_t index = U16(cs, pos + 4);
    std::uint64_t partLength = U32(cs, pos + 6);
    if (index >= m_tiles.size()) PDF_JpxFail("tile index out of range");
    if (partLength == 0) {
      // The last tile part reaches to the end of the codestream.
      partLength = cs.size() - pos;
      if (partLength >= 14 && cs[cs.size() - 2] == 0xFF && cs[cs.size() - 1] == 0xD9) partLength -= 2;
    }
    // The part length counts from the SOT marker. The minimum of 14 is 12 bytes of SOT segment
    // plus the two of SOD.
    if (partLength < 14 || partLength > cs.size() - pos) PDF_JpxFail("tile part runs past the data");
    const std::size_t end = pos + static_cast<std::size_t>(partLength);
    // Parts of different tiles may be interleaved, so headers and data are collected under the
    // tile index and the bytes joined in order of arrival.
    S_TileState& tile = m_tiles[index];
    tile.seen = true;
    ++tile.parts;
    // Zero means that this part doesn't state the number of parts, so a count from another part is
    // kept.
    if (cs[pos + 11] != 0) tile.declaredParts = cs[pos + 11];
    std::size_t p = pos + 12;
    for (;;) {
      // The header is bounded by the end of the part, not of the codestream. Too few bytes read as
      // 0, which fails the marker test below.
      const std::uint32_t m = p + 2 <= end ? U16(cs, p) : 0;
      if (m == kSOD) break;
      if ((m & 0xFF00) != 0xFF00) PDF_JpxFail("marker expected in a tile-part header");
      const std::uint32_t length = p + 4 <= end ? U16(cs, p + 2) : 0;
      if (length < 2 || p + 2 + length > end) PDF_JpxFail("marker segment runs past the tile part");
      ReadHeaderSegment(static_cast<int>(m), cs.subspan(p + 4, length - 2), tile.header, true, &tile);
      p += 2 + length;
    }
    p += 2;
    if (!m_ppm.empty()) {
      // Each tile part takes the next run of packed headers of the main header.
      const std::uint32_t count = U32(m_ppm, m_ppmPos);
      // U32 has already made sure that the four count bytes exist, so the subtraction can't wrap.
      if (count > m_ppm.size() - m_ppmPos - 4) PDF_JpxFail("packed headers run past their marker");
      tile.packedHeaders.insert(tile.packedHeaders.end(), m_ppm.begin() + static_cast<std::ptrdiff_t>(m_ppmPos + 4),
                                m_ppm.begin() + static_cast<std::ptrdiff_t>(m_ppmPos + 4 + count));
      m_ppmPos += 4 + count;
    }
    // Copying is charged to the work budget at one unit per 64 bytes plus one for the part: 6400
    // bytes cost 101.
    m_budget.Charge(1 + (end - p) / 64);
    tile.data.insert(tile.data.end(), cs.begin() + static_cast<std::ptrdiff_t>(p),
                     cs.begin() + static_cast<std::ptrdiff_t>(end));
    pos = end;
  }
  DecodeTiles();
}

// Reads the image area, the tile grid and the components, then sizes everything that depends on
// them. m_haveSiz is set last, once the checks have passed.
void C_PDF_JpxDecoder::ReadSiz(std::span<const std::uint8_t> seg) {
  m_x1 = U32(seg, 2);
  m_y1 = U32(seg, 6);
  m_x0 = U32(seg, 10);
  m_y0 = U32(seg, 14);
  m_tileW = U32(seg, 18);
  m_tileH = U32(seg, 22);
  m_tileX0 = U32(seg, 26);
  m_tileY0 = U32(seg, 30);
  const std::uint32_t count = U16(seg, 34);
  if (m_x0 >= m_x1 || m_y0 >= m_y1) PDF_JpxFail("empty image area");
  // The first tile has to contain the image origin: it may start before it, but must end beyond
  // it.
  if (m_tileW == 0 || m_tileH == 0 || m_tileX0 > m_x0 || m_tileY0 > m_y0 || m_tileX0 + m_tileW <= m_x0 ||
      m_tileY0 + m_tileH <= m_y0) {
    PDF_JpxFail("tile grid does not cover the image");
  }
  if (count == 0 || count > kMaxComponents) PDF_JpxFail("component count out of range");
  if (seg.size() < 36 + 3 * static_cast<std::size_t>(count)) PDF_JpxFail("SIZ too short");
  for (std::size_t c = 0; c < count; ++c) {
    S_PDF_JpxComponent comp;
    const std::uint8_t depth = seg[36 + 3 * c];
    // The low seven bits hold the depth less one and the top bit the sign: 0x07 is 8 bits
    // unsigned, 0x87 is 8 bits signed.
    comp.precision = (depth & 0x7F) + 1;
    comp.isSigned = (depth & 0x80) != 0;
    comp.dx = seg[37 + 3 * c];
    comp.dy = seg[38 + 3 * c];
    if (comp.precision > kMaxPrecision) PDF_JpxFail("component precision deeper than 16 bits");
    if (comp.dx == 0 || comp.dy == 0) PDF_JpxFail("component sub-sampling of zero");
    m_components.push_back(comp);
  }
  // Runs before the tile list is allocated, so a picture too large for the output is turned down
  // first.
  CheckSizes();
  // A partly filled last column counts as a tile: x1 = 1000 with an origin of 0 and tiles 256 wide
  // makes 4 columns.
  m_tilesX = CeilDiv(m_x1 - m_tileX0, m_tileW);
  m_tilesY = CeilDiv(m_y1 - m_tileY0, m_tileH);
  // SOT carries the tile index in 16 bits; the limit also bounds the resize that follows.
  if (m_tilesX * m_tilesY > 65535) PDF_JpxFail("more tiles than a codestream can index");
  m_tiles.resize(static_cast<std::size_t>(m_tilesX * m_tilesY));
  m_main.coc.resize(count);
  m_main.qcc.resize(count);
  m_main.rgn.resize(count);
  m_haveSiz = true;
}

// Reads one byte for up to 256 components and two beyond that, and moves pos past it for the
// caller. The returned index is within m_components, so callers index their tables with it
// directly.
std::size_t C_PDF_JpxDecoder::ReadComponentIndex(std::span<const std::uint8_t> seg, std::size_t& pos) const {
  std::size_t c;
  if (m_components.size() < 257) {
    c = U8(seg, pos);
    pos += 1;
  } else {
    c = U16(seg, pos);
    pos += 2;
  }
  if (c >= m_components.size()) PDF_JpxFail("component index out of range");
  return c;
}

S_PDF_JpxCodingStyle C_PDF_JpxDecoder::ReadCodingStyle(std::span<const std::uint8_t> seg, std::size_t pos,
                                                       bool userPrecincts) const {
  S_PDF_JpxCodingStyle style;
  style.levels = U8(seg, pos);
  // The sizes are powers of two stored less two, so a byte of 4 gives 6, a side of 64 samples.
  style.blockWidth = U8(seg, pos + 1) + 2;
  style.blockHeight = U8(seg, pos + 2) + 2;
  style.blockStyle = U8(seg, pos + 3);
  const std::uint8_t transform = U8(seg, pos + 4);
  if (style.levels > 32) PDF_JpxFail("too many decomposition levels");
  // A sum of 12 means 4096 samples, the kMaxArea of the block decoder.
  if (style.blockWidth > 10 || style.blockHeight > 10 || style.blockWidth + style.blockHeight > 12) {
    PDF_JpxFail("code-block size out of range");
  }
  if (transform > 1) PDF_JpxFail("unknown wavelet filter");
  style.reversible = transform == 1;
  // There is one precinct byte per resolution, which is one more than the levels. The limit on
  // levels above also bounds this index. Without precincts in the segment, each entry gets 0xFF.
  for (int r = 0; r <= style.levels; ++r) {
    style.precincts[static_cast<std::size_t>(r)] =
        userPrecincts ? U8(seg, pos + 5 + static_cast<std::size_t>(r)) : std::uint8_t{0xFF};
  }
  return style;
}

S_PDF_JpxQuantisation C_PDF_JpxDecoder::ReadQuantisation(std::span<const std::uint8_t> seg, std::size_t pos) const {
  S_PDF_JpxQuantisation quant;
  const std::uint8_t sq = U8(seg, pos);
  // The low five bits are the style and the top three the guard bits: 0x42 means style 2 with 2
  // guard bits.
  quant.style = sq & 0x1F;
  quant.guardBits = sq >> 5;
  ++pos;
  if (quant.style == 0) {
    // Style 0 stores just an exponent in the top five bits of a byte. It is moved to the top of a
    // 16-bit step, so it sits where the two-byte styles have theirs: 0x48 becomes 0x4800.
    for (; pos < seg.size(); ++pos) quant.steps.push_back(static_cast<std::uint16_t>((seg[pos] >> 3) << 11));
  } else if (quant.style == 1 || quant.style == 2) {
    for (; pos + 1 < seg.size(); pos += 2) quant.steps.push_back(static_cast<std::uint16_t>(U16(seg, pos)));
  } else {
    PDF_JpxFail("unknown quantisation style");
  }
  if (quant.steps.empty()) PDF_JpxFail("quantisation without steps");
  return quant;
}

// Stores one marker segment in header, either the main one or that of a tile, so that
// ResolveParams can rank them later. A repeated COD, COC, QCD, QCC or RGN replaces the earlier
// one, while POC entries and packed headers add up. For a tile-part header, tile must be set.
void C_PDF_JpxDecoder::ReadHeaderSegment(int marker, std::span<const std::uint8_t> seg, S_Header& header, bool inTile,
                                         S_TileState* tile) {
  const std::size_t count = m_components.size();
  // A tile's header starts out without per-component tables and gets them with its first segment.
  if (header.coc.size() != count) {
    header.coc.resize(count);
    header.qcc.resize(count);
    header.rgn.resize(count);
  }
  switch (marker) {
    case kCOD: {
      S_Cod cod;
      const std::uint8_t scod = U8(seg, 0);
      cod.order = U8(seg, 1);
      cod.layers = static_cast<int>(U16(seg, 2));
      cod.mct = U8(seg, 4) != 0;
      cod.sop = (scod & 2) != 0;
      cod.eph = (scod & 4) != 0;
      if (cod.order > kJpxCPRL || cod.layers == 0) PDF_JpxFail("bad COD");
      cod.style = ReadCodingStyle(seg, 5, (scod & 1) != 0);
      // Stored after the checks and ReadCodingStyle, so a bad segment leaves no half-filled COD.
      header.cod = cod;
      break;
    }
    case kCOC: {
      std::size_t pos = 0;
      const std::size_t c = ReadComponentIndex(seg, pos);
      const std::uint8_t scoc = U8(seg, pos);
      header.coc[c] = ReadCodingStyle(seg, pos + 1, (scoc & 1) != 0);
      break;
    }
    case kQCD:
      header.qcd = ReadQuantisation(seg, 0);
      break;
    case kQCC: {
      std::size_t pos = 0;
      const std::size_t c = ReadComponentIndex(seg, pos);
      header.qcc[c] = ReadQuantisation(seg, pos);
      break;
    }
    case kRGN: {
      std::size_t pos = 0;
      const std::size_t c = ReadComponentIndex(seg, pos);
      if (U8(seg, pos) != 0) PDF_JpxFail("unknown region-of-interest style");
      header.rgn[c] = U8(seg, pos + 1);
      break;
    }
    case kPOC: {
      const std::size_t wide = count < 257 ? 1 : 2;
      // An entry takes 7 bytes with one-byte component indexes and 9 with two-byte ones. The loop
      // condition covers a whole entry, which is why seg is read without further checks; a shorter
      // rest is ignored.
      const std::size_t entry = 5 + 2 * wide;
      for (std::size_t pos = 0; pos + entry <= seg.size(); pos += entry) {
        S_PDF_JpxProgression change;
        std::size_t p = pos;
        change.resStart = seg[p++];
        change.compStart = static_cast<int>(wide == 1 ? seg[p] : U16(seg, p));
        p += wide;
        change.layerEnd = static_cast<int>(U16(seg, p));
        p += 2;
        change.resEnd = seg[p++];
        change.compEnd = static_cast<int>(wide == 1 ? seg[p] : U16(seg, p));
        // One byte can't express 256, so an end of 0 stands for it.
        if (wide == 1 && change.compEnd == 0) change.compEnd = 256;
        p += wide;
        change.order = seg[p];
        if (change.order > kJpxCPRL) PDF_JpxFail("bad progression order change");
        header.poc.push_back(change);
      }
      break;
    }
    case kPPM:
      if (inTile) PDF_JpxFail("PPM in a tile-part header");
      // Skips the leading index byte, with std::min guarding against an empty segment. The
      // contents are joined first and split into runs at the tile parts, so a run may cross from
      // one segment into the next.
      m_ppm.insert(m_ppm.end(), seg.begin() + std::min<std::ptrdiff_t>(1, std::ssize(seg)), seg.end());
      break;
    case kPPT:
      if (tile == nullptr) PDF_JpxFail("PPT in the main header");
      tile->packedHeaders.insert(tile->packedHeaders.end(), seg.begin() + std::min<std::ptrdiff_t>(1, std::ssize(seg)),
                                 seg.end());
      break;
    default:
      // TLM, PLM, PLT, CRG, COM and unknown segments carry nothing needed here.
      break;
  }
}

// Merges the tile's header with the main one into a full set of parameters per component, so the
// tile decoder needn't know where a value came from.
S_PDF_JpxTileParams C_PDF_JpxDecoder::ResolveParams(const S_Header& tile) const {
  S_PDF_JpxTileParams params;
  const S_Cod& cod = tile.cod ? *tile.cod : *m_main.cod;
  params.order = cod.order;
  params.layers = cod.layers;
  params.mct = cod.mct;
  params.sop = cod.sop;
  params.eph = cod.eph;
  const std::size_t count = m_components.size();
  for (std::size_t c = 0; c < count; ++c) {
    // A tile's own COC, then its COD, then the main COC, then the main COD.
    const bool tileCoc = c < tile.coc.size() && tile.coc[c];
    params.coding.push_back(tileCoc         ? *tile.coc[c]
                            : tile.cod      ? tile.cod->style
                            : m_main.coc[c] ? *m_main.coc[c]
                                            : m_main.cod->style);
    // A tile without header segments still has empty tables, hence the size test before the
    // lookup. The order of precedence is the same as for the coding style.
    const bool tileQcc = c < tile.qcc.size() && tile.qcc[c];
    params.quant.push_back(tileQcc         ? *tile.qcc[c]
                           : tile.qcd      ? *tile.qcd
                           : m_main.qcc[c] ? *m_main.qcc[c]
                                           : *m_main.qcd);
    const bool tileRgn = c < tile.rgn.size() && tile.rgn[c];
    // There is no general setting to fall back on here; a component without RGN gets a shift of 0.
    params.roiShift.push_back(tileRgn ? *tile.rgn[c] : m_main.rgn[c] ? *m_main.rgn[c] : 0);
  }
  // A tile's progression changes replace those of the main header as a whole; the two lists aren't
  // merged.
  params.changes = !tile.poc.empty() ? tile.poc : m_main.poc;
  return params;
}

// Works out the pixel layout and checks it against the room in the output. Components lie side by
// side as bits: three of 8 bits get the offsets 0, 8 and 16 in a 24-bit pixel, and a row of 10
// such pixels takes 30 bytes. Rows are padded to whole bytes.
void C_PDF_JpxDecoder::CheckSizes() {
  const auto width = static_cast<std::uint64_t>(m_x1 - m_x0);
  const auto height = static_cast<std::uint64_t>(m_y1 - m_y0);
  m_pixelBits = 0;
  m_bitOffsets.clear();
  std::uint64_t samples = 0;
  const std::uint64_t room = m_out->Room();
  for (const S_PDF_JpxComponent& comp : m_components) {
    m_bitOffsets.push_back(m_pixelBits);
    m_pixelBits += static_cast<std::size_t>(comp.precision);
    // The samples of every component are held as ints while a tile decodes.
    samples += static_cast<std::uint64_t>(CeilDiv(m_x1, comp.dx) - CeilDiv(m_x0, comp.dx)) *
               static_cast<std::uint64_t>(CeilDiv(m_y1, comp.dy) - CeilDiv(m_y0, comp.dy));
    if (samples > room) PDF_JpxTooBig("picture larger than the room for it");
  }
  const std::uint64_t rowBytes = (width * m_pixelBits + 7) / 8;
  // Dividing the room by the height avoids a product that could overflow. ReadSiz has already
  // ruled out a height of 0.
  if (rowBytes == 0 || rowBytes > room / height) PDF_JpxTooBig("picture larger than the room for it");
  m_rowBytes = static_cast<std::size_t>(rowBytes);
}

void C_PDF_JpxDecoder::DecodeTiles() {
  const std::size_t total = m_rowBytes * static_cast<std::size_t>(m_y1 - m_y0);
  // The zero fill matters beyond the size: WriteTile sets one bits and leaves zero bits as they
  // are.
  if (!m_out->Repeat(0, total)) PDF_JpxTooBig("picture larger than the room for it");
  // Every tile has at least one tile part, and all it announces.
  for (const S_TileState& state : m_tiles) {
    if (!state.seen || state.parts < state.declaredParts) PDF_JpxFail("tile parts missing");
  }
  for (std::size_t t = 0; t < m_tiles.size(); ++t) {
    S_TileState& state = m_tiles[t];
    // Tiles are numbered row by row, so the remainder is the column and the quotient the row.
    const std::int64_t p = static_cast<std::int64_t>(t) % m_tilesX;
    const std::int64_t q = static_cast<std::int64_t>(t) / m_tilesX;
    // Tiles are clipped to the image: with tiles 256 wide from 0 and x1 = 1000, column 3 covers
    // 768 to 1000.
    const std::int64_t tx0 = std::max(m_tileX0 + p * m_tileW, m_x0);
    const std::int64_t ty0 = std::max(m_tileY0 + q * m_tileH, m_y0);
    const std::int64_t tx1 = std::min(m_tileX0 + (p + 1) * m_tileW, m_x1);
    const std::int64_t ty1 = std::min(m_tileY0 + (q + 1) * m_tileH, m_y1);
    const S_PDF_JpxTileParams params = ResolveParams(state.header);
    C_PDF_JpxTile tile(m_components, params, tx0, ty0, tx1, ty1, m_budget);
    tile.ReadPackets(state.data, state.packedHeaders);
    // Swapping with an empty vector gives the memory back, which clear() need not do. Reconstruct
    // has to manage without these bytes.
    std::vector<std::uint8_t>().swap(state.data);
    tile.Reconstruct();
    WriteTile(tile, tx0, ty0, tx1, ty1);
  }
}

void C_PDF_JpxDecoder::WriteTile(const C_PDF_JpxTile& tile, std::int64_t tx0, std::int64_t ty0, std::int64_t tx1,
                                 std::int64_t ty1) {
  std::uint8_t* base = m_out->MutableData() + m_outBase;
  for (std::size_t c = 0; c < m_components.size(); ++c) {
    const S_PDF_JpxComponent& info = m_components[c];
    const S_PDF_JpxPlane& plane = tile.Plane(c);
    const std::int64_t planeW = plane.x1 - plane.x0;
    const std::int64_t planeH = plane.y1 - plane.y0;
    // A sub-sampled component may have no sample in a small tile; its bits then stay zero.
    if (planeW <= 0 || planeH <= 0) continue;
    const int precision = info.precision;
    for (std::int64_t y = ty0; y < ty1; ++y) {
      // The component sample that covers this row of the reference grid.
      const std::int64_t sy = std::clamp(y / info.dy - plane.y0, std::int64_t{0}, planeH - 1);
      const std::int32_t* samples = plane.samples.data() + static_cast<std::size_t>(sy * planeW);
      std::uint8_t* row = base + static_cast<std::size_t>(y - m_y0) * m_rowBytes;
      for (std::int64_t x = tx0; x < tx1; ++x) {
        // The division repeats a sub-sampled value: with dx = 2 and plane.x0 = 0, columns 4 and 5
        // both take sample 2. The clamp covers tiles that start between samples: x = 5 with
        // plane.x0 = 3 gives 2 - 3 = -1, which becomes 0.
        const std::int64_t sx = std::clamp(x / info.dx - plane.x0, std::int64_t{0}, planeW - 1);
        const auto value = static_cast<std::uint32_t>(samples[sx]);
        std::size_t bit = static_cast<std::size_t>(x - m_x0) * m_pixelBits + m_bitOffsets[c];
        // Samples that fill whole bytes are stored directly, 16-bit ones with the high byte first;
        // other depths or positions go bit by bit.
        if (precision == 8 && (bit & 7) == 0) {
          row[bit >> 3] = static_cast<std::uint8_t>(value);
        } else if (precision == 16 && (bit & 7) == 0) {
          row[bit >> 3] = static_cast<std::uint8_t>(value >> 8);
          row[(bit >> 3) + 1] = static_cast<std::uint8_t>(value);
        } else {
          // Writes the highest bit first. A 4-bit value of 1010 at bit 4 sets 0x08 and 0x02 and
          // leaves the neighbouring component in the upper half of the byte untouched.
          for (int k = precision - 1; k >= 0; --k, ++bit) {
            if (((value >> k) & 1) != 0) row[bit >> 3] |= static_cast<std::uint8_t>(0x80u >> (bit & 7));
          }
        }
      }
    }
  }
}
