// Entry of the conversion engine: one job per run. The server passes the 18
// items as separate arguments and the SMTP password on standard input; the
// exit code is 1 after a delivered result and 0 after any failure.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/convert/JobDriver.h"
#include "engine/convert/JobItems.h"
#include "platform/process/EndWithParent.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// AddressSanitizer reserves terabytes of address space for its shadow
// memory: under any address-space limit a sanitized engine cannot run at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The server gives each engine a share of the machine's memory: past it an
// allocation fails inside this job (which then fails with its error line)
// instead of driving the machine into swap or the OOM killer.
void TakeMemoryLimit() {
  const char* text = std::getenv("QUORBIS_ENGINE_MEMORY_LIMIT");
  if (text == nullptr || kSanitized) {
    return;
  }
  unsigned long long bytes = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, bytes);
  if (ec != std::errc() || ptr != end || bytes == 0) {
    return;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) {
    return;
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bytes) {
    return;  // a tighter limit set from outside stays
  }
  limit.rlim_cur = static_cast<rlim_t>(bytes);  // below the hard limit, which is at least the soft one
  (void)::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

// Blocks up to this size come from the heap and stay there once freed.
constexpr int kPagePictureReuseBytes = 32 << 20;

int main(int argc, char** argv) {
  // A job belongs to the server that started it: the engine ends with it.
  (void)platform::EndWithParent(::getppid());
  // A write stopped by a file-size limit fails as a write (EFBIG) instead of
  // ending the engine: the half-written result is removed and the job fails
  // with its note.
  ::signal(SIGXFSZ, SIG_IGN);
  TakeMemoryLimit();
  // Page pictures of several megabytes are made and dropped page after page.
  // Left to its defaults, the allocator maps each one afresh and returns it
  // on free, so every page pays the kernel for new zeroed memory (most of an
  // HTML job's time); kept in the heap, the next page reuses it.
  (void)::mallopt(M_MMAP_THRESHOLD, kPagePictureReuseBytes);
  (void)::mallopt(M_TRIM_THRESHOLD, kPagePictureReuseBytes);
  // Numbers in tickets and PDFs use a decimal point whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    return kExitFailed;
  }
  // The password is read once the items are known to be usable.
  const std::string password = args.size() >= static_cast<size_t>(kMinJobItems) ? ReadStandardInput() : "";
  return RunConversionJob(args, password, BuiltEngineParts());
}
