/*
 * Builds small PDFs, runs them through the conversion job inside the test process and reads the
 * results back with outside programs. A test makes an HtmlJob, puts a PDF into its input folder
 * and calls Convert; only then is there a page for the readers to open. Ghostscript, xmllint and
 * Chromium run as shell commands, so paths are quoted on their way in and the tools' printed
 * output is turned back into plain values. Pixel checks read Chromium's screenshot through cairo.
 */
#include "engine/html/tests/HtmlTestSupport.h"

#include <unistd.h>

#include "engine/settings/EngineParts.h"
#include "engine/convert/JobDriver.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace html_test {

namespace {

// The environment variable wins over the folder fixed at build time, so a built test can be
// pointed at another source tree.
fs::path SourceDir() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

std::string Q(const fs::path& path) { return testsupport::ShellQuote(path.string()); }

std::string Chromium(const testsupport::TempDir& profile, const std::string& arguments) {
  // The sandbox needs user namespaces that a root process does not get.
  const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
  // A scale factor of 1 makes one CSS pixel one screenshot pixel, so tests can give rectangles in
  // page coordinates. Hidden scrollbars keep their pixels out of the dark counts.
  return "chromium --headless --disable-gpu --no-first-run --no-default-browser-check --hide-scrollbars"
         " --force-device-scale-factor=1 --disable-dev-shm-usage" +
         sandbox + " --user-data-dir=" + Q(profile.path()) + " " + arguments;
}

// xmllint prints nodes serialised: script text in a CDATA section, other
// text and attribute values with character references.
std::string XmlUnescape(std::string text) {
  if (text.starts_with("<![CDATA[") && text.ends_with("]]>")) {
    // The opening mark has 9 characters and the closing one 3, hence 12 less: an 18-character
    // section holds 6 characters of text from position 9.
    return text.substr(9, text.size() - 12);
  }
  std::string out;
  const std::pair<std::string_view, char> references[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&amp;", '&'}};
  // One pass from left to right, never looking again at what was put out: "&amp;lt;" gives "&lt;"
  // and not "<". References outside the table stay as they are.
  for (size_t k = 0; k < text.size();) {
    bool replaced = false;
    for (const auto& [reference, c] : references) {
      if (text.compare(k, reference.size(), reference) == 0) {
        out += c;
        k += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += text[k++];
    }
  }
  return out;
}

}  // namespace

std::string PdfFromPostScript(const fs::path& folder, const std::string& name, const std::string& postscript) {
  const fs::path ps = folder / (name + ".ps");
  const fs::path pdf = folder / (name + ".pdf");
  testsupport::WriteFile(ps, "<< /PageSize [612 792] >> setpagedevice\n" + postscript);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a string.
  EXPECT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + Q(pdf) + " " +
                                  Q(ps) + " >/dev/null 2>&1"),
            0);
  fs::remove(ps);
  return pdf.string();
}

HtmlJob::HtmlJob(bool withDrawingLibrary, std::string name) : name(std::move(name)) {
  if (withDrawingLibrary) {
    // Without this file in the program folder a conversion writes no page and returns 0. The copy
    // throws when the source is not found, so such a job fails before it converts anything.
    fs::copy_file(SourceDir() / "data" / "kq_jsgraphics.js", folders.programs / "kq_jsgraphics.js");
  }
}

int HtmlJob::Convert(const std::string& pdf, const std::string& extraParameters) {
  const std::string ticket =
      folders.Ticket("page.tik", "<ConversionVariant>HTML</ConversionVariant>" + extraParameters);
  return RunConversionJob(folders.Items(pdf, name, ticket, "delete"), "", BuiltEngineParts());
}

std::string HtmlJob::Html() const { return testsupport::ReadFile(Result()); }

std::string XmllintHtmlErrors(const fs::path& html) {
  // With --noout the page itself is not printed, and the complaints, which xmllint writes to
  // standard error, are the only output left to capture.
  return testsupport::CaptureShell("xmllint --html --noout " + Q(html) + " 2>&1");
}

std::vector<std::string> XPathValues(const fs::path& html, const std::string& xpath) {
  // One value a line: string() of each node, joined by xmllint's own loop.
  const std::string text = testsupport::CaptureShell("xmllint --html --xpath " + testsupport::ShellQuote(xpath) + " " +
                                                     Q(html) + " 2>/dev/null");
  // An expression such as count(//@onerror) sets this too, but its result is a bare number without
  // quotes and passes through unchanged.
  const bool attributes = xpath.find("/@") != std::string::npos;
  std::vector<std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Attribute nodes print as name="value".
    const size_t quote = line.find('"');
    // For ' src="a.jpg"' the first quote is at 5 and the size is 12, so 12 - 5 - 2 = 5 characters
    // are taken. The size check makes sure the closing quote is not the opening one.
    if (attributes && quote != std::string::npos && line.size() > quote + 1 && line.back() == '"') {
      line = line.substr(quote + 1, line.size() - quote - 2);
    }
    const size_t start = line.find_first_not_of(' ');
    // A line that is empty or only spaces adds no value.
    if (start != std::string::npos) {
      values.push_back(XmlUnescape(line.substr(start)));
    }
  }
  return values;
}

std::string UrlDecode(const std::string& path) {
  std::string out;
  for (size_t k = 0; k < path.size(); ++k) {
    // Needs two characters after the percent sign; a cut escape at the end is copied as it is. In
    // "a%20b" the digits give 32, a space, and the index then lands on b.
    if (path[k] == '%' && k + 2 < path.size()) {
      out += static_cast<char>(std::stoi(path.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      out += path[k];
    }
  }
  return out;
}

bool ChromiumScreenshot(const fs::path& html, const fs::path& png, int width, int height) {
  testsupport::TempDir profile("html-chromium");
  const std::string command =
      Chromium(profile, "--screenshot=" + Q(png) + " --window-size=" + std::to_string(width) + "," +
                            std::to_string(height) + " " + Q("file://" + html.string())) +
      " >/dev/null 2>&1";
  // The exit status alone is not enough: the picture must also exist.
  return testsupport::RunShell(command) == 0 && fs::exists(png);
}

std::string ChromiumDom(const fs::path& html) {
  testsupport::TempDir profile("html-chromium");
  return testsupport::CaptureShell(Chromium(profile, "--dump-dom " + Q("file://" + html.string())) + " 2>/dev/null");
}

int DarkPixels(const fs::path& png, int left, int top, int right, int bottom) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // On failure cairo returns a surface in an error state, not null, and it has to be destroyed
    // as well.
    cairo_surface_destroy(surface);
    return -1;
  }
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int dark = 0;
  // The rectangle is clipped to the picture, so parts outside it count as nothing.
  for (int y = std::max(0, top); y < std::min(bottom, height); ++y) {
    // The stride is in bytes and may exceed four times the width, so the row is found in bytes
    // before the cast to pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = std::max(0, left); x < std::min(right, width); ++x) {
      const uint32_t p = row[x];
      if (((p >> 16) & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96) {
        ++dark;
      }
    }
  }
  cairo_surface_destroy(surface);
  return dark;
}

}  // namespace html_test
