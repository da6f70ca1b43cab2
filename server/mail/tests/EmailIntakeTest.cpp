// The e-mail intake against real peers on 127.0.0.1: Dovecot holds the
// mailbox (scripts/peers/dovecot-start), aiosmtpd takes the rejection mails
// (scripts/peers/smtp-peer), SQLite through unixODBC holds the waiting list.
// A scripted POP3 server plays the failures a real one will not produce.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/odbc/OdbcConnection.h"
#include "platform/odbc/tests/TestDataSource.h"
#include "platform/smtp/tests/SmtpTestPeer.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/ErrorReportSmtp.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/run/WaitingList.h"
#include "server/mail/EmailIntake.h"
#include "server/mail/tests/DovecotPeer.h"
#include "server/mail/tests/FakePop3Server.h"
#include "server/mail/tests/IntakeTestSupport.h"
#include "server/mail/tests/MailTestSupport.h"

namespace {

namespace fs = std::filesystem;
using intaketest::Installation;
using mailtest::MailWith;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::WriteFileMakingFolders;

std::vector<_JOB_RECORD> TakeIncomingJobs() {
  std::vector<_JOB_RECORD> jobs;
  std::lock_guard lock(g_csIncoming);
  for (const JobPtr& job : g_incomingJobs) jobs.push_back(*job);
  g_incomingJobs.clear();
  return jobs;
}

class EmailIntakeTest : public mailtest::DovecotTest {
 protected:
  void SetUp() override {
    DovecotTest::SetUp();
    if (HasFatalFailure()) return;
    DataSource().ResetSchema();
    ASSERT_TRUE(g_database.Open());
    TakeIncomingJobs();

    account_.server = peer_->host;
    account_.port = peer_->port;
    account_.account = peer_->user;
    account_.password = peer_->password;
    account_.convTicket = (inst_.Root() / "tickets" / "Conv.tik").string();
    account_.creationTicket = (inst_.Root() / "tickets" / "Create.tik").string();
    account_.convLimitTicket = (inst_.Root() / "tickets" / "ConvLimit.tik").string();
    account_.creationLimitTicket = (inst_.Root() / "tickets" / "CreateLimit.tik").string();
    WriteFile(account_.convTicket, "<ConversionTicket/>");
    WriteFile(account_.creationTicket, "<CreationTicket/>");
  }

  void TearDown() override {
    TakeIncomingJobs();
    g_database.Close();
  }

  static platform::odbc::testing::TestDataSource& DataSource() {
    static platform::odbc::testing::TestDataSource source;
    return source;
  }

  void Deliver(const std::vector<std::string>& messages) { peer_->Deliver(messages); }
  [[nodiscard]] std::size_t MailboxCount() const { return peer_->Count(); }

  void RunPass(const Pop3Limits& limits = {}) {
    CEmailThreadProc intake(busy_, [] { return false; });
    intake.SetPop3Limits(limits);
    intake.RunPollingPass({{0, account_}});
    EXPECT_FALSE(busy_.load());
  }

  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  static std::vector<WaitingListRow> Rows() {
    std::vector<WaitingListRow> rows;
    EXPECT_TRUE(ReadWaitingList(rows));
    return rows;
  }

  Installation inst_;
  _EMAIL_ACCOUNT account_;
  std::atomic<bool> busy_{false};
};

// Every attachment becomes a job with the account's tickets of its kind, in
// name order; same-named documents of two senders get separate ticket copies;
// the mailbox is empty afterwards. Each job has its waiting-list row before
// its mail is deleted, so a server that ends without its stop (the jobs in
// memory lost) finds them again at its next start.
TEST_F(EmailIntakeTest, AttachmentsBecomeJobsWithTheAccountsTicketsAndTheMailboxIsEmptied) {
  Deliver({MailWith("Ann <ann@example.org>", {{"report.pdf", "%PDF-1.4 ann"}, {"letter.doc", "doc bytes"}}),
           MailWith("bob@example.org", {{"report.pdf", "%PDF-1.4 bob"}})});
  RunPass();

  const auto jobs = TakeIncomingJobs();
  ASSERT_EQ(jobs.size(), 3u);
  const std::string annIn = g_strEmailInFolder + "/ann@example.org";
  const std::string annOut = g_strEmailOutFolder + "/ann@example.org";
  EXPECT_EQ(jobs[0].file_path, annIn + "/letter.doc");
  EXPECT_EQ(jobs[0].out_name, "letter");
  EXPECT_EQ(jobs[0].lmtfile, account_.creationLimitTicket);
  EXPECT_EQ(ReadFile(jobs[0].ticket_copy), "<CreationTicket/>");
  EXPECT_EQ(jobs[1].file_path, annIn + "/report.pdf");
  EXPECT_EQ(jobs[1].lmtfile, account_.convLimitTicket);
  EXPECT_EQ(ReadFile(jobs[1].file_path), "%PDF-1.4 ann");
  EXPECT_EQ(jobs[2].file_path, g_strEmailInFolder + "/bob@example.org/report.pdf");
  EXPECT_EQ(ReadFile(jobs[2].file_path), "%PDF-1.4 bob");
  for (const _JOB_RECORD& job : jobs) {
    EXPECT_EQ(job.type, 1);
    EXPECT_EQ(job.priority, 0);
    EXPECT_EQ(job.jtfile, job.ticket_copy);
    EXPECT_EQ(job.ticket_copy.rfind(g_tempTicketFolder, 0), 0u) << job;
    EXPECT_TRUE(fs::is_directory(job.out_path)) << job;
  }
  EXPECT_EQ(jobs[0].email, "ann@example.org");
  EXPECT_EQ(jobs[0].source_folder, annIn);
  EXPECT_EQ(jobs[0].out_path, annOut);
  EXPECT_NE(jobs[1].ticket_copy, jobs[2].ticket_copy);
  EXPECT_EQ(ReadFile(jobs[2].ticket_copy), "<ConversionTicket/>");
  EXPECT_EQ(MailboxCount(), 0u);
  // Rows of one second may share their key: compared in path order.
  const auto byPath = [](const auto& a, const auto& b) { return a.file_path < b.file_path; };
  auto rows = Rows();
  std::sort(rows.begin(), rows.end(), byPath);
  ASSERT_EQ(rows.size(), jobs.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].file_path, jobs[i].file_path);
    EXPECT_EQ(rows[i].email, jobs[i].email);
    EXPECT_EQ(rows[i].out_path, jobs[i].out_path);
    EXPECT_EQ(rows[i].out_name, jobs[i].out_name);
    EXPECT_EQ(rows[i].type, 1);
    EXPECT_EQ(rows[i].jtfile, jobs[i].jtfile);
    EXPECT_EQ(rows[i].lmtfile, jobs[i].lmtfile);
  }

  // The server is killed: what it held in memory is gone, the mails too.
  // The next start's reload makes the same jobs again.
  ASSERT_EQ(LoadWaitingList({}), 3);
  auto reloaded = TakeIncomingJobs();
  std::sort(reloaded.begin(), reloaded.end(), byPath);
  ASSERT_EQ(reloaded.size(), 3u);
  for (std::size_t i = 0; i < reloaded.size(); ++i) {
    EXPECT_EQ(reloaded[i].file_path, jobs[i].file_path);
    EXPECT_EQ(reloaded[i].type, 1);
    EXPECT_EQ(reloaded[i].email, jobs[i].email);
    EXPECT_EQ(reloaded[i].out_path, jobs[i].out_path);
    EXPECT_EQ(reloaded[i].source_folder, jobs[i].source_folder);
    EXPECT_EQ(reloaded[i].ticket_copy, jobs[i].ticket_copy);
  }
  EXPECT_NE(inst_.LogText().find("Emailbox (" + peer_->user +
                                 ") retrieved Email from ann@example.org : Attachment: "
                                 "letter.doc"),
            std::string::npos);
}

// A mailed ticket is one job for the whole mail, recorded in the waiting
// list at once; its references follow the names its documents were saved
// under and %JTFilePath% becomes the sender's folder.
TEST_F(EmailIntakeTest, MailedTicketIsOneJobWithItsReferencesRewrittenAndOneWaitingListRow) {
  const std::string folder = g_strEmailInFolder + "/ann@example.org";
  WriteFileMakingFolders(folder + "/report.pdf", "an older report");
  const std::string ticket =
      "<CreationTicket><Job><InFilePath>%JTFilePath%/report.pdf</InFilePath><OutFolder>x</OutFolder></Job>"
      "<Job><InFilePath>%JTFilePath%/myreport.pdf</InFilePath></Job></CreationTicket>";
  Deliver({MailWith("ann@example.org", {{"job.tik", ticket}, {"report.pdf", "%PDF-1.4 new"}})});
  RunPass();

  const auto jobs = TakeIncomingJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const _JOB_RECORD& job = jobs[0];
  EXPECT_EQ(job.file_path, folder + "/job.tik");
  EXPECT_EQ(job.jtfile, job.file_path);
  EXPECT_EQ(job.out_name, "job");
  EXPECT_EQ(job.lmtfile, account_.creationLimitTicket);
  EXPECT_TRUE(job.ticket_copy.empty());
  EXPECT_EQ(ReadFile(folder + "/report_0.pdf"), "%PDF-1.4 new");
  EXPECT_EQ(ReadFile(folder + "/report.pdf"), "an older report");
  EXPECT_EQ(ReadFile(job.file_path), "<CreationTicket><Job><InFilePath>" + folder +
                                         "/report_0.pdf</InFilePath><OutFolder>x</OutFolder></Job>"
                                         "<Job><InFilePath>" +
                                         folder + "/myreport.pdf</InFilePath></Job></CreationTicket>");

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_path, job.file_path);
  EXPECT_EQ(rows[0].email, "ann@example.org");
  EXPECT_EQ(rows[0].out_path, g_strEmailOutFolder + "/ann@example.org");
  EXPECT_EQ(rows[0].out_name, "job");
  EXPECT_EQ(rows[0].type, 1);
  EXPECT_EQ(rows[0].jtfile, job.file_path);
  EXPECT_EQ(rows[0].lmtfile, account_.creationLimitTicket);
  EXPECT_EQ(MailboxCount(), 0u);
}

// A mail with one part per (disposition and type headers, base64 content).
std::string MailOfParts(const std::string& from, const std::vector<std::pair<std::string, std::string>>& parts,
                        const std::string& extraHeaders = "") {
  std::string text = "From: " + from + "\r\nSubject: =?UTF-8?Q?Unterlagen_f=C3=BCr_Sie?=\r\n" + extraHeaders +
                     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
                     "--XYZ\r\nContent-Type: text/plain\r\n\r\nplease convert\r\n";
  for (const auto& [headers, base64] : parts)
    text += "--XYZ\r\n" + headers + "Content-Transfer-Encoding: base64\r\n\r\n" + base64 + "\r\n";
  return text + "--XYZ--\r\n";
}

// Names in every encoding mailers use become the documents' real names; a
// single-part mail and a forwarded mail give their PDFs; a mail with no
// document, or one whose document name leaves no room in the folders, is
// answered with the reason; a program's mail is not; the mailbox is emptied.
TEST_F(EmailIntakeTest, NamesInEveryEncodingBecomeJobsAndAMailWithoutADocumentIsAnswered) {
  smtp_test::SmtpTestPeer smtp;
  g_strSmtpServer = "127.0.0.1";
  g_nSmtpPort = smtp.Port();
  SetErrorReportMailer(SendErrorReportMail);
  const std::string pdf = "JVBERi0xLjQ=";  // "%PDF-1.4"
  const std::string ue = "\xc3\x9c";
  const std::string longName = std::string(120, 'L') + ue + ".pdf";
  Deliver({
      MailOfParts("Ann <ann@example.org>",
                  {{"Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                    "filename=\"=?UTF-8?B?QmVyaWNodC1CLcOcLnBkZg==?=\"\r\n",
                    pdf},
                   {"Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                    "filename=\"=?iso-8859-1?Q?Bericht-Q-=DC.pdf?=\"\r\n",
                    pdf},
                   {"Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
                    " filename*0*=UTF-8''Bericht-2231-%C3%9C-;\r\n filename*1*=fortgesetzt.pdf\r\n",
                    pdf},
                   {"Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                    "filename*=UTF-8''Bericht-%C3%9C.pdf\r\n",
                    pdf},
                   {"Content-Type: application/pdf; name=\"nur-typ.pdf\"\r\n", pdf},
                   {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                    "filename=\"ohne-endung\"\r\n",
                    pdf}}),
      "From: bob@example.org\r\nSubject: scan\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: "
      "base64\r\nContent-Disposition: attachment; filename=\"scan.pdf\"\r\n\r\n" +
          pdf + "\r\n",
      "From: carl@example.org\r\nSubject: forwarded\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
      "boundary=\"o\"\r\n\r\n--o\r\nContent-Type: message/rfc822\r\n\r\nFrom: x@example.org\r\n"
      "Content-Type: multipart/mixed; boundary=\"i\"\r\n\r\n--i\r\nContent-Type: application/pdf; "
      "name=\"weiter.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          pdf + "\r\n--i--\r\n\r\n--o--\r\n",
      "From: dora@example.org\r\nSubject: just words\r\nContent-Type: text/plain\r\n\r\nhello\r\n",
      "From: robot@example.org\r\nAuto-Submitted: auto-replied\r\nSubject: away\r\n\r\nI am away\r\n",
  });
  RunPass();
  // A result folder that leaves no room for the name in the job's paths.
  Deliver({MailOfParts("erin@example.org",
                       {{"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" + longName +
                             "\"\r\n",
                         pdf}})});
  g_strEmailOutFolder += "/" + std::string(200, 'o');
  RunPass();
  g_strEmailOutFolder.resize(g_strEmailOutFolder.size() - 201);
  SetErrorReportMailer(nullptr);

  std::vector<std::string> files;
  for (const _JOB_RECORD& job : TakeIncomingJobs()) {
    files.push_back(job.file_path.substr(job.file_path.rfind('/', job.file_path.rfind('/') - 1) + 1));
    EXPECT_EQ(ReadFile(job.file_path), "%PDF-1.4") << job;
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"ann@example.org/Bericht-2231-" + ue + "-fortgesetzt.pdf",
                                             "ann@example.org/Bericht-B-" + ue + ".pdf",
                                             "ann@example.org/Bericht-Q-" + ue + ".pdf",
                                             "ann@example.org/Bericht-" + ue + ".pdf",
                                             "ann@example.org/nur-typ.pdf", "ann@example.org/ohne-endung",
                                             "bob@example.org/scan.pdf", "carl@example.org/weiter.pdf"}));
  EXPECT_EQ(MailboxCount(), 0u);
  // Dora and Erin hear why; the robot does not.
  const auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].rcpt, std::vector<std::string>{"dora@example.org"});
  EXPECT_NE(mails[0].data.find("Subject: Quorbis Failed"), std::string::npos);
  EXPECT_NE(intaketest::JoinSoftBreaks(mails[0].data).find("No document to convert was found in the mail (just words)"),
            std::string::npos);
  EXPECT_EQ(mails[1].rcpt, std::vector<std::string>{"erin@example.org"});
  EXPECT_NE(intaketest::JoinSoftBreaks(mails[1].data).find("The file name is too long for the server's folders"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(g_strEmailInFolder + "/erin@example.org/" + longName));
}

// A message over the size a message may have, after two good ones: it is
// refused by its listed size before it is fetched and stays in the mailbox
// with one line per visit, and each good one becomes one job, however many
// passes follow.
TEST_F(EmailIntakeTest, AMessageOverTheSizeBoundStaysAndTheOnesBeforeItAreHandledOnce) {
  std::string huge = "From: big@example.org\r\nSubject: big\r\n\r\n";
  const std::string line = std::string(998, 'x') + "\r\n";
  huge.reserve(200u * 1024 * 1024 + line.size());
  while (huge.size() < 200u * 1024 * 1024) huge += line;
  Deliver({MailWith("ann@example.org", {{"one.pdf", "%PDF-1.4 one"}}),
           MailWith("bob@example.org", {{"two.pdf", "%PDF-1.4 two"}}), huge});
  huge.clear();
  huge.shrink_to_fit();

  std::vector<std::string> made;
  for (int pass = 0; pass < 10; ++pass) {
    RunPass();
    for (const _JOB_RECORD& job : TakeIncomingJobs()) made.push_back(job.file_path);
  }
  EXPECT_EQ(made, (std::vector<std::string>{g_strEmailInFolder + "/ann@example.org/one.pdf",
                                            g_strEmailInFolder + "/bob@example.org/two.pdf"}));
  EXPECT_EQ(MailboxCount(), 1u);
  const std::string log = inst_.LogText();
  EXPECT_EQ(Count(log, "bytes a message may have; it stays in the mailbox"), 10) << log;
  EXPECT_EQ(Count(log, "Delete email"), 0) << log;
}

// A session that breaks in the middle of a visit (here a message whose
// byte-stuffed reply outgrows the reply bound though its listed size fits):
// the messages handled before it are deleted through a new session by their
// unique ids, the one that broke it is not fetched again, and the one after
// it is handled in the next visit. Nothing is handled twice.
TEST_F(EmailIntakeTest, ABrokenSessionStillDeletesWhatItHandledAndNothingIsHandledTwice) {
  Pop3Limits limits;
  limits.maxMessageReply = 64 * 1024;
  std::string dots = "From: dots@example.org\r\nSubject: dots\r\n\r\n";
  for (int i = 0; i < 20000; ++i) dots += ".\r\n";  // 60 kB listed, 80 kB once stuffed
  Deliver({MailWith("ann@example.org", {{"one.pdf", "%PDF-1.4 one"}}),
           MailWith("bob@example.org", {{"two.pdf", "%PDF-1.4 two"}}), dots,
           MailWith("eve@example.org", {{"four.pdf", "%PDF-1.4 four"}})});

  RunPass(limits);
  auto jobs = TakeIncomingJobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].file_path, g_strEmailInFolder + "/ann@example.org/one.pdf");
  EXPECT_EQ(jobs[1].file_path, g_strEmailInFolder + "/bob@example.org/two.pdf");
  EXPECT_EQ(MailboxCount(), 2u);

  std::vector<std::string> later;
  for (int pass = 0; pass < 3; ++pass) {
    RunPass(limits);
    for (const _JOB_RECORD& job : TakeIncomingJobs()) later.push_back(job.file_path);
  }
  EXPECT_EQ(later, std::vector<std::string>{g_strEmailInFolder + "/eve@example.org/four.pdf"});
  EXPECT_EQ(MailboxCount(), 1u);
  const std::string log = inst_.LogText();
  EXPECT_EQ(Count(log, "a message longer than"), 1) << log;
  EXPECT_EQ(Count(log, "bytes a message may have; it stays in the mailbox"), 3) << log;
}

// The server is killed after a message's jobs were made and before its
// mail was deleted (here: the stop request of the next message throws, so
// the visit ends without DELE or anything it would remember). The restart
// reloads the job from its waiting-list row, and the message, still in the
// mailbox, is deleted without a second job: its id was written with the
// row. Once the mailbox no longer lists it, the id is forgotten.
TEST_F(EmailIntakeTest, AServerKilledBeforeTheMailIsDeletedMakesNoSecondJobAfterTheRestart) {
  Deliver({MailWith("ann@example.org", {{"one.pdf", "%PDF-1.4 one"}}),
           MailWith("bob@example.org", {{"two.pdf", "%PDF-1.4 two"}})});
  {
    CEmailThreadProc dying(busy_, [] {
      std::lock_guard lock(g_csIncoming);
      if (!g_incomingJobs.empty()) throw std::runtime_error("killed");
      return false;
    });
    dying.RunPollingPass({{0, account_}});
  }
  auto lost = TakeIncomingJobs();  // gone with the process
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].file_path, g_strEmailInFolder + "/ann@example.org/one.pdf");
  EXPECT_EQ(MailboxCount(), 2u);

  // The restart.
  ASSERT_EQ(LoadWaitingList({}), 1);
  EXPECT_EQ(TakeIncomingJobs()[0].file_path, g_strEmailInFolder + "/ann@example.org/one.pdf");
  RunPass();
  const auto jobs = TakeIncomingJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].file_path, g_strEmailInFolder + "/bob@example.org/two.pdf");
  EXPECT_EQ(MailboxCount(), 0u);
  RunPass();
  EXPECT_TRUE(TakeIncomingJobs().empty());
  CServerRecordset handled;
  EXPECT_FALSE(handled.Open("SELECT mailbox, uidl FROM handledmail")) << "ids of deleted mails are kept";
}

// A refused sender gets one rejection mail, its mail is deleted without a
// job, and it is remembered as rejected.
TEST_F(EmailIntakeTest, RefusedSenderGetsTheRejectionAndItsMailIsDeleted) {
  smtp_test::SmtpTestPeer smtp;
  g_strSmtpServer = "127.0.0.1";
  g_nSmtpPort = smtp.Port();
  g_bSenderAuth = 1;
  g_senderList.ReplaceLoaded({{"*@ok.test", "Allowed"}});
  Deliver({MailWith("Eve <eve@bad.test>", {{"a.pdf", "%PDF"}}), MailWith("joe@ok.test", {{"b.pdf", "%PDF"}})});
  RunPass();
  g_bSenderAuth = 0;

  const auto jobs = TakeIncomingJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].email, "joe@ok.test");
  EXPECT_FALSE(fs::exists(g_strEmailInFolder + "/eve@bad.test"));
  EXPECT_EQ(g_senderList.Find("eve@bad.test").value_or(""), "Rejected");
  EXPECT_EQ(MailboxCount(), 0u);
  const auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rcpt, std::vector<std::string>{"eve@bad.test"});
  EXPECT_EQ(mails[0].from, "server@example.test");
  EXPECT_NE(mails[0].data.find("Subject: Tarnwell Quorbis: Your account is not authorized"), std::string::npos);
  EXPECT_NE(intaketest::JoinSoftBreaks(mails[0].data)
                .find("Sorry, based on the Administrator settings, your email address is not authorized! "
                      "Please contact administrator!"),
            std::string::npos);
}

// A mail whose jobs the database cannot record (here: SQLite held by another
// program's write) stays in the mailbox with no job queued, its saved files
// and ticket copies removed again, and the Error log says why. Once the
// database takes writes again the mail comes whole, under the names it got
// the first time: nothing of it is saved twice.
TEST_F(EmailIntakeTest, AMailTheDatabaseCannotRecordStaysAndComesAgainUnderTheSameNames) {
  const std::string folder = g_strEmailInFolder + "/ann@example.org";
  WriteFileMakingFolders(folder + "/report.pdf", "an older report");
  Deliver({MailWith("ann@example.org", {{"letter.doc", "doc bytes"}, {"report.pdf", "%PDF-1.4 new"}})});
  const auto folderNames = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  {
    platform::odbc::Connection writer;
    writer.Open(DataSource().ConnectionString());
    writer.BeginTransaction();
    writer.Execute("INSERT INTO schedule (file_path, begin_time) VALUES ('/elsewhere/x.pdf', '2030-01-01 00:00:00')");
    RunPass();
    writer.Rollback();
  }
  EXPECT_TRUE(TakeIncomingJobs().empty());
  EXPECT_EQ(MailboxCount(), 1u);
  EXPECT_EQ(folderNames(), std::vector<std::string>{"report.pdf"});
  EXPECT_TRUE(fs::is_empty(g_tempTicketFolder)) << "a withdrawn job kept its ticket copy";
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Count(inst_.ErrorLogText(),
                  "Error: Mail from ann@example.org (letter.doc, report_0.pdf) cannot be "
                  "recorded in the database; it stays in the mailbox"),
            1)
      << inst_.ErrorLogText();
  EXPECT_EQ(Count(inst_.ErrorLogText(), "database is locked"), 1) << inst_.ErrorLogText();

  RunPass();
  const auto jobs = TakeIncomingJobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].file_path, folder + "/letter.doc");
  EXPECT_EQ(jobs[1].file_path, folder + "/report_0.pdf");
  EXPECT_EQ(ReadFile(jobs[1].file_path), "%PDF-1.4 new");
  EXPECT_EQ(folderNames(), (std::vector<std::string>{"letter.doc", "report.pdf", "report_0.pdf"}));
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(MailboxCount(), 0u);
}

// A mail whose attachments cannot all be saved (here: a file size limit,
// as a full disk would) stays in the mailbox, with nothing of it left in the
// sender's folder, and comes again whole.
TEST_F(EmailIntakeTest, MailThatCannotBeSavedWholeStaysInTheMailbox) {
  const std::string folder = g_strEmailInFolder + "/ann@example.org";
  Deliver({MailWith("ann@example.org", {{"a.doc", "small"}, {"b.pdf", std::string(64 * 1024, 'x')}})});
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  RunPass();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(TakeIncomingJobs().empty());
  EXPECT_EQ(MailboxCount(), 1u);
  EXPECT_FALSE(fs::exists(folder + "/a.doc"));
  EXPECT_FALSE(fs::exists(folder + "/b.pdf"));

  RunPass();
  const auto jobs = TakeIncomingJobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].file_path, folder + "/a.doc");
  EXPECT_EQ(jobs[1].file_path, folder + "/b.pdf");
  EXPECT_EQ(MailboxCount(), 0u);
}

// A message that cannot be retrieved stays in the mailbox; the others are
// handled and deleted, in one session that ends with QUIT.
TEST(EmailIntakeScriptedTest, MessageThatCannotBeRetrievedStaysInTheMailbox) {
  Installation inst;
  using S = FakePop3Server;
  auto script = S::LoginSteps();
  const std::string plain = "From: a@x.test\r\nSubject: hi\r\n\r\nno attachment\r\n";
  for (const std::string& reply :
       {std::string("+OK\r\n"), std::string("+OK 3 300\r\n"), std::string("+OK 3 300\r\n"),
        "+OK\r\n1 " + std::to_string(plain.size()) + "\r\n2 10\r\n3 " + std::to_string(plain.size()) + "\r\n.\r\n",
        std::string("+OK\r\n1 id1\r\n2 id2\r\n3 id3\r\n.\r\n"), "+OK\r\n" + plain + ".\r\n",
        std::string("-ERR cannot read it\r\n"), "+OK\r\n" + plain + ".\r\n", std::string("+OK\r\n"),
        std::string("+OK\r\n")})
    script.push_back(S::Answer(reply));
  FakePop3Server server(script);
  _EMAIL_ACCOUNT account;
  account.server = "127.0.0.1";
  account.port = server.Port();
  account.account = "user";
  account.password = "secret";
  std::atomic<bool> busy{false};
  CEmailThreadProc intake(busy, [] { return false; });
  intake.RunPollingPass({{0, account}});
  const auto commands = server.Finish();
  EXPECT_EQ(commands, (std::vector<std::string>{"USER user", "PASS secret", "NOOP", "STAT", "STAT", "LIST", "UIDL",
                                                "RETR 1", "RETR 2", "RETR 3", "DELE 1", "DELE 3", "QUIT"}));
  EXPECT_NE(inst.LogText().find("Retrieve email 2 Error, will try later"), std::string::npos);
  EXPECT_EQ(inst.LogText().find("secret"), std::string::npos);
}

// A stop that comes while a mailbox is read leaves the unread messages in
// it and still deletes the one already handled.
TEST(EmailIntakeScriptedTest, StopKeepsTheUnreadMessagesAndDeletesTheHandledOne) {
  Installation inst;
  using S = FakePop3Server;
  auto script = S::LoginSteps();
  const std::string plain = "From: a@x.test\r\n\r\nbody\r\n";
  for (const std::string& reply :
       {std::string("+OK\r\n"), std::string("+OK 2 100\r\n"), std::string("+OK 2 100\r\n"),
        "+OK\r\n1 " + std::to_string(plain.size()) + "\r\n2 10\r\n.\r\n", std::string("-ERR no ids here\r\n"),
        "+OK\r\n" + plain + ".\r\n", std::string("+OK\r\n")})
    script.push_back(S::Answer(reply));
  FakePop3Server server(script);
  _EMAIL_ACCOUNT account;
  account.server = "127.0.0.1";
  account.port = server.Port();
  account.account = "user";
  account.password = "secret";
  std::atomic<bool> busy{false};
  // Looked at before the account, before message 1, then before message 2.
  int looks = 0;
  CEmailThreadProc stopping(busy, [&looks] { return ++looks > 2; });
  stopping.RunPollingPass({{0, account}});
  const auto commands = server.Finish();
  EXPECT_EQ(commands, (std::vector<std::string>{"USER user", "PASS secret", "NOOP", "STAT", "STAT", "LIST", "UIDL",
                                                "RETR 1", "DELE 1", "QUIT"}));
  EXPECT_FALSE(busy.load());
}

// A STAT count far beyond the listing: only the listed message is read,
// with one line about the difference, not one line per missing number.
TEST(EmailIntakeScriptedTest, AStatCountBeyondTheListingIsOneLineNotOnePerNumber) {
  Installation inst;
  using S = FakePop3Server;
  auto script = S::LoginSteps();
  const std::string plain = "From: a@x.test\r\n\r\nbody\r\n";
  for (const std::string& reply :
       {std::string("+OK\r\n"), std::string("+OK 3000000 9000000\r\n"), std::string("+OK 3000000 9000000\r\n"),
        "+OK\r\n1 " + std::to_string(plain.size()) + "\r\n.\r\n", std::string("+OK\r\n1 only\r\n.\r\n"),
        "+OK\r\n" + plain + ".\r\n", std::string("+OK\r\n")})
    script.push_back(S::Answer(reply));
  FakePop3Server server(script);
  _EMAIL_ACCOUNT account;
  account.server = "127.0.0.1";
  account.port = server.Port();
  account.account = "user";
  account.password = "secret";
  std::atomic<bool> busy{false};
  CEmailThreadProc intake(busy, [] { return false; });
  intake.RunPollingPass({{0, account}});
  EXPECT_EQ(server.Finish(), (std::vector<std::string>{"USER user", "PASS secret", "NOOP", "STAT", "STAT", "LIST",
                                                       "UIDL", "RETR 1", "DELE 1", "QUIT"}));
  const std::string log = inst.LogText();
  EXPECT_EQ(log.find("Retrieve email"), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("Statistics Email counted 3000000 messages, the listing 1: only the listed ones are read"),
            std::string::npos)
      << log.substr(0, 2000);
  EXPECT_LT(log.size(), 4096u);
}

// Without a reachable POP3 server the failure is logged once, and the
// recovery once; an empty mailbox is left at once with QUIT.
TEST(EmailIntakeScriptedTest, ConnectionFailureIsLoggedOnceUntilTheServerWorksAgain) {
  Installation inst;
  _EMAIL_ACCOUNT account;
  account.server = "127.0.0.1";
  account.account = "user";
  account.password = "secret";
  {
    // A port nothing listens on any more.
    FakePop3Server gone({});
    account.port = gone.Port();
  }
  std::atomic<bool> busy{false};
  CEmailThreadProc intake(busy, [] { return false; });
  intake.RunPollingPass({{0, account}});
  intake.RunPollingPass({{0, account}});
  using S = FakePop3Server;
  auto script = S::LoginSteps();
  script.push_back(S::Answer("+OK\r\n"));
  script.push_back(S::Answer("+OK 0 0\r\n"));
  script.push_back(S::Answer("+OK\r\n"));
  FakePop3Server server(script);
  account.port = server.Port();
  intake.RunPollingPass({{0, account}});
  EXPECT_EQ(server.Finish(), (std::vector<std::string>{"USER user", "PASS secret", "NOOP", "STAT", "QUIT"}));
  const std::string log = inst.LogText();
  const std::string failed = "Error: Cannot connect to Email POP3 server(127.0.0.1), will try later";
  EXPECT_NE(log.find(failed), std::string::npos) << log;
  EXPECT_EQ(log.find(failed, log.find(failed) + 1), std::string::npos) << log;
  EXPECT_NE(log.find("Email POP3 server(127.0.0.1) is working now!"), std::string::npos) << log;
  EXPECT_FALSE(busy.load());
}

}  // namespace
