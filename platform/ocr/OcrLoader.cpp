// Engine over the recogniser module: the module (and Tesseract with the
// libraries it pulls in) is loaded when recognition is first started.
#include "platform/base/ProgramModule.h"
#include "platform/ocr/OcrEngine.h"
#include "platform/ocr/OcrModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace platform::ocr {

namespace {

struct S_Module {
  QuorbisOcrStartFn start = nullptr;
  QuorbisOcrStartedFn started = nullptr;
  QuorbisOcrRecogniseFn recognise = nullptr;
};

// Opens the module with its OpenMP runtime held to one thread. The server
// runs several engine processes side by side and they are its parallelism:
// a runtime that starts a thread per core in each process makes them fight
// for the cores, and a few recognitions at once take many times as long as
// one. The runtime reads its limit from the environment once, when it is
// loaded with the module, so the limit is set just for that moment; the
// caller's own setting is put back for whatever the process starts later.
void* OpenWithOneThread() {
  static constexpr char kLimit[] = "OMP_THREAD_LIMIT";
  const char* given = std::getenv(kLimit);
  const std::optional<std::string> caller = given != nullptr ? std::optional<std::string>(given) : std::nullopt;
  (void)::setenv(kLimit, "1", 1);
  void* library = platform::OpenProgramModule(kOcrModuleName);
  if (caller) {
    (void)::setenv(kLimit, caller->c_str(), 1);
  } else {
    (void)::unsetenv(kLimit);
  }
  return library;
}

// Null when the module cannot be loaded: the engine is then unavailable.
const S_Module* Module() {
  static S_Module module;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = OpenWithOneThread();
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
