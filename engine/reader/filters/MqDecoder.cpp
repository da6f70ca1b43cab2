/*
 * Decodes binary decisions from an arithmetic-coded byte stream, adapting a caller-owned context
 * as it goes. Start loads the code register m_c and sets the interval m_a. Decode then splits the
 * interval by the context's estimate, and when it falls below 0x8000 renormalises, pulling in more
 * bytes as m_ct runs out. Start must come before the first decision.
 */
#include "engine/reader/filters/MqDecoder.h"

namespace {

// nmps and nlps are indices into kQe and stay within 0 to 46, so adapting never leaves the table;
// a caller's own starting index must be below 47 too. Entry 46 leads to itself and so never
// adapts.
struct S_QeEntry {
  std::uint16_t qe;
  std::uint8_t nmps;
  std::uint8_t nlps;
  std::uint8_t switchMps;
};

// Probability estimates and their state transitions.
constexpr S_QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

void C_PDF_MqDecoder::Start(std::span<const std::uint8_t> data) {
  m_data = data;
  m_pos = 0;
  m_fedOnes = 0;
  // With data 0x84 0xC7, m_c becomes 0x84C700 and after the shift by 7 it is 0x42638000, with one
  // bit left in m_ct.
  m_c = static_cast<std::uint32_t>(ByteAt(0)) << 16;
  ByteIn();
  m_c <<= 7;
  m_ct -= 7;
  m_a = 0x8000;
}

void C_PDF_MqDecoder::ByteIn() {
  if (ByteAt(m_pos) == 0xFF) {
    // A 0xFF followed by more than 0x8F is a marker: feed 1 bits without moving.
    if (ByteAt(m_pos + 1) > 0x8F) {
      m_c += 0xFF00;
      m_ct = 8;
      ++m_fedOnes;
    } else {
      // The byte after a 0xFF brings 7 new bits instead of 8, hence the shift by 9 and the count
      // of 7.
      ++m_pos;
      m_c += static_cast<std::uint32_t>(ByteAt(m_pos)) << 9;
      m_ct = 7;
    }
  } else {
    ++m_pos;
    m_c += static_cast<std::uint32_t>(ByteAt(m_pos)) << 8;
    m_ct = 8;
  }
}

void C_PDF_MqDecoder::Renormalise() {
  do {
    if (m_ct == 0) ByteIn();
    m_a <<= 1;
    m_c <<= 1;
    --m_ct;
  } while ((m_a & 0x8000) == 0);
}

int C_PDF_MqDecoder::Decode(S_PDF_MqContext& context) {
  const S_QeEntry& entry = kQe[context.index];
  const std::uint32_t qe = entry.qe;
  int decision;
  m_a -= qe;
  // The less probable symbol owns the lower part of the interval, the more
  // probable one the upper part; they trade places when the upper part is the smaller.
  if ((m_c >> 16) < qe) {
    // From a fresh context, 0x8000 - 0x5601 leaves 0x29FF, which is below qe, so the lower part
    // means the more probable symbol here.
    if (m_a < qe) {
      decision = context.mps;
      context.index = entry.nmps;
    } else {
      decision = 1 - context.mps;
      if (entry.switchMps != 0) context.mps = static_cast<std::uint8_t>(1 - context.mps);
      context.index = entry.nlps;
    }
    m_a = qe;
  } else {
    m_c -= qe << 16;
    // An interval still at 0x8000 or above needs no shift, and the context keeps its state.
    if ((m_a & 0x8000) != 0) return context.mps;
    if (m_a < qe) {
      decision = 1 - context.mps;
      if (entry.switchMps != 0) context.mps = static_cast<std::uint8_t>(1 - context.mps);
      context.index = entry.nlps;
    } else {
      decision = context.mps;
      context.index = entry.nmps;
    }
  }
  Renormalise();
  return decision;
}
