#pragma once
// Where a stream filter writes its output. The buffer grows as bytes arrive and
// never beyond its limit, so a small hostile stream cannot make the engine
// allocate more than the limit however large the sizes it declares.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How one filter stage ended.
enum class E_PDF_FilterStatus {
  Ok,        // the input was decoded (malformed parts handled as the filter defines)
  TooBig,    // the output reached the buffer's limit; the stage failed
  Damaged,   // the data is broken; the bytes decoded before the fault are kept
  BadParms,  // the decode parameters are out of range; nothing was decoded
};

// Receives the diagnostic texts of the decoders; may be null.
using PDF_TraceSink = void (*)(const char* text);

class C_PDF_DecodeBuffer {
 public:
  static constexpr std::size_t kDefaultLimit = 157286400;  // 150 MiB

  explicit C_PDF_DecodeBuffer(std::size_t limit = kDefaultLimit) : m_limit(limit) {}

  // Empties the buffer; the memory already held is kept for the next stage.
  void Clear() { m_bytes.clear(); }

  // Each returns false, and adds nothing, when the bytes would pass the limit.
  [[nodiscard]] bool Put(std::uint8_t byte) {
    if (m_bytes.size() >= m_limit) return false;
    m_bytes.push_back(byte);
    return true;
  }
  [[nodiscard]] bool Append(const std::uint8_t* data, std::size_t count);
  [[nodiscard]] bool Repeat(std::uint8_t byte, std::size_t count);

  // Gives the memory back (after a large stage).
  void Release() { std::vector<std::uint8_t>().swap(m_bytes); }
  [[nodiscard]] std::size_t Capacity() const { return m_bytes.capacity(); }

  [[nodiscard]] std::size_t Size() const { return m_bytes.size(); }
  [[nodiscard]] std::size_t Limit() const { return m_limit; }
  [[nodiscard]] std::size_t Room() const { return m_limit - m_bytes.size(); }
  [[nodiscard]] const std::uint8_t* Data() const { return m_bytes.data(); }
  // For the stages that rework the buffer in place (the predictors).
  [[nodiscard]] std::uint8_t* MutableData() { return m_bytes.data(); }
  void Truncate(std::size_t size) {
    if (size < m_bytes.size()) m_bytes.resize(size);
  }
  [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_limit;
};

// Human-readable status name, for test failure output and log lines.
const char* PDF_FilterStatusName(E_PDF_FilterStatus status);
