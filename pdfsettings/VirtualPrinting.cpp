/*
 * Sends documents to CUPS queues, converting them to PDF through LibreOffice where their type
 * needs it, and switches the user's default printer around a print. PrintFile ties it together:
 * GetSettings saves the default and selects the virtual printer, PrintFileToPDF prints to whatever
 * is then the default, WaitForPrintJobDone watches the virtual queue, and SetSettings restores the
 * saved name. The CUPS default is thus the state these steps share, and their order matters.
 * PrintDocumentToQueue and WaitForPrintJob serve callers that name a queue and follow one job by
 * its id.
 */
#include "pdfsettings/VirtualPrinting.h"

#include <cups/cups.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/office/LibreOffice.h"
#include "platform/process/Process.h"

namespace pdfsettings {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lets unique_ptr release a CUPS response on every return path.
struct IppFree {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using UniqueIpp = std::unique_ptr<ipp_t, IppFree>;

// The extension is lower case without its dot, because PrintRouteFor compares it with
// LowerExtension's result by plain equality.
struct RouteEntry {
  std::string_view ext;
  PrintRoute route;
  std::string_view format;
};
constexpr std::string_view kPdf = "application/pdf";
constexpr std::string_view kPlainText = "text/plain";
// What CUPS's filters take as it is, and what LibreOffice opens. Anything
// else has no application to print it.
constexpr std::array<RouteEntry, 39> kRoutes = {{
    {"txt", PrintRoute::kText, kPdf},
    {"text", PrintRoute::kText, kPdf},
    {"log", PrintRoute::kText, kPdf},
    {"ini", PrintRoute::kText, kPdf},
    {"png", PrintRoute::kCupsFilters, "image/png"},
    {"jpg", PrintRoute::kCupsFilters, "image/jpeg"},
    {"jpeg", PrintRoute::kCupsFilters, "image/jpeg"},
    {"jpe", PrintRoute::kCupsFilters, "image/jpeg"},
    {"gif", PrintRoute::kCupsFilters, "image/gif"},
    {"tif", PrintRoute::kCupsFilters, "image/tiff"},
    {"tiff", PrintRoute::kCupsFilters, "image/tiff"},
    {"ps", PrintRoute::kCupsFilters, "application/postscript"},
    {"eps", PrintRoute::kCupsFilters, "application/postscript"},
    {"pdf", PrintRoute::kCupsFilters, kPdf},
    {"doc", PrintRoute::kOffice, kPdf},
    {"docx", PrintRoute::kOffice, kPdf},
    {"docm", PrintRoute::kOffice, kPdf},
    {"dot", PrintRoute::kOffice, kPdf},
    {"dotx", PrintRoute::kOffice, kPdf},
    {"odt", PrintRoute::kOffice, kPdf},
    {"ott", PrintRoute::kOffice, kPdf},
    {"rtf", PrintRoute::kOffice, kPdf},
    {"wpd", PrintRoute::kOffice, kPdf},
    {"htm", PrintRoute::kOffice, kPdf},
    {"html", PrintRoute::kOffice, kPdf},
    {"xhtml", PrintRoute::kOffice, kPdf},
    {"xls", PrintRoute::kOffice, kPdf},
    {"xlsx", PrintRoute::kOffice, kPdf},
    {"xlsm", PrintRoute::kOffice, kPdf},
    {"xlt", PrintRoute::kOffice, kPdf},
    {"ods", PrintRoute::kOffice, kPdf},
    {"ots", PrintRoute::kOffice, kPdf},
    {"csv", PrintRoute::kOffice, kPdf},
    {"ppt", PrintRoute::kOffice, kPdf},
    {"pptx", PrintRoute::kOffice, kPdf},
    {"odp", PrintRoute::kOffice, kPdf},
    {"odg", PrintRoute::kOffice, kPdf},
    {"vsd", PrintRoute::kOffice, kPdf},
    {"pcx", PrintRoute::kOffice, kPdf},
}};

// Only the last path component counts, so a dot in a folder name gives no extension.
// "Report.TAR.GZ" gives "gz"; ".profile", "readme" and "name." give "".
std::string LowerExtension(std::string_view path) {
  const std::string name = fs::path(std::string(path)).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Falls back to the status code's standard text when CUPS has no message. It reads the last status
// of the calling thread, so call it before another CUPS request replaces that.
std::string LastCupsError() {
  const char* text = cupsLastErrorString();
  return text != nullptr && *text != '\0' ? text : ippErrorString(cupsLastError());
}

// "ipp://localhost/<kind>/<name>", with the name escaped as a URI needs it.
std::string LocalUri(const char* format, const std::string& value) {
  std::array<char, HTTP_MAX_URI> uri{};
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri.data(), static_cast<int>(uri.size()), "ipp", nullptr, "localhost", 0,
                       format, value.c_str()) != HTTP_URI_STATUS_OK)
    return {};
  return uri.data();
}

// A request answered without an IPP error; null (with the reason) otherwise.
UniqueIpp Ask(ipp_t* request, std::string& error) {
  // cupsDoRequest frees the request whether it succeeds or not, so callers must not touch or free
  // it afterwards.
  UniqueIpp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
  // The success codes run up to "conflicting", so answers with ignored or conflicting attributes
  // still count as good. The status stays readable through cupsLastError, which callers use to
  // pick out "not found".
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    error = LastCupsError();
    return nullptr;
  }
  return response;
}

struct Queue {
  std::string name;
  std::string info;
};

// Every queue the CUPS server has, with its description.
bool ListQueues(std::vector<Queue>& queues, std::string& error) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kWanted[] = {"printer-name", "printer-info"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  UniqueIpp response = Ask(request, error);
  // Ask has filled `error` even in the "not found" case, so the return value, not the text, tells
  // whether listing failed.
  if (!response) {
    // A server without a single queue answers "not found".
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return true;
    return false;
  }
  // The response is one flat run of attributes in which a nameless one separates the groups. Each
  // separator closes the queue gathered so far, and a group without a printer name adds nothing.
  // The last queue has no separator after it, so it is added after the loop.
  Queue current;
  for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr != nullptr;
       attr = ippNextAttribute(response.get())) {
    const char* name = ippGetName(attr);
    if (name == nullptr) {
      if (!current.name.empty()) queues.push_back(current);
      current = Queue{};
      continue;
    }
    const char* value = ippGetString(attr, 0, nullptr);
    if (value == nullptr) continue;
    if (std::string_view(name) == "printer-name") current.name = value;
    if (std::string_view(name) == "printer-info") current.info = value;
  }
  if (!current.name.empty()) queues.push_back(current);
  return true;
}

// A private temporary folder, removed with its content.
class TempFolder {
 public:
  // mkdtemp replaces the X's in place and creates the folder for this user alone. On failure the
  // path stays empty, which the destructor and PrintDocumentToQueue both test. A TMPDIR that isn't
  // absolute is ignored.
  TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/quorbis-print-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    // The error_code form reports a failed removal in `ec` instead of throwing out of the
    // destructor.
    fs::remove_all(m_path, ec);
  }
  // A second owner would remove the folder while the first still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// True when the whole stream is UTF-8 (plain ASCII included): no byte out of
// place, no sequence cut short, none longer than it must be, no surrogate.
bool IsUtf8(std::FILE* file) {
  int need = 0;            // continuation bytes still to come
  unsigned lowest = 0x80;  // the least the next continuation byte may be
  unsigned highest = 0xBF;
  // The three variables above live outside the read loop, so a character split between two blocks
  // is still checked as one.
  std::array<unsigned char, 64 * 1024> block{};
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), file);
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      const unsigned c = block[i];
      if (need > 0) {
        if (c < lowest || c > highest) return false;
        // Only the byte right after the lead byte can have a narrower range; later ones get the
        // full 80 to BF again.
        lowest = 0x80;
        highest = 0xBF;
        --need;
        continue;
      }
      if (c < 0x80) continue;
      // C0 and C1 are left out because they could only start overlong forms. They end in the
      // refusing branch with stray continuation bytes and F5 upwards. For example, C3 A9 passes,
      // while E9 followed by a blank fails, since 20 is below 80.
      if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F a
        // surrogate.
        if (c == 0xE0) lowest = 0xA0;
        if (c == 0xED) highest = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would lie
        // beyond U+10FFFF.
        if (c == 0xF0) lowest = 0x90;
        if (c == 0xF4) highest = 0x8F;
      } else {
        return false;
      }
    }
  }
  // A pending count means the last character was cut short. fread returns 0 for an error as well
  // as at the end, so ferror tells them apart. An empty file passes.
  return need == 0 && std::ferror(file) == 0;
}

// LibreOffice's reading of a plain text: UTF-8 when it is that, else the
// Windows Western code page, which every byte is a character of. LibreOffice
// left to itself takes every text for UTF-8 and shows the other bytes as
// replacement marks. Empty when the file cannot be read.
std::string TextImportFilter(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  const bool utf8 = IsUtf8(file);
  std::fclose(file);
  return std::string("Text (encoded):") + (utf8 ? "UTF8" : "MS_1252");
}

// LibreOffice headless makes a PDF of `document` inside `folder`, reading it
// with `importFilter` when that is not empty. It sees a copy of the document
// in that folder and nothing else of ours: see the Office layer's sandbox.
std::string OfficeToPdf(const std::string& document, const std::string& importFilter, const TempFolder& folder,
                        const PrintOptions& limits, std::string& error) {
  return platform::office::ConvertToPdf(document, importFilter, folder.path().string(), limits.application, error);
}

// kRunning stands for every state that isn't an end, including pending and held jobs.
enum class JobEnd { kRunning, kCompleted, kFailed };

// Asks once and does not wait; WaitForPrintJob repeats it. `error` is filled whenever the result
// is kFailed.
JobEnd LookAtJob(int jobId, std::string& error) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
               LocalUri("/jobs/%s", std::to_string(jobId)).c_str());
  static const char* const kWanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
  UniqueIpp response = Ask(request, error);
  if (!response) {
    // A server that keeps no job history forgets a job as soon as it ends.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
      // Ask has stored the "not found" text, which must not remain beside a success.
      error.clear();
      return JobEnd::kCompleted;
    }
    return JobEnd::kFailed;
  }
  ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
  if (state == nullptr) {
    error = "the CUPS server did not say the job's state";
    return JobEnd::kFailed;
  }
  switch (static_cast<ipp_jstate_t>(ippGetInteger(state, 0))) {
    case IPP_JSTATE_COMPLETED:
      return JobEnd::kCompleted;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
    // A stopped job could still be resumed, but it counts as failed here so that the caller need
    // not wait out its whole bound.
    case IPP_JSTATE_STOPPED: {
      error = "the print job was " + std::string(ippEnumString("job-state", ippGetInteger(state, 0)));
      if (ipp_attribute_t* reasons = ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD)) {
        // Reasons a and b on a cancelled job give "the print job was canceled (a, b)", followed by
        // ": " and the printer's message if there is one.
        for (int i = 0; i < ippGetCount(reasons); ++i) error += std::string(i == 0 ? " (" : ", ") + ippGetString(reasons, i, nullptr);
        error += ")";
      }
      // What the failing filter or backend said: the reason an operator can act on.
      if (ipp_attribute_t* message = ippFindAttribute(response.get(), "job-printer-state-message", IPP_TAG_TEXT)) {
        const char* text = ippGetString(message, 0, nullptr);
        if (text != nullptr && *text != '\0') error += std::string(": ") + text;
      }
      return JobEnd::kFailed;
    }
    default:
      return JobEnd::kRunning;
  }
}

// How many jobs of `queue` have not ended; -1 when the queue cannot be read.
int ActiveJobs(const std::string& queue) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               LocalUri("/printers/%s", queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  // With only the job id requested, each job contributes one such attribute, so counting them
  // counts the jobs. An idle queue gives 0.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
  std::string error;
  UniqueIpp response = Ask(request, error);
  if (!response) return -1;
  int count = 0;
  for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr != nullptr;
       attr = ippNextAttribute(response.get())) {
    const char* name = ippGetName(attr);
    if (name != nullptr && std::string_view(name) == "job-id") ++count;
  }
  return count;
}

}  // namespace

// "scan.JPG" gives the CUPS route with "image/jpeg". An unlisted or absent extension gives kNone
// and an empty format.
PrintRouteChoice PrintRouteFor(std::string_view path) {
  const std::string ext = LowerExtension(path);
  for (const RouteEntry& entry : kRoutes) {
    if (entry.ext == ext) return {entry.route, entry.format};
  }
  return {};
}

bool IsOfficeInstalled() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    // Without a colon left, substr takes the whole remainder and the next line empties `rest`,
    // which ends the loop.
    const std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty PATH entry traditionally means the current directory; it is skipped, so
    // "/usr/bin::/opt/bin" looks in two folders.
    if (dir.empty()) continue;
    if (::access((fs::path(dir) / "soffice").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string FindPrinterQueue(std::string_view name) {
  // "Brevane PDF" is looked for as the queue name "Brevane_PDF" first, then, blanks kept, as a
  // description. Two passes are needed so that a matching name wins even over a matching
  // description earlier in the list.
  std::string wanted(name);
  std::replace(wanted.begin(), wanted.end(), ' ', '_');
  std::vector<Queue> queues;
  std::string error;
  if (!ListQueues(queues, error)) return {};
  for (const Queue& queue : queues) {
    if (queue.name == wanted) return queue.name;
  }
  for (const Queue& queue : queues) {
    if (queue.info == name) return queue.name;
  }
  return {};
}

// Checks the type and the file before doing any work, converts if the route asks for it, then
// submits one job. Each early return leaves jobId at 0 with the reason in `error`. It doesn't wait
// for the job to print.
PrintJobResult PrintDocumentToQueue(const std::string& path, const std::string& queue, const PrintOptions& limits) {
  PrintJobResult result;
  const PrintRouteChoice choice = PrintRouteFor(path);
  if (choice.route == PrintRoute::kNone) {
    result.error = "no application here prints this type of document";
    return result;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    result.error = "the document cannot be read";
    return result;
  }
  // Must live to the end of the function: the converted PDF lies in it until CUPS has been sent
  // the data. It is created even for routes that don't use it, so a failure matters only on the
  // LibreOffice road.
  TempFolder folder;
  std::string printed = path;
  std::string_view format = choice.format;
  const bool office = IsOfficeInstalled();
  // The table promises a PDF for text; without LibreOffice the raw file is sent, so its type must
  // be changed to match.
  if (choice.route == PrintRoute::kText && !office) format = kPlainText;
  if (choice.route == PrintRoute::kOffice || (choice.route == PrintRoute::kText && office)) {
    if (!office) {
      result.error = "LibreOffice is not installed";
      return result;
    }
    if (folder.path().empty()) {
      result.error = "no temporary folder for LibreOffice";
      return result;
    }
    const std::string importFilter = choice.route == PrintRoute::kText ? TextImportFilter(path) : "";
    printed = OfficeToPdf(path, importFilter, folder, limits, result.error);
    // The converter's reason is already in result.error.
    if (printed.empty()) return result;
  }
  cups_option_t* options = nullptr;
  // cupsAddOption copies both strings, so the temporaries may go. It returns the new count, which
  // the next call must be given.
  int count = cupsAddOption("document-format", std::string(format).c_str(), 0, &options);
  count = cupsAddOption(std::string(kRendererOption).c_str(), std::string(kTextKeepingRenderer).c_str(), count,
                        &options);
  const std::string title = limits.title.empty() ? fs::path(path).filename().string() : limits.title;
  // Captures locals by reference, so a submission wrapper must call it before returning and not
  // keep it. The options are freed straight after.
  const std::function<int()> submit = [&] {
    return cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), printed.c_str(), title.c_str(), count, options);
  };
  result.jobId = limits.submission ? limits.submission(submit) : submit();
  cupsFreeOptions(count, options);
  // CUPS keeps its last status per thread, so the reason is the right one only if the wrapper
  // submitted on this thread.
  if (result.jobId == 0) result.error = "CUPS refused the print job: " + LastCupsError();
  return result;
}

bool WaitForPrintJob(const std::string& queue, int jobId, const PrintOptions& limits, std::string& error) {
  // A steady clock keeps the bound unaffected by changes to the system time.
  const Clock::time_point end = Clock::now() + limits.job;
  for (;;) {
    switch (LookAtJob(jobId, error)) {
      case JobEnd::kCompleted:
        return true;
      case JobEnd::kFailed:
        return false;
      case JobEnd::kRunning:
        break;
    }
    // Tested after the look, so even a zero bound looks once, and a job that ends during the last
    // pause still counts as completed. The cancel's own result is ignored; the wait has failed
    // either way.
    if (Clock::now() >= end) {
      (void)cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), jobId, 0);
      error = "the print job did not finish in time and was cancelled";
      return false;
    }
    std::this_thread::sleep_for(limits.poll);
  }
}

// Success with an empty name is a real answer that SetDefaultPrinterName accepts as "", so a user
// without a default can be put back to having none.
int GetDefaultPrinterName(std::string& name) {
  name.clear();
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  // A reachable server without a default printer is a default of its own:
  // no name.
  if (dest == nullptr) return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? 1 : 0;
  name = dest->name;
  cupsFreeDests(1, dest);
  return 1;
}

int SetDefaultPrinterName(const char* name) {
  if (name == nullptr) return 0;
  // "" puts back "no default of the user's own".
  std::string queue;
  if (*name != '\0') {
    queue = FindPrinterQueue(name);
    if (queue.empty()) return 0;
  }
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  int done = 0;
  // A queue missing from the destination list must fail here; going on would clear every default
  // flag and set none. For "" that clearing is exactly what is wanted.
  if (queue.empty() || cupsGetDest(queue.c_str(), nullptr, count, dests) != nullptr) {
    // Sets or clears the flag on each entry so that at most one default is left. Saved instances
    // of the queue, such as "name/draft", are not chosen.
    for (int i = 0; i < count; ++i) dests[i].is_default = queue == dests[i].name && dests[i].instance == nullptr;
    // Saves the list to the lpoptions file. CUPS returns 0 for success, the reverse of this
    // function's result.
    done = cupsSetDests2(CUPS_HTTP_DEFAULT, count, dests) == 0 ? 1 : 0;
  }
  cupsFreeDests(count, dests);
  return done;
}

int PrintFileToPDF(const std::string& path) { return PrintFileToPDF(path, PrintOptions{}); }

// Prints to whatever is the default at this moment, so PrintFile must switch it beforehand. The
// reason for a failure is dropped.
int PrintFileToPDF(const std::string& path, const PrintOptions& limits) {
  std::string queue;
  if (GetDefaultPrinterName(queue) == 0) return 0;
  return PrintDocumentToQueue(path, queue, limits).jobId != 0 ? 1 : 0;
}

bool WaitForPrintJobDone() { return WaitForPrintJobDone(PrintOptions{}); }

bool WaitForPrintJobDone(const PrintOptions& limits) {
  const std::string queue = FindPrinterQueue(kVirtualPrinterName);
  // No virtual printer means nothing to wait for, so this is a success without the closing pause.
  if (queue.empty()) return true;
  const Clock::time_point end = Clock::now() + limits.job;
  bool emptied = false;
  for (;;) {
    const int active = ActiveJobs(queue);
    // An unreadable queue ends the wait at once with `emptied` still false.
    if (active < 0) break;
    if (active == 0) {
      emptied = true;
      break;
    }
    if (Clock::now() >= end) break;
    std::this_thread::sleep_for(limits.poll);
  }
  // Runs after a timeout or a failed look too, not only once the queue is empty.
  std::this_thread::sleep_for(limits.poll);
  return emptied;
}

int PrintFile(const std::string& path) { return PrintFile(path, PrintOptions{}); }

// Once the default has been switched, no step returns early, so the restoring call is always
// reached. The wait runs even if printing failed, and can only turn the result to 0.
int PrintFile(const std::string& path, const PrintOptions& limits) {
  std::string previous;
  if (GetSettings(previous) == 0) return 0;
  int printed = PrintFileToPDF(path, limits);
  if (!WaitForPrintJobDone(limits)) printed = 0;
  (void)SetSettings(previous.c_str());
  return printed;
}

// The old name must be read before the switch; afterwards it would be the virtual printer's own.
// If the switch fails, `previous` is filled all the same.
int GetSettings(std::string& previous) {
  if (GetDefaultPrinterName(previous) == 0) return 0;
  return SetDefaultPrinterName(std::string(kVirtualPrinterName).c_str());
}

// Takes what GetSettings stored, including "" for no default; null gives 0.
int SetSettings(const char* name) { return SetDefaultPrinterName(name); }

}  // namespace pdfsettings
