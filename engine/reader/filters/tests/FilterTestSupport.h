/*
 * Turns fixture names into paths under the source root, or under the working directory when the
 * variable is unset, and loads files whole as bytes. Codes handed to the writer pile up bit by bit
 * across byte borders until the finished bytes are asked for.
 */
#pragma once
// Helpers shared by the filter tests: fixture files and bit-packed LZW codes.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline std::string FilterFixturePath(const std::string& name) {
  const char* root = std::getenv("QUORBIS_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/testdata/filters/" + name;
}

inline Bytes ReadFilterFixture(const std::string& name) {
  std::ifstream in(FilterFixturePath(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Packs (code, width) pairs most significant bit first, as LZW data is stored.
class LzwCodeWriter {
 public:
  void Put(int code, int width) {
    // Put(256, 9) stores 0x80 and leaves one 0 bit waiting, which Finish() pads to 0x00.
    for (int bit = width - 1; bit >= 0; --bit) {
      m_current = static_cast<std::uint8_t>((m_current << 1) | ((code >> bit) & 1));
      if (++m_bits == 8) {
        m_bytes.push_back(m_current);
        m_bits = 0;
        m_current = 0;
      }
    }
  }
  Bytes Finish() {
    Bytes out = m_bytes;
    // The padding goes into the copy only, so the writer's state stays as it was.
    if (m_bits > 0) out.push_back(static_cast<std::uint8_t>(m_current << (8 - m_bits)));
    return out;
  }

 private:
  Bytes m_bytes;
  std::uint8_t m_current = 0;
  int m_bits = 0;
};
