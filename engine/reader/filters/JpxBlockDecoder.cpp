/*
 * Rebuilds the coefficients of a code-block from its coding passes, working from the top bit-plane
 * down. Decode sizes the arrays, DecodePasses walks the segments and picks the kind of pass from a
 * running number, and the passes share one flag byte per coefficient that settles which of them
 * handles it in the current plane. CleanupPass ends a plane by clearing the kVisited marks, so the
 * order significance, refinement, cleanup must hold. The values stay plain magnitudes until Decode
 * applies the signs at the end.
 */
#include "engine/reader/filters/JpxBlockDecoder.h"

#include <algorithm>

namespace {

constexpr int kRefineContext = 14;
constexpr int kRunContext = 17;
constexpr int kUniformContext = 18;

// Zero-coding contexts by horizontal (0-2), vertical (0-2) and diagonal (0-4)
// significant neighbours, for each band orientation.
struct S_ZeroTables {
  // The 45 entries are 3 x 3 x 5 neighbour counts. With h = 1, v = 0 and d = 2 the index is (1 * 3
  // + 0) * 5 + 2 = 17, where LL and LH hold context 6. ZeroContext has to use the same formula.
  std::array<std::array<std::uint8_t, 45>, 4> table{};
  constexpr S_ZeroTables() {
    for (int h = 0; h < 3; ++h) {
      for (int v = 0; v < 3; ++v) {
        for (int d = 0; d < 5; ++d) {
          const int i = (h * 3 + v) * 5 + d;
          table[kJpxBandLL][i] = table[kJpxBandLH][i] = LowContext(h, v, d);
          // HL is the LL rule with h and v exchanged.
          table[kJpxBandHL][i] = LowContext(v, h, d);
          table[kJpxBandHH][i] = DiagonalContext(h + v, d);
        }
      }
    }
  }
  static constexpr std::uint8_t LowContext(int h, int v, int d) {
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d == 1 ? 1 : 0;
  }
  static constexpr std::uint8_t DiagonalContext(int hv, int d) {
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
    return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
  }
};
constexpr S_ZeroTables kZero;

}  // namespace

void C_PDF_JpxBlockDecoder::ResetContexts() {
  m_contexts.fill(S_PDF_MqContext{});
  m_contexts[0].index = 4;
  m_contexts[kRunContext].index = 3;
  m_contexts[kUniformContext].index = 46;
}

// Hands out bits from the top of m_rawByte downwards. Past the end of the segment it loads 0xFF,
// so a short segment reads as ones instead of running off the span.
int C_PDF_JpxBlockDecoder::RawBit() {
  if (m_rawBits == 0) {
    // After a 0xFF byte the next one carries only seven bits.
    const bool stuffed = m_rawByte == 0xFF;
    m_rawByte = m_rawPos < m_raw.size() ? m_raw[m_rawPos] : 0xFF;
    ++m_rawPos;
    m_rawBits = stuffed ? 7 : 8;
  }
  --m_rawBits;
  return static_cast<int>((m_rawByte >> m_rawBits) & 1);
}

// kSig is 1, so the masked flags add up directly to neighbour counts. The border around the flags
// lets edge coefficients look outwards without range checks.
int C_PDF_JpxBlockDecoder::ZeroContext(std::size_t i, bool lastRowOfStripe) const {
  const std::uint8_t* f = m_flags.data();
  const std::size_t s = m_stride;
  const int h = (f[i - 1] & kSig) + (f[i + 1] & kSig);
  int v = f[i - s] & kSig;
  int d = (f[i - s - 1] & kSig) + (f[i - s + 1] & kSig);
  // Vertically causal coding ignores the stripe below.
  if (!lastRowOfStripe || (m_style & kJpxCausal) == 0) {
    v += f[i + s] & kSig;
    d += (f[i + s - 1] & kSig) + (f[i + s + 1] & kSig);
  }
  return kZero.table[static_cast<std::size_t>(m_band)][static_cast<std::size_t>((h * 3 + v) * 5 + d)];
}

// Each band's table holds 0 for h = v = d = 0 and nowhere else, so a non-zero context means a
// significant neighbour.
bool C_PDF_JpxBlockDecoder::AnyNeighbour(std::size_t i, bool lastRowOfStripe) const {
  return ZeroContext(i, lastRowOfStripe) != 0;
}

void C_PDF_JpxBlockDecoder::DecodeSign(std::size_t i, std::size_t valueIndex, int plane, bool raw) {
  int negative;
  if (raw) {
    negative = RawBit();
  } else {
    const std::uint8_t* f = m_flags.data();
    const std::size_t s = m_stride;
    // Stripes start at multiples of four, so row & 3 == 3 is the last row of a full one. A shorter
    // final stripe has the zero border below it and needs no such test.
    const bool lastRow = ((valueIndex / static_cast<std::size_t>(m_width)) & 3) == 3;
    auto contribution = [&](std::size_t n) { return (f[n] & kSig) == 0 ? 0 : (f[n] & kNegative) != 0 ? -1 : 1; };
    const int h = std::clamp(contribution(i - 1) + contribution(i + 1), -1, 1);
    int v = contribution(i - s);
    if (!lastRow || (m_style & kJpxCausal) == 0) v += contribution(i + s);
    v = std::clamp(v, -1, 1);
    // Contexts 9 to 13 by the neighbours' signs; a negative horizontal sum
    // (or a zero one over a negative vertical sum) flips the decoded bit.
    static constexpr int kContext[3][3] = {{13, 12, 11}, {10, 9, 10}, {11, 12, 13}};
    // With h = -1 and v = 1 this picks kContext[0][2] = 11, and flip is 1.
    const int context = kContext[h + 1][v + 1];
    const int flip = h < 0 || (h == 0 && v < 0) ? 1 : 0;
    negative = m_mq.Decode(m_contexts[static_cast<std::size_t>(context)]) ^ flip;
  }
  m_flags[i] |= kSig;
  if (negative != 0) m_flags[i] |= kNegative;
  const std::int32_t one = std::int32_t{1} << plane;
  // The new value is put in the middle of its interval: plane 3 gives 8 | 4 = 12, half way through
  // 8 to 16. RefinementPass counts on that extra half.
  m_values[valueIndex] = one | (one >> 1);
}

// Codes coefficients that are still zero but have a significant neighbour. One found here counts
// at once as a neighbour for those scanned after it, so the stripe-column order can't change.
void C_PDF_JpxBlockDecoder::SignificancePass(int plane, bool raw) {
  for (int y0 = 0; y0 < m_height; y0 += 4) {
    const int y1 = std::min(y0 + 4, m_height);
    for (int x = 0; x < m_width; ++x) {
      for (int y = y0; y < y1; ++y) {
        const std::size_t i = static_cast<std::size_t>(y + 1) * m_stride + static_cast<std::size_t>(x + 1);
        if ((m_flags[i] & kSig) != 0) continue;
        const int context = ZeroContext(i, (y & 3) == 3);
        if (context == 0) continue;
        const std::size_t v =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
        if (Bit(context, raw) != 0) DecodeSign(i, v, plane, raw);
        // Set for a zero bit too; otherwise CleanupPass would decode this coefficient a second
        // time in the same plane.
        m_flags[i] |= kVisited;
      }
    }
  }
}

void C_PDF_JpxBlockDecoder::RefinementPass(int plane, bool raw) {
  const std::int32_t half = (std::int32_t{1} << plane) >> 1;
  for (int y0 = 0; y0 < m_height; y0 += 4) {
    const int y1 = std::min(y0 + 4, m_height);
    for (int x = 0; x < m_width; ++x) {
      for (int y = y0; y < y1; ++y) {
        const std::size_t i = static_cast<std::size_t>(y + 1) * m_stride + static_cast<std::size_t>(x + 1);
        // Skips coefficients that became significant in this plane, as their bit here is already
        // known.
        if ((m_flags[i] & (kSig | kVisited)) != kSig) continue;
        int context = kRefineContext + 2;
        if ((m_flags[i] & kRefined) == 0) context = AnyNeighbour(i, (y & 3) == 3) ? kRefineContext + 1 : kRefineContext;
        const std::size_t v =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
        // Moves the estimate to the middle of the chosen half. From 12, plane 2 has half = 2 and
        // gives 14 for a one and 10 for a zero.
        m_values[v] += Bit(context, raw) != 0 ? half : -half;
        m_flags[i] |= kRefined;
      }
    }
  }
}

void C_PDF_JpxBlockDecoder::CleanupPass(int plane) {
  for (int y0 = 0; y0 < m_height; y0 += 4) {
    const int y1 = std::min(y0 + 4, m_height);
    for (int x = 0; x < m_width; ++x) {
      const std::size_t top = static_cast<std::size_t>(y0 + 1) * m_stride + static_cast<std::size_t>(x + 1);
      int y = y0;
      if (y1 - y0 == 4) {
        bool runMode = true;
        for (int k = 0; k < 4 && runMode; ++k) {
          const std::size_t i = top + static_cast<std::size_t>(k) * m_stride;
          // Run mode needs a full column of four untouched coefficients without significant
          // neighbours; one zero symbol then settles the whole column.
          runMode = (m_flags[i] & (kSig | kVisited)) == 0 && ZeroContext(i, k == 3) == 0;
        }
        if (runMode) {
          if (m_mq.Decode(m_contexts[kRunContext]) == 0) continue;
          // Two bits, high one first, give the row of the first significant coefficient. Bits 1
          // and 0 make r = 2: two rows stay zero, the third gets its sign, and the loop below
          // resumes at the fourth.
          int r = m_mq.Decode(m_contexts[kUniformContext]) << 1;
          r |= m_mq.Decode(m_contexts[kUniformContext]);
          y = y0 + r;
          const std::size_t i = top + static_cast<std::size_t>(r) * m_stride;
          DecodeSign(i, static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x),
                     plane, false);
          ++y;
        }
      }
      for (; y < y1; ++y) {
        const std::size_t i = static_cast<std::size_t>(y + 1) * m_stride + static_cast<std::size_t>(x + 1);
        if ((m_flags[i] & (kSig | kVisited)) != 0) continue;
        const int context = ZeroContext(i, (y & 3) == 3);
        if (m_mq.Decode(m_contexts[static_cast<std::size_t>(context)]) != 0) {
          DecodeSign(i, static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x),
                     plane, false);
        }
      }
    }
  }
  // The marks hold for one plane; left in place, they would make the next plane's passes skip
  // these coefficients.
  for (std::uint8_t& flag : m_flags) flag &= static_cast<std::uint8_t>(~kVisited);
  if ((m_style & kJpxSegmentSymbols) != 0) {
    // The four symbols are read just to keep the MQ decoder in step; their values are dropped.
    for (int k = 0; k < 4; ++k) (void)m_mq.Decode(m_contexts[kUniformContext]);
  }
}

void C_PDF_JpxBlockDecoder::Decode(std::span<const std::uint8_t> data, std::span<const S_PDF_JpxSegment> segments,
                                   int width, int height, int band, int style, int planes) {
  m_width = width;
  m_height = height;
  m_band = band;
  m_style = style;
  m_stride = static_cast<std::size_t>(width) + 2;
  m_values.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  m_flags.assign(m_stride * (static_cast<std::size_t>(height) + 2), 0);
  ResetContexts();
  DecodePasses(data, segments, planes);
  // Signs wait until here because refinement adds and subtracts on magnitudes.
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* flags = &m_flags[(y + 1) * m_stride + 1];
    std::int32_t* values = &m_values[y * static_cast<std::size_t>(width)];
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      if ((flags[x] & kNegative) != 0) values[x] = -values[x];
    }
  }
}

void C_PDF_JpxBlockDecoder::DecodePasses(std::span<const std::uint8_t> data, std::span<const S_PDF_JpxSegment> segments,
                                         int planes) {
  const int style = m_style;
  int pass = 0;
  for (const S_PDF_JpxSegment& segment : segments) {
    // The range isn't checked here, so the caller must pass segments that lie inside data.
    const std::span<const std::uint8_t> bytes = data.subspan(segment.offset, segment.length);
    // In bypass mode the significance and refinement passes below the fourth
    // bit-plane are stored raw, each pair in a segment of its own.
    const bool raw = (style & kJpxBypass) != 0 && pass >= 10 && (pass - 10) % 3 != 2;
    // Zero bits left make RawBit load a byte first, and a zero m_rawByte keeps that byte from
    // being taken as stuffed. The contexts live outside m_mq and carry over between segments.
    if (raw) {
      m_raw = bytes;
      m_rawPos = 0;
      m_rawByte = 0;
      m_rawBits = 0;
    } else {
      m_mq.Start(bytes);
    }
    for (int k = 0; k < segment.passes; ++k, ++pass) {
      // One fraction bit below the lowest plane: plane p of the code-block is bit p + 1 here.
      const int plane = planes - (pass + 2) / 3;
      // With planes = 5, pass 0 works on plane 5, passes 1 to 3 on plane 4, and pass 13 would
      // reach plane 0, so surplus passes end the decoding.
      if (plane < 1) return;
      const int kind = pass == 0 ? 2 : (pass - 1) % 3;
      if (kind == 0) {
        SignificancePass(plane, raw);
      } else if (kind == 1) {
        RefinementPass(plane, raw);
      } else {
        CleanupPass(plane);
      }
      if ((style & kJpxResetContexts) != 0) ResetContexts();
    }
  }
}
