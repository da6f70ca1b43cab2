// The mail road through the running server: a mail sent to its POP3 mailbox
// (Dovecot) with a PDF and an Office document comes back to the sender
// through a real SMTP server (aiosmtpd) as two result mails: the PDF
// converted by the engine with the account's Text ticket, and the document
// made into a PDF by the creation thread, makrell, the virtual printer's CUPS
// queue, the backend hosting the port monitor, the job processor and
// Ghostscript.
#include <gmock/gmock.h>

#include <map>
#include <memory>

#include "platform/smtp/tests/SmtpTestPeer.h"
#include "printer/makrell/tests/CreationServerTestSupport.h"
#include "server/mail/MimeAttachments.h"
#include "server/mail/MimeDecode.h"
#include "server/mail/Pop3Message.h"
#include "server/mail/tests/DovecotPeer.h"
#include "server/mail/tests/MailTestSupport.h"

namespace {

using namespace creationservertest;
using ::testing::HasSubstr;

constexpr char kSender[] = "ann@example.org";

// The attachments of a received mail by name, decoded.
std::map<std::string, std::string> Attachments(const std::string& data) {
  CPop3Message message;
  message.SetText(data);
  CAttachmentTable table;
  int count = 0;
  std::map<std::string, std::string> files;
  if (!ParseMimeParts(table, message, count)) return files;
  for (int i = 0; i < table.Count(); ++i) {
    std::string name;
    std::string_view content;
    switch (table.GetAttachment(i, name, content)) {
      case kEncodingBase64:
        files[name] = DecodeBase64(content);
        break;
      case kEncodingQuotedPrintable:
        files[name] = DecodeQuotedPrintable(content);
        break;
      default:
        files[name] = std::string(content);
    }
  }
  return files;
}

// A one-page PDF whose text is `line`, made by Ghostscript.
std::string PdfWithLine(const fs::path& folder, const std::string& line) {
  fs::create_directories(folder);
  const fs::path pdf = folder / "made.pdf";
  EXPECT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                  testsupport::ShellQuote(pdf.string()) +
                                  " -c '<< /PageSize [612 792] >> setpagedevice /Helvetica findfont 12 scalefont "
                                  "setfont 72 700 moveto (" +
                                  line + ") show showpage' >/dev/null 2>&1"),
            0);
  return ReadFile(pdf);
}

class MailRoadTest : public CreationServerTest {
 protected:
  void SetUp() override {
    CreationServerTest::SetUp();
    if (HasFatalFailure()) return;
    mailbox_ = mailtest::DovecotPeer::Start();
    ASSERT_NE(mailbox_, nullptr) << "the Dovecot peer did not start (scripts/peers/dovecot-start)";

    // The real engine in place of the stand-in, with the Text ticket the
    // installation ships as the account's conversion ticket.
    fs::remove(inst_.QuorbisDir() / "pexmora");
    fs::create_symlink(QUORBIS_PEXMORA, inst_.QuorbisDir() / "pexmora");
    const fs::path ticket = inst_.Root() / "tickets" / "Text.tik";
    fs::create_directories(ticket.parent_path());
    fs::copy_file(mailtest::SourceDir() / "data" / "tickets" / "default.tik", ticket);

    inst_.email = "<Email check=\"1\" Infolder=\"" + (inst_.Root() / "mail/in").string() + "\" Outfolder=\"" +
                  (inst_.Root() / "mail/out").string() + "\"><POP3 Time=\"10\" Auth=\"0\"><Account><Domain>" +
                  mailbox_->host + "</Domain><UserName>" + mailbox_->user + "</UserName><Password>" +
                  mailbox_->password + "</Password><Port>" + std::to_string(mailbox_->port) +
                  "</Port><JTfile4Convertor>" + ticket.string() +
                  "</JTfile4Convertor><Limit4Convertor></Limit4Convertor><JTfile4Creator></JTfile4Creator>"
                  "<Limit4Creator></Limit4Creator></Account></POP3><SMTP ccto=\"\"><Domain>127.0.0.1</Domain>"
                  "<UserName></UserName><Password></Password><Port>" +
                  std::to_string(smtp_.Port()) +
                  "</Port><SSL></SSL><Subject>Your PDF</Subject><ReturnAddress>server@example.test</ReturnAddress>"
                  "</SMTP></Email>";
    server_.emailOn = true;
    // The mails the server sends are read as its account.
    fs::permissions(smtp_.Folder(), fs::perms(0755), fs::perm_options::replace);
    fs::permissions(smtp_.Folder() / "record", fs::perms(0755), fs::perm_options::replace);
    StartServer({});
  }

  smtp_test::SmtpTestPeer smtp_;
  std::unique_ptr<mailtest::DovecotPeer> mailbox_;
};

TEST_F(MailRoadTest, MailedPdfAndDocumentComeBackToTheSenderAsResults) {
  const fs::path letter =
      printtest::MakeOfficeDocument(inst_.Root() / "made", "letter.doc", "Letter to the harbour master\n");
  ASSERT_FALSE(letter.empty()) << "LibreOffice could not make the document";
  const std::string report = PdfWithLine(inst_.Root() / "made", "Quarterly report of the river mill");
  mailbox_->Deliver(
      {mailtest::MailWith("Ann <ann@example.org>", {{"report.pdf", report}, {"letter.doc", ReadFile(letter)}})});

  // Bounded only so a hung road fails instead of hanging the run.
  ASSERT_TRUE(WaitUntil([&] { return smtp_.Messages().size() >= 2; }, 10min)) << Log() << inst_.ErrorLogText();
  // The intake deletes the mail once it holds both jobs.
  ASSERT_TRUE(WaitUntil([&] { return mailbox_->Count() == 0; }, 1min));

  const auto mails = smtp_.Messages();
  ASSERT_EQ(mails.size(), 2u) << Log();
  std::map<std::string, std::string> results;
  for (const auto& mail : mails) {
    EXPECT_TRUE(mail.accepted);
    EXPECT_EQ(mail.rcpt, std::vector<std::string>{kSender});
    EXPECT_EQ(mail.from, "server@example.test");
    EXPECT_THAT(mail.data, HasSubstr("Subject: Your PDF"));
    results.merge(Attachments(mail.data));
  }
  ASSERT_EQ(results.size(), 2u) << Log();
  ASSERT_TRUE(results.contains("report.txt") && results.contains("letter.pdf")) << Log();
  EXPECT_THAT(results["report.txt"], HasSubstr("Quarterly report of the river mill"));
  EXPECT_THAT(results["letter.pdf"], ::testing::StartsWith("%PDF-"));
  const fs::path created = inst_.Root() / "received" / "letter.pdf";
  testsupport::WriteFileMakingFolders(created, results["letter.pdf"]);
  // The fonts the filters embed carry no text of their own: read the page.
  EXPECT_THAT(printtest::PageText(created), HasSubstr("Letter to the harbour master"));
  EXPECT_TRUE(Created("letter.pdf")) << Log();
  // Nothing waits for a resend.
  EXPECT_FALSE(fs::exists(inst_.Root() / "failed" / "ResendEmail" / kSender));
}

}  // namespace
