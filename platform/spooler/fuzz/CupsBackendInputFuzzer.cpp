// What reaches the CUPS backend from outside: the device URI of its queue and
// the scheduler's arguments (a job title and options come from whoever
// printed). The first byte picks the reader, the rest is its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/CupsBackend.h"
#include "platform/spooler/CupsBridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace sp = platform::spooler;
  if (size == 0 || size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      if (const auto dir = sp::SystemDirFromDeviceUri(text, "vexelport")) {
        if (!dir->is_absolute()) __builtin_trap();
        for (const auto& part : *dir)
          if (part == ".." || part == ".") __builtin_trap();
        for (const char c : dir->string())
          if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
        // What we would write for that folder reads back as the same folder.
        if (sp::SystemDirFromDeviceUri(sp::CupsDeviceUri("vexelport", *dir), "vexelport") != dir) __builtin_trap();
      }
      break;
    case 1: {
      std::vector<std::string_view> args;
      for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.emplace_back(text.data() + start, end - start);
        start = end + 1;
      }
      if (const auto job = sp::ParseBackendArguments(args)) {
        if (job->id == 0 || job->user.size() > 255 || job->title.size() > 255 || job->machine.size() > 255)
          __builtin_trap();
      }
      break;
    }
    default:
      for (const char c : sp::CupsQueueName(text))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_'))
          __builtin_trap();
      break;
  }
  return 0;
}
