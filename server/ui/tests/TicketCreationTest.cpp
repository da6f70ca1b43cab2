// A creation ticket made in the editor, turned by the server's own code into
// a job's settings files and announcement, and made into a PDF by the real
// job processor with Debian's Ghostscript: qpdf finds it encrypted with the
// ticket's password and the watermark on its page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/quickpdf/tests/PdfFixtures.h"
#include "platform/registry/Registry.h"
#include "printer/jobproc/JobConfinement.h"
#include "printer/jobproc/PrintJob.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/creation/CreationStatusChannel.h"
#include "server/core/tickets/CreationLimits.h"
#include "server/ui/CreationTicket.h"
#include "server/ui/CreationTicketPages.h"
#include "server/ui/WaterMarkControlDlg.h"
#include "server/ui/tests/TicketTestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;

class TicketCreationTest : public pdfsettings::testing::PdfSettingsTest {
 protected:
  void SetUp() override {
    uitest::TestApplication();
    for (const char* folder : {"system", "out", "tickets", "tmp"}) fs::create_directories(temp_ / folder);
  }
  // The scripts and g_tempTicketFolder are globals that outlive the fixture; left set, they would
  // answer dialogs or redirect files in the next test of the process.
  void TearDown() override {
    platform::ui::SetPickerScript(nullptr);
    platform::ui::ClearModalScripts();
    g_tempTicketFolder.clear();
  }
};

// Follows one ticket through the whole chain: the sheet saves it, the server's reader turns it
// into records, those become the job's settings files and announcement, and the job processor
// makes the PDF from them. Each stage is asserted before the next uses its result.
TEST_F(TicketCreationTest, EditorsTicketMakesAnEncryptedPdfWithItsWatermark) {
  // The space and the single trailing backslash are there to catch a stage that trims, escapes or
  // splits the password.
  const std::string password = "open sesame\\";
  // Registered before the sheet runs, because the sheet's script opens this dialog from inside its
  // own click on kIdAdvanced.
  ScopedModalScript watermark(CWaterMarkControlDlg::kTemplateId, [](Dialog& d) {
    ticket_test::Choose(d, CWaterMarkControlDlg::kIdList, 4);  // "Confidential"
    d.SetControlText(CWaterMarkControlDlg::kIdSize, "40");
    d.ClickButton(platform::ui::kIdOk);
  });
  ScopedModalScript sheet(PSDialog::kTemplateId, [&](Dialog& d) {
    auto& s = static_cast<PSDialog&>(d);
    s.SetActivePage(1);
    Dialog& security = *s.GetPage(1);
    security.SetControlText(CPDFSecurity::kIdOpenText, password);
    security.SetControlText(CPDFSecurity::kIdChangeText, "owner");
    s.SetActivePage(6);
    s.GetPage(6)->ClickButton(CPDFWaterMark::kIdAdvanced);
    d.ClickButton(platform::ui::kIdOk);
  });
  // The picker answers without an extension; the editor adds ".tikd", as the check on the returned
  // path shows.
  platform::ui::SetPickerScript([this](const platform::ui::PickerRequest&) {
    return std::optional<std::string>(File("tickets/secure"));
  });
  const std::string ticket = EditPdfTicket(false, "");
  ASSERT_EQ(ticket, File("tickets/secure.tikd"));

  // The ticket thread's reading, the job's settings files and announcement.
  JobPdfSettings settings;
  std::string why;
  ASSERT_TRUE(ReadCreationLimitText(testsupport::ReadFile(ticket), settings, why)) << why;
  // Set before the job's files are written. It is the same folder that kTicketFolderValue names to
  // the job processor below, there without the closing slash.
  g_tempTicketFolder = File("tickets/");
  _JOB_RECORD job;
  job.out_path = File("out");
  job.out_name = "secure";
  ASSERT_TRUE(WriteJobSettingsFiles(job, settings));
  const CreatorAnnouncement announcement = AnnouncementForJob(job);
  ASSERT_TRUE(AnnounceCreation(announcement));
  std::error_code ec;
  auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, jobproc::kJobSettingsKey, ec);
  ASSERT_TRUE(key) << ec.message();
  // SetString gives back an error, so a false value means that the text was stored.
  ASSERT_FALSE(key->SetString(jobproc::kResultFoldersValue, File("out")));
  ASSERT_FALSE(key->SetString(jobproc::kTicketFolderValue, File("tickets")));

  // The job processor as the port monitor starts it.
  platform::ProcessStart start("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>>\"$VEXELPRN_ERRORS\"", QUORBIS_VEXELPRN,
                                           "CallByMonitor"});
  start.stdinData = "%!PS\n/Helvetica findfont 24 scalefont setfont\n72 700 moveto (Board minutes) show showpage\n";
  // The document name carries the announcement's job token, which ties this run to the
  // announcement made above.
  start.environment = {"TEMP=" + File("tmp"), "VEXELPRN_ERRORS=" + File("errors.txt"),
                       "MON_DOCNAME=" + jobproc::JobTitle(announcement.jobToken, "minutes.ps")};
  platform::Process processor = platform::Process::Start(start, ec);
  ASSERT_TRUE(processor) << ec.message();
  // Generous, only so a hung job fails the test.
  if (!processor.WaitFor(std::chrono::minutes(3))) {
    (void)processor.Kill();
    // Collects the killed process before FAIL leaves the test.
    processor.Wait();
    FAIL() << "vexelPrn did not end";
  }
  const std::string pdf = announcement.outputPdf;
  // On a mismatch the processor's own error output is printed, since the status alone does not say
  // what went wrong.
  ASSERT_EQ(platform::WinIniGetString("Quorbis", "CreatorStatus"), "1-" + pdf)
      << testsupport::ReadFile(File("errors.txt"));

  EXPECT_NE(quickpdf_fixtures::ShowEncryption(pdf, password).find("R = "), std::string::npos)
      << quickpdf_fixtures::ShowEncryption(pdf);
  // A count of -1 without a password shows that the opening password is in force; an owner
  // password alone would still let the pages be read.
  EXPECT_EQ(quickpdf_fixtures::PageCount(pdf), -1) << "opens only with the password";
  const std::string plain = File("plain.pdf");
  // The word search takes no password, so it works on a decrypted copy.
  ASSERT_EQ(testsupport::RunShell("qpdf --password=" + testsupport::ShellQuote(password) + " --decrypt " +
                                  testsupport::ShellQuote(pdf) + " " + testsupport::ShellQuote(plain)),
            0);
  // The two words come from different sources, "Confidential" from the ticket and "Board" from the
  // PostScript input, so finding both shows that the mark was added to the page and did not
  // replace it.
  const auto words = quickpdf_fixtures::Words(plain, 1);
  EXPECT_TRUE(quickpdf_fixtures::FindWord(words, "Confidential")) << "the watermark is on the page";
  EXPECT_TRUE(quickpdf_fixtures::FindWord(words, "Board")) << "the document is on the page";
}

}  // namespace
