// Arbitrary page content (text in a font, paths, images) converted to HTML:
// whatever the page shows, the result holds only the elements the writer
// itself makes. Every '<' starts one of its own tags, tags balance, and
// without vector graphics there is no script at all. The first byte chooses
// the vector-graphics and images-to-background settings, the rest is the
// page's content stream.
#include "engine/settings/ConversionSettings.h"
#include "engine/html/HtmlWriter.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFPageSource.h"
#include "testsupport/PdfFixture.h"
#include "engine/text/EngineText.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// A program folder holding the drawing script, and a folder for results;
// removed at exit (its name outlives every static object).
char g_workFolder[] = "/tmp/html-fuzz-XXXXXX";

fs::path WorkFolder() {
  static const bool made = [] {
    if (::mkdtemp(g_workFolder) == nullptr) {
      std::abort();
    }
    const fs::path programs = fs::path(g_workFolder) / "system" / "TarnwellQuorbis";
    fs::create_directories(programs);
    std::ofstream(programs / kHtmlDrawingLibrary) << "function jsGraphics(){}\n";
    ::setenv("QUORBIS_SYSTEM_DIR", (fs::path(g_workFolder) / "system").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(g_workFolder, ignored);
    });
    return true;
  }();
  (void)made;
  return g_workFolder;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

void CheckPage(std::string_view html, bool vectors) {
  static constexpr std::array<std::string_view, 19> kOwnTags = {
      "html>", "/html>",   "head>",    "/head>", "meta ", "style ", "/style>", "script ", "script>", "/script>",
      "body>", "/body>",   "div ",     "/div>",  "img ",  "span ",  "/span>",  "HR>",     "!--"};
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const std::string_view rest = html.substr(at + 1);
    bool own = false;
    for (const std::string_view tag : kOwnTags) {
      own = own || rest.starts_with(tag);
    }
    if (!own) {
      std::fprintf(stderr, "foreign markup at %zu: %.40s\n", at, html.data() + at);
      std::abort();
    }
  }
  if (Count(html, "<div ") != Count(html, "</div>") || Count(html, "<span ") != Count(html, "</span>") ||
      Count(html, "<style ") != 1 || Count(html, "</style>") != 1 || Count(html, "<!--") != 1 ||
      (!vectors && Count(html, "<script") != 0)) {
    std::fprintf(stderr, "unbalanced page:\n%.*s\n", static_cast<int>(html.size()), html.data());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const fs::path folder = WorkFolder();
  const bool vectors = (data[0] & 1) != 0;
  g_conversionSettings = S_PDF_ConversionSettings{};
  g_conversionSettings.VectorGraphicsToRTF = vectors ? 1 : 0;
  g_conversionSettings.bImagesToBkgrnd = (data[0] & 2) != 0 ? 1 : 0;
  // Small pages keep each run quick; the page picture is 1000 pixels whatever the size.
  const std::string pdf = pdffixture::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 150] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> "
      "/XObject << /Im 7 0 R >> >> >>",
      pdffixture::Stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Evil#22#3C#2Fstyle#3E-BoldItalic >>",
      pdffixture::Stream(std::string(24 * 24, '\x80'),
                         "/Type /XObject /Subtype /Image /Width 24 /Height 24 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8"),
  });
  const fs::path output = folder / "page.html";
  std::error_code ignored;
  fs::remove(output, ignored);
  try {
    C_PDF_Document document{MakeResourceManager};
    if (!document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size()))) {
      return 0;
    }
    document.BuildPageTree(false);
    document.pageCount = document.PageTree()->PageCount();
    CEngineDrawing drawing(document);
    C_PDF_PageSource* page = document.GetPage(1, false);
    if (page == nullptr) {
      return 0;
    }
    drawing.DrawPage(*page, page->width * 64 / 72, page->height * 64 / 72);
    CHtmlWriter writer(output.string(), drawing.Creator(), &document, drawing.Renderer());
  } catch (const C_PDF_Exception&) {
    return 0;
  }
  CheckPage(ReadAll(output), vectors);
  return 0;
}
