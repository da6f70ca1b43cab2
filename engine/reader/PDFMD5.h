#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// MD5 message digest (RFC 1321) as the standard security handler needs it:
// a context fed in pieces, then finished into 16 bytes.
class C_PDF_MD5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  C_PDF_MD5() { Init(); }

  void Init();
  void Update(const uint8_t* data, size_t length);
  void Update(std::span<const uint8_t> data) { Update(data.data(), data.size()); }
  // Pads, appends the bit length and returns the digest; the context must be
  // initialised again before it is reused.
  [[nodiscard]] Digest Final();

  // The digest of one buffer.
  [[nodiscard]] static Digest Of(const uint8_t* data, size_t length);

 private:
  void Transform(const uint8_t block[64]);

  uint32_t m_state[4] = {};
  uint64_t m_bitCount = 0;
  uint8_t m_buffer[64] = {};
};
