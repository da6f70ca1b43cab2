// Mailed jobs against the aiosmtpd peer: the result mail with its one retry,
// the unsent result kept for a resend with its notice, and the failure mail.
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"
#include "platform/smtp/tests/SmtpTestPeer.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;
using smtp_test::SmtpTestPeer;

// This address also names the folders that the failed-job tests look for, under ResendEmail and
// Email, so those checks follow any change made here.
constexpr char kSender[] = "sender@example.test";

// Writers that write `size` bytes for every result.
S_PDF_EngineParts SizedWriters(size_t size) {
  // Filling the whole writer table lets a test choose any variant without knowing which writer it
  // leads to. The lambda copies `size` because it outlives this call.
  S_PDF_EngineParts parts;
  for (auto& writer : parts.writers) {
    writer = [size](S_PDF_WriterJob& job) { testsupport::WriteFile(job.outputPath, std::string(size, 'r')); };
  }
  return parts;
}

// Short pauses keep the retry and missing-result tests fast: a retry waits 10 ms, and a result
// that does not appear is given up on after about 200 ms.
S_PDF_DeliveryTiming Quick() {
  S_PDF_DeliveryTiming timing;
  timing.retryPause = std::chrono::milliseconds(10);
  timing.poll = std::chrono::milliseconds(5);
  timing.resultWait = std::chrono::milliseconds(200);
  return timing;
}

// The ticket is always named j.tik, and the tests of failed jobs look for that name later. An
// empty variant leaves the element present but empty.
std::string Variant(const JobFolders& job, const std::string& variant) {
  return job.Ticket("j.tik", "<ConversionVariant>" + variant + "</ConversionVariant>");
}

TEST(JobMail, ResultOfAMailedJobIsMailedWithTheLastResultAttached) {
  // The peer is given the login as one user:password string. The job gets the two halves
  // separately, the user among its items and the password as the second argument of
  // RunConversionJob.
  SmtpTestPeer peer({.auth = "mailer:pw from stdin", .refuse = 0});
  JobFolders job;
  std::vector<std::string> items =
      job.Items(job.Pdf("in.pdf", 1), "a", Variant(job, ""), "processed", kSender, peer.Port(), "", "mailer");
  // A return of 1 marks a job that succeeded, and the failing tests below expect 0. The empty
  // variant yields more than one result here: a_searchable.pdf, which is mailed, and a.xls.
  ASSERT_EQ(RunConversionJob(items, "pw from stdin", SizedWriters(100), Quick()), 1);
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The copy address is a second recipient of the same message, which is why the peer holds one
  // message and not two.
  EXPECT_EQ(messages[0].rcpt, (std::vector<std::string>{kSender, "copy@example.test"}));
  EXPECT_EQ(messages[0].from, "quorbis@example.test");
  EXPECT_EQ(messages[0].auth, "LOGIN mailer pw from stdin");
  EXPECT_NE(messages[0].data.find("Subject: Your converted file\r\n"), std::string::npos);
  EXPECT_NE(messages[0].data.find("filename=\"a_searchable.pdf\""), std::string::npos);
  EXPECT_NE(job.LogText().find("Sending conversion result \"a_searchable.pdf\" to \"sender@example.test\" ..."),
            std::string::npos);
  EXPECT_NE(job.LogText().find("Succeed sending the conversion result a_searchable.pdf to \"sender@example.test\""),
            std::string::npos);
  // The password never reaches a log.
  EXPECT_EQ(job.LogText().find("pw from stdin"), std::string::npos);
  EXPECT_EQ(job.ErrorText().find("pw from stdin"), std::string::npos);
  // A mailed job's source goes into the processed folder itself; the results stay.
  EXPECT_TRUE(fs::exists(job.processed / "a.pdf"));
  EXPECT_TRUE(fs::exists(job.out / "a.xls"));
}

// The page's pictures travel with it: one archive of the page and its
// folder, which Python's zipfile reads back whole; the page's links resolve
// inside it. The archive was the mail's alone and leaves the result folder.
TEST(JobMail, AnHtmlResultTravelsAsOneArchiveWithItsPictures) {
  SmtpTestPeer peer;
  JobFolders job;
  S_PDF_EngineParts parts;
  parts.writers[static_cast<size_t>(E_PDF_Writer::Html)] = [](S_PDF_WriterJob& w) {
    const fs::path page(w.outputPath);
    // The folder name comes from the page's own stem, so a.html gets a_files, the name that the
    // script and the checks below spell out.
    const fs::path pictures = page.parent_path() / (page.stem().string() + "_files");
    fs::create_directories(pictures);
    // The explicit length must match the literal: 8 signature bytes plus 12 for the text make 20.
    // A larger count would read past the end of the literal.
    testsupport::WriteFile(pictures / "p1.png", std::string("\x89PNG\r\n\x1a\n picture one", 20));
    testsupport::WriteFile(pictures / "p2.jpg", std::string(5000, 'j'));
    // A link planted in the folder is no picture of the page.
    fs::create_symlink("/etc/passwd", pictures / "planted.png");
    testsupport::WriteFile(page, "<img src=\"" + page.stem().string() + "_files/p1.png\"><img src=\"" +
                                     page.stem().string() + "_files/p2.jpg\">");
  };
  ASSERT_EQ(RunConversionJob(job.Items(job.Pdf("in.pdf", 1), "a", Variant(job, "HTML"), "processed", kSender,
                                       peer.Port()),
                             "", parts, Quick()),
            1);
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The received mail is saved beside the result folder, not in it, so it cannot be mistaken for
  // something the job left there.
  const fs::path eml = job.out.parent_path() / "received.eml";
  testsupport::WriteFile(eml, messages[0].data);
  // The script prints one labelled line per fact, and the entries are sorted so that their order
  // in the archive does not matter. With no attachment, files[0] raises and the later lines are
  // missing from the output.
  const std::string script =
      "import email, email.policy, io, re, sys, zipfile\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
      "files = [p for p in m.walk() if p.get_filename()]\n"
      "print('attachments=' + ','.join(p.get_filename() for p in files))\n"
      "z = zipfile.ZipFile(io.BytesIO(files[0].get_content()))\n"
      "print('entries=' + ','.join(sorted(z.namelist())))\n"
      "page = z.read('a.html').decode()\n"
      "print('resolved=' + str(all(src in z.namelist() for src in re.findall('src=\"([^\"]+)\"', page))))\n"
      "print('picture=' + z.read('a_files/p2.jpg').decode()[:3] + str(len(z.read('a_files/p2.jpg'))))\n";
  const std::string parsed = testsupport::CaptureShell("/usr/bin/python3 -c " + testsupport::ShellQuote(script) +
                                                       " " + testsupport::ShellQuote(eml.string()));
  EXPECT_NE(parsed.find("attachments=a.zip\n"), std::string::npos) << parsed;
  // The closing newline makes this an exact list: had the planted link been packed,
  // a_files/planted.png would follow p2.jpg and the match would fail.
  EXPECT_NE(parsed.find("entries=a.html,a_files/p1.png,a_files/p2.jpg\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("resolved=True\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("picture=jjj5000\n"), std::string::npos) << parsed;
  EXPECT_TRUE(fs::exists(job.out / "a.html"));
  EXPECT_TRUE(fs::exists(job.out / "a_files" / "p1.png"));
  EXPECT_FALSE(fs::exists(job.out / "a.zip"));
}

TEST(JobMail, AFailedResultMailIsTriedOnceMore) {
  // The peer refuses one message and then accepts. It records refused messages too, so both tries
  // can be counted.
  SmtpTestPeer peer({.auth = "", .refuse = 1});
  JobFolders job;
  ASSERT_EQ(RunConversionJob(job.Items(job.Pdf("in.pdf", 1), "a", Variant(job, "Text"), "out", kSender, peer.Port()),
                             "", SizedWriters(10), Quick()),
            1);
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_FALSE(messages[0].accepted);
  EXPECT_TRUE(messages[1].accepted);
  EXPECT_NE(job.LogText().find("Sending conversion result \"a.txt\" to \"sender@example.test\" again..."),
            std::string::npos);
  // With "out" in place of "processed", the source ends up next to the results.
  EXPECT_TRUE(fs::exists(job.out / "a.pdf"));
}

TEST(JobMail, UnsentResultsWaitInResendEmailAndTheSenderIsTold) {
  // At 12000000 bytes a single refusal is enough to lose the result, so no second try is expected;
  // a retry would be accepted and no notice would follow. The smaller sizes get both tries. Sizes
  // in the text are decimal megabytes, so 1000000 bytes reads as 1 MB, and a null sentence means
  // no reason is given.
  const struct {
    size_t bytes;
    int refused;  // tries of the result mail
    const char* sizeSentence;
  } cases[] = {
      {1000000, 2, "\r\nThe possible reason - the converted file is too big (1 MB)"},
      {500000, 2, nullptr},
      {12000000, 1, "\r\nThe possible reason - the converted file is too big (12 MB)"},
  };
  for (const auto& c : cases) {
    // A fresh peer and fresh folders keep the message counts and leftover files of one case out of
    // the next.
    SmtpTestPeer peer({.auth = "", .refuse = c.refused});
    JobFolders job;
    const std::string ticket = Variant(job, "Text");
    EXPECT_EQ(RunConversionJob(job.Items(job.Pdf("in.pdf", 1), "a", ticket, "processed", kSender, peer.Port()), "",
                               SizedWriters(c.bytes), Quick()),
              0);
    const auto messages = peer.Messages();
    // The refused tries come first and the notice last, so two refusals make three messages. A
    // mismatch ends the whole test, because the checks below rely on the last message being the
    // notice.
    ASSERT_EQ(messages.size(), static_cast<size_t>(c.refused) + 1) << c.bytes;
    const auto& notice = messages.back();
    EXPECT_TRUE(notice.accepted);
    // Unlike the result and failure mails, the notice does not go to the copy address.
    EXPECT_EQ(notice.rcpt, std::vector<std::string>{kSender});
    EXPECT_NE(notice.data.find("Subject: Cannot send the result back\r\n"), std::string::npos);
    EXPECT_NE(notice.data.find("Could not send the result (a.txt).  Please contact the administrator."),
              std::string::npos);
    // This compares two yes-or-no answers, so a reason that appears without being expected fails
    // as well as one that is missing.
    EXPECT_EQ(notice.data.find("The possible reason") != std::string::npos, c.sizeSentence != nullptr);
    if (c.sizeSentence != nullptr) {
      EXPECT_NE(notice.data.find(c.sizeSentence), std::string::npos) << c.bytes;
    }
    const fs::path resend = job.failed / "ResendEmail" / kSender;
    // The full size shows that the result was kept whole, and the next check shows that it was
    // moved out of the result folder, not copied.
    EXPECT_EQ(fs::file_size(resend / "a.txt"), c.bytes);
    EXPECT_FALSE(fs::exists(job.out / "a.txt"));
    EXPECT_TRUE(fs::exists(job.failed / "j.tik"));
    EXPECT_TRUE(fs::exists(job.failed / "Email" / kSender / "a.pdf"));
    EXPECT_NE(job.ErrorText().find("Error: Filename=\"a.txt\", cannot send email out (the result has been placed "
                                   "to the ResendEmail folder " +
                                   resend.string() + ")"),
              std::string::npos);
  }
}

TEST(JobMail, AFailedMailedJobGetsTheFailureMailAndNoNote) {
  SmtpTestPeer peer;
  JobFolders job;
  // An address that would climb out of the failed folder stays one folder inside it.
  const std::string address = "../../x@example.test";
  // The variant is lower-case here, while the HTML test above uses capitals. The job is expected
  // to fail even though the writers would produce their files, so the spelling should not be
  // tidied.
  EXPECT_EQ(
      RunConversionJob(job.Items(job.Pdf("in.pdf", 1), "a", Variant(job, "html"), "processed", address, peer.Port()),
                       "", SizedWriters(10), Quick()),
      0);
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The mail still goes to the address as given; the change of characters applies to the folder
  // name alone.
  EXPECT_EQ(messages[0].rcpt, (std::vector<std::string>{address, "copy@example.test"}));
  EXPECT_NE(messages[0].data.find("Subject: Quorbis Conversion failed\r\n"), std::string::npos);
  EXPECT_NE(messages[0].data.find("Sorry, we cannot convert your pdf file (a)."), std::string::npos);
  EXPECT_FALSE(fs::exists(job.out / "a_error.txt"));
  EXPECT_TRUE(fs::exists(job.failed / "Email" / ".._.._x@example.test" / "a.pdf"));
  // The ticket is filed under a dated folder with the job's name in front, so j.tik of job a
  // becomes a_j.tik.
  EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "a_j.tik"));
}

TEST(JobMail, AResultThatNeverAppearsFailsTheJob) {
  SmtpTestPeer peer;
  JobFolders job;
  S_PDF_EngineParts parts;
  // This writer returns normally but creates no file, so the failure has to come from looking for
  // the result and not from an error in the writer.
  parts.writers[static_cast<size_t>(E_PDF_Writer::Text)] = [](S_PDF_WriterJob&) {};
  EXPECT_EQ(
      RunConversionJob(job.Items(job.Pdf("in.pdf", 1), "a", Variant(job, "Text"), "processed", kSender, peer.Port()),
                       "", parts, Quick()),
      0);
  const auto messages = peer.Messages();
  // The single message is the failure mail, which means no result mail was tried first.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].data.find("Subject: Quorbis Conversion failed\r\n"), std::string::npos);
  EXPECT_NE(job.ErrorText().find("the conversion result was not found"), std::string::npos);
  EXPECT_TRUE(fs::exists(job.failed / "Email" / kSender / "a.pdf"));
}

}  // namespace
