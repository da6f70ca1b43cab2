#pragma once
// Printing a document through the virtual PDF printer, over CUPS. The
// virtual printer "Brevane PDF" is a CUPS queue: the queue of that name with
// blanks made "_", or any queue whose description is "Brevane PDF" (the
// installer gives it that description). The default printer is the user's
// CUPS default (lpoptions, then the server's default).
//
// A document is "printed by its application": what CUPS's own filters print
// (images, PostScript, PDF) goes to the queue as it is, with its type named
// by its extension; an Office document is first made a PDF by LibreOffice
// headless, with a profile of its own in a private temporary folder, and that
// PDF is printed. Plain text takes the Office road too where LibreOffice is
// installed: it wraps lines between words and reads the text's encoding,
// where CUPS's text filter cuts words at the line's end. Results follow the
// library's style (nonzero success, 0 failure); every wait has a bound.
//
// Every job asks CUPS to make its PostScript with the renderer that keeps
// the fonts' glyph names and so the text (kTextKeepingRenderer): with the
// others the PDF Ghostscript makes of it has no text a reader can find.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace pdfsettings {

inline constexpr std::string_view kVirtualPrinterName = "Brevane PDF";

// CUPS's PDF-to-PostScript filter option and the renderer whose PostScript
// fonts keep their glyph names, from which Ghostscript maps them back to text.
inline constexpr std::string_view kRendererOption = "pdftops-renderer";
inline constexpr std::string_view kTextKeepingRenderer = "pdftocairo";

// The bounds of the waits. The default bounds are
// generous: they only keep a hung application or a stuck queue from holding
// the caller for ever.
struct PrintOptions {
  // How long LibreOffice may take to make its PDF; it is killed after that.
  std::chrono::milliseconds application{std::chrono::minutes(5)};
  // How long a print job (or the whole queue) may take to finish.
  std::chrono::milliseconds job{std::chrono::minutes(10)};
  // The pause between two looks at a job or a queue.
  std::chrono::milliseconds poll{100};
  // Wraps the job's submission to CUPS when set: it gets the call that
  // submits and returns that call's job id (0 when it made no job). A caller
  // that may have to cancel the job from another thread learns its id under
  // a lock of its own this way, with no moment where the job exists unknown.
  std::function<int(const std::function<int()>& submit)> submission;
  // The print job's title; empty: the document's file name.
  std::string title;
};

// How a document reaches a queue.
enum class PrintRoute {
  kNone,         // no application here prints this type
  kCupsFilters,  // CUPS prints it itself
  kOffice,       // LibreOffice makes a PDF first
  kText,         // plain text: the Office road, CUPS's text filter without LibreOffice
};
// The route and the document type CUPS is told for a file name's extension
// (the MIME type; "application/pdf" for the Office and text routes).
struct PrintRouteChoice {
  PrintRoute route = PrintRoute::kNone;
  std::string_view format;
};
[[nodiscard]] PrintRouteChoice PrintRouteFor(std::string_view path);

// True when LibreOffice's "soffice" can be found in PATH.
[[nodiscard]] bool IsOfficeInstalled();

// The CUPS queue of the printer `name` (see above); "" when there is none or
// the CUPS server cannot be reached.
[[nodiscard]] std::string FindPrinterQueue(std::string_view name);

// The outcome of one print job.
struct PrintJobResult {
  int jobId = 0;      // 0 when no job was made
  std::string error;  // why it failed; empty on success
};

// Prints `path` into the CUPS queue `queue` by its route and returns the job
// made. Office documents are converted first (bounded by
// limits.application). The job's title is the document's file name.
PrintJobResult PrintDocumentToQueue(const std::string& path, const std::string& queue, const PrintOptions& limits);

// Waits until the job `jobId` of `queue` has ended, looking every
// limits.poll, at most limits.job. True when it completed (or is no longer
// known to the server, which forgets finished jobs when told to); false with
// `error` when it was cancelled, aborted or stopped, the server could not be
// asked, or the bound passed (the job is then cancelled).
bool WaitForPrintJob(const std::string& queue, int jobId, const PrintOptions& limits, std::string& error);

// The name of the default printer. 1 on success (`name` empty when the
// server has no default printer); 0 when the CUPS server cannot be asked.
int GetDefaultPrinterName(std::string& name);

// Makes the printer `name` (a queue name, or "Brevane PDF") the user's
// default; "" leaves the choice to the server's default again. 1 on success,
// 0 on failure; a null name or an unknown printer fails.
int SetDefaultPrinterName(const char* name);

// Prints the document to the default printer through its application and
// waits for the application (not the print job) to finish. Nonzero when the
// document was handed to the printer; 0 when no application prints its type,
// there is no default printer, or printing failed.
int PrintFileToPDF(const std::string& path);
int PrintFileToPDF(const std::string& path, const PrintOptions& limits);

// Waits until the virtual printer's queue holds no job that has not ended
// (jobs of other users and programs too), then pauses one more poll. Returns
// at once when the virtual printer is missing. False when the bound passed
// or the queue could not be read any more (the printer was deleted).
bool WaitForPrintJobDone();
bool WaitForPrintJobDone(const PrintOptions& limits);

// The whole road: remembers the default printer, makes the virtual printer
// the default, prints the document, waits for the virtual queue, and puts the
// remembered default back (whatever happened). Nonzero when the document was
// printed and the queue emptied within its bound; 0 otherwise, and 0 without
// printing when the virtual printer cannot be made the default.
int PrintFile(const std::string& path);
int PrintFile(const std::string& path, const PrintOptions& limits);

// Stores the current default printer's name in `previous` and makes the
// virtual printer the default. 0 when either step fails.
int GetSettings(std::string& previous);
// Makes the named printer the default again.
int SetSettings(const char* name);

}  // namespace pdfsettings
