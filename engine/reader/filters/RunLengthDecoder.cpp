#include "engine/reader/filters/RunLengthDecoder.h"

#include <algorithm>

E_PDF_FilterStatus C_PDF_RunLengthDecoder::Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out) {
  std::size_t pos = 0;
  while (pos < input.size()) {
    const std::uint8_t length = input[pos++];
    if (length == 128) break;
    if (length < 128) {
      // A literal run cut short by the end of the input keeps what is there.
      const std::size_t count = std::min<std::size_t>(length + 1u, input.size() - pos);
      if (!out.Append(input.data() + pos, count)) return E_PDF_FilterStatus::TooBig;
      pos += count;
    } else {
      if (pos >= input.size()) break;
      if (!out.Repeat(input[pos++], 257u - length)) return E_PDF_FilterStatus::TooBig;
    }
  }
  return E_PDF_FilterStatus::Ok;
}
