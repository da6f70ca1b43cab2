#pragma once
// Word and Excel played by LibreOffice headless. A helper process
// (office_helper.py, run by Debian's Python with its UNO bridge) starts
// LibreOffice with a fresh profile and answers the object model's calls
// over two pipes; documents are opened hidden and read-only, macros never
// run, nothing the document names outside itself is loaded, and a document
// that asks for a password fails. The helper and LibreOffice run in the
// sandbox of Sandbox.h, whose one job folder holds a copy of each document
// opened and the pages printed. Each application the
// library makes is one helper with one LibreOffice: Quit, or the end of the
// last reference to it, ends both, and a helper that does not answer within
// its bound is killed with everything it started.
//
// Printing (PrintOut of a Word document, an Excel workbook or worksheet)
// makes the document's pages as PostScript shaped like a printer driver's:
// each page ends with its trailer comment "(%%[Page: N]%%)" and the page-end
// operator "LH", and pdfmarks put in front of "LH" are read in 1/600-inch
// units from the page's top-left corner, so the pdfmark merge places a
// page's links and notes there. The PostScript goes to `print`.

#include <chrono>
#include <functional>
#include <string>

#include "platform/office/Automation.h"

namespace platform::office {

struct LibreOfficeOptions {
  // Debian's Python, which sees the UNO bridge.
  std::string python = "/usr/bin/python3";
  // The helper script; empty: office_helper.py beside the library.
  std::string helper;
  // Where the helper's job folder is made; empty: TMPDIR, else /tmp.
  std::string workFolder;
  // The longest a single call may take (opening or printing a document).
  std::chrono::milliseconds callLimit{std::chrono::minutes(5)};
  // Takes the printed PostScript (a file removed after the call) and the
  // document's title; a failure code fails the print. Unset: the job goes
  // to the default CUPS printer.
  std::function<HResult(const std::string& postScript, const std::string& title)> print;
};

class LibreOfficeAutomation : public Automation {
 public:
  explicit LibreOfficeAutomation(LibreOfficeOptions options = {});
  CallResult CreateApplication(std::string_view progId) override;

 private:
  LibreOfficeOptions options_;
};

// LibreOffice headless, in the sandbox, makes a PDF of a copy of `document`
// inside `jobFolder` (a private folder of the caller's, which it may fill),
// reading it with `importFilter` ("Name:Options") when that is not empty. The
// PDF's path, or empty with `error` when it made none within `limit`.
std::string ConvertToPdf(const std::string& document, const std::string& importFilter, const std::string& jobFolder,
                         std::chrono::milliseconds limit, std::string& error);

// Rewrites PostScript with DSC page comments (one "showpage" ending each
// page) into the printer driver's shape described above. False when the
// input cannot be read or has no pages, or the output cannot be written.
bool ShapeAsDriverPostScript(const std::string& in, const std::string& out);

}  // namespace platform::office
