// Whatever a mail holds, taking it apart neither crashes nor yields a name
// that could leave the sender's folder, and decoding never grows the data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/mail/MimeAttachments.h"
#include "server/mail/MimeDecode.h"
#include "server/mail/Pop3Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (DecodeBase64(input).size() > size || DecodeQuotedPrintable(input).size() > size) std::abort();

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
    if (content.size() > size) std::abort();
  }
  return 0;
}
