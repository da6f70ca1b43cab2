// The standard Word writer through the job driver on pages made by
// Ghostscript: the result is read back by LibreOffice, which must find each
// page's words in reading order and each page's size.
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/rtf/WordStandWriter.h"
#include "engine/rtf/tests/RTFTestReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;

// A PDF from PostScript; each page sets its own size.
std::string PdfFromPostScript(const fs::path& folder, const std::string& name, const std::string& postscript) {
  const fs::path ps = folder / (name + ".ps");
  const fs::path pdf = folder / name;
  testsupport::WriteFile(ps, postscript);
  EXPECT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                  testsupport::ShellQuote(pdf.string()) + " " + testsupport::ShellQuote(ps.string()) +
                                  " >/dev/null 2>&1"),
            0);
  return pdf.string();
}

// Converts the PDF with a WordStand ticket (and more elements); the
// result's path.
fs::path ConvertToWordStand(JobFolders& job, const std::string& pdf, const std::string& elements = "") {
  const std::string ticket = job.Ticket("a.tik", "<ConversionVariant>WordStand</ConversionVariant>" + elements);
  EXPECT_EQ(RunConversionJob(job.Items(pdf, "a", ticket, "processed"), "", BuiltEngineParts()), 1) << job.ErrorText();
  return job.out / "a_N.rtf";
}

// LibreOffice, with a profile of its own, converts rtf into format (an
// extension and filter) in folder; the converted file's path.
fs::path Office(const fs::path& rtf, const std::string& format, const std::string& extension, const fs::path& folder) {
  const std::string profile = "file://" + (folder / "profile").string();
  const std::string command = "soffice -env:UserInstallation=" + testsupport::ShellQuote(profile) +
                              " --headless --convert-to " + testsupport::ShellQuote(format) + " --outdir " +
                              testsupport::ShellQuote(folder.string()) + " " + testsupport::ShellQuote(rtf.string()) +
                              " >/dev/null 2>&1";
  EXPECT_EQ(testsupport::RunShell(command), 0);
  return folder / (rtf.stem().string() + "." + extension);
}

// Pixels darker than mid-grey on page of pdf, drawn at 30 dots per inch.
size_t DarkPixels(const fs::path& pdf, int page, const fs::path& folder) {
  const fs::path stem = folder / "shown";
  const std::string number = std::to_string(page);
  EXPECT_EQ(testsupport::RunShell("pdftoppm -r 30 -gray -f " + number + " -l " + number + " " +
                                  testsupport::ShellQuote(pdf.string()) + " " + testsupport::ShellQuote(stem.string())),
            0);
  const std::string pgm = testsupport::ReadFile(folder / ("shown-" + number + ".pgm"));
  // "P5", width, height and maximum, each followed by one white-space byte.
  size_t at = 0;
  for (int fields = 0; fields < 4 && at < pgm.size(); ++fields) {
    at = pgm.find_first_of(" \n", at);
    at = at == std::string::npos ? pgm.size() : at + 1;
  }
  return static_cast<size_t>(std::count_if(pgm.begin() + static_cast<std::ptrdiff_t>(at), pgm.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 128; }));
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

// The words of text that start with one of the markers, in order.
std::vector<std::string> Marked(const std::string& text, const std::vector<std::string>& markers) {
  std::vector<std::string> marked;
  for (const std::string& word : Words(text)) {
    for (const std::string& marker : markers) {
      if (word.rfind(marker, 0) == 0) {
        marked.push_back(word);
      }
    }
  }
  return marked;
}

// Lines of running text in 10-point Helvetica, each opened by its marker
// word (prefix and line number), one per row from y = 700 down.
std::string Column(int x, int rows, const std::string& prefix) {
  std::string ps;
  for (int k = 0; k < rows; ++k) {
    std::string line = prefix + std::to_string(k);
    while (line.size() < 38 - static_cast<size_t>(k % 3)) {
      line += " words";
    }
    ps += std::to_string(x) + " " + std::to_string(700 - 13 * k) + " moveto (" + line + ") show\n";
  }
  return ps;
}

std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> words;
  for (int k = 0; k < count; ++k) {
    words.push_back(prefix + std::to_string(k));
  }
  return words;
}

TEST(WordStandWriter, TwoColumnPageIsOneSectionOfTwoColumnsInReadingOrder) {
  JobFolders job;
  testsupport::TempDir work("wordstand");
  const std::string pdf = PdfFromPostScript(job.in, "a.pdf",
                                            "<< /PageSize [612 792] >> setpagedevice\n"
                                            "/Helvetica-Bold findfont 16 scalefont setfont\n"
                                            "72 740 moveto (Headline of the page) show\n"
                                            "/Helvetica findfont 10 scalefont setfont\n" +
                                                Column(72, 30, "left") + Column(324, 30, "right") + "showpage\n");
  const fs::path rtf = ConvertToWordStand(job, pdf);
  ASSERT_TRUE(fs::exists(rtf)) << job.ErrorText();
  const std::string text = testsupport::ReadFile(rtf);
  std::string error;
  EXPECT_TRUE(ReadRtf(text, error)) << error;
  EXPECT_NE(text.find("\\cols2"), std::string::npos);
  std::vector<std::string> expected = Numbered("left", 30);
  for (const std::string& word : Numbered("right", 30)) {
    expected.push_back(word);
  }
  // Column 1 before column 2, in the RTF itself and as LibreOffice reads it.
  EXPECT_EQ(Marked(text, {"left", "right"}), expected);
  const fs::path txt = Office(rtf, "txt:Text (encoded):UTF8", "txt", work.path());
  const std::string read = testsupport::ReadFile(txt);
  EXPECT_EQ(Marked(read, {"Headline", "left", "right"}).front(), "Headline");
  EXPECT_EQ(Marked(read, {"left", "right"}), expected) << read;
}

TEST(WordStandWriter, EachPageKeepsItsWordsItsSizeAndItsOrientation) {
  JobFolders job;
  testsupport::TempDir work("wordstand");
  // A letter page of plain lines, a landscape page with a small table, and
  // a legal page of plain lines.
  std::string ps = "<< /PageSize [612 792] >> setpagedevice\n/Helvetica findfont 11 scalefont setfont\n" +
                   Column(72, 12, "one") +
                   "showpage\n<< /PageSize [792 612] >> setpagedevice\n/Helvetica findfont 11 scalefont setfont\n";
  const char* cells[3][3] = {
      {"twoName", "twoQty", "twoPrice"}, {"twoApples", "two12", "two3.50"}, {"twoKiwi", "two7", "two10.25"}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      ps += std::to_string(72 + 200 * c) + " " + std::to_string(520 - 20 * r) + " moveto (" + cells[r][c] + ") show\n";
    }
  }
  ps += "showpage\n<< /PageSize [612 1008] >> setpagedevice\n/Helvetica findfont 11 scalefont setfont\n" +
        Column(72, 12, "three") + "showpage\n";
  const std::string pdf = PdfFromPostScript(job.in, "a.pdf", ps);
  const fs::path rtf = ConvertToWordStand(job, pdf);
  ASSERT_TRUE(fs::exists(rtf)) << job.ErrorText();

  std::vector<std::string> expected = Numbered("one", 12);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      expected.push_back(cells[r][c]);
    }
  }
  for (const std::string& word : Numbered("three", 12)) {
    expected.push_back(word);
  }
  const std::string read = testsupport::ReadFile(Office(rtf, "txt:Text (encoded):UTF8", "txt", work.path()));
  EXPECT_EQ(Marked(read, {"one", "two", "three"}), expected) << read;

  // Each section its own page size: LibreOffice's PDF has the three sizes.
  const fs::path pdfBack = Office(rtf, "pdf", "pdf", work.path());
  // No empty page behind the last one.
  const std::string info = testsupport::CaptureShell("pdfinfo -f 1 -l 3 " + testsupport::ShellQuote(pdfBack.string()));
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +3\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page +1 size: +612 x 792 pts"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page +2 size: +792 x 612 pts"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page +3 size: +612 x 1008 pts"))) << info;
  // The page picture lies behind the text: the words are there to see.
  EXPECT_GT(DarkPixels(pdfBack, 1, work.path()), 200u);
}

TEST(WordStandWriter, PaperFollowsThePagesRotationAndStaysWithinTheLimit) {
  JobFolders job;
  const std::string made = PdfFromPostScript(job.in, "made.pdf",
                                             "<< /PageSize [612 792] >> setpagedevice\n"
                                             "/Helvetica findfont 12 scalefont setfont\n"
                                             // Set upright for the page as it is shown.
                                             "300 100 translate 90 rotate 0 0 moveto (turned) show showpage\n"
                                             "<< /PageSize [612 1600] >> setpagedevice\n"
                                             "/Helvetica findfont 12 scalefont setfont\n"
                                             "72 1500 moveto (tall) show showpage\n");
  const std::string pdf = (job.in / "a.pdf").string();
  ASSERT_EQ(testsupport::RunShell("/usr/bin/python3 -c " +
                                  testsupport::ShellQuote("import pikepdf, sys\n"
                                                          "pdf = pikepdf.open(sys.argv[1])\n"
                                                          "pdf.pages[0].Rotate = 90\n"
                                                          "pdf.save(sys.argv[2])\n") +
                                  " " + testsupport::ShellQuote(made) + " " + testsupport::ShellQuote(pdf)),
            0);
  const fs::path rtf = ConvertToWordStand(job, pdf);
  ASSERT_TRUE(fs::exists(rtf)) << job.ErrorText();
  const std::string text = testsupport::ReadFile(rtf);
  // Turned by 90 degrees: landscape, width and height exchanged, for the
  // document and for the page's own section.
  EXPECT_NE(text.find("\\landscape\\paperw15840\\paperh12240\\lndscpsxn\\pgwsxn15840\\pghsxn12240"), std::string::npos);
  // 1,600 points are more than the 22 inches a page may have.
  EXPECT_NE(text.find("\\sect\\sectd\\fs24\\paperw12240\\paperh31680\\pgwsxn12240\\pghsxn31680"), std::string::npos);
  EXPECT_EQ(Marked(text, {"turned", "tall"}), (std::vector<std::string>{"turned", "tall"}));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(WordStandWriter, ImagesStandAsPicturesOnlyWhenNotInTheBackground) {
  // A page with a caption and a 64 x 64 sample image 144 points wide.
  const std::string ps =
      "<< /PageSize [612 792] >> setpagedevice\n/Helvetica findfont 12 scalefont setfont\n"
      "72 700 moveto (caption) show\n"
      "/data 4096 string def 0 1 4095 { data exch dup 255 and put } for\n"
      "gsave 100 400 translate 144 144 scale 64 64 8 [64 0 0 -64 0 64] { data } image grestore\nshowpage\n";
  struct Case {
    const char* elements;
    size_t imagePictures;  // pictures in front of the page's drawing
    size_t pagePictures;
  };
  const Case cases[] = {
      {"<bImagesToBkgrnd>0</bImagesToBkgrnd>", 1, 1},
      {"<bImagesToBkgrnd>1</bImagesToBkgrnd>", 0, 1},
      // The page's paths become shapes: no page picture, but the image keeps its number.
      {"<bImagesToBkgrnd>0</bImagesToBkgrnd><VectorGraphicsToRTF>1</VectorGraphicsToRTF>", 1, 0},
      // Images meant for the background have no page picture to be in:
      // they stand as pictures of their own rather than vanish.
      {"<bImagesToBkgrnd>1</bImagesToBkgrnd><VectorGraphicsToRTF>1</VectorGraphicsToRTF>", 1, 0},
      // A recognised page has no page picture; its text is what is read,
      // and the image beside it stays, as the page's first and only picture.
      {"<UseOCR>2</UseOCR>", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    JobFolders job;
    const fs::path rtf = ConvertToWordStand(job, PdfFromPostScript(job.in, "a.pdf", ps), c.elements);
    ASSERT_TRUE(fs::exists(rtf)) << job.ErrorText();
    const std::string text = testsupport::ReadFile(rtf);
    std::string error;
    EXPECT_TRUE(ReadRtf(text, error)) << error;
    EXPECT_EQ(Count(text, "\\shpfblwtxt1\\shpz-9999\\shplid1"), c.imagePictures);
    EXPECT_EQ(Count(text, "\\shpfblwtxt1\\shpz-10000\\shplid0"), c.pagePictures);
    if (c.pagePictures == 0) {
      EXPECT_NE(text.find("\\shpz-9999\\shplid1"), std::string::npos);
    }
    EXPECT_EQ(Marked(text, {"caption"}), std::vector<std::string>{"caption"});
  }
}

TEST(WordStandWriter, AResultThatCannotBeSavedFailsSayingWhere) {
  struct S_Capture : CEngineErrorLog {
    std::string text;
    void Write(std::string_view line) override { text.append(line).push_back('\n'); }
  } log;
  SetEngineErrorLog(&log);
  C_PDF_Document document{MakeResourceManager};
  testsupport::TempDir work("wordstand");
  EXPECT_THROW(CWordStandWriter(nullptr, &document, (work.path() / "missing" / "a_N.rtf").string(), nullptr, nullptr),
               C_PDF_Exception);
  SetEngineErrorLog(nullptr);
  EXPECT_NE(log.text.find("Error:MSG_DOCUMENT_CANT_SAVE="), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("Conversion error after processing pages."), std::string::npos) << log.text;
  EXPECT_FALSE(fs::exists(work.path() / "missing"));
}

}  // namespace
