// Whole WordFrames and WordSimple jobs through the job driver on a two-page
// report that Ghostscript makes, read back by our RTF reader and opened by
// LibreOffice: its text in order, its table kept as a table, its pictures.
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"
#include "engine/rtf/tests/RTFTestPictures.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;

// The report, made once per test program.
const std::string& ReportPdf() {
  static testsupport::TempDir dir("wordframes-pdf");
  static const std::string pdf = [] {
    const std::string path = (dir / "report.pdf").string();
    EXPECT_EQ(testsupport::RunShell(
                  "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + testsupport::ShellQuote(path) +
                  " " + testsupport::ShellQuote(QUORBIS_SOURCE_DIR_DEFAULT "/engine/rtf/tests/data/report.ps") +
                  " >/dev/null 2>&1"),
              0);
    return path;
  }();
  return pdf;
}

// Runs one job of variant with the extra ticket parameters; the RTF text.
std::string Convert(const std::string& variant, const std::string& suffix, const std::string& parameters = "") {
  JobFolders job;
  fs::copy_file(ReportPdf(), job.in / "report.pdf");
  const std::string ticket =
      job.Ticket("in.tik", "<ConversionVariant>" + variant + "</ConversionVariant>" + parameters);
  EXPECT_EQ(
      RunConversionJob(job.Items((job.in / "report.pdf").string(), "a", ticket, "processed"), "", BuiltEngineParts()),
      1)
      << job.ErrorText();
  const fs::path result = job.out / ("a" + suffix);
  EXPECT_TRUE(fs::exists(result)) << job.ErrorText();
  return fs::exists(result) ? testsupport::ReadFile(result) : std::string();
}

// LibreOffice's reading of rtf as filter output ("txt:Text", "html"), in a
// profile of its own so parallel tests do not share one.
std::string OpenedByLibreOffice(const std::string& rtf, const std::string& filter, const std::string& extension) {
  testsupport::TempDir dir("wordframes-office");
  testsupport::WriteFile(dir / "doc.rtf", rtf);
  const std::string command = "cd " + testsupport::ShellQuote(dir.path().string()) +
                              " && soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                              " --headless --convert-to " + testsupport::ShellQuote(filter) +
                              " --outdir out doc.rtf >/dev/null 2>&1";
  EXPECT_EQ(testsupport::RunShell(command), 0);
  const fs::path out = dir / "out" / ("doc." + extension);
  EXPECT_TRUE(fs::exists(out)) << "LibreOffice made nothing of the document";
  return fs::exists(out) ? testsupport::ReadFile(out) : std::string();
}

// A page of LibreOffice's PDF of a document: its text and its picture.
struct S_OfficePage {
  std::string text;
  Picture picture;  // at 72 pixels per inch
};

std::vector<S_OfficePage> PagesByLibreOffice(const std::string& rtf) {
  std::vector<S_OfficePage> pages;
  testsupport::TempDir dir("wordframes-pages");
  testsupport::WriteFile(dir / "doc.pdf", OpenedByLibreOffice(rtf, "pdf", "pdf"));
  const std::string pdf = testsupport::ShellQuote((dir / "doc.pdf").string());
  const std::string info = testsupport::CaptureShell("pdfinfo " + pdf);
  const size_t at = info.find("Pages:");
  const int count = at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
  for (int p = 1; p <= count; ++p) {
    const std::string n = std::to_string(p);
    S_OfficePage page;
    page.text = testsupport::CaptureShell("pdftotext -layout -f " + n + " -l " + n + " " + pdf + " -");
    const std::string ppm = testsupport::CaptureShell("pdftoppm -r 72 -f " + n + " -l " + n + " " + pdf);
    std::istringstream in(ppm);
    std::string magic;
    int maxValue = 0;
    if (in >> magic >> page.picture.width >> page.picture.height >> maxValue && magic == "P6") {
      in.get();
      page.picture.rgb = ppm.substr(static_cast<size_t>(in.tellg()));
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Whether every word of expected appears in text, in this order.
::testing::AssertionResult WordsInOrder(const std::string& text, const std::string& expected) {
  const std::vector<std::string> words = Words(text);
  auto at = words.begin();
  for (const std::string& want : Words(expected)) {
    at = std::find(at, words.end(), want);
    if (at == words.end()) {
      return ::testing::AssertionFailure() << "\"" << want << "\" missing or out of order in:\n" << text;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// The report's running text, in reading order.
const std::string kProse =
    "Quarterly Report The harvest of this season was larger than the farmers expected and the markets in the "
    "valley paid better prices for every crate that reached them before the first frost came over the northern "
    "hills in late October. Shipping went on through the winter months, when roads were icy and slow, yet every "
    "order was delivered within the promised week. Second page begins with a short note about the orchard "
    "workers and their families, who gathered in the square for the autumn festival. Below the picture the "
    "closing words thank every reader kindly.";
const std::string kTable = "Item Crates Price Apples 120 3.50 Pears 75 4.25 Plums 42 2.10 Total 237 9.85";

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

TEST(WordFramesJob, FramesPinEachPageOverItsPicture) {
  const std::string rtf = Convert("WordFrames", "_F.rtf");
  std::string error;
  const auto doc = ReadRtf(rtf, error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ(Count(rtf, "\\pgwsxn12240\\pghsxn15840"), 2U);
  EXPECT_EQ(Count(rtf, "\\par\\pard\\par\\sect\\sectd"), 2U) << "every page ends its section";
  EXPECT_NE(rtf.find("\\margl0\\margr0\\margt0\\margb0"), std::string::npos);
  EXPECT_NE(rtf.find("\\pvpg\\phpg\\posx"), std::string::npos);
  // The page pictures: the blue rule of page 1 and the image of page 2 lie in
  // them (images go to the background by default).
  const std::vector<Shape> shapes = ReadShapes(*doc);
  ASSERT_EQ(shapes.size(), 2U);
  const auto page2 = DecodeWithDjpeg(HexBytes(shapes[1].pictureText).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(page2) << "djpeg cannot read the page picture";
  const double perPoint = page2->height / 792.0;
  EXPECT_TRUE(page2->RedAt(static_cast<int>(172 * perPoint), static_cast<int>(200 * perPoint)));
  EXPECT_FALSE(page2->RedAt(static_cast<int>(172 * perPoint), static_cast<int>(250 * perPoint)));

  // LibreOffice keeps each page's frames and picture on their page, in place.
  const std::vector<S_OfficePage> pages = PagesByLibreOffice(rtf);
  ASSERT_GE(pages.size(), 2U);
  EXPECT_TRUE(WordsInOrder(pages[0].text, kProse.substr(0, kProse.find(" Second"))));
  EXPECT_TRUE(WordsInOrder(pages[0].text, kTable));
  EXPECT_TRUE(WordsInOrder(pages[1].text, kProse.substr(kProse.find("Second"))));
  ASSERT_EQ(pages[0].picture.width, 612);
  ASSERT_EQ(pages[1].picture.width, 612);
  EXPECT_TRUE(pages[0].picture.BlueAt(300, 792 - 561)) << "the rule of page 1";
  EXPECT_TRUE(pages[1].picture.RedAt(172, 200)) << "the image of page 2";
  EXPECT_TRUE(WordsInOrder(pages[0].text + pages[1].text, kProse));
}

TEST(WordFramesJob, ImagesOutsideTheBackgroundAreTheirOwnPictures) {
  const std::string rtf = Convert("WordFrames", "_F.rtf", "<bImagesToBkgrnd>0</bImagesToBkgrnd>");
  std::string error;
  const auto doc = ReadRtf(rtf, error);
  ASSERT_TRUE(doc) << error;
  const std::vector<Shape> shapes = ReadShapes(*doc);
  // Two page pictures and the image, behind the text at its place.
  ASSERT_EQ(shapes.size(), 3U);
  const Shape& image = shapes[2];
  EXPECT_EQ(image.words.at("shpfblwtxt"), 1);
  EXPECT_NEAR(image.words.at("shpleft"), 72 * 20, 40);
  EXPECT_NEAR(image.words.at("shptop"), (792 - 620) * 20, 40);
  const auto picture = DecodeWithDjpeg(HexBytes(image.pictureText).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->RedAt(picture->width / 2, 2)) << "upright: red on top";
  EXPECT_FALSE(picture->RedAt(picture->width / 2, picture->height - 3));
}

TEST(WordFramesJob, SimpleFlowsTextAndKeepsTablesAsTables) {
  const std::string rtf = Convert("WordSimple", "_S.rtf");
  std::string error;
  const auto doc = ReadRtf(rtf, error);
  ASSERT_TRUE(doc) << error;
  for (const char* absent : {"\\pgwsxn", "\\margl", "\\sect", "\\pict", "\\shp", "\\posx"}) {
    EXPECT_EQ(rtf.find(absent), std::string::npos) << absent;
  }
  const std::string text = OpenedByLibreOffice(rtf, "txt:Text", "txt");
  EXPECT_TRUE(WordsInOrder(text, kProse));
  // The table's total stays; the lone page numbers go.
  EXPECT_TRUE(WordsInOrder(text, "Total 237 9.85"));
  const std::vector<std::string> words = Words(text);
  EXPECT_EQ(std::count(words.begin(), words.end(), "1"), 0);
  EXPECT_EQ(std::count(words.begin(), words.end(), "2"), 0);

  const std::string html = OpenedByLibreOffice(rtf, "html", "html");
  std::vector<std::string> cells;
  const std::regex cell("<td[^>]*>([\\s\\S]*?)</td>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator(); ++it) {
    const std::vector<std::string> inside = Words(std::regex_replace((*it)[1].str(), std::regex("<[^>]*>"), " "));
    std::string joined;
    for (const std::string& w : inside) {
      joined += (joined.empty() ? "" : " ") + w;
    }
    cells.push_back(joined);
  }
  // The table's twelve values, each a cell of its own, in order.
  std::vector<std::string> values;
  for (const std::string& c : cells) {
    if (!c.empty()) {
      values.push_back(c);
    }
  }
  EXPECT_EQ(values, Words(kTable)) << html;
}

TEST(WordFramesJob, VectorShapesAndPageRanges) {
  // The page's paths as shapes in place of its picture: the blue rule.
  const std::string vector = Convert("WordFrames", "_F.rtf", "<VectorGraphicsToRTF>1</VectorGraphicsToRTF>");
  std::string error;
  // No page picture: the image, drawn into none, is a picture of its own.
  const auto read = ReadRtf(vector, error);
  ASSERT_TRUE(read);
  const std::vector<Shape> pictures = ReadShapes(*read);
  const auto image =
      std::find_if(pictures.begin(), pictures.end(), [](const Shape& s) { return !s.pictureText.empty(); });
  ASSERT_NE(image, pictures.end());
  EXPECT_EQ(Count(vector, "jpegblip"), 1U);
  EXPECT_NEAR(image->words.at("shptop"), (792 - 620) * 20, 40);
  EXPECT_NE(vector.find("{\\sp{\\sn fillColor}{\\sv 16711680}}"), std::string::npos) << "the blue rule, as a COLORREF";
  EXPECT_TRUE(WordsInOrder(vector, "Quarterly Report"));

  // Pages outside the range are left out, section and all.
  const std::string second = Convert("WordFrames", "_F.rtf", "<PageRange>2</PageRange>");
  EXPECT_EQ(Count(second, "\\sect\\sectd"), 1U);
  EXPECT_EQ(second.find("Quarterly"), std::string::npos);
  EXPECT_NE(second.find("Second page begins"), std::string::npos);
}

}  // namespace
