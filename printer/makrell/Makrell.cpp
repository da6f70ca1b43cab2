// The creator program. The server's creation thread has announced the PDF to
// make in win.ini [Quorbis] and starts us with the path of its copy of the
// document; we print that document to the virtual printer's CUPS queue (CUPS
// prints text, images, PostScript and PDF itself, LibreOffice makes a PDF of
// an Office document first) and wait for the print job to end. The job's
// title carries the announcement's token: the printer chain makes the
// announced PDF of this job and of no other. The PDF itself and the answer
// in CreatorStatus come from the printer chain, as for any print job.
//
// Exit status: 0 when the job completed; 2 for a wrong command line, 3 when
// the virtual printer is missing, 4 when the document could not be printed
// (or no announcement waits), 5 when its job did not complete, 6 when it was
// asked to end (SIGTERM, SIGINT, SIGHUP, or its parent ended). On a failure
// the chain has not answered, the announced PDF is answered "0-<path>" here,
// so the server fails the job at once instead of waiting out its time-out.
//
// Every print job it makes ends completed or cancelled: one that failed
// (stopped by a filter, aborted, past its bound) is cancelled, and the jobs
// of its account that a killed creator left in the queue are cancelled when
// the next one starts, so none holds one of the scheduler's job places.
//
// It leads a process group of its own, with LibreOffice in it. Asked to end,
// it cancels its print job (or makes none), answers, ends the rest of its
// group and itself: nothing it started goes on printing or running.
//
//   makrell [--job-timeout=SECONDS] [--office-timeout=SECONDS] DOCUMENT

#include <cups/cups.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "office/VexelOA.h"
#include "pdfsettings/PdfmarkMerge.h"
#include "pdfsettings/RegistrySettings.h"
#include "pdfsettings/VirtualPrinting.h"
#include "platform/office/LibreOffice.h"
#include "platform/process/EndWithParent.h"
#include "platform/base/SystemDir.h"
#include "platform/profile/IniDocument.h"
#include "platform/profile/LockedFile.h"
#include "platform/profile/Profile.h"
#include "printer/jobproc/JobConfinement.h"

namespace {

constexpr std::string_view kSection = "Quorbis";
constexpr std::string_view kOutputKey = "ZODUzidari";
constexpr std::string_view kStatusKey = "CreatorStatus";
constexpr std::string_view kJobKey = "CreatorJob";
constexpr std::string_view kAnsweredJobKey = "CreatorStatusJob";
constexpr std::string_view kReasonKey = "CreatorReason";
constexpr std::size_t kReasonBuffer = 501;

enum Exit { kDone = 0, kUsage = 2, kNoPrinter = 3, kNotPrinted = 4, kJobFailed = 5, kAskedToEnd = 6 };

// The announcement this creator works for, read when it starts: the PDF
// and the token its print job carries in its title, so the printer chain
// takes this announcement for that job alone.
struct Announced {
  std::string output;
  std::string token;
};
Announced g_announced;

Announced ReadAnnouncement() {
  Announced a;
  (void)platform::UpdateFileLocked(
      platform::WinIniPath(),
      [&a](const std::string& current) -> std::optional<std::string> {
        const platform::IniDocument doc(current);
        a.output = doc.Get(kSection, kOutputKey).value_or("");
        a.token = doc.Get(kSection, kJobKey).value_or("");
        return std::nullopt;
      },
      platform::MissingFile::kSkip);
  if (a.output.empty()) a.token.clear();
  return a;
}

// "0-<announced PDF>" with its reason, for this creator's announcement and
// only while nobody answered it: it still waits, or the chain took it and
// gave no answer (one it could not write), or the Office library failed it
// without naming the job. The test and the write are one step under the
// profile's lock, so an answer the chain gave meanwhile is never
// overwritten, and another job's announcement is never touched. The
// announcement is taken as the chain takes it, so no late print job makes a
// PDF for a job that has already failed.
void AnswerFailed(const std::string& reason) {
  if (g_announced.token.empty()) return;
  std::string line = "makrell: " + reason;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  line = platform::CutToBuffer(line, kReasonBuffer);
  const std::error_code ec = platform::UpdateFileLocked(
      platform::WinIniPath(),
      [&line](const std::string& current) -> std::optional<std::string> {
        const std::string& token = g_announced.token;
        platform::IniDocument doc(current);
        const std::string waiting = doc.Get(kSection, kJobKey).value_or("");
        if (doc.Get(kSection, kAnsweredJobKey).value_or("") == token || (!waiting.empty() && waiting != token))
          return std::nullopt;
        if (!doc.Set(kSection, kOutputKey, "") || !doc.Set(kSection, kJobKey, "") ||
            !doc.Set(kSection, kAnsweredJobKey, token) || !doc.Set(kSection, kReasonKey, line) ||
            !doc.Set(kSection, kStatusKey, "0-" + g_announced.output))
          return std::nullopt;
        return doc.Text();
      },
      platform::MissingFile::kSkip);
  if (ec) std::fprintf(stderr, "makrell: CreatorStatus cannot be written\n");
}

// The one print job and the end request, shared between the main thread and
// the thread that takes the signals.
struct JobState {
  std::mutex lock;
  std::condition_variable changed;
  std::string queue;
  int jobId = 0;
  bool ending = false;    // asked to end: no job may be made any more
  bool finished = false;  // the main thread is done and about to exit
};
JobState g_job;

[[noreturn]] void EndProcess(int code) {
  std::fflush(stderr);
  {
    std::lock_guard hold(g_job.lock);
    g_job.finished = true;
  }
  g_job.changed.notify_all();
  // The signal thread may still run: no static destructors under it.
  std::_Exit(code);
}

[[noreturn]] void Fail(Exit code, const std::string& document, const std::string& reason) {
  std::fprintf(stderr, "makrell: %s: %s\n", document.c_str(), reason.c_str());
  AnswerFailed(reason);
  EndProcess(code);
}

// Submits the print job unless an end was asked for; its id is known to the
// signal thread from the moment CUPS has it.
int SubmitUnlessEnding(const std::function<int()>& submit) {
  std::lock_guard hold(g_job.lock);
  if (g_job.ending) return 0;
  g_job.jobId = submit();
  return g_job.jobId;
}

// How long the main thread gets to wind down (LibreOffice ending, temporary
// files removed) before the whole group is killed.
constexpr std::chrono::seconds kWindDown{5};

// Takes SIGTERM, SIGINT and SIGHUP (blocked in every thread, so they wait
// for this one): cancels the job, answers, asks the group to end and kills
// what is left after kWindDown.
void TakeEndSignals(sigset_t signals) {
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  std::unique_lock hold(g_job.lock);
  g_job.ending = true;
  if (g_job.jobId != 0) (void)cupsCancelJob2(CUPS_HTTP_DEFAULT, g_job.queue.c_str(), g_job.jobId, 0);
  AnswerFailed("asked to end (signal " + std::to_string(signal) + ") before the PDF was made");
  std::fprintf(stderr, "makrell: asked to end (signal %d): the print job is cancelled\n", signal);
  // LibreOffice ends on SIGTERM, and the main thread with it; the same
  // signal comes back to us and stays pending, unread.
  (void)::kill(0, SIGTERM);
  if (!g_job.changed.wait_for(hold, kWindDown, [] { return g_job.finished; })) {
    std::fflush(stderr);
    (void)::kill(0, SIGKILL);
  }
  // The main thread exits as soon as it has the lock back.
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

// Word and Excel documents (by extension, without case) go through the
// Office library, which carries their links, bookmarks and comments into the
// print job as pdfmarks.
bool IsOfficeAutomationType(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".doc" || ext == ".rtf" || ext == ".htm" || ext == ".html" || ext == ".xls";
}

// Prints an Office document through the Office library: LibreOffice plays
// Word or Excel, the library writes the document's pdfmark file, and the
// printed PostScript gets those marks before it goes to the queue. The
// pdfmark file is removed once merged. The job made, or 0 with `error`.
int PrintThroughOfficeLibrary(const std::string& document, const std::string& queue,
                              const pdfsettings::PrintOptions& limits, std::string& error) {
  int jobId = 0;
  std::string spoolError;
  platform::office::LibreOfficeOptions office;
  office.callLimit = limits.application;
  office.print = [&](const std::string& postScript, const std::string&) -> platform::office::HResult {
    std::string marks;
    if (pdfsettings::GetSettingFromRegistry(marks, "HBCTempFileName") == 1 && !marks.empty()) {
      if (pdfsettings::MergeHyperlinkBookmarkIntoPSFile(postScript, marks) == 0)
        std::fprintf(stderr, "makrell: %s: the links and notes could not be added\n", document.c_str());
      std::error_code ignored;
      std::filesystem::remove(marks, ignored);
      (void)pdfsettings::WriteSettingToRegistry("", "HBCTempFileName");
    }
    const std::string title = jobproc::JobTitle(g_announced.token, std::filesystem::path(document).filename().string());
    cups_option_t* options = nullptr;
    const int count = cupsAddOption("document-format", "application/postscript", 0, &options);
    jobId = SubmitUnlessEnding(
        [&] { return cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), postScript.c_str(), title.c_str(), count, options); });
    cupsFreeOptions(count, options);
    if (jobId == 0) spoolError = std::string("CUPS refused the print job: ") + cupsLastErrorString();
    return jobId != 0 ? platform::office::kSOk : platform::office::kEFail;
  };
  vexeloa::SetOfficeAutomation(std::make_shared<platform::office::LibreOfficeAutomation>(office));
  // An announcement found at the print is then this document's.
  (void)pdfsettings::WriteSettingToRegistry("", "HBCTempFileName");
  // Links, bookmarks and comments, and every sheet of a workbook.
  const HBC_OPTIONS options{1, 1, 1, 0, 1};
  bool handled = false;
  const std::int32_t result = PrintOfficeFile(document.c_str(), &options, &handled);
  vexeloa::SetOfficeAutomation(nullptr);
  if (result < 0 || jobId == 0) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(result));
    error = !spoolError.empty() ? spoolError
                                : "the Office document could not be opened or printed (" + std::string(code) + ")";
    return 0;
  }
  return jobId;
}

// Cancels every job of ours that has not ended in `queue`: one left behind
// by a creator or a server that was killed (stopped by a failed filter,
// held, or still pending) would otherwise count towards the scheduler's job
// limit for ever. One job is printed at a time, so no job of ours in the
// queue is wanted any more when a creator starts.
void CancelJobsLeftBehind(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                       queue.c_str()) != HTTP_URI_STATUS_OK)
    return;
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_MY_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/"));
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
    std::fprintf(stderr, "makrell: the jobs left in %s could not be cancelled: %s\n", queue.c_str(),
                 cupsLastErrorString());
}

int Usage() {
  std::fprintf(stderr, "usage: makrell [--job-timeout=SECONDS] [--office-timeout=SECONDS] DOCUMENT\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // A creator works for one job of the server that started it, and is asked
  // to end with it like any other end: its print job goes too.
  (void)platform::EndWithParent(::getppid(), SIGTERM);
  pdfsettings::PrintOptions limits;
  int at = 1;
  for (; at < argc && std::string_view(argv[at]).substr(0, 2) == "--"; ++at) {
    const std::string_view arg = argv[at];
    if (!ReadSeconds(arg, "--job-timeout=", limits.job) && !ReadSeconds(arg, "--office-timeout=", limits.application))
      return Usage();
  }
  if (argc - at != 1 || *argv[at] == '\0') return Usage();
  const std::string document = argv[at];
  g_announced = ReadAnnouncement();

  // A group of our own (the server starts us in one already): ending it ends
  // LibreOffice with us and never reaches the caller.
  if (::getpgrp() != ::getpid()) (void)::setpgid(0, 0);
  sigset_t endSignals;
  sigemptyset(&endSignals);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&endSignals, signal);
  ::pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  std::thread(TakeEndSignals, endSignals).detach();
  limits.submission = SubmitUnlessEnding;

  const std::string queue = pdfsettings::FindPrinterQueue(pdfsettings::kVirtualPrinterName);
  if (queue.empty())
    Fail(kNoPrinter, document, "the printer \"" + std::string(pdfsettings::kVirtualPrinterName) +
                                   "\" is not installed in CUPS or CUPS cannot be reached");
  {
    std::lock_guard hold(g_job.lock);
    g_job.queue = queue;
  }
  CancelJobsLeftBehind(queue);
  if (g_announced.token.empty())
    Fail(kNotPrinted, document, "no announcement with a job token waits in win.ini: the printer would refuse the job");
  limits.title = jobproc::JobTitle(g_announced.token, std::filesystem::path(document).filename().string());
  pdfsettings::PrintJobResult job;
  if (IsOfficeAutomationType(document))
    job.jobId = PrintThroughOfficeLibrary(document, queue, limits, job.error);
  else
    job = pdfsettings::PrintDocumentToQueue(document, queue, limits);
  const auto asked = [] {
    std::lock_guard hold(g_job.lock);
    return g_job.ending;
  };
  if (asked()) Fail(kAskedToEnd, document, "asked to end before the job was done");
  if (job.jobId == 0) Fail(kNotPrinted, document, job.error);
  std::string error;
  if (!pdfsettings::WaitForPrintJob(queue, job.jobId, limits, error)) {
    // A job stopped by a failed filter stays active until someone cancels
    // it, and every such job takes one of the scheduler's few job places.
    (void)cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job.jobId, 0);
    Fail(asked() ? kAskedToEnd : kJobFailed, document, error);
  }
  EndProcess(kDone);
}
