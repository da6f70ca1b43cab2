// The sender-list document as it may lie on disk: any bytes. Reading never
// crashes, and what the writer makes of a list read is read back the same,
// but for carriage returns, which XML reads as line feeds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/mail/EmailList.h"

namespace {

std::string AsXmlReadsLineEnds(std::string text) {
  for (std::size_t at = 0; (at = text.find('\r', at)) != std::string::npos;) {
    if (at + 1 < text.size() && text[at + 1] == '\n')
      text.erase(at, 1);
    else
      text[at] = '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CEmailList::Entries entries;
  if (!ParseEmailAuthXml(text, entries)) return 0;
  CEmailList::Entries expected;
  for (const auto& [key, status] : entries) expected.emplace(AsXmlReadsLineEnds(key), status);
  CEmailList::Entries again;
  if (!ParseEmailAuthXml(BuildEmailAuthXml(entries), again) || again != expected) std::abort();
  return 0;
}
