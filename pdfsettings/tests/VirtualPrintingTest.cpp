// Printing through the virtual printer over a private CUPS scheduler: the
// routes by document type, the user's default printer, the whole road that
// switches the default around one print, and the wait for the virtual queue.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "pdfsettings/GhostscriptCommand.h"
#include "pdfsettings/VirtualPrinting.h"
#include "pdfsettings/tests/PrintQueueTestSupport.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using pdfsettings::PrintRoute;

TEST(PrintRouteTest, TypesGoToTheirApplication) {
  struct Case {
    const char* path;
    PrintRoute route;
    std::string_view format;
  };
  const Case cases[] = {
      {"/in/notes.txt", PrintRoute::kText, "application/pdf"},
      {"/in/server.LOG", PrintRoute::kText, "application/pdf"},
      {"/in/photo.JPEG", PrintRoute::kCupsFilters, "image/jpeg"},
      {"/in/scan.png", PrintRoute::kCupsFilters, "image/png"},
      {"/in/page.ps", PrintRoute::kCupsFilters, "application/postscript"},
      {"/in/made.pdf", PrintRoute::kCupsFilters, "application/pdf"},
      {"/in/letter.doc", PrintRoute::kOffice, "application/pdf"},
      {"/in/sheet.xls", PrintRoute::kOffice, "application/pdf"},
      {"/in/page.html", PrintRoute::kOffice, "application/pdf"},
      {"/in/draft.odt", PrintRoute::kOffice, "application/pdf"},
      // Nothing prints these: an unknown type, no extension, a hidden name,
      // an extension only in a folder's name.
      {"/in/tool.exe", PrintRoute::kNone, ""},
      {"/in/README", PrintRoute::kNone, ""},
      {"/in/.txt", PrintRoute::kNone, ""},
      {"/in/a.txt/plain", PrintRoute::kNone, ""},
  };
  for (const Case& c : cases) {
    const pdfsettings::PrintRouteChoice choice = pdfsettings::PrintRouteFor(c.path);
    EXPECT_EQ(choice.route, c.route) << c.path;
    EXPECT_EQ(choice.format, c.format) << c.path;
  }
}

// Two queues on the private scheduler: the virtual printer (named otherwise,
// found by its description) and an ordinary printer, each writing its jobs
// into a file of its own.
class VirtualPrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printtest::UsePrintPeer(tmp_ / "home")) << "no private cupsd: run through ctest (fixture print_cupsd)";
    ASSERT_TRUE(printtest::AddFileQueue(kVirtual, "Brevane PDF", virtualJob_));
    ASSERT_TRUE(printtest::AddFileQueue(kOther, "Office printer", otherJob_));
    ASSERT_EQ(pdfsettings::SetDefaultPrinterName(kOther), 1);
  }
  void TearDown() override {
    printtest::RemoveQueue(kVirtual);
    printtest::RemoveQueue(kOther);
  }
  static std::string DefaultPrinter() {
    std::string name;
    EXPECT_EQ(pdfsettings::GetDefaultPrinterName(name), 1);
    return name;
  }
  pdfsettings::PrintOptions Options() const {
    return pdfsettings::PrintOptions{};
  }

  static constexpr const char* kVirtual = "virtual_pdf_queue";
  static constexpr const char* kOther = "office_printer";
  testsupport::TempDir tmp_{"virtual-printing"};
  const fs::path virtualJob_ = tmp_ / "jobs" / "virtual.ps";
  const fs::path otherJob_ = tmp_ / "jobs" / "other.ps";
};

TEST_F(VirtualPrintingTest, DefaultPrinterFollowsEachChange) {
  EXPECT_EQ(DefaultPrinter(), kOther);
  // The virtual printer is known by its description as well.
  EXPECT_EQ(pdfsettings::FindPrinterQueue("Brevane PDF"), kVirtual);
  EXPECT_EQ(pdfsettings::SetDefaultPrinterName("Brevane PDF"), 1);
  EXPECT_EQ(DefaultPrinter(), kVirtual);
  // A null name and a printer that is not there change nothing.
  EXPECT_EQ(pdfsettings::SetDefaultPrinterName(nullptr), 0);
  EXPECT_EQ(pdfsettings::SetDefaultPrinterName("no_such_printer"), 0);
  EXPECT_EQ(DefaultPrinter(), kVirtual);
  // GetSettings remembers the default it replaces; SetSettings puts it back.
  ASSERT_EQ(pdfsettings::SetSettings(kOther), 1);
  std::string previous;
  EXPECT_EQ(pdfsettings::GetSettings(previous), 1);
  EXPECT_EQ(previous, kOther);
  EXPECT_EQ(DefaultPrinter(), kVirtual);
  // "" leaves the choice to the scheduler, which has none.
  EXPECT_EQ(pdfsettings::SetDefaultPrinterName(""), 1);
  EXPECT_EQ(DefaultPrinter(), "");
}

TEST_F(VirtualPrintingTest, PrintFilePrintsToTheVirtualPrinterAndPutsTheDefaultBack) {
  const fs::path doc = printtest::MakeTextDocument(tmp_ / "in", "ledger.txt", "Harbour ledger for March\n");
  EXPECT_EQ(pdfsettings::PrintFile(doc.string(), Options()), 1);
  EXPECT_EQ(DefaultPrinter(), kOther);
  // The queue has emptied by the time PrintFile returns: the job is whole.
  EXPECT_NE(printtest::PageText(virtualJob_).find("Harbour ledger for March"), std::string::npos);
  EXPECT_FALSE(fs::exists(otherJob_));
}

// What a reader finds in the PDF Ghostscript makes of a job's PostScript, as
// the job processor has it made: behind the prologue that keeps every
// font's text.
std::string TextOfPostScript(const fs::path& job) {
  const fs::path pdf = job.string() + ".pdf";
  const fs::path prologue = job.string() + ".prologue.ps";
  testsupport::WriteFile(prologue, std::string(pdfsettings::kDistinctFontNamesPrologue));
  if (testsupport::RunShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" +
                            testsupport::ShellQuote(pdf.string()) + " " + testsupport::ShellQuote(prologue.string()) +
                            " " + testsupport::ShellQuote(job.string()) + " >/dev/null 2>&1") != 0)
    return {};
  return printtest::PdfText(pdf);
}

// The PostScript of a printed text keeps its words for search: whole across
// a line longer than a text printer's, in the text's own encoding (UTF-8, or
// the Windows Western code page when it is not UTF-8).
TEST_F(VirtualPrintingTest, PrintedTextKeepsItsWordsAndItsEncoding) {
  std::string longLine;
  for (int i = 0; i < 40; ++i) longLine += "harbour" + std::to_string(i) + " ";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"utf8.txt", "Caf\xc3\xa9 cr\xc3\xa8me \xce\xb1\xce\xb2\n" + longLine + "\n",
       {"Caf\xc3\xa9", "cr\xc3\xa8me", "\xce\xb1\xce\xb2"}},
      {"western.txt", "Caf\xe9 cr\xe8me na\xefve\n" + longLine + "\n", {"Caf\xc3\xa9", "cr\xc3\xa8me", "na\xc3\xafve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(virtualJob_);
    const fs::path doc = printtest::MakeTextDocument(tmp_ / "in", c.name, c.text);
    ASSERT_EQ(pdfsettings::PrintFile(doc.string(), Options()), 1);
    const std::string text = TextOfPostScript(virtualJob_);
    for (const std::string& word : c.words) EXPECT_NE(text.find(word), std::string::npos) << "[" << word << "] in [" << text << "]";
    EXPECT_GE(printtest::WordRecall(longLine, text), 0.99) << text;
  }
}

TEST_F(VirtualPrintingTest, PrintFileFailuresLeaveTheDefaultAsItWas) {
  // No application prints this type: nothing is printed, the default is back.
  const fs::path tool = printtest::MakeTextDocument(tmp_ / "in", "tool.exe", "MZ");
  EXPECT_EQ(pdfsettings::PrintFile(tool.string(), Options()), 0);
  EXPECT_EQ(DefaultPrinter(), kOther);
  // A document that is not there.
  EXPECT_EQ(pdfsettings::PrintFile((tmp_ / "in" / "gone.txt").string(), Options()), 0);
  EXPECT_EQ(DefaultPrinter(), kOther);
  // Without the virtual printer nothing is printed anywhere.
  printtest::RemoveQueue(kVirtual);
  const fs::path doc = printtest::MakeTextDocument(tmp_ / "in", "note.txt", "Note\n");
  EXPECT_EQ(pdfsettings::PrintFile(doc.string(), Options()), 0);
  EXPECT_EQ(DefaultPrinter(), kOther);
  EXPECT_FALSE(fs::exists(virtualJob_));
  EXPECT_FALSE(fs::exists(otherJob_));
}

TEST_F(VirtualPrintingTest, PrintFileToPdfPrintsToWhateverIsTheDefault) {
  const fs::path doc = printtest::MakeTextDocument(tmp_ / "in", "memo.txt", "Memo for the office printer\n");
  EXPECT_EQ(pdfsettings::PrintFileToPDF(doc.string(), Options()), 1);
  // It does not wait for the job: the job comes out of the default printer
  // in its own time (bounded only so a lost job fails instead of hanging).
  EXPECT_TRUE(testsupport::WaitUntil([&] { return printtest::ActiveJobs(kOther).empty(); }, std::chrono::minutes(2),
                                     {}, std::chrono::milliseconds(100)));
  EXPECT_NE(printtest::PageText(otherJob_).find("Memo for the office printer"), std::string::npos);
  EXPECT_FALSE(fs::exists(virtualJob_));
}

TEST_F(VirtualPrintingTest, WaitForPrintJobDoneEndsWhenTheQueueIsEmptyOrGone) {
  // An empty queue: one look and the closing pause.
  EXPECT_TRUE(pdfsettings::WaitForPrintJobDone(Options()));
  // A queue that cannot print holds its job; deleting the printer ends the wait.
  ASSERT_TRUE(printtest::StopQueue(kVirtual));
  const fs::path doc = printtest::MakeTextDocument(tmp_ / "in", "held.txt", "Held\n");
  const pdfsettings::PrintJobResult job = pdfsettings::PrintDocumentToQueue(doc.string(), kVirtual, Options());
  ASSERT_NE(job.jobId, 0) << job.error;
  auto waiting = std::async(std::launch::async, [&] { return pdfsettings::WaitForPrintJobDone(Options()); });
  // Bounded only so a wait that never ends fails the test instead of hanging it.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  printtest::RemoveQueue(kVirtual);
  ASSERT_EQ(waiting.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  (void)waiting.get();
  // Without the virtual printer there is nothing to wait for.
  EXPECT_TRUE(pdfsettings::WaitForPrintJobDone(Options()));
}

TEST_F(VirtualPrintingTest, AJobThatCannotFinishIsCancelledAtItsBound) {
  ASSERT_TRUE(printtest::StopQueue(kVirtual));
  const fs::path doc = printtest::MakeTextDocument(tmp_ / "in", "stuck.txt", "Stuck\n");
  pdfsettings::PrintOptions options = Options();
  options.job = std::chrono::milliseconds(200);
  const pdfsettings::PrintJobResult job = pdfsettings::PrintDocumentToQueue(doc.string(), kVirtual, options);
  ASSERT_NE(job.jobId, 0) << job.error;
  std::string error;
  EXPECT_FALSE(pdfsettings::WaitForPrintJob(kVirtual, job.jobId, options, error));
  EXPECT_NE(error.find("did not finish in time"), std::string::npos) << error;
  EXPECT_TRUE(printtest::ActiveJobs(kVirtual).empty());
}

}  // namespace
