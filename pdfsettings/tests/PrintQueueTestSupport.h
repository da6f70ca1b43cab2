#pragma once
// The print tests' side of a private CUPS scheduler (scripts/peers/cupsd-start,
// the CTest fixture print_cupsd): PostScript queues that write each job into
// a file, and what a test reads back from such a job. Tests only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler/tests/CupsPeer.h"

namespace printtest {

namespace fs = std::filesystem;

// The print tests' scheduler. Points this process at it (CUPS_SERVER) and
// keeps the user's and the system's printer choices (lpoptions) in
// `privateHome`, never in the machine's; call it before any CUPS call.
std::optional<platform::spooler::testing::CupsPeer> UsePrintPeer(const fs::path& privateHome);

// "CUPS_SERVER=... <command>" for /bin/sh.
std::string CupsClient(const std::string& command);

// Adds an enabled PostScript queue `name` described as `description` whose
// jobs go into the file `job` (its folder is made writable for the
// scheduler). True when lpadmin took it.
bool AddFileQueue(const std::string& name, const std::string& description, const fs::path& job);
void RemoveQueue(const std::string& name);
// Stops a queue: its jobs stay pending until it is started again.
bool StopQueue(const std::string& name);
// Ids of the jobs of `queue` that have not ended.
std::vector<std::string> ActiveJobs(const std::string& queue);

// The text of the first page of a PostScript job, read back by OCR.
std::string PageText(const fs::path& job);
// The text pdftotext finds in a PDF (UTF-8).
std::string PdfText(const fs::path& pdf);
// The share of the words of `reference` (each occurrence counted) that
// `found` holds as often: 1 when every word was kept.
double WordRecall(const std::string& reference, const std::string& found);
// The ink of the first page: cyan, magenta, yellow, black (0 to 1 each);
// empty when Ghostscript could not read the job.
std::vector<double> PageInk(const fs::path& job);

// A document made for a test: a text file, a red PNG picture, or an
// Office document that LibreOffice makes from `text` (with its own profile
// below `folder`): a workbook (.xls, .xlsx, .ods) from `text` as
// comma-separated rows, any other type from `text` as lines. The path of the document, empty when it could not be made.
fs::path MakeTextDocument(const fs::path& folder, const std::string& name, const std::string& text);
fs::path MakeRedPicture(const fs::path& folder, const std::string& name);
fs::path MakeOfficeDocument(const fs::path& folder, const std::string& name, const std::string& text);

}  // namespace printtest
