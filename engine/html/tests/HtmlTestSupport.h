// HTML conversions of fixture PDFs through the job driver, and what the
// tests read back from them: xmllint's view of the page, the pictures it
// names, and what headless Chromium shows.
#pragma once

#include "engine/convert/tests/JobTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace html_test {

namespace fs = std::filesystem;

// A PDF made by Ghostscript from PostScript drawn on a 612 x 792 page.
std::string PdfFromPostScript(const fs::path& folder, const std::string& name, const std::string& postscript);

// One HTML job: its folders, with the drawing script in the program
// folder unless told otherwise.
class HtmlJob {
 public:
  // name: the job's output name, the result's name without ".html".
  explicit HtmlJob(bool withDrawingLibrary = true, std::string name = "page");

  // Converts pdf with a ticket holding the HTML variant and the extra
  // ticket elements; the engine's exit code (1 after a delivered result).
  int Convert(const std::string& pdf, const std::string& extraParameters = "");

  [[nodiscard]] fs::path Result() const { return folders.out / (name + ".html"); }
  [[nodiscard]] fs::path Pictures() const { return folders.out / (name + "_files"); }
  [[nodiscard]] std::string Html() const;

  job_test::JobFolders folders;
  std::string name;
};

// xmllint's complaints when it reads the file as HTML; empty for a clean page.
std::string XmllintHtmlErrors(const fs::path& html);
// The values of an XPath over the page read as HTML, one per node.
std::vector<std::string> XPathValues(const fs::path& html, const std::string& xpath);
// A URL path with its %XX escapes decoded.
std::string UrlDecode(const std::string& path);

// Headless Chromium with a profile of its own: a screenshot of the page at
// the window size, and the page's DOM after its scripts ran.
bool ChromiumScreenshot(const fs::path& html, const fs::path& png, int width, int height);
std::string ChromiumDom(const fs::path& html);

// How many pixels of the PNG in the rectangle [left, right) x [top, bottom)
// are dark (every channel below 96); -1 when the PNG cannot be read.
int DarkPixels(const fs::path& png, int left, int top, int right, int bottom);

}  // namespace html_test
