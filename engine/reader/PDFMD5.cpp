/*
 * Computes the 16-byte MD5 digest of data that may arrive in pieces. Update passes each full
 * 64-byte block to Transform, which mixes it into m_state, and keeps the remainder in m_buffer;
 * m_bitCount also tells how full that buffer is. Final pads through Update and so alters the
 * state: call Init before hashing another message with the same object.
 */
#include "engine/reader/PDFMD5.h"

#include <algorithm>
#include <cstring>

namespace {

// Needs n from 1 to 31, since a shift by 32 is undefined; kShifts stays within 4 to 23.
constexpr uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShifts[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

}  // namespace

void C_PDF_MD5::Init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  // A zero count also marks m_buffer as empty.
  m_bitCount = 0;
}

void C_PDF_MD5::Transform(const uint8_t block[64]) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    // Assembled low byte first, whatever the host byte order.
    words[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
  }
  uint32_t a = m_state[0];
  uint32_t b = m_state[1];
  uint32_t c = m_state[2];
  uint32_t d = m_state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Picks the message word; each group of 16 steps uses all 16 words once.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t rotated = RotateLeft(a + f + kSines[i] + words[g], kShifts[i]);
    // b must change last, because c takes its old value.
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void C_PDF_MD5::Update(const uint8_t* data, size_t length) {
  // Read before the count is raised. With 60 bytes held and 10 arriving, 4 complete the block and
  // 6 are kept.
  size_t used = static_cast<size_t>((m_bitCount / 8) % 64);
  m_bitCount += static_cast<uint64_t>(length) * 8;
  if (used > 0) {
    const size_t take = std::min(length, 64 - used);
    std::memcpy(m_buffer + used, data, take);
    used += take;
    data += take;
    length -= take;
    if (used < 64) {
      return;
    }
    Transform(m_buffer);
  }
  while (length >= 64) {
    Transform(data);
    data += 64;
    length -= 64;
  }
  if (length > 0) {
    std::memcpy(m_buffer, data, length);
  }
}

C_PDF_MD5::Digest C_PDF_MD5::Final() {
  // Saved first, because the padding also raises m_bitCount.
  const uint64_t bits = m_bitCount;
  uint8_t padding[72] = {0x80};
  const size_t used = static_cast<size_t>((bits / 8) % 64);
  // Leaves 8 bytes of a block for the length: 3 held bytes get 53 of padding, 60 get 60.
  const size_t padLength = used < 56 ? 56 - used : 120 - used;
  Update(padding, padLength);
  uint8_t lengthBytes[8];
  for (int i = 0; i < 8; ++i) {
    lengthBytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  // Completes the last block, so Transform has run before the state is read.
  Update(lengthBytes, 8);
  Digest digest;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      digest[static_cast<size_t>(i * 4 + j)] = static_cast<uint8_t>(m_state[i] >> (8 * j));
    }
  }
  return digest;
}

C_PDF_MD5::Digest C_PDF_MD5::Of(const uint8_t* data, size_t length) {
  C_PDF_MD5 context;
  context.Update(data, length);
  return context.Final();
}
