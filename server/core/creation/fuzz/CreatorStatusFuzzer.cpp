// Any bytes as win.ini, as the creation thread reads CreatorStatus from it
// while other programs write there: the value and what it says. Nothing may
// crash or hang, and the value never outgrows the readers' buffers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile/Profile.h"
#include "server/core/creation/CreationStatusChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string value = CreatorStatusInWinIni(text);
  if (value.size() >= platform::kProfileBufferSize) std::abort();
  const CreatorAnswer answer = ParseCreatorStatus(value);
  if (answer.kind == CreatorAnswer::kWaiting && value != "-1") std::abort();
  if ((answer.kind == CreatorAnswer::kMade || answer.kind == CreatorAnswer::kFailed) &&
      answer.path.size() + 2 != value.size())
    std::abort();
  return 0;
}
