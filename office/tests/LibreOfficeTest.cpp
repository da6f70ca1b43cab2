// The Office library with LibreOffice playing Word and Excel: a .doc with a
// hyperlink, a comment and a bookmark on its second page, and an .xls with a
// link and a comment in its cells (both made here by LibreOffice from the
// flat documents beside this test). The printed PostScript, merged with the
// pdfmark file and made a PDF by Ghostscript, carries the link, the note and
// the outline entry on the right pages; pikepdf reads them back.
#include <gtest/gtest.h>

#include "office/tests/OfficeTestSupport.h"
#include "pdfsettings/PdfmarkMerge.h"
#include "platform/office/LibreOffice.h"

namespace vexeloa::testing {
namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

class LibreOfficeTest : public OfficeTest {
 protected:
  void SetUp() override {
    platform::office::LibreOfficeOptions options;
    options.helper = std::string(QUORBIS_BINARY_DIR_DEFAULT) + "/lib/office_helper.py";
    options.profile = (temp_ / "profile").string();
    options.print = [this](const std::string& postScript, const std::string&) {
      fs::copy_file(postScript, job_, fs::copy_options::overwrite_existing);
      return platform::office::kSOk;
    };
    SetOfficeAutomation(std::make_shared<platform::office::LibreOfficeAutomation>(options));
  }

  static fs::path Fixture(const std::string& name) {
    return fs::path(QUORBIS_SOURCE_DIR_DEFAULT) / "office" / "tests" / "fixtures" / name;
  }

  // The flat document beside this test made a `format` file by LibreOffice.
  fs::path Make(const std::string& flat, const std::string& format) {
    const fs::path source = Fixture(flat);
    const std::string command = "cd " + ShellQuote(temp_.path().string()) +
                                " && soffice -env:UserInstallation=file://" + ShellQuote((temp_ / "convert").string()) +
                                " --headless --convert-to " + format + " " + ShellQuote(source.string()) +
                                " >/dev/null 2>&1";
    EXPECT_EQ(testsupport::RunShell(command), 0);
    return temp_ / (fs::path(flat).stem().string() + "." + format);
  }

  // Prints the document, merges its pdfmark file into the job and reads the
  // PDF Ghostscript makes of it.
  std::string PrintAndReadBack(const fs::path& document, HBC_OPTIONS options) {
    bool handled = false;
    EXPECT_EQ(PrintOfficeFile(document.c_str(), &options, &handled), 0);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(fs::exists(job_));
    const std::string marks = Announced();
    EXPECT_FALSE(marks.empty()) << "no pdfmark file was announced";
    EXPECT_EQ(pdfsettings::MergeHyperlinkBookmarkIntoPSFile(job_.string(), marks), 1);
    const fs::path pdf = temp_ / "job.pdf";
    EXPECT_EQ(testsupport::RunShell("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -o " + ShellQuote(pdf.string()) +
                                    " " + ShellQuote(job_.string()) + " >/dev/null 2>&1"),
              0);
    return testsupport::CaptureShell("/usr/bin/python3 " + ShellQuote(Fixture("read_marks.py").string()) + " " +
                                     ShellQuote(pdf.string()) + " 2>&1");
  }

  // Whether a LibreOffice with our profile still runs.
  bool OfficeRuns() const {
    const std::string mark = "UserInstallation=file://" + (temp_ / "profile").string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string cmdline = testsupport::ReadFile(entry.path() / "cmdline");
      if (cmdline.find(mark) != std::string::npos) return true;
    }
    return false;
  }

  const fs::path job_ = temp_ / "job.ps";
};

TEST_F(LibreOfficeTest, AWordDocumentKeepsItsLinkNoteAndBookmark) {
  const fs::path doc = Make("harbour.fodt", "doc");
  const std::string found = PrintAndReadBack(doc, {1, 1, 1, 0, 0});
  EXPECT_NE(found.find("1 Link http://example.org/harbour\n"), std::string::npos) << found;
  EXPECT_NE(found.find("1 Text Check the moorings\n"), std::string::npos) << found;
  EXPECT_NE(found.find("outline Harbour 2\n"), std::string::npos) << found;
  EXPECT_EQ(CreatorStatus(), "-1");
  EXPECT_FALSE(OfficeRuns()) << "LibreOffice ended with the print";
}

TEST_F(LibreOfficeTest, AnExcelWorkbookKeepsItsLinkAndNote) {
  const fs::path xls = Make("tides.fods", "xls");
  const std::string found = PrintAndReadBack(xls, {1, 0, 1, 0, 0});
  EXPECT_NE(found.find("1 Link http://example.org/tides\n"), std::string::npos) << found;
  EXPECT_NE(found.find("1 Text High water\n"), std::string::npos) << found;
}

TEST_F(LibreOfficeTest, ADocumentThatCannotBeOpenedFailsAndEndsLibreOffice) {
  testsupport::WriteFile(temp_ / "broken.doc", "not a document at all");
  bool handled = false;
  HBC_OPTIONS options{1, 1, 1, 0, 0};
  EXPECT_LT(PrintOfficeFile((temp_ / "broken.doc").c_str(), &options, &handled), 0);
  EXPECT_EQ(CreatorStatus(), "0-" + Pdf());
  EXPECT_FALSE(fs::exists(job_));
  EXPECT_FALSE(OfficeRuns());
}

}  // namespace
}  // namespace vexeloa::testing
