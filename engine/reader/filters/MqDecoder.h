#pragma once
// The MQ adaptive binary arithmetic decoder shared by the JBIG2 and JPEG 2000
// decoders. Past the end of its data it reads 1 bits, as the coding expects of
// a stream that ended with its final marker.

#include <cstddef>
#include <cstdint>
#include <span>

// The adaptive state of one context: probability estimate and more probable symbol.
struct S_PDF_MqContext {
  std::uint8_t index = 0;
  std::uint8_t mps = 0;
};

class C_PDF_MqDecoder {
 public:
  C_PDF_MqDecoder() = default;
  explicit C_PDF_MqDecoder(std::span<const std::uint8_t> data) { Start(data); }

  // Begins decoding at the first byte of data.
  void Start(std::span<const std::uint8_t> data);

  // Decodes one binary decision in the given context and adapts it.
  [[nodiscard]] int Decode(S_PDF_MqContext& context);

  // Bytes read so far (at least the two the start reads).
  [[nodiscard]] std::size_t BytesRead() const { return m_pos; }
  // Far more was decoded than the data holds: only damaged data gets here,
  // and loops over counts taken from it stop.
  [[nodiscard]] bool Exhausted() const { return m_fedOnes > 64; }

 private:
  void ByteIn();
  void Renormalise();
  [[nodiscard]] std::uint8_t ByteAt(std::size_t pos) const { return pos < m_data.size() ? m_data[pos] : 0xFF; }

  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
  std::uint32_t m_c = 0;
  std::uint32_t m_a = 0;
  int m_ct = 0;
  int m_fedOnes = 0;  // bytes of 1 bits fed at the final marker or past the end
};
