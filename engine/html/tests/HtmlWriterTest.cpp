// Whole HTML conversions through the job driver on pages made by Ghostscript
// and pikepdf: the page blocks and rules, escaped text and font classes, the
// picture files, the vector script, hostile PDFs, and what a browser shows.
#include "engine/html/tests/HtmlTestSupport.h"
#include "testsupport/PdfFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

namespace {

using html_test::HtmlJob;
namespace fs = std::filesystem;

constexpr char kTwoTextPages[] =
    "/Helvetica findfont 24 scalefont setfont\n"
    "72 692 moveto (First page) show showpage\n"
    "72 692 moveto (Second page) show showpage\n";

// Every CR is followed by LF and every LF follows a CR, and no CR doubles.
void ExpectCrLfLines(const std::string& text) {
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') {
      ASSERT_TRUE(k > 0 && text[k - 1] == '\r') << "bare LF at " << k;
      ASSERT_FALSE(k > 1 && text[k - 2] == '\r') << "CR CR LF at " << k;
    } else if (text[k] == '\r') {
      ASSERT_TRUE(k + 1 < text.size() && text[k + 1] == '\n') << "bare CR at " << k;
    }
  }
}

// Every picture the page names is a file beside it that decodes as JPEG.
void ExpectPicturesDecode(const HtmlJob& job, size_t expected) {
  const std::vector<std::string> sources = html_test::XPathValues(job.Result(), "//img/@src");
  EXPECT_EQ(sources.size(), expected);
  for (const std::string& src : sources) {
    const fs::path file = job.Result().parent_path() / html_test::UrlDecode(src);
    ASSERT_TRUE(fs::exists(file)) << src;
    EXPECT_EQ(testsupport::RunShell("djpeg " + testsupport::ShellQuote(file.string()) + " >/dev/null 2>&1"), 0) << src;
  }
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace

TEST(HtmlWriter, TwoPagesStackWithARuleBetween) {
  HtmlJob job;
  ASSERT_EQ(job.Convert(html_test::PdfFromPostScript(job.folders.in, "two", kTwoTextPages)), 1);
  EXPECT_EQ(html_test::XmllintHtmlErrors(job.Result()), "");
  const std::string html = job.Html();
  ExpectCrLfLines(html);
  EXPECT_EQ(html_test::XPathValues(job.Result(), "/html/body/div/@style"),
            (std::vector<std::string>{
                "position:absolute;left:0px;top:0px;width:612px;height:792px;overflow:hidden",
                "position:absolute;top:802px;width:612px",
                "position:absolute;left:0px;top:812px;width:612px;height:792px;overflow:hidden",
                "position:absolute;top:1614px;width:612px",
            }));
  EXPECT_EQ(html_test::XPathValues(job.Result(), "//span/text()"),
            (std::vector<std::string>{"First page", "Second page"}));
  // Each page has its picture behind the text.
  ExpectPicturesDecode(job, 2);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST(HtmlWriter, TextIsEscapedAndEachFontHasOneClass) {
  HtmlJob job;
  std::string ps;
  for (int page = 0; page < 3; ++page) {
    ps += "/Helvetica findfont 12 scalefont setfont 72 700 moveto (a<b & c>d \"q\") show\n";
    ps += "/Helvetica-BoldOblique findfont 12 scalefont setfont 72 600 moveto (loud) show showpage\n";
  }
  ASSERT_EQ(job.Convert(html_test::PdfFromPostScript(job.folders.in, "fonts", ps)), 1);
  EXPECT_EQ(html_test::XmllintHtmlErrors(job.Result()), "");
  const std::string html = job.Html();
  EXPECT_EQ(Count(html, "a&lt;b &amp; c&gt;d &quot;q&quot;"), 3);
  const std::vector<std::string> spans = html_test::XPathValues(job.Result(), "//span/text()");
  EXPECT_EQ(std::count(spans.begin(), spans.end(), "a<b & c>d \"q\""), 3);

  // One rule per class the spans use, however many pages use it.
  const std::vector<std::string> classes = html_test::XPathValues(job.Result(), "//span/@class");
  const std::set<std::string> used(classes.begin(), classes.end());
  ASSERT_EQ(used.size(), 2u);
  for (const std::string& name : used) {
    EXPECT_EQ(Count(html, "span." + name + "{"), 1) << name;
  }
  EXPECT_EQ(Count(html, "span.cls_"), 2);
  const std::regex bold("span\\.cls_\\d+\\{font-family:[^;]*,serif;font-size:12px;color:rgb\\(0,0,0\\);"
                        "font-weight:bold;font-style:(italic|oblique)\\}");
  EXPECT_TRUE(std::regex_search(html, bold)) << html.substr(0, 600);
}

TEST(HtmlWriter, WithoutTheDrawingLibraryNoPageIsWritten) {
  for (const char* vectors : {"0", "1"}) {
    HtmlJob job(false);
    const std::string pdf = html_test::PdfFromPostScript(job.folders.in, "one", kTwoTextPages);
    EXPECT_EQ(job.Convert(pdf, std::string("<VectorGraphicsToRTF>") + vectors + "</VectorGraphicsToRTF>"), 0);
    EXPECT_FALSE(fs::exists(job.Result()));
    EXPECT_NE(job.folders.ErrorText().find("A graphic library is missing."), std::string::npos);
  }
}

TEST(HtmlWriter, ImagesAreJpegFilesBesideThePage) {
  // A 32 x 32 gray image drawn 144 points wide, and a line of text.
  const std::string ps =
      "gsave 72 500 translate 144 144 scale 32 32 8 [32 0 0 -32 0 32]\n"
      "{ <" + std::string(2048, 'a') + "> } image grestore\n"
      "/Helvetica findfont 12 scalefont setfont 72 700 moveto (caption) show showpage\n";
  const struct {
    const char* parameters;
    size_t pictures;       // the page picture, and the image unless it is in the page picture
    const char* lastPlace;  // of the last picture's block
    const char* lastWidth;
  } cases[] = {
      {"", 1, "position:absolute;left:0px;top:0px", "612"},
      {"<bImagesToBkgrnd>0</bImagesToBkgrnd>", 2, "position:absolute;left:72.00px;top:148.00px", "144.00"},
      // No page picture is saved: the image is a picture of its own.
      {"<VectorGraphicsToRTF>1</VectorGraphicsToRTF>", 1, "position:absolute;left:72.00px;top:148.00px", "144.00"},
      // A recognised page is its recognised text and no page picture is
      // drawn: the image beside the text is a picture of its own.
      {"<UseOCR>2</UseOCR>", 1, "position:absolute;left:72.00px;top:148.00px", "144.00"},
  };
  for (const auto& c : cases) {
    HtmlJob job;
    ASSERT_EQ(job.Convert(html_test::PdfFromPostScript(job.folders.in, "image", ps), c.parameters), 1);
    EXPECT_EQ(html_test::XmllintHtmlErrors(job.Result()), "");
    ExpectPicturesDecode(job, c.pictures);
    if (c.pictures == 0) {
      EXPECT_NE(testsupport::ReadFile(job.Result()).find("caption"), std::string::npos) << c.parameters;
      continue;
    }
    EXPECT_TRUE(fs::exists(job.Pictures() / "image001.jpg"));
    const std::vector<std::string> places = html_test::XPathValues(job.Result(), "//img/parent::div/@style");
    const std::vector<std::string> widths = html_test::XPathValues(job.Result(), "//img/@width");
    ASSERT_FALSE(places.empty() || widths.empty()) << c.parameters;
    EXPECT_EQ(places.back(), c.lastPlace) << c.parameters;
    EXPECT_EQ(widths.back(), c.lastWidth) << c.parameters;
  }
}

TEST(HtmlWriter, VectorGraphicsBecomeDrawingCalls) {
  const std::string shapes =
      "0 0 1 setrgbcolor 100 300 200 100 rectfill\n"
      "1 0 0 setrgbcolor newpath 350 300 moveto 500 300 lineto 425 420 lineto closepath fill\n"
      "/Helvetica findfont 12 scalefont setfont 0 setgray 72 700 moveto (shapes) show showpage\n";
  HtmlJob job;
  ASSERT_EQ(job.Convert(html_test::PdfFromPostScript(job.folders.in, "shapes", shapes),
                        "<VectorGraphicsToRTF>1</VectorGraphicsToRTF>"),
            1);
  EXPECT_EQ(html_test::XmllintHtmlErrors(job.Result()), "");
  const std::string html = job.Html();
  ExpectCrLfLines(html);
  EXPECT_EQ(html_test::XPathValues(job.Result(), "/html/head/script/@src"),
            std::vector<std::string>{"page_files/kq_jsgraphics.js"});
  EXPECT_EQ(html_test::XPathValues(job.Result(), "/html/head/script/text()"),
            std::vector<std::string>{"var jg=new jsGraphics();"});
  // The blue box at x 100..300, y 792-400..792-300 from the top.
  const std::regex box("jg\\.setColor\\(\"#0000ff\"\\);\r\njg\\.fillRect\\((99|100),(391|392),(200|201),(100|101)\\);");
  EXPECT_TRUE(std::regex_search(html, box)) << html;
  EXPECT_NE(html.find("jg.setColor(\"#ff0000\");\r\njg.fillPolygon(new Array("), std::string::npos) << html;
  EXPECT_TRUE(fs::exists(job.Pictures() / "kq_jsgraphics.js"));
  // No page picture in this mode.
  ExpectPicturesDecode(job, 0);
  EXPECT_FALSE(fs::exists(job.Pictures() / "image001.jpg"));

  // A page without shapes needs no script at all.
  HtmlJob plain;
  ASSERT_EQ(plain.Convert(html_test::PdfFromPostScript(plain.folders.in, "plain", kTwoTextPages),
                          "<VectorGraphicsToRTF>1</VectorGraphicsToRTF>"),
            1);
  EXPECT_EQ(plain.Html().find("<script"), std::string::npos);
  EXPECT_FALSE(fs::exists(plain.Pictures() / "kq_jsgraphics.js"));
}

TEST(HtmlWriter, PageRangeLeavesOtherPagesOut) {
  HtmlJob job;
  std::string ps = "/Helvetica findfont 12 scalefont setfont\n";
  for (int p = 1; p <= 4; ++p) {
    ps += "72 700 moveto (page" + std::to_string(p) + ") show showpage\n";
  }
  ASSERT_EQ(job.Convert(html_test::PdfFromPostScript(job.folders.in, "pages", ps), "<PageRange>2-3</PageRange>"), 1);
  EXPECT_EQ(html_test::XPathValues(job.Result(), "//span/text()"), (std::vector<std::string>{"page2", "page3"}));
  EXPECT_EQ(html_test::XPathValues(job.Result(), "/html/body/div[3]/@style"),
            std::vector<std::string>{"position:absolute;left:0px;top:812px;width:612px;height:792px;overflow:hidden"});
  ExpectPicturesDecode(job, 2);
}

TEST(HtmlWriter, PicturesOfAnOddlyNamedResultAreFound) {
  // The picture folder takes the result's name; the page must still reach it.
  for (const char* name : {"report 2024", "a#b?c=%d", "quote\"<x>'s", "r\xC3\xA9sum\xC3\xA9"}) {
    HtmlJob job(true, name);
    ASSERT_EQ(job.Convert(html_test::PdfFromPostScript(job.folders.in, "odd", kTwoTextPages)), 1) << name;
    EXPECT_EQ(html_test::XmllintHtmlErrors(job.Result()), "") << name;
    ExpectPicturesDecode(job, 2);
  }
}

TEST(HtmlWriter, APageOfOnlyShapesKeepsItsPlace) {
  // A drawing without text, then a page of text: the drawing's page picture
  // (or its shapes) must not lie under the next page. Only a page that shows
  // nothing at all gives its place to the next one.
  const std::string ps =
      "0 setgray 100 300 200 100 rectfill showpage\n"
      "showpage\n"
      "/Helvetica findfont 12 scalefont setfont 72 700 moveto (after) show showpage\n";
  const struct {
    const char* parameters;
    std::vector<std::string> tops;  // of the page blocks
  } cases[] = {
      {"", {"top:0px", "top:812px", "top:1624px"}},
      {"<VectorGraphicsToRTF>1</VectorGraphicsToRTF>", {"top:0px", "top:812px", "top:812px"}},
  };
  for (const auto& c : cases) {
    HtmlJob job;
    ASSERT_EQ(job.Convert(html_test::PdfFromPostScript(job.folders.in, "drawing", ps), c.parameters), 1);
    std::vector<std::string> tops;
    for (const std::string& style : html_test::XPathValues(job.Result(), "/html/body/div/@style")) {
      if (style.find("height:792px") != std::string::npos) {
        const size_t at = style.find("top:");
        tops.push_back(style.substr(at, style.find(';', at) - at));
      }
    }
    EXPECT_EQ(tops, c.tops) << c.parameters;
  }
}

TEST(HtmlWriter, LinksPlantedInTheResultFolderAreNotFollowed) {
  enum class E_Plant { PicturesFolder, Picture, Page };
  for (const E_Plant plant : {E_Plant::PicturesFolder, E_Plant::Picture, E_Plant::Page}) {
    HtmlJob job;
    const std::string pdf = html_test::PdfFromPostScript(job.folders.in, "one", kTwoTextPages);
    testsupport::TempDir elsewhere("html-elsewhere");
    const fs::path victim = elsewhere / "precious.txt";
    testsupport::WriteFile(victim, "precious");
    const int exit = 1;
    switch (plant) {
      case E_Plant::PicturesFolder:
        fs::create_directory_symlink(elsewhere.path(), job.Pictures());
        break;
      case E_Plant::Picture:
        fs::create_directory(job.Pictures());
        fs::create_symlink(victim, job.Pictures() / "image001.jpg");
        break;
      case E_Plant::Page:
        fs::create_symlink(victim, job.Result());
        break;
    }
    EXPECT_EQ(job.Convert(pdf), exit) << static_cast<int>(plant);
    // The page replaces a link at its name: the result is where it belongs.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(job.Result()))) << static_cast<int>(plant);
    EXPECT_EQ(testsupport::ReadFile(victim), "precious") << static_cast<int>(plant);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(elsewhere.path())) {
      ++files;
    }
    EXPECT_EQ(files, 1u) << static_cast<int>(plant);
  }
}

TEST(HtmlWriter, ImagePicturesStandTheWayThePageShowsThem) {
  // The image's upper half is black, its lower half white.
  std::string samples = std::string(32 * 16 * 2, '0') + std::string(32 * 16 * 2, 'f');
  const std::string ps = "gsave 72 500 translate 144 144 scale 32 32 8 [32 0 0 -32 0 32]\n{ <" + samples +
                         "> } image grestore showpage\n";
  HtmlJob job;
  ASSERT_EQ(job.Convert(html_test::PdfFromPostScript(job.folders.in, "halves", ps),
                        "<bImagesToBkgrnd>0</bImagesToBkgrnd><UseOCR>3</UseOCR>"),
            1);
  // image001 is the page picture, image002 the image.
  const std::string gray = testsupport::CaptureShell(
      "djpeg -grayscale -pnm " + testsupport::ShellQuote((job.Pictures() / "image002.jpg").string()));
  // "P5\n<w> <h>\n255\n" and then the samples, row by row.
  std::istringstream header(gray);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  ASSERT_EQ(magic, "P5");
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 1);
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  ASSERT_EQ(gray.size(), start + static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto sample = [&](int x, int y) {
    return static_cast<unsigned char>(gray[start + static_cast<size_t>(y) * static_cast<size_t>(width) +
                                           static_cast<size_t>(x)]);
  };
  EXPECT_LT(sample(width / 2, 0), 64);
  EXPECT_GT(sample(width / 2, height - 1), 192);
}

TEST(HtmlWriter, AnInlineImageOnALaterPageKeepsItsNamedColourSpace) {
  // Page 2 shows a 24 x 24 inline image whose colour space is a name in the
  // page's resources: upper half red, lower half green.
  const std::string samples = std::string(24 * 12 * 2, '0') + [] {
    std::string ones;
    for (int k = 0; k < 24 * 12; ++k) {
      ones += "01";
    }
    return ones;
  }();
  const std::string pdf = pdffixture::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R >>",
      pdffixture::Stream("0 0 1 rg 72 600 144 144 re f"),
      "<< /Type /Page /Parent 2 0 R /Resources << /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <ff0000 00ff00>] >> >> "
      "/Contents 6 0 R >>",
      pdffixture::Stream("q 200 0 0 200 72 500 cm BI /W 24 /H 24 /BPC 8 /CS /CS0 /F /AHx ID " + samples +
                         "> EI Q"),
  });
  HtmlJob job;
  const fs::path path = job.folders.in / "inline.pdf";
  testsupport::WriteFile(path, pdf);
  ASSERT_EQ(job.Convert(path.string(), "<bImagesToBkgrnd>0</bImagesToBkgrnd><UseOCR>3</UseOCR>"), 1);
  // The last picture the page names is the image's own.
  const std::vector<std::string> sources = html_test::XPathValues(job.Result(), "//img/@src");
  ASSERT_FALSE(sources.empty());
  const fs::path picture = job.Result().parent_path() / html_test::UrlDecode(sources.back());
  const std::string ppm = testsupport::CaptureShell("djpeg -pnm " + testsupport::ShellQuote(picture.string()));
  // "P6\n<w> <h>\n255\n" and then red, green and blue of each pixel, row by row.
  std::istringstream header(ppm);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  ASSERT_EQ(magic, "P6");
  ASSERT_GT(height, 4);
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  ASSERT_EQ(ppm.size(), start + 3 * static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto rgb = [&](int x, int y) {
    const size_t at = start + 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
    return std::vector<int>{static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                            static_cast<unsigned char>(ppm[at + 2])};
  };
  const std::vector<int> top = rgb(width / 2, height / 4);
  const std::vector<int> bottom = rgb(width / 2, height * 3 / 4);
  EXPECT_TRUE(top[0] > 192 && top[1] < 64 && top[2] < 64) << top[0] << " " << top[1] << " " << top[2];
  EXPECT_TRUE(bottom[0] < 64 && bottom[1] > 192 && bottom[2] < 64) << bottom[0] << " " << bottom[1] << " " << bottom[2];
}
