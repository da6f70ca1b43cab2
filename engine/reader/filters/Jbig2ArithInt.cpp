/*
 * Turns decisions of the shared MQ decoder into signed integers or fixed-length symbol IDs. The
 * bits already read for a value select the context of its next bit.
 */
#include "engine/reader/filters/Jbig2ArithInt.h"

#include <limits>

bool C_PDF_Jbig2ArithInt::Decode(C_PDF_MqDecoder& mq, std::int32_t& value) {
  unsigned prev = 1;
  auto bit = [&]() {
    const int d = mq.Decode(m_contexts[prev]);
    // From the ninth bit on, the index keeps its low eight bits and a set bit 8, so it stays in
    // 256..511.
    prev = prev < 256 ? (prev << 1) | static_cast<unsigned>(d) : (((prev << 1) | static_cast<unsigned>(d)) & 511) | 256;
    return d;
  };
  const int sign = bit();
  // The prefix of 1 bits chooses the width and offset of the magnitude.
  struct S_Range {
    int bits;
    std::int64_t offset;
  };
  // Prefix 1, 0 picks {4, 4}: magnitude bits 0101 give 5 + 4 = 9.
  constexpr S_Range kRanges[6] = {{2, 0}, {4, 4}, {6, 20}, {8, 84}, {12, 340}, {32, 4436}};
  int range = 0;
  while (range < 5 && bit() != 0) ++range;
  std::int64_t magnitude = 0;
  for (int i = 0; i < kRanges[range].bits; ++i) magnitude = (magnitude << 1) | bit();
  magnitude += kRanges[range].offset;
  if (sign != 0 && magnitude == 0) return false;
  if (magnitude > std::numeric_limits<std::int32_t>::max()) magnitude = std::numeric_limits<std::int32_t>::max();
  value = static_cast<std::int32_t>(sign != 0 ? -magnitude : magnitude);
  return true;
}

std::uint32_t C_PDF_Jbig2ArithId::Decode(C_PDF_MqDecoder& mq) {
  std::uint32_t prev = 1;
  for (int i = 0; i < m_length; ++i) prev = (prev << 1) | static_cast<std::uint32_t>(mq.Decode(m_contexts[prev]));
  // Removes the leading 1: three bits 101 make prev 13, and 13 - 8 = 5.
  return prev - (std::uint32_t{1} << m_length);
}
