// What a browser makes of the pages: headless Chromium shows the text and
// the shapes at their places, and hostile PDFs add nothing to the page.
#include "engine/html/tests/HtmlTestSupport.h"

#include <gtest/gtest.h>

namespace {

using html_test::HtmlJob;
namespace fs = std::filesystem;

// A one-page PDF by pikepdf whose font has the given BaseFont name and whose
// text is the given bytes.
std::string HostilePdf(const fs::path& folder, const std::string& fontName, const std::string& text) {
  const std::string script =
      "import pikepdf, sys\n"
      "pdf = pikepdf.new()\n"
      "page = pdf.add_blank_page(page_size=(612, 792))\n"
      "font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,\n"
      "                          BaseFont=pikepdf.Name('/' + sys.argv[2]), Encoding=pikepdf.Name.WinAnsiEncoding)\n"
      "page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))\n"
      "t = sys.argv[3].encode('latin-1').replace(b'\\\\', b'\\\\\\\\').replace(b'(', b'\\\\(').replace(b')', b'\\\\)')\n"
      "page.Contents = pdf.make_stream(b'BT /F1 14 Tf 72 700 Td (' + t + b') Tj ET')\n"
      "pdf.save(sys.argv[1])\n";
  const fs::path pdf = folder / "hostile.pdf";
  EXPECT_EQ(testsupport::RunShell("/usr/bin/python3 -c " + testsupport::ShellQuote(script) + " " +
                                  testsupport::ShellQuote(pdf.string()) + " " + testsupport::ShellQuote(fontName) +
                                  " " + testsupport::ShellQuote(text)),
            0);
  return pdf.string();
}

}  // namespace

TEST(HtmlInBrowser, TextIsShownAtItsPlace) {
  HtmlJob job;
  const std::string pdf = html_test::PdfFromPostScript(job.folders.in, "text",
                                                       "/Helvetica-Bold findfont 48 scalefont setfont\n"
                                                       "72 692 moveto (XXXXXX) show\n"
                                                       "300 300 moveto (OOOO) show showpage\n");
  ASSERT_EQ(job.Convert(pdf), 1);
  const fs::path png = job.folders.Root() / "shot.png";
  ASSERT_TRUE(html_test::ChromiumScreenshot(job.Result(), png, 800, 900));
  // XXXXXX: x 72..260, its glyphs between 66 and 100 points from the top.
  EXPECT_GT(html_test::DarkPixels(png, 60, 50, 290, 115), 1500);
  // OOOO: x 300..440, between 458 and 492 from the top.
  EXPECT_GT(html_test::DarkPixels(png, 290, 440, 470, 505), 1500);
  // Nothing anywhere else on the page.
  EXPECT_EQ(html_test::DarkPixels(png, 0, 130, 800, 430), 0);
  EXPECT_EQ(html_test::DarkPixels(png, 0, 0, 50, 792), 0);
  EXPECT_EQ(html_test::DarkPixels(png, 480, 0, 800, 792), 0);
}

TEST(HtmlInBrowser, DrawingScriptPaintsTheShapes) {
  HtmlJob job;
  const std::string pdf =
      html_test::PdfFromPostScript(job.folders.in, "shapes",
                                   "0 setgray 100 300 200 100 rectfill\n"
                                   "newpath 350 300 moveto 500 300 lineto 425 420 lineto closepath fill\n"
                                   "4 setlinewidth newpath 100 150 moveto 500 250 lineto stroke showpage\n");
  // A page without text would be recognised as a scan instead of drawn.
  ASSERT_EQ(job.Convert(pdf, "<VectorGraphicsToRTF>1</VectorGraphicsToRTF><UseOCR>3</UseOCR>"), 1);
  const fs::path png = job.folders.Root() / "shot.png";
  ASSERT_TRUE(html_test::ChromiumScreenshot(job.Result(), png, 800, 900));
  // The box fills x 100..300, y 392..492 from the top.
  EXPECT_GT(html_test::DarkPixels(png, 110, 402, 290, 482), 180 * 80 * 9 / 10);
  // The triangle's middle, around (425, 450).
  EXPECT_GT(html_test::DarkPixels(png, 410, 440, 440, 480), 30 * 40 * 9 / 10);
  // The slanted line passes (300, 592) on its way from (100, 642) to (500, 542).
  EXPECT_GT(html_test::DarkPixels(png, 295, 585, 305, 600), 10);
  // Above the shapes the page is empty.
  EXPECT_EQ(html_test::DarkPixels(png, 0, 0, 800, 360), 0);
}

TEST(HtmlInBrowser, HostileFontNamesAndTextStayInert) {
  const struct {
    const char* font;
    const char* text;
  } cases[] = {
      {"Evil\"</style><img src=x onerror=document.body.setAttribute('data-pwned','font')>", "plain words"},
      {"Helvetica", "<img src=x onerror=\"document.body.setAttribute('data-pwned','text')\">"},
      {"x;}body{display:none}span{color:red", "</div></div><script>document.body.setAttribute('data-pwned',1)</script>"},
      {"a*/\\--><script>document.body.setAttribute('data-pwned',2)</script>", "&lt;b&gt; &amp; 'quoted'"},
  };
  for (const auto& c : cases) {
    HtmlJob job;
    ASSERT_EQ(job.Convert(HostilePdf(job.folders.in, c.font, c.text)), 1) << c.font;
    EXPECT_EQ(html_test::XmllintHtmlErrors(job.Result()), "") << c.font;
    // The text reads back as it was; nothing became an element or an attribute.
    EXPECT_EQ(html_test::XPathValues(job.Result(), "//span/text()"), std::vector<std::string>{c.text}) << c.font;
    EXPECT_EQ(html_test::XPathValues(job.Result(), "count(//script)"), std::vector<std::string>{"0"}) << c.font;
    EXPECT_EQ(html_test::XPathValues(job.Result(), "count(//@onerror)"), std::vector<std::string>{"0"}) << c.font;
    EXPECT_EQ(html_test::XPathValues(job.Result(), "count(//style)"), std::vector<std::string>{"1"}) << c.font;
    // A payload that ran would have marked the body element.
    const std::string dom = html_test::ChromiumDom(job.Result());
    const size_t body = dom.find("<body");
    ASSERT_NE(body, std::string::npos) << c.font;
    EXPECT_EQ(dom.substr(body, dom.find('>', body) - body), "<body") << c.font;
  }
}
