// The mail road through the running server: a mail sent to its POP3 mailbox
// (Dovecot) with a PDF and an Office document comes back to the sender
// through a real SMTP server (aiosmtpd) as two result mails: the PDF
// converted by the engine with the account's Text ticket, and the document
// made into a PDF by the creation thread, makrell, the virtual printer's CUPS
// queue, the backend hosting the port monitor, the job processor and
// Ghostscript.
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/smtp/tests/SmtpTestPeer.h"
#include "printer/makrell/tests/CreationServerTestSupport.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/ErrorReportSmtp.h"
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
    // As the server program does: failures reach the sender through SMTP.
    SetErrorReportMailer(SendErrorReportMail);
    // The mails the server sends are read as its account.
    fs::permissions(smtp_.Folder(), fs::perms(0755), fs::perm_options::replace);
    fs::permissions(smtp_.Folder() / "record", fs::perms(0755), fs::perm_options::replace);
    StartServer({});
  }
  void TearDown() override {
    CreationServerTest::TearDown();
    SetErrorReportMailer(nullptr);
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
  // The mail folders, each sender's folders in them and the printer's copies
  // are the server's alone: no other local user can enter them.
  for (const fs::path& top : {inst_.Root() / "mail/in", inst_.Root() / "mail/out"}) {
    ASSERT_TRUE(fs::is_directory(top)) << top;
    EXPECT_EQ(fs::status(top).permissions() & fs::perms::all, fs::perms::owner_all) << top;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (entry.is_directory()) {
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_all) << entry.path();
      }
    }
  }
  int copies = 0;
  for (const auto& entry : fs::recursive_directory_iterator(inst_.Root())) {
    if (entry.is_directory() && entry.path().filename() == "TempTickets") {
      ++copies;
      EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_all) << entry.path();
    }
  }
  EXPECT_EQ(copies, 1);
}

// Every mail is answered and nothing stays behind: PDFs named in each
// encoding mailers use come back converted under their real names, a mail
// that is one PDF too, and an attachment without an extension brings the
// error mail with its reason; the mail folder and the mailbox end empty.
TEST_F(MailRoadTest, MailsNamedInEveryEncodingAreAllAnsweredAndTheMailFolderEmpties) {
  const std::string pdf = PdfWithLine(inst_.Root() / "made", "Annual figures of the river mill");
  const std::string ue = "\xc3\x9c";
  auto base64 = [](const std::string& bytes) {
    const std::string mail = mailtest::MailWith("x@example.org", {{"x", bytes}});
    const auto start = mail.find("\r\n\r\n", mail.find("filename=\"x\"")) + 4;
    return mail.substr(start, mail.find("\r\n--XYZ--") - start);
  };
  const std::string body = base64(pdf);
  auto mail = [&](const std::string& from, const std::string& partHeaders) {
    return "From: " + from +
           "\r\nSubject: documents\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
           "--XYZ\r\nContent-Type: text/plain\r\n\r\nplease convert\r\n--XYZ\r\n" +
           partHeaders + "Content-Transfer-Encoding: base64\r\n\r\n" + body + "\r\n--XYZ--\r\n";
  };
  const struct {
    const char* sender;
    std::string attachment;  // what comes back
  } expected[] = {
      {"b@example.org", "Bericht-B-" + ue + ".txt"},        {"q@example.org", "Bericht-Q-" + ue + ".txt"},
      {"c@example.org", "Bericht-" + ue + "-fortgesetzt.txt"}, {"s@example.org", "Bericht-" + ue + ".txt"},
      {"p@example.org", "scan.txt"},                         {"n@example.org", ""},
  };
  mailbox_->Deliver({
      mail("b@example.org", "Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                            "filename=\"=?UTF-8?B?QmVyaWNodC1CLcOcLnBkZg==?=\"\r\n"),
      mail("q@example.org", "Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                            "filename=\"=?iso-8859-1?Q?Bericht-Q-=DC.pdf?=\"\r\n"),
      mail("c@example.org", "Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
                            " filename*0*=UTF-8''Bericht-%C3%9C-;\r\n filename*1*=fortgesetzt.pdf\r\n"),
      mail("s@example.org", "Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                            "filename*=UTF-8''Bericht-%C3%9C.pdf\r\n"),
      "From: p@example.org\r\nSubject: scan\r\nContent-Type: application/pdf; name=\"scan.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
          body + "\r\n",
      mail("n@example.org", "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                            "filename=\"ohne-endung\"\r\n"),
  });

  // Bounded only so a hung road fails instead of hanging the run.
  ASSERT_TRUE(WaitUntil([&] { return smtp_.Messages().size() >= std::size(expected); }, 10min))
      << Log() << inst_.ErrorLogText();
  ASSERT_TRUE(WaitUntil([&] { return mailbox_->Count() == 0; }, 1min));
  const auto mails = smtp_.Messages();
  ASSERT_EQ(mails.size(), std::size(expected)) << Log();
  for (const auto& e : expected) {
    const auto answer = std::find_if(mails.begin(), mails.end(), [&](const auto& m) {
      return m.rcpt == std::vector<std::string>{e.sender};
    });
    ASSERT_NE(answer, mails.end()) << e.sender << " heard nothing\n" << Log();
    const auto files = Attachments(answer->data);
    if (e.attachment.empty()) {
      EXPECT_TRUE(files.empty());
      EXPECT_THAT(answer->data, HasSubstr("Subject: Quorbis Failed"));
      EXPECT_THAT(answer->data, HasSubstr("The file has no extension"));
      continue;
    }
    ASSERT_EQ(files.size(), 1u) << e.sender;
    EXPECT_EQ(files.begin()->first, e.attachment) << e.sender;
    EXPECT_THAT(files.begin()->second, HasSubstr("Annual figures of the river mill")) << e.sender;
    EXPECT_THAT(answer->data, HasSubstr("\r\nMessage-ID: <"));
  }
  // Nothing is left in the mail folder: converted sources were filed, the
  // refused one joined its sender's failed files.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& entry : fs::recursive_directory_iterator(inst_.Root() / "mail/in"))
          if (entry.is_regular_file()) return false;
        return true;
      },
      1min));
  EXPECT_TRUE(fs::exists(inst_.Root() / "failed" / "Email" / "n@example.org" / "ohne-endung"));
}

// An HTML result comes back as one archive of the page and its pictures
// folder: unpacked, every picture the page shows is beside it.
TEST_F(MailRoadTest, HtmlResultComesBackWithItsPictures) {
  // The page's drawing script lies beside the engine, as an installation has it.
  fs::copy_file(mailtest::SourceDir() / "data" / "kq_jsgraphics.js", inst_.QuorbisDir() / "kq_jsgraphics.js");
  testsupport::WriteFile(inst_.Root() / "tickets" / "Text.tik",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quorbis><Parameters><ConversionVariant>HTML"
                         "</ConversionVariant></Parameters></Quorbis>");
  const fs::path pdf = inst_.Root() / "made" / "picture.pdf";
  fs::create_directories(pdf.parent_path());
  ASSERT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                  testsupport::ShellQuote(pdf.string()) +
                                  " -c '<< /PageSize [612 792] >> setpagedevice /Helvetica findfont 12 scalefont "
                                  "setfont 72 700 moveto (Map of the river mill) show 100 300 translate 200 200 scale "
                                  "16 16 8 [16 0 0 16 0 0] {<" +
                                  std::string(512, 'a') + ">} image showpage' >/dev/null 2>&1"),
            0);
  mailbox_->Deliver({mailtest::MailWith("Ann <ann@example.org>", {{"map.pdf", ReadFile(pdf)}})});
  ASSERT_TRUE(WaitUntil([&] { return smtp_.Messages().size() >= 1; }, 10min)) << Log() << inst_.ErrorLogText();
  const auto files = Attachments(smtp_.Messages()[0].data);
  ASSERT_EQ(files.size(), 1u) << smtp_.Messages()[0].data;
  ASSERT_EQ(files.begin()->first, "map.zip");
  const fs::path unpacked = inst_.Root() / "received";
  testsupport::WriteFileMakingFolders(unpacked / "map.zip", files.begin()->second);
  const std::string script =
      "import re, sys, zipfile, os\n"
      "z = zipfile.ZipFile(sys.argv[1]); z.extractall(sys.argv[2])\n"
      "page = open(os.path.join(sys.argv[2], 'map.html'), encoding='utf-8').read()\n"
      "refs = [r for r in re.findall(r'src=\"([^\"]+)\"', page) if not r.startswith('data:')]\n"
      "print('pictures=%d' % len([r for r in refs if r.startswith('map_files/')]))\n"
      "print('missing=%d' % len([r for r in refs if not os.path.isfile(os.path.join(sys.argv[2], r))]))\n";
  const std::string out = testsupport::CaptureShell("/usr/bin/python3 -c " + testsupport::ShellQuote(script) + " " +
                                                    testsupport::ShellQuote((unpacked / "map.zip").string()) + " " +
                                                    testsupport::ShellQuote((unpacked / "page").string()));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("pictures=0"))) << out;
  EXPECT_THAT(out, HasSubstr("missing=0")) << out;
  EXPECT_THAT(ReadFile(unpacked / "page" / "map.html"), HasSubstr("Map of the river mill"));
}

}  // namespace
