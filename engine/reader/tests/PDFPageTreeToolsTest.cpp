// Page trees written with pikepdf (two levels, mixed depths, inherited
// MediaBox, Rotate and Resources, Contents as a reference to an array) read
// by the document and compared with poppler's pdfinfo -box; the same files
// encrypted by qpdf give the same pages and contents.
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/tests/DocTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using doc_test::TempDir;
using testsupport::ShellQuote;

// The box holds left, bottom, right and top edges in points, in the order pdfinfo prints them. A
// page without a matching line keeps rotation 0 and an empty box.
struct S_InfoPage {
  int rotate = 0;
  double box[4] = {0, 0, 0, 0};
};

// Page count, CropBox and rotation of every page, as pdfinfo reports them.
std::vector<S_InfoPage> PdfInfoPages(const std::string& path, int& count) {
  // Giving a page range makes pdfinfo put the page number on its rot and CropBox lines, which the
  // patterns below rely on. The upper bound is far above the fixtures' page counts, so the last
  // page need not be known beforehand.
  const std::string text =
      testsupport::CaptureShell("pdfinfo -box -f 1 -l 100000 " + ShellQuote(path) + " 2>/dev/null");
  std::smatch match;
  // Without a "Pages:" line, as when pdfinfo fails, count is -1 and the list stays empty; the
  // caller's comparison with PageCount then fails.
  count = std::regex_search(text, match, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(match[1]) : -1;
  std::vector<S_InfoPage> pages(static_cast<size_t>(std::max(count, 0)));
  const std::regex rotLine(R"(Page\s+(\d+) rot:\s+(-?\d+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), rotLine); it != std::sregex_iterator(); ++it) {
    // Page 1 goes to index 0. at() throws when a line names a page beyond count, so a mismatch
    // ends the test instead of writing outside the list.
    pages.at(static_cast<size_t>(std::stoi((*it)[1]) - 1)).rotate = std::stoi((*it)[2]);
  }
  const std::regex boxLine(R"(Page\s+(\d+) CropBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), boxLine); it != std::sregex_iterator(); ++it) {
    S_InfoPage& page = pages.at(static_cast<size_t>(std::stoi((*it)[1]) - 1));
    for (int k = 0; k < 4; ++k) {
      // Group 1 is the page number, so the four edges are groups 2 to 5.
      page.box[k] = std::atof((*it)[k + 2].str().c_str());
    }
  }
  return pages;
}

// The expected content text of every page, as the generator wrote it.
std::vector<std::string> ExpectedContents(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(testsupport::ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    std::string text;
    for (size_t k = 0; k < line.size(); ++k) {
      // The generator writes a page's text on one line, with a line break spelled as backslash and
      // n. The four characters a, backslash, n, b become a, line break, b; a backslash before
      // another character is kept.
      if (line[k] == '\\' && k + 1 < line.size() && line[k + 1] == 'n') {
        text += '\n';
        ++k;
      } else {
        text += line[k];
      }
    }
    lines.push_back(text);
  }
  return lines;
}

// gtest builds a new fixture object for each test, so the page trees are generated again for each
// one and no test sees files another has written.
class PageTreeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("QUORBIS_SOURCE_DIR");
    const std::string script = std::string(source != nullptr ? source : QUORBIS_SOURCE_DIR_DEFAULT) +
                               "/engine/reader/tests/make_page_trees.py";
    // A failed assertion in SetUp keeps the test body from running, so a missing Python module
    // shows up here and not as a puzzling open error.
    ASSERT_EQ(testsupport::RunShell("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(dir.Path().string())),
              0);
  }

  TempDir dir;
};

TEST_F(PageTreeFiles, CountBoxesRotationAndContentsMatchPdfinfo) {
  for (const char* name : {"two_level", "mixed_depth"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / (std::string(name) + ".pdf");
    int infoCount = 0;
    const std::vector<S_InfoPage> info = PdfInfoPages(path, infoCount);
    const std::vector<std::string> contents = ExpectedContents(dir / (std::string(name) + ".contents"));

    C_PDF_Document document{MakeResourceManager};
    ASSERT_TRUE(document.Open(path));
    document.BuildPageTree(false);
    ASSERT_EQ(document.PageCount(), infoCount);
    ASSERT_EQ(document.PageTree()->PagesBuilt(), infoCount);
    // Checked before the loop because contents is indexed by page number below.
    ASSERT_EQ(contents.size(), static_cast<size_t>(infoCount));
    for (int n = 1; n <= infoCount; ++n) {
      SCOPED_TRACE("page " + std::to_string(n));
      const C_PDF_PageSource* page = document.GetPageWithResources(n, true);
      ASSERT_NE(page, nullptr);
      const S_InfoPage& expected = info[static_cast<size_t>(n - 1)];
      EXPECT_EQ(page->rotate, expected.rotate);
      // The document keeps whole numbers, so pdfinfo's edges are cut toward zero before comparing:
      // 10.7 counts as 10.
      EXPECT_EQ(page->cropX, static_cast<int>(expected.box[0]));
      EXPECT_EQ(page->cropY, static_cast<int>(expected.box[1]));
      // The document stores origin and size where pdfinfo gives the far edge. With cropX 10 and
      // width 590, the right edge must be 600.
      EXPECT_EQ(page->cropX + page->width, static_cast<int>(expected.box[2]));
      EXPECT_EQ(page->cropY + page->height, static_cast<int>(expected.box[3]));
      EXPECT_EQ(page->TextContents(), contents[static_cast<size_t>(n - 1)]);
    }
  }
}

// The unencrypted document stays open as the reference while two encrypted copies are read: one
// with a 40-bit key, one with a 128-bit key, AES off and printing denied.
TEST_F(PageTreeFiles, EncryptedCopiesGiveTheSamePages) {
  const std::string plainPath = dir / "two_level.pdf";
  C_PDF_Document plain{MakeResourceManager};
  ASSERT_TRUE(plain.Open(plainPath));
  plain.BuildPageTree(false);
  for (const char* arguments : {"'' owner 40", "'' owner 128 --use-aes=n --print=none"}) {
    SCOPED_TRACE(arguments);
    const std::string path = dir / "encrypted.pdf";
    ASSERT_EQ(testsupport::RunShell(std::string("qpdf --allow-weak-crypto --object-streams=disable --encrypt ") +
                                    arguments + " -- " + ShellQuote(plainPath) + " " + ShellQuote(path)),
              0);
    C_PDF_Document document{MakeResourceManager};
    ASSERT_TRUE(document.Open(path));
    // Without this check, a copy that qpdf left unencrypted would pass the page comparison and
    // prove nothing about decryption.
    ASSERT_NE(document.SecurityHandler(), nullptr);
    document.BuildPageTree(false);
    ASSERT_EQ(document.PageCount(), plain.PageCount());
    for (int n = 1; n <= plain.PageCount(); ++n) {
      const C_PDF_PageSource* page = document.GetPage(n, true);
      const C_PDF_PageSource* original = plain.GetPage(n, true);
      EXPECT_EQ(page->TextContents(), original->TextContents()) << n;
      EXPECT_EQ(page->label, original->label) << n;
    }
  }
}

TEST_F(PageTreeFiles, RefusedEncryptionLeavesNoDocument) {
  const std::string path = dir / "locked.pdf";
  ASSERT_EQ(testsupport::RunShell("qpdf --allow-weak-crypto --object-streams=disable --encrypt user owner 128 "
                                  "--use-aes=n -- " +
                                  ShellQuote(dir / "two_level.pdf") + " " + ShellQuote(path)),
            0);
  C_PDF_Document document{MakeResourceManager};
  try {
    document.Open(path);
    // FAIL returns from the test, so the checks after the catch block run only once Open has
    // thrown.
    FAIL() << "opened";
  } catch (const C_PDF_Exception& e) {
    EXPECT_EQ(e.code, PDF_ERR_PASSWORD_REQUIRED);
  }
  // The document object outlives the failed Open and must answer queries with null, not with a
  // half-built tree.
  EXPECT_EQ(document.PageTree(), nullptr);
  EXPECT_EQ(document.GetPage(1, true), nullptr);
}

TEST_F(PageTreeFiles, CheckProgramPrintsEveryPage) {
  const char* binary = std::getenv("QUORBIS_BINARY_DIR");
  const std::string tool =
      std::string(binary != nullptr ? binary : QUORBIS_BINARY_DIR_DEFAULT) + "/bin/pexmora_pdfcheck";
  const std::string out = testsupport::CaptureShell(ShellQuote(tool) + " " + ShellQuote(dir / "two_level.pdf"));
  EXPECT_NE(out.find("Pages: 6\n"), std::string::npos) << out;
  // The size comes from the box before rotation: 600 - 10 = 590 and 780 - 10 = 770. The label
  // gives the same size in inches at 72 points each, 590 / 72 = 8.19 and 770 / 72 = 10.7.
  EXPECT_NE(out.find("Page 3: box 10 10 600 780 size 590 x 770 rot 90 contents 37 label \"3 of 6     8.19x10.7 in\""),
            std::string::npos)
      << out;
  // A file that does not exist must show in the exit status, since scripts cannot rely on the
  // printed text.
  EXPECT_EQ(testsupport::RunShell(ShellQuote(tool) + " " + ShellQuote(dir / "none.pdf") + " 2>/dev/null >/dev/null"),
            1);
}

}  // namespace
