// The sender-list document as it may lie on disk: any bytes. Reading never
// crashes, and what the writer makes of a list read is read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/mail/EmailList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CEmailList::Entries entries;
  if (!ParseEmailAuthXml(text, entries)) return 0;
  CEmailList::Entries again;
  if (!ParseEmailAuthXml(BuildEmailAuthXml(entries), again) || again != entries) std::abort();
  return 0;
}
