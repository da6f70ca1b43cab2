/*
 * Decodes Huffman-coded JPEG data, sequential or progressive, into interleaved 8-bit samples.
 * Decode walks the markers, and ReadSegment stores tables, frame and scan parameters in members
 * that later steps read. When the first scan of a sequential picture carries all its components,
 * each MCU row is decoded, transformed and emitted in turn, and reading stops there. Otherwise the
 * scans build up coefficients in memory, and Decode transforms and emits the rows once the markers
 * are read. Both ways share sample buffers that hold one MCU row, so a row must be emitted before
 * the next is transformed.
 */
#include "engine/reader/filters/DctDecoder.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/reader/filters/DctIdct.h"

namespace {

constexpr int kSof0 = 0xC0;  // baseline
constexpr int kSof1 = 0xC1;  // extended sequential, Huffman
constexpr int kSof2 = 0xC2;  // progressive, Huffman
constexpr int kDht = 0xC4;
constexpr int kRst0 = 0xD0;
constexpr int kRst7 = 0xD7;
constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kDqt = 0xDB;
constexpr int kDri = 0xDD;
constexpr int kApp14 = 0xEE;
constexpr int kTem = 0x01;

// Zig-zag position -> natural (row-major) index. Run lengths in damaged data
// can step past position 63; those positions land on 63 instead of outside
// the block.
constexpr std::array<std::uint8_t, 80> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

inline std::uint8_t Clip(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Rounds up for a >= 0 and b > 0: CeilDiv(17, 8) is 24 / 8 = 3.
inline int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// Whether any AC coefficient of a block is non-zero (flat areas, such as the
// background of a scanned page, are mostly DC-only blocks).
inline bool HasAc(const std::int16_t* block) {
  // 15 words of 8 bytes are the 60 coefficients from 4 to 63; 1 to 3 are tested apart so that the
  // DC value in block[0] stays out. memcpy avoids reading the int16 array through another type.
  std::uint64_t words[15];
  std::memcpy(words, block + 4, sizeof words);
  std::uint64_t any = static_cast<std::uint16_t>(block[1] | block[2] | block[3]);
  for (const std::uint64_t word : words) any |= word;
  return any != 0;
}

// One RGB row from luma samples and per-pixel chroma terms; a plain loop the
// compiler vectorises, built for AVX2 too and chosen at run time.
__attribute__((target_clones("avx2", "default"))) void YccToRgbRow(const std::uint8_t* __restrict luma,
                                                                   const int* __restrict addR,
                                                                   const int* __restrict addG,
                                                                   const int* __restrict addB, int width,
                                                                   std::uint8_t* __restrict dest) {
  // `luma` and the three term arrays need `width` entries and `dest` 3 * width bytes. None may
  // overlap, because __restrict lets the compiler reorder the loads and stores. The sums can leave
  // 0..255, hence the clamps.
  for (int x = 0; x < width; ++x) {
    const int y = luma[x];
    dest[3 * x] = static_cast<std::uint8_t>(std::clamp(y + addR[x], 0, 255));
    dest[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(y + addG[x], 0, 255));
    dest[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(y + addB[x], 0, 255));
  }
}

// Each sample twice: chroma at half width spread to full width.
__attribute__((target_clones("avx2", "default"))) void DoubleWidth(const std::uint8_t* __restrict src, int width,
                                                                   std::uint8_t* __restrict dest) {
  // `width` counts output samples. With width 5, two pairs fill dest[0..3] and the odd last sample
  // comes from src[2], so `src` must hold (width + 1) / 2 samples.
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) {
    dest[2 * i] = src[i];
    dest[2 * i + 1] = src[i];
  }
  if (width % 2 != 0) dest[width - 1] = src[pairs];
}

// The R, G and B terms of YCbCr -> RGB in 16-bit fixed point:
// 1.402 (Cr - 128), -0.34414 (Cb - 128) - 0.71414 (Cr - 128), 1.772 (Cb - 128).
__attribute__((target_clones("avx2", "default"))) void ChromaTerms(const std::uint8_t* __restrict pb,
                                                                   const std::uint8_t* __restrict pr, int count,
                                                                   int* __restrict addR, int* __restrict addG,
                                                                   int* __restrict addB) {
  // The factors are the coefficients times 65536, and adding 32768 before the shift rounds to the
  // nearest integer. For Cr = 228, r is 100 and addR is (9188100 + 32768) >> 16 = 140.
  for (int i = 0; i < count; ++i) {
    const int b = pb[i] - 128;
    const int r = pr[i] - 128;
    addR[i] = (91881 * r + 32768) >> 16;
    addG[i] = (-22554 * b - 46802 * r + 32768) >> 16;
    addB[i] = (116130 * b + 32768) >> 16;
  }
}

}  // namespace

// Rows finished before damage stay in `out` with the status Damaged, whereas a failed segment or
// an exception cuts `out` back to its size on entry. The frame, the tables and the scan count are
// not reset here.
E_PDF_FilterStatus C_PDF_DctDecoder::Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) {
  m_input = input;
  m_pos = 0;
  m_out = &out;
  const std::size_t start = out.Size();
  try {
    E_Step step = E_Step::Continue;
    while (step == E_Step::Continue) {
      const int marker = NextMarker();
      if (marker < 0 || marker == kEoi) break;
      step = ReadSegment(marker);
    }
    if (step == E_Step::TooBig) {
      out.Truncate(start);
      return E_PDF_FilterStatus::TooBig;
    }
    // Without a scan nothing was reserved and m_outBase was not set, so this case must leave
    // before the final Truncate.
    if (step == E_Step::Fail || m_scansSeen == 0) {
      out.Truncate(start);
      return E_PDF_FilterStatus::Damaged;
    }
    // Later scans may still refine any block, so the transform waits until the marker loop has
    // ended. A picture cut short is built from whatever coefficients arrived.
    if (m_multiPass) {
      for (int row = 0; row < m_mcusHigh; ++row) {
        TransformMultiPassRow(row);
        EmitMcuRow(row);
      }
    }
    // ReserveOutput claimed the whole picture up front; this drops the rows that were not reached.
    // If a one-pass scan breaks in the third MCU row of a picture with 16-line MCUs, 32 rows
    // remain.
    out.Truncate(m_outBase + static_cast<std::size_t>(m_rowsDone) * m_width * m_componentCount);
  } catch (const std::exception&) {
    // Chiefly an allocation failure of the coefficient buffers.
    out.Truncate(start);
    return E_PDF_FilterStatus::Damaged;
  }
  return m_damaged ? E_PDF_FilterStatus::Damaged : E_PDF_FilterStatus::Ok;
}

// Returns the next marker code with m_pos just after it, or -1 with m_pos at the end. Bytes that
// form no marker are stepped over, including FF 00, which stands for a data byte FF in coded data.
// On FF FF it moves one byte only, so FF FF D9 still gives D9.
int C_PDF_DctDecoder::NextMarker() {
  const std::size_t size = m_input.size();
  while (m_pos + 1 < size) {
    if (m_input[m_pos] == 0xFF) {
      const std::uint8_t code = m_input[m_pos + 1];
      if (code != 0x00 && code != 0xFF) {
        m_pos += 2;
        return code;
      }
    }
    ++m_pos;
  }
  m_pos = size;
  return -1;
}

// The stored length counts its own two bytes: 00 43 is 67, so the payload [begin, end) has 65
// bytes, and a length of 2 gives an empty one. m_pos moves past the segment before it is parsed,
// which for a scan header is the first byte of coded data.
bool C_PDF_DctDecoder::ReadLength(std::size_t& begin, std::size_t& end) {
  if (m_pos + 2 > m_input.size()) return false;
  const std::size_t length = (static_cast<std::size_t>(m_input[m_pos]) << 8) | m_input[m_pos + 1];
  if (length < 2 || m_pos + length > m_input.size()) return false;
  begin = m_pos + 2;
  end = m_pos + length;
  m_pos = end;
  return true;
}

C_PDF_DctDecoder::E_Step C_PDF_DctDecoder::ReadSegment(int marker) {
  if (marker == kSoi || marker == kTem || (marker >= kRst0 && marker <= kRst7)) {
    // No length; restart markers out of place are what is left of a scan that broke off.
    return E_Step::Continue;
  }
  std::size_t pos = 0;
  std::size_t end = 0;
  if (!ReadLength(pos, end)) return E_Step::Fail;
  switch (marker) {
    case kSof0:
    case kSof1:
    case kSof2:
      // A second frame header is refused, since the component buffers and any coefficients already
      // follow the first one's dimensions.
      if (m_frame || !ReadFrame(pos, end, marker == kSof2)) return E_Step::Fail;
      // Compared in 64 bits because 65535 x 65535 x 4 does not fit in 32. Checking here rejects a
      // picture too large for the output before any coefficient buffer is allocated.
      return static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height) *
                         static_cast<std::uint64_t>(m_componentCount) >
                     m_out->Room()
                 ? E_Step::TooBig
                 : E_Step::Continue;
    case kDht:
      return ReadHuffmanTables(pos, end) ? E_Step::Continue : E_Step::Fail;
    case kDqt:
      return ReadQuantTables(pos, end) ? E_Step::Continue : E_Step::Fail;
    case kDri:
      if (end - pos < 2) return E_Step::Fail;
      // An interval of 0 turns restart handling off for the scans that follow.
      m_restartInterval = (m_input[pos] << 8) | m_input[pos + 1];
      return E_Step::Continue;
    case kApp14:
      ReadAdobe(pos, end);
      return E_Step::Continue;
    case kSos:
      if (!m_frame || !ReadScanHeader(pos, end)) return E_Step::Fail;
      if (++m_scansSeen > kMaxScans) {
        m_damaged = true;
        return E_Step::Done;
      }
      if (m_scansSeen == 1) {
        // Decided once, at the first scan. A sequential three-component picture that begins with a
        // scan of one component needs stored coefficients, because no pixel can be converted until
        // the other two have come.
        m_multiPass = m_progressive || m_scanCount != m_componentCount;
        // Runs before any row is emitted, as it sets m_outBase and sizes the line buffers that
        // ConvertRow uses.
        if (!ReserveOutput()) return E_Step::TooBig;
        if (m_multiPass) AllocateCoefficients();
      }
      if (!m_multiPass) return DecodeOnePass();
      m_blockVisits += ScanBlocks();
      // Bounds the total work over all scans. The allowance grows with the picture's block count
      // and with the input size, so many scans over a large picture need a matching amount of data
      // behind them.
      if (m_blockVisits > kMaxImagePasses * ImageBlocks() + kBlockVisitsPerByte * static_cast<std::int64_t>(m_input.size())) {
        // The picture is made from the scans decoded so far.
        m_damaged = true;
        return E_Step::Done;
      }
      DecodeMultiPassScan();
      return E_Step::Continue;
    default:
      // APPn, COM and the reserved JPGn carry nothing the picture needs; every
      // other frame type (arithmetic, lossless, hierarchical) is not decoded.
      return marker >= 0xE0 ? E_Step::Continue : E_Step::Fail;
  }
}

void C_PDF_DctDecoder::ReadAdobe(std::size_t pos, std::size_t end) {
  // The transform byte follows the five letters and six further bytes, so it sits at offset 11 and
  // the payload needs at least 12 bytes. Other APP14 segments are ignored.
  if (end - pos < 12 || std::memcmp(m_input.data() + pos, "Adobe", 5) != 0) return;
  m_adobe = true;
  m_adobeTransform = m_input[pos + 11];
}

// One segment may hold several tables, each an id byte and 64 values. The values arrive in zig-zag
// order and are stored in natural order, to line up with the coefficient blocks. Only 8-bit
// entries are accepted.
bool C_PDF_DctDecoder::ReadQuantTables(std::size_t pos, std::size_t end) {
  while (pos < end) {
    const int precision = m_input[pos] >> 4;
    const int id = m_input[pos] & 15;
    ++pos;
    if (precision != 0 || id > 3 || end - pos < 64) return false;
    for (int k = 0; k < 64; ++k) m_quant[id][kNatural[k]] = m_input[pos + k];
    m_quantDefined[id] = true;
    pos += 64;
  }
  return true;
}

// Each table is a class and id byte, 16 counts for the code lengths 1 to 16, then one symbol per
// code. Class 0 is DC and class 1 is AC. The counts are summed and checked against the bytes left
// before the symbols are taken.
bool C_PDF_DctDecoder::ReadHuffmanTables(std::size_t pos, std::size_t end) {
  while (pos < end) {
    const int tableClass = m_input[pos] >> 4;
    const int id = m_input[pos] & 15;
    ++pos;
    if (tableClass > 1 || id > 3 || end - pos < 16) return false;
    std::uint8_t counts[16];
    std::memcpy(counts, m_input.data() + pos, 16);
    pos += 16;
    std::size_t total = 0;
    for (const std::uint8_t count : counts) total += count;
    if (total > end - pos) return false;
    C_PDF_DctHuffmanTable& table = tableClass == 0 ? m_dcTables[id] : m_acTables[id];
    if (!table.Build(counts, m_input.subspan(pos, total))) return false;
    pos += total;
  }
  return true;
}

// Reads the picture size and the component layout, and sizes the sample buffers. m_frame is set
// last, so it is true only after the whole header has passed its checks.
bool C_PDF_DctDecoder::ReadFrame(std::size_t pos, std::size_t end, bool progressive) {
  if (end - pos < 6) return false;
  const int precision = m_input[pos];
  m_height = (m_input[pos + 1] << 8) | m_input[pos + 2];
  m_width = (m_input[pos + 3] << 8) | m_input[pos + 4];
  m_componentCount = m_input[pos + 5];
  pos += 6;
  // A height of 0 would come later in a DNL marker, which is not supported.
  if (precision != 8 || m_width == 0 || m_height == 0 || m_componentCount < 1 || m_componentCount > kMaxComponents ||
      end - pos < static_cast<std::size_t>(3 * m_componentCount)) {
    return false;
  }
  for (int c = 0; c < m_componentCount; ++c, pos += 3) {
    S_Component& comp = m_components[c];
    comp.id = m_input[pos];
    comp.h = m_input[pos + 1] >> 4;
    comp.v = m_input[pos + 1] & 15;
    comp.quantSelector = m_input[pos + 2];
    if (comp.h < 1 || comp.h > kMaxSampling || comp.v < 1 || comp.v > kMaxSampling || comp.quantSelector > 3) {
      return false;
    }
  }
  // One component is never interleaved: its blocks are the MCUs whatever its factors say.
  if (m_componentCount == 1) m_components[0].h = m_components[0].v = 1;
  m_maxH = 1;
  m_maxV = 1;
  for (int c = 0; c < m_componentCount; ++c) {
    m_maxH = std::max(m_maxH, m_components[c].h);
    m_maxV = std::max(m_maxV, m_components[c].v);
  }
  // An MCU covers 8 * m_maxH by 8 * m_maxV pixels. A width of 100 with m_maxH = 2 gives
  // CeilDiv(100, 16) = 7 MCUs.
  m_mcusWide = CeilDiv(m_width, 8 * m_maxH);
  m_mcusHigh = CeilDiv(m_height, 8 * m_maxV);
  for (int c = 0; c < m_componentCount; ++c) {
    S_Component& comp = m_components[c];
    // blocksWide counts the blocks that hold picture samples, as a scan of one component codes
    // them; paddedWide fills whole MCUs, as interleaved scans do. At width 100 with h = m_maxH = 2
    // these are 13 and 14. Buffers use the padded size, so both kinds of scan fit.
    comp.blocksWide = CeilDiv(CeilDiv(m_width * comp.h, m_maxH), 8);
    comp.blocksHigh = CeilDiv(CeilDiv(m_height * comp.v, m_maxV), 8);
    comp.paddedWide = m_mcusWide * comp.h;
    comp.paddedHigh = m_mcusHigh * comp.v;
    // Room for one MCU row of samples: 14 blocks with v = 2 need 112 x 16 = 1792 bytes.
    comp.rows.assign(static_cast<std::size_t>(comp.paddedWide) * 8 * 8 * comp.v, 128);
  }
  m_progressive = progressive;
  m_frame = true;
  return true;
}

// Maps the component ids of a scan to indices into m_components and notes their table numbers. The
// band and bit positions are only stored here; StartScan checks them or replaces them.
bool C_PDF_DctDecoder::ReadScanHeader(std::size_t pos, std::size_t end) {
  if (end - pos < 1) return false;
  m_scanCount = m_input[pos++];
  if (m_scanCount < 1 || m_scanCount > m_componentCount || end - pos < static_cast<std::size_t>(2 * m_scanCount + 3)) {
    return false;
  }
  for (int i = 0; i < m_scanCount; ++i, pos += 2) {
    int index = -1;
    for (int c = 0; c < m_componentCount && index < 0; ++c) {
      if (m_components[c].id == m_input[pos]) index = c;
    }
    // An unknown id or a component named twice fails the header. The search covers just the
    // entries already filled in for this scan.
    if (index < 0 ||
        std::find(m_scanComponents.begin(), m_scanComponents.begin() + i, index) != m_scanComponents.begin() + i) {
      return false;
    }
    m_scanComponents[i] = index;
    m_components[index].dcTable = m_input[pos + 1] >> 4;
    m_components[index].acTable = m_input[pos + 1] & 15;
    if (m_components[index].dcTable > 3 || m_components[index].acTable > 3) return false;
  }
  m_spectralStart = m_input[pos];
  m_spectralEnd = m_input[pos + 1];
  m_approxHigh = m_input[pos + 2] >> 4;
  m_approxLow = m_input[pos + 2] & 15;
  return true;
}

bool C_PDF_DctDecoder::StartScan() {
  // A progressive scan codes either position 0 alone, for one or more components, or a band of AC
  // positions for a single component. A range that starts at 0 and goes further is refused.
  if (m_progressive) {
    const bool dcScan = m_spectralStart == 0;
    if (m_spectralStart > m_spectralEnd || m_spectralEnd > 63 || (dcScan && m_spectralEnd != 0) ||
        (!dcScan && m_scanCount != 1) || m_approxLow > 13 || m_approxHigh > 13) {
      return false;
    }
  } else {
    // Sequential scans code the full block at full precision, so whatever the header gave is
    // replaced.
    m_spectralStart = 0;
    m_spectralEnd = 63;
    m_approxHigh = 0;
    m_approxLow = 0;
  }
  // A DC refinement scan reads plain bits and needs no Huffman table, while AC scans need theirs
  // in refinement too.
  const bool needDc = m_spectralStart == 0 && m_approxHigh == 0;
  const bool needAc = m_spectralEnd > 0;
  int blocksPerMcu = 0;
  for (int i = 0; i < m_scanCount; ++i) {
    S_Component& comp = m_components[m_scanComponents[i]];
    blocksPerMcu += comp.h * comp.v;
    if (needDc && (!m_dcTables[comp.dcTable].Defined() || !m_dcTables[comp.dcTable].FitsDc())) return false;
    if (needAc && !m_acTables[comp.acTable].Defined()) return false;
    if (!comp.quantTaken) {
      // The table in force when the component's first scan starts is the one
      // its blocks were quantised with, even if a later DQT replaces it.
      if (!m_quantDefined[comp.quantSelector]) return false;
      comp.quant = m_quant[comp.quantSelector];
      comp.quantTaken = true;
    }
    // DC values are coded as differences from the component's previous block, and the chain starts
    // afresh with each scan.
    comp.dcPred = 0;
  }
  // Applies to interleaved scans only. The usual 2x2 luma with two chroma components makes 4 + 1 +
  // 1 = 6 blocks; in a scan of one component the factors do not shape the MCU.
  if (m_scanCount > 1 && blocksPerMcu > 10) return false;
  m_eobRun = 0;
  m_nextRestart = 0;
  // m_pos stands just behind the scan header here, so the reader starts at the first coded byte.
  m_bits = std::make_unique<C_PDF_DctBitReader>(m_input, m_pos);
  return true;
}

// Called between two restart intervals. Returns false when a marker other than the expected
// restart marker comes next, which ends the scan; at the end of the input it returns true and lets
// decoding go on.
bool C_PDF_DctDecoder::Restart() {
  if (m_bits->UsedPadding()) m_damaged = true;
  m_pos = m_bits->Position();
  const int marker = NextMarker();
  if (marker < 0) {
    // The data ends here: the rest of the picture comes from zero bits, as
    // for a cut-short scan without restart markers.
    m_damaged = true;
  } else if (marker != kRst0 + m_nextRestart) {
    // Leave any other marker for the header loop.
    m_pos -= 2;
    return false;
  }
  // Restart markers are numbered 0 to 7 in a cycle, so 7 is followed by 0.
  m_nextRestart = (m_nextRestart + 1) & 7;
  m_bits->Restart(m_pos);
  // Intervals are coded independently: a prediction or an end-of-band run carried over the marker
  // would spoil the blocks after it.
  for (int i = 0; i < m_scanCount; ++i) m_components[m_scanComponents[i]].dcPred = 0;
  m_eobRun = 0;
  return true;
}

// Hands the position back from the bit reader, so that NextMarker goes on searching behind the
// coded data.
void C_PDF_DctDecoder::EndScan() {
  if (m_bits->UsedPadding()) m_damaged = true;
  m_pos = m_bits->Position();
}

// `block` must have zeros in its AC positions on entry, because only non-zero coefficients are
// written. `hasAc` tells the caller whether the full inverse transform is needed.
bool C_PDF_DctDecoder::DecodeBaselineBlock(S_Component& comp, std::int16_t* block, bool& hasAc) {
  if (!DecodeDcPrediction(comp)) return false;
  block[0] = static_cast<std::int16_t>(comp.dcPred);
  return DecodeAcBand<true>(comp, block, hasAc);
}

template <bool kSequential>
bool C_PDF_DctDecoder::DecodeAcBand(const S_Component& comp, std::int16_t* block, bool& hasAc) {
  // Constants for sequential scans, so their (most common) loop is the tightest.
  const int start = kSequential ? 1 : m_spectralStart;
  const int end = kSequential ? 63 : m_spectralEnd;
  const int shift = kSequential ? 0 : m_approxLow;
  C_PDF_DctBitReader& bits = *m_bits;
  const C_PDF_DctHuffmanTable& ac = m_acTables[comp.acTable];
  hasAc = false;
  for (int k = start; k <= end;) {
    bits.Ensure16();
    // Most coefficients are a short code with a few value bits: one look-up.
    const std::int32_t fast = ac.FastAc(bits.Peek(C_PDF_DctHuffmanTable::kFastBits));
    // A non-zero entry packs the bits to skip in its low four bits, the zero run in the next four
    // and the signed value above. The entry -3 * 256 + 2 * 16 + 6 = -730 skips 6 bits, passes 2
    // zeros and stores -3, or -6 with a shift of 1.
    if (fast != 0) {
      bits.Skip(fast & 15);
      k += (fast >> 4) & 15;
      block[kNatural[k]] = static_cast<std::int16_t>((fast >> 8) * (1 << shift));
      hasAc = true;
      ++k;
      continue;
    }
    // The symbol holds the zero run in its high half and the number of value bits in its low half:
    // 0x53 means five zeros, then a 3-bit value.
    const int rs = bits.Decode(ac);
    if (rs < 0) return false;
    const int run = rs >> 4;
    const int size = rs & 15;
    if (size != 0) {
      // k is at most 63 here and the run at most 15, so the index reaches 78 at most, inside the
      // 80 entries of kNatural.
      k += run;
      block[kNatural[k]] = static_cast<std::int16_t>(bits.Receive(size) * (1 << shift));
      hasAc = true;
      ++k;
    } else if (run == 15) {
      // Symbol 0xF0 stands for 16 zero coefficients with no value after them.
      k += 16;
    } else {
      // End of block; a progressive scan's code also says how many of the
      // following blocks end here as well.
      if (!kSequential) m_eobRun = (1 << run) + static_cast<int>(bits.Bits(run)) - 1;
      break;
    }
  }
  return true;
}

bool C_PDF_DctDecoder::DecodeDcPrediction(S_Component& comp) {
  const int s = m_bits->Decode(m_dcTables[comp.dcTable]);
  if (s < 0) return false;
  // The prediction wraps like the 16-bit coefficient it becomes, so hostile
  // differences cannot overflow it.
  comp.dcPred = static_cast<std::int16_t>(comp.dcPred + m_bits->Receive(s));
  return true;
}

// dcPred stays unshifted, since the next difference is coded on the same reduced scale. With
// m_approxLow = 1, a prediction of 47 is stored as 94.
bool C_PDF_DctDecoder::DecodeDcFirst(S_Component& comp, std::int16_t* block) {
  if (!DecodeDcPrediction(comp)) return false;
  block[0] = static_cast<std::int16_t>(comp.dcPred * (1 << m_approxLow));
  return true;
}

// Takes one raw bit per block and sets it at the scan's bit position. In two's complement this
// also suits negative values: -6 with bit 0 set becomes -5.
void C_PDF_DctDecoder::DecodeDcRefine(std::int16_t* block) {
  if (m_bits->Bit() != 0) block[0] = static_cast<std::int16_t>(block[0] | (1 << m_approxLow));
}

bool C_PDF_DctDecoder::DecodeAcFirst(const S_Component& comp, std::int16_t* block) {
  // An earlier block's end-of-band code covers this block too, so no bits are read and its band
  // stays as it is.
  if (m_eobRun > 0) {
    --m_eobRun;
    return true;
  }
  bool hasAc = false;
  return DecodeAcBand<false>(comp, block, hasAc);
}

// Adds one bit of precision to the band and places coefficients that become non-zero in this scan.
// The correction bits are mixed in with the Huffman codes, so each non-zero coefficient passed
// must read exactly one bit, or the rest of the scan goes out of step.
bool C_PDF_DctDecoder::DecodeAcRefine(const S_Component& comp, std::int16_t* block) {
  C_PDF_DctBitReader& bits = *m_bits;
  const int plus = 1 << m_approxLow;
  const int minus = -plus;
  // A coefficient already non-zero gets one correction bit wherever the scan passes it.
  const auto refine = [&](std::int16_t& coef) {
    // The correction moves the value away from zero: with plus = 1, -4 becomes -5. A coefficient
    // that already has this bit set stays unchanged, though its bit is still consumed.
    if (bits.Bit() != 0 && (coef & plus) == 0) {
      coef = static_cast<std::int16_t>(coef + (coef >= 0 ? plus : minus));
    }
  };
  int k = m_spectralStart;
  if (m_eobRun == 0) {
    const C_PDF_DctHuffmanTable& ac = m_acTables[comp.acTable];
    for (; k <= m_spectralEnd; ++k) {
      const int rs = bits.Decode(ac);
      if (rs < 0) return false;
      int run = rs >> 4;
      const int size = rs & 15;
      int value = 0;
      if (size != 0) {
        // Only a newly significant coefficient of magnitude one can appear here.
        value = bits.Bit() != 0 ? plus : minus;
      } else if (run != 15) {
        // Here the count includes the current block, unlike in DecodeAcBand, because the tail
        // below handles this block and then decrements it.
        m_eobRun = (1 << run) + static_cast<int>(bits.Bits(run));
        break;
      }
      // Skip `run` zero coefficients, refining the non-zero ones passed on the way.
      for (; k <= m_spectralEnd; ++k) {
        std::int16_t& coef = block[kNatural[k]];
        if (coef != 0) {
          refine(coef);
        } else if (--run < 0) {
          break;
        }
      }
      if (value != 0) block[kNatural[k]] = static_cast<std::int16_t>(value);
    }
  }
  // The band has no new coefficients from k on, but the non-zero ones still have their correction
  // bits in the stream. For a block wholly inside a run, k is still m_spectralStart.
  if (m_eobRun > 0) {
    for (; k <= m_spectralEnd; ++k) {
      std::int16_t& coef = block[kNatural[k]];
      if (coef != 0) refine(coef);
    }
    --m_eobRun;
  }
  return true;
}

// Picks the decoder from the scan's parameters: a start of 0 means DC, and m_approxHigh = 0 means
// a first pass rather than a refinement.
bool C_PDF_DctDecoder::DecodeMultiPassBlock(S_Component& comp, std::int16_t* block) {
  bool hasAc = false;
  if (!m_progressive) return DecodeBaselineBlock(comp, block, hasAc);
  if (m_spectralStart == 0) {
    if (m_approxHigh == 0) return DecodeDcFirst(comp, block);
    DecodeDcRefine(block);
    return true;
  }
  return m_approxHigh == 0 ? DecodeAcFirst(comp, block) : DecodeAcRefine(comp, block);
}

void C_PDF_DctDecoder::AllocateCoefficients() {
  for (int c = 0; c < m_componentCount; ++c) {
    S_Component& comp = m_components[c];
    // The zeros matter: the block decoders write only non-zero coefficients, and refinement tells
    // new coefficients from known ones by comparing with 0.
    comp.coefs.assign(static_cast<std::size_t>(comp.paddedWide) * static_cast<std::size_t>(comp.paddedHigh) * 64, 0);
  }
}

// Mirrors the loops of DecodeMultiPassScan, so the two must change together. For 100 x 100 pixels
// with 2x2 luma sampling, a luma scan visits 13 x 13 = 169 blocks, and an interleaved scan of
// three components 7 x 7 x 6 = 294.
std::int64_t C_PDF_DctDecoder::ScanBlocks() const {
  if (m_scanCount == 1) {
    const S_Component& comp = m_components[m_scanComponents[0]];
    return std::int64_t{comp.blocksWide} * comp.blocksHigh;
  }
  std::int64_t perMcu = 0;
  for (int i = 0; i < m_scanCount; ++i) {
    const S_Component& comp = m_components[m_scanComponents[i]];
    perMcu += comp.h * comp.v;
  }
  return std::int64_t{m_mcusWide} * m_mcusHigh * perMcu;
}

std::int64_t C_PDF_DctDecoder::ImageBlocks() const {
  std::int64_t blocks = 0;
  for (int i = 0; i < m_componentCount; ++i) {
    blocks += std::int64_t{m_components[i].paddedWide} * m_components[i].paddedHigh;
  }
  return blocks;
}

// Decodes one scan into the stored coefficients. Damage ends this scan only: what it has written
// stays, and the header loop goes on with the next marker.
void C_PDF_DctDecoder::DecodeMultiPassScan() {
  if (!StartScan()) {
    // This scan is skipped; the following ones are still read.
    m_damaged = true;
    // m_pos still points at this scan's coded data. NextMarker steps over it, and ReadSegment
    // passes over the restart markers inside.
    return;
  }
  int untilRestart = m_restartInterval;
  bool first = true;
  // Checks for a restart before an MCU, not after one, so no marker is expected behind the last
  // MCU. With an interval of 2 and four MCUs, Restart runs once, before the third.
  const auto nextMcu = [&]() {
    if (m_restartInterval == 0) return true;
    if (!first && untilRestart == 0) {
      if (!Restart()) return false;
      untilRestart = m_restartInterval;
    }
    first = false;
    --untilRestart;
    return true;
  };
  bool ok = true;
  // A scan of one component goes through its own blocks row by row, leaving out the padding
  // blocks, whereas an interleaved scan goes through whole MCUs.
  if (m_scanCount == 1) {
    S_Component& comp = m_components[m_scanComponents[0]];
    for (int by = 0; by < comp.blocksHigh && ok; ++by) {
      std::int16_t* row = comp.coefs.data() + static_cast<std::size_t>(by) * comp.paddedWide * 64;
      for (int bx = 0; bx < comp.blocksWide && ok; ++bx) {
        ok = nextMcu() && DecodeMultiPassBlock(comp, row + bx * 64);
      }
    }
  } else {
    for (int my = 0; my < m_mcusHigh && ok; ++my) {
      for (int mx = 0; mx < m_mcusWide && ok; ++mx) {
        ok = nextMcu();
        for (int i = 0; i < m_scanCount && ok; ++i) {
          S_Component& comp = m_components[m_scanComponents[i]];
          for (int by = 0; by < comp.v && ok; ++by) {
            // Each MCU owns v rows of h blocks in the component's grid. With h = v = 2, paddedWide
            // = 14, my = 1, by = 1 and mx = 3, the row starts at block (2 + 1) * 14 + 6 = 48.
            std::int16_t* row =
                comp.coefs.data() + (static_cast<std::size_t>(my * comp.v + by) * comp.paddedWide + mx * comp.h) * 64;
            for (int bx = 0; bx < comp.h && ok; ++bx) ok = DecodeMultiPassBlock(comp, row + bx * 64);
          }
        }
      }
    }
  }
  if (!ok) m_damaged = true;
  EndScan();
}

// Needs no coefficient store: one block is reused, and the samples go straight into the component
// rows. A scan that cannot start fails the whole picture, as there is no other scan to draw on.
C_PDF_DctDecoder::E_Step C_PDF_DctDecoder::DecodeOnePass() {
  if (!StartScan()) return E_Step::Fail;
  alignas(16) std::int16_t block[64] = {};
  int untilRestart = m_restartInterval;
  bool first = true;
  for (int row = 0; row < m_mcusHigh; ++row) {
    bool ok = true;
    for (int mx = 0; mx < m_mcusWide && ok; ++mx) {
      if (m_restartInterval != 0) {
        if (!first && untilRestart == 0) {
          ok = Restart();
          untilRestart = m_restartInterval;
        }
        --untilRestart;
      }
      first = false;
      for (int i = 0; i < m_scanCount && ok; ++i) {
        S_Component& comp = m_components[m_scanComponents[i]];
        const std::size_t stride = static_cast<std::size_t>(comp.paddedWide) * 8;
        for (int by = 0; by < comp.v && ok; ++by) {
          for (int bx = 0; bx < comp.h && ok; ++bx) {
            bool hasAc = false;
            ok = DecodeBaselineBlock(comp, block, hasAc);
            std::uint8_t* dest = comp.rows.data() + by * 8 * stride + (mx * comp.h + bx) * 8;
            if (hasAc) {
              PDF_DctInverseTransform(block, comp.quant.data(), dest, stride);
              // Restores the zeros that the next block relies on. The DC-only branch needs no
              // clearing, because block[0] is overwritten by the next decoded block.
              std::memset(block, 0, sizeof block);
            } else {
              PDF_DctInverseTransformDc(block[0], comp.quant[0], dest, stride);
            }
          }
        }
      }
    }
    // The broken row is not emitted, so m_rowsDone stays at the last full MCU row and Decode cuts
    // the output there.
    if (!ok) {
      m_damaged = true;
      break;
    }
    EmitMcuRow(row);
  }
  if (m_bits->UsedPadding()) m_damaged = true;
  // The scan held all components, so the markers after it are not read.
  return E_Step::Done;
}

// Fills the component rows in the same layout as DecodeOnePass, so EmitMcuRow serves both. Padding
// blocks are transformed as well.
void C_PDF_DctDecoder::TransformMultiPassRow(int mcuRow) {
  for (int c = 0; c < m_componentCount; ++c) {
    S_Component& comp = m_components[c];
    const std::size_t stride = static_cast<std::size_t>(comp.paddedWide) * 8;
    for (int by = 0; by < comp.v; ++by) {
      const std::int16_t* blocks =
          comp.coefs.data() + static_cast<std::size_t>(mcuRow * comp.v + by) * comp.paddedWide * 64;
      for (int bx = 0; bx < comp.paddedWide; ++bx) {
        const std::int16_t* block = blocks + bx * 64;
        std::uint8_t* dest = comp.rows.data() + by * 8 * stride + bx * 8;
        // Stored blocks carry no hasAc flag, and several scans may have added to one, so the
        // coefficients themselves are tested.
        if (HasAc(block)) {
          PDF_DctInverseTransform(block, comp.quant.data(), dest, stride);
        } else {
          PDF_DctInverseTransformDc(block[0], comp.quant[0], dest, stride);
        }
      }
    }
  }
}

// An Adobe segment decides whenever one was read. Without it, three components numbered 1, 2, 3 or
// 0, 1, 2 count as YCbCr; other ids, and four components, are passed through unconverted.
bool C_PDF_DctDecoder::Transformed() const {
  if (m_adobe) return m_adobeTransform != 0;
  if (m_componentCount != 3) return false;
  const int a = m_components[0].id;
  const int b = m_components[1].id;
  const int c = m_components[2].id;
  return (a == 1 && b == 2 && c == 3) || (a == 0 && b == 1 && c == 2);
}

bool C_PDF_DctDecoder::ReserveOutput() {
  // The picture's bytes are claimed at once and the rows written in place:
  // no copy per row, and no regrowth of the buffer while a large picture comes in.
  const std::size_t total = static_cast<std::size_t>(m_width) * m_height * m_componentCount;
  // Taken before Repeat grows the buffer, so it marks the picture's first byte.
  m_outBase = m_out->Size();
  if (!m_out->Repeat(0, total)) return false;
  // One full-width line per component for widened samples, and three runs of m_width terms for R,
  // G and B.
  m_upsampled.assign(static_cast<std::size_t>(m_width) * m_componentCount, 0);
  m_chromaTerms.assign(static_cast<std::size_t>(m_width) * 3, 0);
  // Evaluated at the first scan, so an Adobe segment after that point has no effect on the
  // colours.
  m_transformed = Transformed();
  return true;
}

void C_PDF_DctDecoder::EmitMcuRow(int mcuRow) {
  const std::size_t rowBytes = static_cast<std::size_t>(m_width) * m_componentCount;
  const int top = mcuRow * 8 * m_maxV;
  const int bottom = std::min(m_height, top + 8 * m_maxV);
  // The component rows now hold new samples, so terms kept from the previous MCU row must not be
  // reused even where the row index matches.
  m_chromaRow = -1;
  for (int y = top; y < bottom; ++y) {
    ConvertRow(y - top, m_out->MutableData() + m_outBase + static_cast<std::size_t>(y) * rowBytes);
  }
  m_rowsDone = bottom;
}

// `y` counts from the top of the current MCU row. Returns false without writing anything when the
// sampling does not fit, and ConvertRow then takes the general way.
bool C_PDF_DctDecoder::ConvertYccRow(int y, std::uint8_t* dest) {
  // The usual layout: full-resolution Y, Cb and Cr alike at full or half width.
  const S_Component& luma = m_components[0];
  const S_Component& cb = m_components[1];
  const S_Component& cr = m_components[2];
  const int shift = cb.h == m_maxH ? 0 : cb.h * 2 == m_maxH ? 1 : -1;
  // Cb and Cr must share their factors, as one row index and one offset serve both.
  if (luma.h != m_maxH || luma.v != m_maxV || cb.h != cr.h || cb.v != cr.v || shift < 0) return false;
  const int chromaRow = y * cb.v / m_maxV;
  int* addR = m_chromaTerms.data();
  int* addG = addR + m_width;
  int* addB = addG + m_width;
  if (chromaRow != m_chromaRow) {
    // Rows that share chroma samples (2x2 sampling) share these terms.
    const std::size_t offset = static_cast<std::size_t>(chromaRow) * cb.paddedWide * 8;
    const std::uint8_t* pb = cb.rows.data() + offset;
    const std::uint8_t* pr = cr.rows.data() + offset;
    if (shift == 1) {
      // The second and third lines of m_upsampled; luma needs no widening on this path.
      std::uint8_t* upB = m_upsampled.data() + m_width;
      std::uint8_t* upR = upB + m_width;
      DoubleWidth(pb, m_width, upB);
      DoubleWidth(pr, m_width, upR);
      pb = upB;
      pr = upR;
    }
    ChromaTerms(pb, pr, m_width, addR, addG, addB);
    m_chromaRow = chromaRow;
  }
  YccToRgbRow(luma.rows.data() + static_cast<std::size_t>(y) * luma.paddedWide * 8, addR, addG, addB, m_width, dest);
  return true;
}

void C_PDF_DctDecoder::ConvertRow(int y, std::uint8_t* dest) {
  const int width = m_width;
  const int count = m_componentCount;
  if (count == 3 && m_transformed && ConvertYccRow(y, dest)) return;
  // Each entry points either into the component's own rows, when it has full width, or at its
  // widened line in m_upsampled.
  const std::uint8_t* planes[kMaxComponents] = {};
  for (int c = 0; c < count; ++c) {
    const S_Component& comp = m_components[c];
    const std::uint8_t* src = comp.rows.data() + static_cast<std::size_t>(y * comp.v / m_maxV) * comp.paddedWide * 8;
    if (comp.h == m_maxH) {
      planes[c] = src;
      continue;
    }
    std::uint8_t* up = m_upsampled.data() + static_cast<std::size_t>(c) * width;
    if (comp.h * 2 == m_maxH) {
      DoubleWidth(src, width, up);
    } else {
      // Repeats samples for other ratios: with h = 2 and m_maxH = 3, x = 4 takes sample 8 / 3 = 2.
      for (int x = 0; x < width; ++x) up[x] = src[x * comp.h / m_maxH];
    }
    planes[c] = up;
  }
  if (count == 1) {
    std::memcpy(dest, planes[0], static_cast<std::size_t>(width));
    return;
  }
  // Three components get here only when ConvertYccRow declined their sampling.
  if ((count == 3 || count == 4) && m_transformed) {
    int* addR = m_chromaTerms.data();
    int* addG = addR + width;
    int* addB = addG + width;
    ChromaTerms(planes[1], planes[2], width, addR, addG, addB);
    if (count == 3) {
      YccToRgbRow(planes[0], addR, addG, addB, width, dest);
      return;
    }
    // YCCK: the colour part as for RGB, each inverted to C, M, Y; K as stored.
    const std::uint8_t* py = planes[0];
    const std::uint8_t* pk = planes[3];
    for (int x = 0; x < width; ++x, dest += 4) {
      const int yy = py[x];
      dest[0] = static_cast<std::uint8_t>(255 - Clip(yy + addR[x]));
      dest[1] = static_cast<std::uint8_t>(255 - Clip(yy + addG[x]));
      dest[2] = static_cast<std::uint8_t>(255 - Clip(yy + addB[x]));
      dest[3] = pk[x];
    }
    return;
  }
  // Components without a colour transform are interleaved in frame order, with their values
  // unchanged.
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < count; ++c) *dest++ = planes[c][x];
  }
}
