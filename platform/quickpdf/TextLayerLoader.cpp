// Loads the PDF library module on first use.
#include "platform/base/ProgramModule.h"
#include "platform/quickpdf/TextLayer.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::quickpdf {

namespace {

constexpr char kModuleName[] = "libquorbis_quickpdf.so";
using MakeFn = ITextLayer* (*)();

// Concurrent first calls wait for a single load attempt, whose result is kept for the process. If
// the module or its entry point is not found, make stays null and later calls do not try again.
MakeFn Maker() {
  static MakeFn make = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    if (void* module = platform::OpenProgramModule(kModuleName)) {
      make = reinterpret_cast<MakeFn>(::dlsym(module, "QuorbisMakeTextLayer"));
    }
  });
  return make;
}

}  // namespace

std::error_code MakeTextLayer(std::unique_ptr<ITextLayer>& layer) {
  // Cleared first, so the caller holds no old layer if loading fails.
  layer.reset();
  const MakeFn make = Maker();
  if (make == nullptr) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  layer.reset(make());
  return layer != nullptr ? std::error_code() : std::make_error_code(std::errc::not_enough_memory);
}

}  // namespace platform::quickpdf
