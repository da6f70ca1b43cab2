// SearchablePDF jobs run through the job driver on text PDFs: the result is
// the input with the page words laid over it as invisible text, which
// poppler finds where the words are, on turned pages and pages whose box
// does not start at 0,0 too; qpdf finds the file sound.
#include "engine/settings/EngineParts.h"
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"
#include "engine/layout/TextLine.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/searchable/SearchablePdfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;
using testsupport::ShellQuote;

struct Word {
  int page = 0;
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Every word poppler finds, with its page and its box (points from the top
// left of the shown page).
std::vector<Word> PopplerWords(const std::string& pdf) {
  const std::string html = testsupport::CaptureShell("pdftotext -bbox " + ShellQuote(pdf) + " - 2>/dev/null");
  static const std::regex kWord(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  int page = 0;
  std::istringstream lines(html);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<page ") != std::string::npos) {
      ++page;
    }
    std::smatch m;
    if (std::regex_search(line, m, kWord)) {
      words.push_back({page, m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
  }
  return words;
}

std::string Python(const std::string& script, const std::string& args) {
  return testsupport::CaptureShell("/usr/bin/python3 -c " + ShellQuote(script) + " " + args);
}

// The result's own text only: each page keeps just the first and last of
// its content streams, the saved state the writer put before the page's
// drawing and the text it appended after it, so what poppler finds there is
// the writer's text and not the page's.
std::string WriterTextOnly(const std::string& pdf, const fs::path& out) {
  Python(
      "import pikepdf, sys\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "for page in pdf.pages:\n"
      "    c = page.obj.get('/Contents')\n"
      "    if isinstance(c, pikepdf.Array) and len(c) > 2:\n"
      "        page.obj.Contents = pikepdf.Array([c[0], c[len(c) - 1]])\n"
      "    else:\n"
      "        page.obj.Contents = pikepdf.Stream(pdf, b'')\n"
      "pdf.save(sys.argv[2])\n",
      ShellQuote(pdf) + " " + ShellQuote(out.string()));
  return out.string();
}

// How many content streams each page has, e.g. "1 3 1".
std::string ContentCounts(const std::string& pdf) {
  return Python(
      "import pikepdf, sys\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "print(' '.join(str(len(c)) if isinstance(c, pikepdf.Array) else '1'\n"
      "      for c in (p.obj.get('/Contents') for p in pdf.pages)))\n",
      ShellQuote(pdf));
}

// A PostScript job as a PDF, then its pages changed by a pikepdf snippet
// (with `pdf` open; empty for none).
std::string MakePdf(const fs::path& dir, const std::string& postscript, const std::string& change) {
  testsupport::WriteFile(dir / "page.ps", postscript);
  const std::string made = (dir / "made.pdf").string();
  EXPECT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dAutoRotatePages=/None "
                                  "-sOutputFile=" +
                                  ShellQuote(made) + " " + ShellQuote((dir / "page.ps").string()) + " >/dev/null 2>&1"),
            0);
  const std::string pdf = (dir / "fixture.pdf").string();
  Python("import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n" + change + "\npdf.save(sys.argv[2])\n",
         ShellQuote(made) + " " + ShellQuote(pdf));
  return pdf;
}

// A page of Helvetica lines at their places.
std::string Lines(const std::vector<std::pair<int, std::string>>& lines, int size = 12) {
  std::string ps = "/Helvetica findfont " + std::to_string(size) + " scalefont setfont\n";
  for (const auto& [y, text] : lines) {
    ps += "72 " + std::to_string(y) + " moveto (" + text + ") show\n";
  }
  return ps + "showpage\n";
}

int PageCount(const std::string& pdf) {
  return std::atoi(testsupport::CaptureShell("qpdf --show-npages " + ShellQuote(pdf) + " 2>/dev/null").c_str());
}

int RunSearchableJob(const JobFolders& job, const std::string& pdf) {
  fs::copy_file(pdf, job.in / "a.pdf", fs::copy_options::overwrite_existing);
  const std::string ticket = job.Ticket("a.tik", "<ConversionVariant>SearchablePDF</ConversionVariant>");
  return RunConversionJob(job.Items((job.in / "a.pdf").string(), "a", ticket, "processed"), "", BuiltEngineParts());
}

bool Near(const Word& a, const Word& b, double slackX, double slackY) {
  return a.page == b.page && a.text == b.text && std::abs(a.xMin - b.xMin) <= slackX &&
         std::abs(a.xMax - b.xMax) <= slackX && std::abs(a.yMin - b.yMin) <= slackY &&
         std::abs(a.yMax - b.yMax) <= slackY;
}

// Each word of `expected` has one word of `found` with its text on its page
// whose box lies within `slack` points of its own on every side.
void ExpectSameWordsNearby(const std::vector<Word>& expected, std::vector<Word> found, double slack,
                           const std::string& what) {
  EXPECT_EQ(found.size(), expected.size()) << what;
  for (const Word& w : expected) {
    const auto near = std::find_if(found.begin(), found.end(), [&](const Word& f) { return Near(f, w, slack, slack); });
    if (near == found.end()) {
      ADD_FAILURE() << what << ": no \"" << w.text << "\" on page " << w.page << " near (" << w.xMin << "," << w.yMin
                    << ")-(" << w.xMax << "," << w.yMax << ")";
      continue;
    }
    found.erase(near);
  }
}

}  // namespace

TEST(SearchablePdf, CellBoxIsTheCellsUpperEdgeAndItsOwnHeight) {
  const struct {
    float left, top, right, bottom;
    double pageHeight;
    S_SearchableBox box;
  } cases[] = {
      // A cell 10 points high near the top of a Letter page.
      {72, 100, 172, 110, 792, {72, 692, 100, 10}},
      // Top and bottom the other way round: the same box.
      {72, 110, 172, 100, 792, {72, 692, 100, 10}},
      {0, 0, 612, 12.5, 612, {0, 612, 612, 12.5}},
  };
  for (const auto& c : cases) {
    CTextLine cell(c.left, c.bottom, c.right, c.top);
    const S_SearchableBox box = SearchableCellBox(cell, c.pageHeight);
    EXPECT_DOUBLE_EQ(box.left, c.box.left);
    EXPECT_DOUBLE_EQ(box.top, c.box.top);
    EXPECT_DOUBLE_EQ(box.width, c.box.width);
    EXPECT_DOUBLE_EQ(box.height, c.box.height);
  }
}

TEST(SearchablePdf, PageWordsLieOverTheirPlacesOnEveryKindOfPage) {
  // Lines placed on the page as it is shown: a turned page draws them turned
  // back, so they read upright, as a scanner's turned page does.
  const std::string text = "<< /PageSize [612 792] >> setpagedevice\n" +
                           Lines({{500, "Invoice number 4711"}, {476, "Total due 1234.50 EUR"}, {300, "Thank you"}});
  const struct {
    const char* name;
    int rotate;
    const char* turnBack;  // shown space to the page's default space
    int boxX, boxY;        // lower-left corner of the MediaBox
  } cases[] = {
      {"upright page", 0, "1 0 0 1 0 0", 0, 0},
      {"page turned a quarter", 90, "0 1 -1 0 612 0", 0, 0},
      {"page turned upside down", 180, "-1 0 0 -1 612 792", 0, 0},
      {"page turned three quarters", 270, "0 -1 1 0 0 792", 0, 0},
      {"box not at 0,0", 0, "1 0 0 1 0 0", -300, 250},
      {"box not at 0,0 and turned", 90, "0 1 -1 0 612 0", 100, -50},
  };
  for (const auto& c : cases) {
    JobFolders job;
    const std::string x = std::to_string(c.boxX), y = std::to_string(c.boxY);
    const std::string input = MakePdf(job.Root(), text,
                                      "p = pdf.pages[0]\n"
                                      "p.contents_add(pikepdf.Stream(pdf, b'1 0 0 1 " +
                                          x + " " + y + " cm " + c.turnBack +
                                          " cm'), prepend=True)\n"
                                          "p.obj.MediaBox = pikepdf.Array([" +
                                          x + ", " + y + ", " + x + " + 612, " + y +
                                          " + 792])\n"
                                          "p.obj.Rotate = " +
                                          std::to_string(c.rotate));
    ASSERT_EQ(RunSearchableJob(job, input), 1) << c.name << "\n" << job.ErrorText();
    const std::string result = (job.out / "a_searchable.pdf").string();
    ASSERT_TRUE(fs::exists(result)) << c.name;
    EXPECT_EQ(testsupport::RunShell("qpdf --check " + ShellQuote(result) + " >/dev/null 2>&1"), 0) << c.name;
    EXPECT_EQ(PageCount(result), 1) << c.name;
    const std::vector<Word> pageWords = PopplerWords(input);
    ASSERT_EQ(pageWords.size(), 9u) << c.name;
    // Poppler's boxes come from each font's own ascent and descent: the
    // writer's text fills the cell, so a few points apart is the same place.
    ExpectSameWordsNearby(pageWords, PopplerWords(WriterTextOnly(result, job.Root() / "layer.pdf")), 4.0, c.name);
  }
}

TEST(SearchablePdf, EveryPageIsKeptAndPagesWithoutTextAreLeftAsTheyWere) {
  JobFolders job;
  const std::string input =
      MakePdf(job.Root(),
              "<< /PageSize [612 792] >> setpagedevice\n" + Lines({{700, "first page words"}}) +
                  "0 0 1 setrgbcolor 100 100 200 200 rectfill showpage\n" + Lines({{500, "third page words"}}),
              "");
  ASSERT_EQ(RunSearchableJob(job, input), 1) << job.ErrorText();
  const std::string result = (job.out / "a_searchable.pdf").string();
  EXPECT_EQ(PageCount(result), 3);
  EXPECT_EQ(testsupport::RunShell("qpdf --check " + ShellQuote(result) + " >/dev/null 2>&1"), 0);
  // The text pages get the saved state and the text stream around their own.
  EXPECT_EQ(ContentCounts(input), "1 1 1\n");
  EXPECT_EQ(ContentCounts(result), "3 1 3\n");
  std::vector<std::string> layer;
  for (const Word& w : PopplerWords(WriterTextOnly(result, job.Root() / "layer.pdf"))) {
    layer.push_back(std::to_string(w.page) + ":" + w.text);
  }
  EXPECT_EQ(layer, (std::vector<std::string>{"1:first", "1:page", "1:words", "3:third", "3:page", "3:words"}));
}

TEST(SearchablePdf, TextOfAnyScriptStaysSearchable) {
  JobFolders job;
  const std::string input = (job.Root() / "cairo.pdf").string();
  Python(
      "import cairo, sys\n"
      "s = cairo.PDFSurface(sys.argv[1], 595, 842)\n"
      "c = cairo.Context(s)\n"
      "c.select_font_face('DejaVu Sans')\n"
      "c.set_font_size(14)\n"
      "for y, t in ((100, 'Καλημέρα κόσμε'), (140, 'Привет мир'), (180, 'Grüße aus Köln')):\n"
      "    c.move_to(72, y); c.show_text(t)\n"
      "s.finish()\n",
      ShellQuote(input));
  ASSERT_EQ(RunSearchableJob(job, input), 1) << job.ErrorText();
  std::vector<std::string> layer;
  for (const Word& w : PopplerWords(WriterTextOnly((job.out / "a_searchable.pdf").string(), job.Root() / "l.pdf"))) {
    layer.push_back(w.text);
  }
  EXPECT_EQ(layer, (std::vector<std::string>{"Καλημέρα", "κόσμε", "Привет", "мир", "Grüße", "aus", "Köln"}));
}

TEST(SearchablePdf, ResultThatCannotBeSavedFailsTheJob) {
  JobFolders job;
  const std::string input =
      MakePdf(job.Root(), "<< /PageSize [612 792] >> setpagedevice\n" + Lines({{700, "some words"}}), "");
  // A folder in the result's place: the finished file cannot be renamed there.
  testsupport::WriteFileMakingFolders(job.out / "a_searchable.pdf" / "taken", "x");
  ASSERT_EQ(RunSearchableJob(job, input), 0);
  EXPECT_NE(
      job.ErrorText().find("Error: cannot write the result file \"" + (job.out / "a_searchable.pdf").string() + "\""),
      std::string::npos)
      << job.ErrorText();
  EXPECT_TRUE(fs::exists(job.out / "a_error.txt"));
  EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "a.pdf"));
  // No temporary file is left beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(job.out), fs::directory_iterator()), 2);
}

TEST(SearchablePdf, DocumentWithoutAFileCannotBeLoaded) {
  struct Recorder : CEngineErrorLog {
    std::vector<std::string> lines;
    void Write(std::string_view text) override { lines.emplace_back(text); }
  } log;
  JobFolders job;
  const std::string input = MakePdf(job.Root(), Lines({{700, "words"}}), "");
  const std::string bytes = testsupport::ReadFile(input);
  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(
      document.OpenMemory(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int64_t>(bytes.size())));
  SetEngineErrorLog(&log);
  EXPECT_THROW(CSearchablePdfWriter(nullptr, &document, 0, nullptr, nullptr, (job.out / "a_searchable.pdf").c_str()),
               C_PDF_Exception);
  SetEngineErrorLog(nullptr);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Cannot load file into PDF library!"});
  EXPECT_FALSE(fs::exists(job.out / "a_searchable.pdf"));
}

TEST(SearchablePdf, RecognisedWordsOfScannedPagesLieOverTheirPlaces) {
  // Scans of known lines: what recognition puts into the layout is laid
  // over the picture where the words are. Recognition may misread a word;
  // each word it read right must lie over one of that word's places.
  JobFolders job;
  std::string ps = "<< /PageSize [612 792] >> setpagedevice\n/Helvetica findfont 16 scalefont setfont\n";
  const char* lines[] = {"Quarterly report of the northern office", "Revenue grew by twelve percent",
                         "Shipping costs fell in every month", "Signed by the regional manager"};
  for (int k = 0; k < 4; ++k) {
    ps += "72 " + std::to_string(700 - 40 * k) + " moveto (" + lines[k] + ") show\n";
  }
  const std::string textPdf = MakePdf(job.Root(), ps + "showpage\n", "");
  const std::string scan = (job.Root() / "scan.pdf").string();
  ASSERT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfimage8 -r200 -sOutputFile=" +
                                  ShellQuote(scan) + " " + ShellQuote(textPdf) + " >/dev/null 2>&1"),
            0);
  ASSERT_TRUE(PopplerWords(scan).empty());  // the scan holds pictures only
  ASSERT_EQ(RunSearchableJob(job, scan), 1) << job.ErrorText();
  const std::string result = (job.out / "a_searchable.pdf").string();
  EXPECT_EQ(testsupport::RunShell("qpdf --check " + ShellQuote(result) + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(PageCount(result), 1);
  const std::vector<Word> known = PopplerWords(textPdf);
  size_t readRight = 0;
  for (Word read : PopplerWords(result)) {
    read.text.erase(std::remove_if(read.text.begin(), read.text.end(), [](char ch) { return ch == '.' || ch == ','; }),
                    read.text.end());
    if (std::none_of(known.begin(), known.end(), [&](const Word& k) { return k.text == read.text; })) {
      continue;  // misread
    }
    ++readRight;
    // Across a line the writer's face spaces the words a little unlike the
    // page's: more room sideways than up and down.
    EXPECT_TRUE(std::any_of(known.begin(), known.end(), [&](const Word& k) { return Near(read, k, 16.0, 6.0); }))
        << "\"" << read.text << "\" at (" << read.xMin << "," << read.yMin << ")-(" << read.xMax << "," << read.yMax
        << ")";
  }
  // Clean 200 dpi lines of a common face: most words must come through, or
  // the scan's text never reached the writer.
  EXPECT_GE(readRight * 4, known.size() * 3) << readRight << " of " << known.size() << " words";
}
