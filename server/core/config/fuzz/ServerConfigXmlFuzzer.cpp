// The configuration document as it may lie on disk: any bytes. Reading never
// crashes, and once written by the editor a document reads back to the same
// settings however often it is written again.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/core/config/ServerConfigXml.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Passwords are sealed with the key of a scratch system folder, never the machine's own.
  static const std::string folder =
      (std::filesystem::temp_directory_path() / ("quorbis-config-fuzz-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  ::setenv("QUORBIS_SYSTEM_DIR", folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ServerConfigDocument first;
  if (!ReadServerConfigXml(text, first)) return 0;
  std::string written;
  if (BuildServerConfigXml(first, written)) return 0;
  ServerConfigDocument second;
  if (!ReadServerConfigXml(written, second)) std::abort();
  std::string again;
  if (BuildServerConfigXml(second, again)) return 0;
  ServerConfigDocument third;
  if (!ReadServerConfigXml(again, third) || !(third == second)) std::abort();
  return 0;
}
