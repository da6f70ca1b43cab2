// Creation results: archived sources, notices, result mails through a real
// SMTP server (scripts/peers/smtp-peer on 127.0.0.1), and what becomes of a
// PDF whose mail fails or that never appears.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/smtp/tests/SmtpTestPeer.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/ErrorReportSmtp.h"
#include "server/core/tickets/JobPdfSettings.h"
#include "server/mail/CreationResult.h"
#include "server/mail/tests/IntakeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using intaketest::Installation;
using testsupport::ReadFile;
using testsupport::WriteFileMakingFolders;

constexpr char kLimited[] = "Some settings have been limited by administrator in your PDF files!";

class CreationResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorReportMailer(SendErrorReportMail);
    SetCreationResultWait({});
  }
  void TearDown() override {
    SetErrorReportMailer(nullptr);
    SetCreationResultWait({});
    SetCreationFailureHandler(nullptr);
  }

  // A finished creation job: its source, its ticket copy, its PDF and
  // (when `limited`) its limitation marker and one settings file.
  _JOB_RECORD Job(const std::string& email, const std::string& sourceName, bool limited, bool pdf = true) {
    _JOB_RECORD job;
    job.type = email.empty() ? 0 : 1;
    job.email = email;
    job.file_path = (inst_.Root() / "inbox" / sourceName).string();
    job.out_name = "letter";
    job.out_path = (inst_.Root() / "results" / "out").string();
    job.ticket_copy = g_tempTicketFolder + "_tickets_create_letter.doc_use.tik";
    WriteFileMakingFolders(job.file_path, "document");
    WriteFileMakingFolders(job.ticket_copy, "<CreationTicket/>");
    fs::create_directories(job.out_path);
    if (pdf) WriteFileMakingFolders(Pdf(job), "%PDF-1.4 result");
    if (limited) {
      WriteFileMakingFolders(LimitMarkerPath(job.out_path, job.out_name), "");
      WriteFileMakingFolders(JobSettingsFilePath(job.out_path, job.out_name, JobPdfSection::kGeneral), "[x]");
    }
    return job;
  }
  static std::string Pdf(const _JOB_RECORD& job) { return job.out_path + "/" + job.out_name + ".pdf"; }

  void UseSmtp(const smtp_test::SmtpTestPeer& peer) {
    g_strSmtpServer = "127.0.0.1";
    g_nSmtpPort = peer.Port();
    g_strSmtpCcTo = "copy@example.test";
  }

  Installation inst_;
};

TEST_F(CreationResultTest, MailedResultGoesToTheSenderWithTheLimitationSentence) {
  smtp_test::SmtpTestPeer peer;
  UseSmtp(peer);
  g_nSourceFolder = 2;
  const _JOB_RECORD job = Job("ann@example.org", "letter.doc", true);
  SendCreationResult(job);

  EXPECT_FALSE(fs::exists(job.file_path));
  EXPECT_FALSE(fs::exists(job.ticket_copy));
  EXPECT_TRUE(fs::is_empty(g_processedFolder));
  EXPECT_FALSE(fs::exists(LimitMarkerPath(job.out_path, job.out_name)));
  EXPECT_FALSE(fs::exists(JobSettingsFilePath(job.out_path, job.out_name, JobPdfSection::kGeneral)));
  EXPECT_TRUE(fs::exists(Pdf(job)));
  EXPECT_FALSE(fs::exists(job.out_path + "/letter_Notice.txt"));
  const auto mails = peer.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(mails[0].accepted);
  EXPECT_EQ(mails[0].rcpt, (std::vector<std::string>{"ann@example.org", "copy@example.test"}));
  EXPECT_EQ(mails[0].from, "server@example.test");
  EXPECT_NE(mails[0].data.find("Subject: Your PDF"), std::string::npos);
  EXPECT_NE(mails[0].data.find(kLimited), std::string::npos);
  EXPECT_NE(mails[0].data.find("letter.pdf"), std::string::npos);
  const std::string log = inst_.LogText();
  EXPECT_NE(log.find("Succeed Creation for letter.pdf"), std::string::npos);
  EXPECT_NE(log.find("Sending creation result to \"ann@example.org\" "), std::string::npos);
  EXPECT_NE(log.find("Succeed sending the creation result of file \"letter\" to \"ann@example.org\""),
            std::string::npos);
}

// A result mail the SMTP server refuses: the PDF waits in the sender's
// ResendEmail folder, both logs name it, and the sender hears of it. Without
// a failed folder it waits where it was made, never in a folder relative to
// the working folder.
TEST_F(CreationResultTest, RefusedResultMailParksThePdfAndSendsFailedInform) {
  const std::string failedFolder = g_failedFolder;
  // A working folder of the test's own, to see that nothing lands below it.
  struct RestoreWorkingFolder {
    fs::path path = fs::current_path();
    ~RestoreWorkingFolder() { fs::current_path(path); }
  } restore;
  fs::current_path(inst_.Root());
  for (const bool withFailedFolder : {true, false}) {
    SCOPED_TRACE(withFailedFolder ? "failed folder" : "no failed folder");
    g_failedFolder = withFailedFolder ? failedFolder : std::string();
    smtp_test::SmtpTestPeer peer({.auth = "", .refuse = 1});
    UseSmtp(peer);
    const _JOB_RECORD job = Job("ann@example.org", "letter.doc", false);
    SendCreationResult(job);

    const fs::path parked = withFailedFolder ? fs::path(failedFolder) / "ResendEmail" / "ann@example.org" / "letter.pdf"
                                             : fs::path(Pdf(job));
    EXPECT_EQ(ReadFile(parked), "%PDF-1.4 result");
    EXPECT_EQ(fs::exists(Pdf(job)), !withFailedFolder);
    EXPECT_FALSE(fs::exists(inst_.Root() / "ResendEmail"));
    const auto mails = peer.Messages();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_FALSE(mails[0].accepted);
    EXPECT_TRUE(mails[1].accepted);
    EXPECT_NE(mails[1].data.find("Subject: Failed Inform"), std::string::npos);
    EXPECT_NE(intaketest::JoinSoftBreaks(mails[1].data)
                  .find("Failed, when we were sending the result file of file (letter),maybe the attachment"),
              std::string::npos);
    const std::string line =
        "Failed sending the creation result of file \"letter\" to \"ann@example.org\", please "
        "check folder \"" +
        parked.parent_path().string() + "\"";
    EXPECT_NE(inst_.LogText().find(line), std::string::npos);
    EXPECT_NE(inst_.ErrorLogText().find(line), std::string::npos);
    fs::remove(parked);
  }
  g_failedFolder = failedFolder;
}

// A document split by page has no PDF of its own, only its page files: they
// are the result, delivered in one mail (the first pages run on only to the
// first gap), and parked together when the mail is refused.
TEST_F(CreationResultTest, SplitDocumentIsDeliveredAsItsPageFiles) {
  for (const int refuse : {0, 1}) {
    SCOPED_TRACE(refuse);
    smtp_test::SmtpTestPeer peer({.auth = "", .refuse = refuse});
    UseSmtp(peer);
    SetCreationResultWait({.tests = 1, .pause = std::chrono::milliseconds(0)});
    const _JOB_RECORD job = Job("ann@example.org", "letter.doc", false, false);
    for (const int page : {1, 2, 3, 5})
      WriteFileMakingFolders(job.out_path + "/letter_page" + std::to_string(page) + ".pdf",
                             "%PDF-1.4 page " + std::to_string(page));
    SendCreationResult(job);

    const std::string log = inst_.LogText();
    EXPECT_NE(log.find("Succeed Creation for letter.pdf"), std::string::npos) << log;
    EXPECT_NE(log.find("Split letter.pdf into 3 page files"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(job.file_path));
    const auto mails = peer.Messages();
    ASSERT_FALSE(mails.empty());
    for (const int page : {1, 2, 3})
      EXPECT_NE(mails[0].data.find("letter_page" + std::to_string(page) + ".pdf"), std::string::npos) << page;
    EXPECT_EQ(mails[0].data.find("letter_page5.pdf"), std::string::npos);
    const fs::path parked = fs::path(g_failedFolder) / "ResendEmail" / "ann@example.org";
    for (const int page : {1, 2, 3}) {
      const std::string name = "letter_page" + std::to_string(page) + ".pdf";
      EXPECT_EQ(fs::exists(parked / name), refuse == 1) << name;
      EXPECT_EQ(fs::exists(job.out_path + "/" + name), refuse == 0) << name;
    }
    fs::remove_all(job.out_path);
    fs::remove_all(parked);
  }
}

// When neither the result nor the note can go out, nothing is lost either.
TEST_F(CreationResultTest, UnreachableSmtpServerKeepsThePdfAndLogsBothFailures) {
  g_strSmtpServer = "127.0.0.1";
  {
    smtp_test::SmtpTestPeer gone;
    g_nSmtpPort = gone.Port();
  }
  const fs::path parked = fs::path(g_failedFolder) / "ResendEmail" / "ann@example.org";
  for (int round = 0; round < 2; ++round) {
    const _JOB_RECORD job = Job("ann@example.org", "letter.doc", false);
    SendCreationResult(job);
    EXPECT_FALSE(fs::exists(Pdf(job)));
  }
  // A second failure for the same name keeps both PDFs.
  EXPECT_EQ(ReadFile(parked / "letter.pdf"), "%PDF-1.4 result");
  EXPECT_EQ(ReadFile(parked / "letter_0.pdf"), "%PDF-1.4 result");
  EXPECT_NE(inst_.ErrorLogText().find("Failed sending the \"Failed Inform\" of file \"letter\" to \"ann@example.org\""),
            std::string::npos);
}

// Jobs from folders: the source and the ticket copy are archived under names
// that never replace another file, and a limitation becomes a notice.
TEST_F(CreationResultTest, FolderJobIsArchivedUnderUniqueNamesAndGetsItsNotice) {
  g_nSourceFolder = 1;
  WriteFileMakingFolders(fs::path(g_processedFolder) / "letter.doc", "an earlier letter");
  const _JOB_RECORD job = Job("", "letter.doc", true);
  SendCreationResult(job);
  EXPECT_EQ(ReadFile(fs::path(g_processedFolder) / "letter.doc"), "an earlier letter");
  EXPECT_EQ(ReadFile(fs::path(g_processedFolder) / "letter_0.doc"), "document");
  EXPECT_EQ(ReadFile(fs::path(g_processedFolder) / "letter__tickets_create_letter.doc_use.tik"), "<CreationTicket/>");
  EXPECT_FALSE(fs::exists(job.file_path));
  EXPECT_FALSE(fs::exists(job.ticket_copy));
  EXPECT_EQ(ReadFile(job.out_path + "/letter_Notice.txt"), kLimited);

  // SourceFolder 0 puts the source beside its result; no extension, no dot.
  g_nSourceFolder = 0;
  fs::remove(job.out_path + "/letter_Notice.txt");
  const _JOB_RECORD plain = Job("", "README", false);
  fs::remove(plain.ticket_copy);
  _JOB_RECORD noCopy = plain;
  noCopy.ticket_copy.clear();
  SendCreationResult(noCopy);
  EXPECT_EQ(ReadFile(plain.out_path + "/letter"), "document");
  EXPECT_FALSE(fs::exists(plain.out_path + "/letter_Notice.txt"));
}

// A PDF that never appears is no success: no "Succeed" line, the sender gets
// the error note and mail, and the source stays for the failure handling.
TEST_F(CreationResultTest, PdfThatNeverAppearsFailsTheJob) {
  smtp_test::SmtpTestPeer peer;
  UseSmtp(peer);
  SetCreationResultWait({.tests = 1, .pause = std::chrono::milliseconds(0)});
  const _JOB_RECORD job = Job("ann@example.org", "letter.doc", false, false);
  SendCreationResult(job);
  const std::string log = inst_.LogText();
  EXPECT_EQ(log.find("Succeed"), std::string::npos);
  EXPECT_NE(inst_.ErrorLogText().find("Failed sending the creation result to \"ann@example.org\""), std::string::npos);
  EXPECT_TRUE(fs::exists(job.file_path));
  EXPECT_EQ(ReadFile(job.out_path + "/letter_error.txt"), "Creation failed diring the processing of the file (" +
                                                              job.file_path + "), please contact the administrator");
  const auto mails = peer.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].data.find("Subject: Quorbis Failed"), std::string::npos);

  // The creation road's own failure handling takes over once installed.
  std::vector<std::string> failed;
  SetCreationFailureHandler([&](const _JOB_RECORD& j, const std::string&) { failed.push_back(j.file_path); });
  SendCreationResult(job);
  EXPECT_EQ(failed, std::vector<std::string>{job.file_path});
}

// An address with a line break never reaches the SMTP server.
TEST_F(CreationResultTest, AddressWithALineBreakIsRefusedBeforeSmtp) {
  smtp_test::SmtpTestPeer peer;
  UseSmtp(peer);
  for (const std::string to : {"a@x.test\r\nRCPT TO:<b@y.test>", "a@x.test\nBcc: b@y.test"}) {
    EXPECT_TRUE(SendServerMail(to, "s", "b"));
  }
  g_strSmtpCcTo = "copy@x.test\r\nDATA";
  EXPECT_TRUE(SendServerMail("a@x.test", "s", "b"));
  EXPECT_TRUE(peer.Messages().empty());
}

}  // namespace
