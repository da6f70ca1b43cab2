#include "platform/base/ProgramModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace platform {

void* OpenProgramModule(const char* name) {
  // The file this code is linked into: the program, wherever it was started
  // from (a link to it included).
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&OpenProgramModule), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ignored;
    const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ignored);
    if (!ignored) {
      const std::filesystem::path beside = self.parent_path().parent_path() / "lib" / name;
      if (void* module = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return module;
      }
    }
  }
  return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace platform
