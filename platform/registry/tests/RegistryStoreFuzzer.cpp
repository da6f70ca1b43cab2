// The store file may be damaged by hand or by a full disk: parsing any bytes
// must fail cleanly, and whatever parses must write back to the same store.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/RegistryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto store = platform::RegistryStore::Parse(text);
  if (!store) return 0;
  const std::string written = store->Serialize();
  const auto again = platform::RegistryStore::Parse(written);
  if (!again || again->Serialize() != written) std::abort();
  (void)store->Children("");
  return 0;
}
