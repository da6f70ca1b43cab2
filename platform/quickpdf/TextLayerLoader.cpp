// Loads the PDF library module from the library folder beside the program's
// own folder (bin/../lib), else wherever the dynamic loader finds it.
#include "platform/quickpdf/TextLayer.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace platform::quickpdf {

namespace {

constexpr char kModuleName[] = "libquorbis_quickpdf.so";
using MakeFn = ITextLayer* (*)();

void* OpenModule() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&OpenModule), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ignored;
    const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ignored);
    if (!ignored) {
      const std::filesystem::path beside = self.parent_path().parent_path() / "lib" / kModuleName;
      if (void* module = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return module;
      }
    }
  }
  return ::dlopen(kModuleName, RTLD_NOW | RTLD_LOCAL);
}

MakeFn Maker() {
  static MakeFn make = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    if (void* module = OpenModule()) {
      make = reinterpret_cast<MakeFn>(::dlsym(module, "QuorbisMakeTextLayer"));
    }
  });
  return make;
}

}  // namespace

std::error_code MakeTextLayer(std::unique_ptr<ITextLayer>& layer) {
  layer.reset();
  const MakeFn make = Maker();
  if (make == nullptr) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  layer.reset(make());
  return layer != nullptr ? std::error_code() : std::make_error_code(std::errc::not_enough_memory);
}

}  // namespace platform::quickpdf
