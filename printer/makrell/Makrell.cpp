// The creator program. The server's creation thread has announced the PDF to
// make in win.ini [Quorbis] and starts us with the path of its copy of the
// document; we print that document to the virtual printer's CUPS queue (CUPS
// prints text, images, PostScript and PDF itself, LibreOffice makes a PDF of
// an Office document first) and wait for the print job to end. The PDF
// itself and the answer in CreatorStatus come from the printer chain, as for
// any print job.
//
// Exit status: 0 when the job completed; 2 for a wrong command line, 3 when
// the virtual printer is missing, 4 when the document could not be printed,
// 5 when its job did not complete. On a failure before the chain could have
// answered, the announced PDF is answered "0-<path>" here, so the server
// fails the job at once instead of waiting out its time-out.
//
//   makrell [--job-timeout=SECONDS] [--office-timeout=SECONDS] DOCUMENT

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "pdfsettings/VirtualPrinting.h"
#include "platform/process/EndWithParent.h"
#include "platform/base/SystemDir.h"
#include "platform/profile/IniDocument.h"
#include "platform/profile/LockedFile.h"
#include "platform/profile/Profile.h"

namespace {

constexpr std::string_view kSection = "Quorbis";
constexpr std::string_view kOutputKey = "ZODUzidari";
constexpr std::string_view kStatusKey = "CreatorStatus";
constexpr std::string_view kWaiting = "-1";
constexpr std::string_view kJobKey = "CreatorJob";
constexpr std::string_view kAnsweredJobKey = "CreatorStatusJob";

enum Exit { kDone = 0, kUsage = 2, kNoPrinter = 3, kNotPrinted = 4, kJobFailed = 5 };

int Fail(Exit code, const std::string& document, const std::string& reason) {
  std::fprintf(stderr, "makrell: %s: %s\n", document.c_str(), reason.c_str());
  // Only while the announcement still waits: an answer the chain gave is
  // never overwritten. The announcement is taken as the chain takes it, so
  // no late print job makes a PDF for a job that has already failed.
  const std::error_code ec = platform::UpdateFileLocked(
      platform::WinIniPath(),
      [](const std::string& current) -> std::optional<std::string> {
        platform::IniDocument doc(current);
        const std::string output = doc.Get(kSection, kOutputKey).value_or("");
        if (output.empty() || doc.Get(kSection, kStatusKey).value_or(std::string(kWaiting)) != kWaiting)
          return std::nullopt;
        const std::string token = doc.Get(kSection, kJobKey).value_or("");
        if (!doc.Set(kSection, kOutputKey, "") || !doc.Set(kSection, kJobKey, "") ||
            !doc.Set(kSection, kAnsweredJobKey, token) || !doc.Set(kSection, kStatusKey, "0-" + output))
          return std::nullopt;
        return doc.Text();
      },
      platform::MissingFile::kSkip);
  if (ec) std::fprintf(stderr, "makrell: CreatorStatus cannot be written\n");
  return code;
}

// "--name=SECONDS" into `limit`; false when `arg` is not that option or its
// value is no whole number of seconds from 1 to a day.
bool ReadSeconds(std::string_view arg, std::string_view name, std::chrono::milliseconds& limit) {
  if (arg.substr(0, name.size()) != name) return false;
  const std::string value(arg.substr(name.size()));
  char* end = nullptr;
  const long seconds = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || seconds < 1 || seconds > 86400) return false;
  limit = std::chrono::seconds(seconds);
  return true;
}

// LibreOffice's profile, kept between runs in the user's cache folder
// (XDG_CACHE_HOME, else ~/.cache); none when neither is known.
std::string KeptOfficeProfile() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && *cache == '/') return std::string(cache) + "/quorbis/makrell-office-profile";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return std::string(home) + "/.cache/quorbis/makrell-office-profile";
  return {};
}

int Usage() {
  std::fprintf(stderr, "usage: makrell [--job-timeout=SECONDS] [--office-timeout=SECONDS] DOCUMENT\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // A creator works for one job of the server that started it.
  (void)platform::EndWithParent(::getppid());
  pdfsettings::PrintOptions limits;
  limits.officeProfile = KeptOfficeProfile();
  int at = 1;
  for (; at < argc && std::string_view(argv[at]).substr(0, 2) == "--"; ++at) {
    const std::string_view arg = argv[at];
    if (!ReadSeconds(arg, "--job-timeout=", limits.job) && !ReadSeconds(arg, "--office-timeout=", limits.application))
      return Usage();
  }
  if (argc - at != 1 || *argv[at] == '\0') return Usage();
  const std::string document = argv[at];

  const std::string queue = pdfsettings::FindPrinterQueue(pdfsettings::kVirtualPrinterName);
  if (queue.empty())
    return Fail(kNoPrinter, document, "the printer \"" + std::string(pdfsettings::kVirtualPrinterName) +
                                          "\" is not installed in CUPS or CUPS cannot be reached");
  const pdfsettings::PrintJobResult job = pdfsettings::PrintDocumentToQueue(document, queue, limits);
  if (job.jobId == 0) return Fail(kNotPrinted, document, job.error);
  std::string error;
  if (!pdfsettings::WaitForPrintJob(queue, job.jobId, limits, error)) return Fail(kJobFailed, document, error);
  return kDone;
}
