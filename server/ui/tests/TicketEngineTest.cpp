// Tickets made in the editors, used by the engine's job driver on real PDFs.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/settings/ConversionSettings.h"
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/ui/TicketDlgs.h"
#include "server/ui/tests/TicketTestSupport.h"

namespace fs = std::filesystem;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;

namespace {


// The limit is inclusive: with a maximum of 3, the 3-page PDF gives 1 and its text result, while
// the 4-page one gives 0 and an error text.
TEST(TicketEngine, EditorsLimitationTicketRefusesALongerPdf) {
  uitest::TestApplication();
  job_test::JobFolders job;
  const std::string ticket = ticket_test::MakeTicket<Options>((job.in / "text").string(), [](Dialog& d) {
    d.SetSelection(Options::kIdType, 4);  // "Text"
  });
  const std::string limit = ticket_test::MakeTicket<MaxPagesAmountDlg>((job.in / "three").string(), [](Dialog& d) {
    d.SetControlText(MaxPagesAmountDlg::kIdMaximum, "3");
  });
  ASSERT_EQ(limit, (job.in / "three.tikl").string());
  // Copied before any job runs, because the first job takes the original ticket away and the
  // second needs the same settings.
  fs::copy_file(ticket, job.in / "text-copy.tikd");

  S_PDF_EngineParts parts;
  std::vector<std::string> ran;
  // Every writer is replaced by a stub that notes the output's file name and writes a token file,
  // so `ran` shows which jobs got as far as writing.
  for (auto& writer : parts.writers) {
    writer = [&ran](S_PDF_WriterJob& w) {
      ran.push_back(fs::path(w.outputPath).filename().string());
      testsupport::WriteFile(w.outputPath, "result");
    };
  }
  // The settings are global, so they are reset before each job to keep one job's ticket from
  // leaking into the next.
  g_conversionSettings = S_PDF_ConversionSettings{};
  EXPECT_EQ(RunConversionJob(job.Items(job.Pdf("three.pdf", 3), "three", ticket, "out", "", 25, limit), "", parts), 1);
  // A job's ticket leaves with its document: the next job gets a copy.
  const std::string second = (job.in / "text-2.tikd").string();
  fs::copy_file(fs::path(ticket).parent_path() / "text-copy.tikd", second);
  g_conversionSettings = S_PDF_ConversionSettings{};
  EXPECT_EQ(RunConversionJob(job.Items(job.Pdf("four.pdf", 4), "four", second, "out", "", 25, limit), "", parts), 0);
  // Only the first job's output is listed: the refused one never reached a writer.
  EXPECT_EQ(ran, std::vector<std::string>{"three.txt"});
  EXPECT_NE(job.ErrorText().find("Amount of pages to be processed exceeds MAX set by the Administrator."),
            std::string::npos)
      << job.ErrorText() << job.LogText();
}

}  // namespace
