// Whatever a mail holds, taking it apart neither crashes nor yields a name
// that could leave the sender's folder or is not UTF-8, decoding never grows
// the data, and a decoded name stays bounded whatever its header promises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/mail/MimeAttachments.h"
#include "server/mail/MimeDecode.h"
#include "server/mail/MimeNames.h"
#include "server/mail/Pop3Message.h"

namespace {

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (DecodeBase64(input).size() > size || DecodeQuotedPrintable(input).size() > size) std::abort();

  // The input as a header field value and as header text of its own.
  if (DecodedParameter(input, "filename").size() > 16384 || DecodeEncodedWords(input).size() > 16384 * 3) std::abort();
  if (!IsUtf8(DecodedParameter(input, "name"))) std::abort();

  CPop3Message message;
  message.SetText(std::string(input));
  (void)ExtractAddress(message.GetReplyAddress());
  CAttachmentTable table;
  int count = 0;
  if (!ParseMimeParts(table, message, count)) return 0;
  if (count != table.Count()) std::abort();
  for (int i = 0; i < count; ++i) {
    std::string name;
    std::string_view content;
    table.GetAttachment(i, name, content);
    if (name.empty() || name.size() > 255 || name == "." || name == ".." || name.find('/') != std::string::npos)
      std::abort();
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') std::abort();
    if (!IsUtf8(name) || name[0] == '.') std::abort();
    if (content.size() > size) std::abort();
  }
  return 0;
}
