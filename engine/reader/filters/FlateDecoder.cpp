#include "engine/reader/filters/FlateDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {
// Ends the zlib stream on every path out of Decode.
class C_InflateGuard {
 public:
  explicit C_InflateGuard(z_stream& stream) : m_stream(stream) {}
  ~C_InflateGuard() { inflateEnd(&m_stream); }
  C_InflateGuard(const C_InflateGuard&) = delete;
  C_InflateGuard& operator=(const C_InflateGuard&) = delete;

 private:
  z_stream& m_stream;
};
}  // namespace

E_PDF_FilterStatus C_PDF_FlateDecoder::Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return E_PDF_FilterStatus::Damaged;
  C_InflateGuard guard(stream);

  std::uint8_t chunk[65536];
  std::size_t consumed = 0;
  for (;;) {
    if (stream.avail_in == 0 && consumed < input.size()) {
      const std::size_t piece = std::min<std::size_t>(input.size() - consumed, UINT_MAX);
      stream.next_in = const_cast<Bytef*>(input.data() + consumed);
      stream.avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - stream.avail_out;
    if (produced > 0 && !out.Append(chunk, produced)) {
      // Keep what fits so the caller sees where the limit was reached.
      (void)out.Append(chunk, std::min(produced, out.Room()));
      return E_PDF_FilterStatus::TooBig;
    }
    if (rc == Z_STREAM_END) return E_PDF_FilterStatus::Ok;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && consumed < input.size()) continue;
    // Z_BUF_ERROR with all input used: the stream ends before its end marker.
    return E_PDF_FilterStatus::Damaged;
  }
}
