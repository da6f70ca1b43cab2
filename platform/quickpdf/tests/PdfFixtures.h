#pragma once
// Fixture PDFs made by Ghostscript and the oracles that read results: qpdf
// and poppler's pdfinfo and pdftotext, each run as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace quickpdf_fixtures {

namespace fs = std::filesystem;
using testsupport::CaptureShell;
using testsupport::ShellQuote;

// `pages` pages of width x height points; page n shows "Sheet n" near its
// top-left corner. With `link`, page 1 carries a link to page 2.
inline void MakePdf(const fs::path& pdf, int pages, double width, double height, bool link = false) {
  std::ostringstream ps;
  ps << "%!PS\n<< /PageSize [" << width << " " << height << "] >> setpagedevice\n"
     << "/Helvetica findfont 24 scalefont setfont\n";
  for (int n = 1; n <= pages; ++n) {
    ps << "72 " << height - 100 << " moveto (Sheet " << n << ") show\n";
    if (link && n == 1)
      ps << "[ /Rect [72 72 300 120] /Page 2 /View [/XYZ null null 0] /Subtype /Link /Border [0 0 0] /ANN pdfmark\n";
    ps << "showpage\n";
  }
  fs::path source = pdf;
  source.replace_extension(".ps");
  testsupport::WriteFile(source, ps.str());
  const int rc = testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                       ShellQuote(pdf.string()) + " " + ShellQuote(source.string()));
  ASSERT_EQ(rc, 0) << "Ghostscript could not make " << pdf;
}

inline int PageCount(const fs::path& pdf) {
  const std::string out = CaptureShell("qpdf --show-npages " + ShellQuote(pdf.string()) + " 2>/dev/null");
  return out.empty() ? -1 : std::stoi(out);
}

struct Box {
  double llx, lly, urx, ury;
  [[nodiscard]] double Width() const { return urx - llx; }
  [[nodiscard]] double Height() const { return ury - lly; }
};

// The media boxes of every page, as pdfinfo -box tells them.
inline std::vector<Box> MediaBoxes(const fs::path& pdf) {
  const std::string out = CaptureShell("pdfinfo -box -f 1 -l 9999 " + ShellQuote(pdf.string()) + " 2>/dev/null");
  static const std::regex line(R"(Page +\d+ MediaBox: +([-\d.]+) +([-\d.]+) +([-\d.]+) +([-\d.]+))");
  std::vector<Box> boxes;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    boxes.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return boxes;
}

struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;  // from the top-left corner, y downward
};

// The words of one page with their boxes, as pdftotext -bbox finds them.
inline std::vector<Word> Words(const fs::path& pdf, int page) {
  const std::string out = CaptureShell("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                       " " + ShellQuote(pdf.string()) + " - 2>/dev/null");
  static const std::regex word(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  for (std::sregex_iterator it(out.begin(), out.end(), word), end; it != end; ++it)
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return words;
}

// A copy, so that a search in a temporary list is safe to keep.
inline std::optional<Word> FindWord(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return w;
  return std::nullopt;
}

// qpdf's JSON of the whole file, one line.
inline std::string Json(const fs::path& pdf, const std::string& password = "") {
  return CaptureShell("qpdf --json " + (password.empty() ? std::string() : "--password=" + ShellQuote(password) + " ") +
                      ShellQuote(pdf.string()) + " 2>/dev/null | tr -d '\\n' | tr -s ' '");
}

inline std::string ShowEncryption(const fs::path& pdf, const std::string& password = "") {
  return CaptureShell("qpdf --show-encryption " +
                      (password.empty() ? std::string() : "--password=" + ShellQuote(password) + " ") +
                      ShellQuote(pdf.string()) + " 2>&1");
}

}  // namespace quickpdf_fixtures
