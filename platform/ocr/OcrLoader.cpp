// Engine over the recogniser module: the module (and Tesseract with the
// libraries it pulls in) is loaded when recognition is first started, from
// the library folder beside the program's own folder (bin/../lib), else
// wherever the dynamic loader finds it.
#include "platform/ocr/OcrEngine.h"
#include "platform/ocr/OcrModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace platform::ocr {

namespace {

struct S_Module {
  QuorbisOcrStartFn start = nullptr;
  QuorbisOcrStartedFn started = nullptr;
  QuorbisOcrRecogniseFn recognise = nullptr;
};

void* OpenModule() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&OpenModule), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ignored;
    const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ignored);
    if (!ignored) {
      const std::filesystem::path beside = self.parent_path().parent_path() / "lib" / kOcrModuleName;
      if (void* module = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return module;
      }
    }
  }
  return ::dlopen(kOcrModuleName, RTLD_NOW | RTLD_LOCAL);
}

// Null when the module cannot be loaded: the engine is then unavailable.
const S_Module* Module() {
  static S_Module module;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = OpenModule();
    if (library == nullptr) {
      return;
    }
    module.start = reinterpret_cast<QuorbisOcrStartFn>(::dlsym(library, "QuorbisOcrStart"));
    module.started = reinterpret_cast<QuorbisOcrStartedFn>(::dlsym(library, "QuorbisOcrStarted"));
    module.recognise = reinterpret_cast<QuorbisOcrRecogniseFn>(::dlsym(library, "QuorbisOcrRecognise"));
    loaded = module.start != nullptr && module.started != nullptr && module.recognise != nullptr;
  });
  return loaded ? &module : nullptr;
}

std::error_code FromModule(int value) { return value == 0 ? std::error_code() : MakeError(static_cast<OcrError>(value)); }

}  // namespace

std::error_code Engine::Start() {
  const S_Module* module = Module();
  return module != nullptr ? FromModule(module->start()) : MakeError(OcrError::engine_unavailable);
}

bool Engine::Started() {
  const S_Module* module = Module();
  return module != nullptr && module->started() != 0;
}

std::error_code Engine::Recognise(const Image& image, std::vector<Letter>& letters) {
  letters.clear();
  if (const std::error_code ec = CheckImage(image)) {
    return ec;
  }
  const S_Module* module = Module();
  return module != nullptr ? FromModule(module->recognise(&image, &letters))
                           : MakeError(OcrError::engine_unavailable);
}

}  // namespace platform::ocr
