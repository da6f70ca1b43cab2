// Xcv data and port names come from whoever holds an Xcv handle: the first
// byte picks the reader, the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/spooler/Utf16.h"
#include "printer/monitor/PortMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const uint8_t* input = data + 1;
  const auto n = static_cast<vexelmon::Dword>(size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto name = vexelmon::PortNameFromXcvInput(input, n)) {
        if (name->empty() || name->find('\\') != std::string::npos) __builtin_trap();
      }
      break;
    case 1:
      if (auto config = vexelmon::ConfigFromXcvInput(input, n)) {
        if (config->size != sizeof(vexelmon::PORT_CONFIG) || config->version != vexelmon::kConfigVersion)
          __builtin_trap();
      }
      break;
    default: {
      const std::string text(reinterpret_cast<const char*>(input), n);
      const std::u16string wide = platform::spooler::Utf8ToUtf16(text);
      // Whatever came in, the way back is valid UTF-8 that converts to the same text.
      if (platform::spooler::Utf8ToUtf16(platform::spooler::Utf16ToUtf8(wide)) != wide) __builtin_trap();
      (void)vexelmon::CheckPortName(wide);
      break;
    }
  }
  return 0;
}
