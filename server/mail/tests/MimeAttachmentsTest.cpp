/*
 * Feeds hand-written mails through ParseMimeParts and checks which parts become documents, under
 * which names and in which order, then saves them to a private folder and checks the files.
 * Multipart and Attachment build the mail text, Parse turns it into a Parsed, and Names and
 * Content read the table by position. Positions follow the sorted names, not the order in the
 * mail, so expected indexes must be worked out after sorting and renaming. The fixture's Save runs
 * the same parse and hands the table to SaveMessageAttachments, which undoes the transfer
 * encoding. The last test checks name cutting alone, without a mail.
 */
#include "server/mail/MimeAttachments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/mail/AttachmentSave.h"
#include "server/mail/Pop3Message.h"
#include "server/mail/tests/MailTestSupport.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Strings = std::vector<std::string>;

struct Part {
  // Each header line must bring its own CR LF: Multipart adds just one more, which then forms the
  // blank line before the content.
  std::string headers;  // without the blank line
  std::string content;
};

// A multipart message with boundary "b1" and the given top-level parts.
std::string Multipart(const std::vector<Part>& parts,
                      const std::string& contentType = "Content-Type: multipart/mixed; boundary=\"b1\"\r\n") {
  // The contentType text must also end in CR LF, since the CR LF after it is the blank line that
  // ends the mail's headers. Preamble and epilogue stand outside the delimiters, so a parser that
  // took them for a part would change the counts.
  std::string text = "From: Ann <ann@example.org>\r\n" + contentType + "\r\npreamble\r\n";
  // The CR LF written after the content belongs to the next delimiter, so a part whose content
  // ends in CR LF has two there and must keep the first.
  for (const Part& p : parts) text += "--b1\r\n" + p.headers + "\r\n" + p.content + "\r\n";
  return text + "--b1--\r\nepilogue\r\n";
}

// The name goes between the quotes unescaped, so a backslash in it acts as a quoted-string escape.
// Text in `more` lands behind the disposition and has to be whole header lines, each with its CR
// LF.
Part Attachment(const std::string& name, const std::string& content, const std::string& more = "") {
  return {
      "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n" + more,
      content};
}

// Keeps the success flag apart from the count: a mail that was taken apart but holds no document
// gives ok = true and count = 0.
struct Parsed {
  bool ok = false;
  int count = 0;
  CAttachmentTable table;
};

// The message is destroyed on return while the tests go on reading content from the table, so they
// also depend on the table not pointing into the message.
Parsed Parse(const std::string& text) {
  CPop3Message message;
  message.SetText(text);
  Parsed parsed;
  parsed.ok = ParseMimeParts(parsed.table, message, parsed.count);
  return parsed;
}

Strings Names(const CAttachmentTable& table) {
  Strings names;
  for (int i = 0; i < table.Count(); ++i) {
    std::string name;
    std::string_view content;
    table.GetAttachment(i, name, content);
    names.push_back(name);
  }
  return names;
}

// Gives the bytes as they stood in the mail, still transfer-encoded, and on request the encoding
// GetAttachment reports. The view is copied to a string, so the result outlives a temporary table.
std::string Content(const CAttachmentTable& table, int position, int* encoding = nullptr) {
  std::string name;
  std::string_view content;
  const int e = table.GetAttachment(position, name, content);
  if (encoding != nullptr) *encoding = e;
  return std::string(content);
}

// Duplicates are numbered from 0 in the order they arrive, with the number before the extension,
// or at the end when there is none: three "report.pdf" become "report.pdf", "report_0.pdf" and
// "report_1.pdf".
TEST(MimeAttachments, AttachmentsAreTakenInNameOrderWithDuplicatesRenamed) {
  const Parsed p = Parse(Multipart({
      {"Content-Type: text/plain\r\n", "Please convert."},
      Attachment("b.doc", "B"),
      Attachment("report.pdf", "R1"),
      Attachment("A.doc", "A"),
      Attachment("report.pdf", "R2"),
      Attachment("a.pdf", "a"),
      Attachment("report.pdf", "R3"),
      Attachment("noext", "N1"),
      Attachment("noext", "N2"),
      Attachment(".profile", "P1"),
      Attachment(".profile", "P2"),
  }));
  ASSERT_TRUE(p.ok);
  // Eleven parts went in; the text part is no document, which leaves ten.
  EXPECT_EQ(p.count, 10);
  // A leading dot would hide the file: the name after it is taken.
  EXPECT_EQ(Names(p.table), (Strings{"A.doc", "a.pdf", "b.doc", "noext", "noext_0", "profile", "profile_0",
                                     "report.pdf", "report_0.pdf", "report_1.pdf"}));
  // The first arrival keeps the plain name and the later ones take the suffixes, so R1 to R3 show
  // that content stays with its own name through renaming and sorting.
  EXPECT_EQ(Content(p.table, 7), "R1");
  EXPECT_EQ(Content(p.table, 8), "R2");
  EXPECT_EQ(Content(p.table, 9), "R3");
  // Positions run from 0 to 9, so 10 is the first one past the end and must throw rather than
  // return something empty.
  EXPECT_THROW(Content(p.table, 10), std::out_of_range);
}

// A part counts when a file name can be found for it or, as with the unnamed PDF, made up from its
// type. Names are decoded before they are cleaned: "..%2F..%2Fetc%2Fx.pdf" becomes
// "../../etc/x.pdf", its slashes turn into "_" and the leading dots go, which leaves
// "_.._etc_x.pdf". Cleaning first would let the encoded slashes through.
TEST(MimeAttachments, WhichPartsAreDocumentsAndTheirDecodedNames) {
  struct Case {
    const char* what;
    Part part;
    std::string name;  // empty: not taken
  } cases[] = {
      {"attachment without parameters and no file name", {"Content-Disposition: attachment\r\n", "x"}, ""},
      {"unnamed PDF attachment", {"Content-Type: application/pdf\r\nContent-Disposition: attachment\r\n", "x"},
       "attachment.pdf"},
      {"inline with a file name", {"Content-Disposition: inline; filename=\"scan.pdf\"\r\n", "x"}, "scan.pdf"},
      {"inline without a file name", {"Content-Disposition: inline\r\n", "x"}, ""},
      {"file name only in the content type", {"Content-Type: application/pdf; name=\"a.pdf\"\r\n", "x"}, "a.pdf"},
      {"content type name under an attachment without filename",
       {"Content-Type: application/pdf; name=\"=?UTF-8?B?w5wucGRm?=\"\r\nContent-Disposition: attachment\r\n",
        "x"},
       "\xc3\x9c.pdf"},
      {"header names in any case", {"content-disposition: ATTACHMENT; FILENAME=a.pdf\r\n", "x"}, "a.pdf"},
      {"folded disposition", {"Content-Disposition: attachment;\r\n\tfilename=\"a.pdf\"\r\n", "x"}, "a.pdf"},
      {"RFC 2231 name decoded",
       {"Content-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n", "x"},
       "r\xc3\xa9sum\xc3\xa9.pdf"},
      {"RFC 2231 continued name, folded over lines",
       {"Content-Disposition: attachment;\r\n filename*0*=UTF-8''Bericht-%C3%9C-;\r\n filename*1*=Quartal.pdf\r\n", "x"},
       "Bericht-\xc3\x9c-Quartal.pdf"},
      {"encoded word name", {"Content-Disposition: attachment; filename=\"=?UTF-8?Q?Bericht-=C3=9C.pdf?=\"\r\n", "x"},
       "Bericht-\xc3\x9c.pdf"},
      {"decoded name still one path component",
       {"Content-Disposition: attachment; filename*=UTF-8''..%2F..%2Fetc%2Fx.pdf\r\n", "x"}, "_.._etc_x.pdf"},
      {"disposition text in the content only",
       {"Content-Type: text/plain\r\n", "Content-Disposition: attachment; filename=\"x.pdf\""},
       ""},
      {"form data", {"Content-Disposition: form-data; filename=\"a.pdf\"\r\n", "x"}, ""},
      {"plain text body", {"Content-Type: text/plain; charset=utf-8\r\n", "hello"}, ""},
  };
  for (const Case& c : cases) {
    // Every case is the sole part of its own mail, so one case cannot rename or reorder another's
    // result.
    const Parsed p = Parse(Multipart({c.part}));
    // Parsing succeeds for the cases that are not taken too; only the count and the names tell
    // them apart.
    ASSERT_TRUE(p.ok) << c.what;
    EXPECT_EQ(p.count, c.name.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(Names(p.table), c.name.empty() ? Strings{} : Strings{c.name}) << c.what;
  }
}

TEST(MimeAttachments, ContentIsThePartBodyWithoutTheDelimitersLineEnd) {
  // Lines that only look like delimiters, a NUL, and a line end of its own at
  // the end: all kept, and only the CR LF before the delimiter left out.
  const std::string binary = "line\r\n\r\n--b1x not a delimiter\r\n -- b1\r\nend\0\xff\r\n"s;
  const Parsed p = Parse(Multipart({
      Attachment("raw.bin", binary),
      {"Content-Transfer-Encoding: BASE64\r\nContent-Disposition: attachment; filename=\"b.pdf\"\r\n", "QUJD"},
      {"Content-Disposition: attachment; filename=\"q.txt\"\r\nContent-Transfer-Encoding: Quoted-Printable\r\n",
       "a=3Db"},
      Attachment("empty.txt", ""),
  }));
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(Names(p.table), (Strings{"b.pdf", "empty.txt", "q.txt", "raw.bin"}));
  int encoding = -1;
  // The content ends in a CR LF of its own and Multipart adds a second; just the second is
  // dropped. The s suffix on the literal keeps its NUL, where a plain C string would end and hide
  // the \xff behind it.
  EXPECT_EQ(Content(p.table, 3, &encoding), binary);
  EXPECT_EQ(encoding, kEncodingNone);
  // Parsing leaves "QUJD" encoded and only records how to decode it; decoding is left to the
  // saving step. The mixed-case encoding names, and the headers in either order, must give the
  // same constants.
  EXPECT_EQ(Content(p.table, 0, &encoding), "QUJD");
  EXPECT_EQ(encoding, kEncodingBase64);
  EXPECT_EQ(Content(p.table, 2, &encoding), "a=3Db");
  EXPECT_EQ(encoding, kEncodingQuotedPrintable);
  // An empty part is still a document, with zero bytes of content.
  EXPECT_EQ(Content(p.table, 1), "");
}

TEST(MimeAttachments, BoundaryFromTheHeaderOrTheFirstBodyLine) {
  // Boundary on a folded last header line.
  Parsed p = Parse(Multipart({Attachment("a.pdf", "A")}, "Content-Type: multipart/mixed;\r\n boundary=b1\r\n"));
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.count, 1);

  // No boundary parameter: the body's first line, dashes and all, is the delimiter.
  p = Parse("Subject: x\r\n\r\n--zz\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\nA\r\n--zz--\r\n");
  // "--zz" serves as the delimiter and "--zz--" as its closing form, just as if the header had
  // named the boundary zz.
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(Content(p.table, 0), "A");

  // Nothing to take a boundary from.
  EXPECT_FALSE(Parse("Subject: x\r\n\r\n\r\nbody").ok);
  // A first line without its line end is not accepted as a delimiter, and the case below has no
  // body at all.
  EXPECT_FALSE(Parse("Subject: x\r\n\r\nno line end").ok);
  EXPECT_FALSE(Parse("Subject: only headers\r\n").ok);
  // A boundary no sender makes is refused rather than searched for.
  EXPECT_FALSE(Parse("Content-Type: multipart/mixed; boundary=" + std::string(300, 'b') + "\r\n\r\nx\r\n").ok);

  // A boundary but no attachment part.
  p = Parse(Multipart({{"Content-Type: text/plain\r\n", "hello"}}));
  // Finding no document is a success, unlike the refusals above.
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.count, 0);
}

// The walk goes into nested multiparts and forwarded mails, and all finds land in one table sorted
// by name, whatever their depth.
TEST(MimeAttachments, DocumentsAtEveryLevelAndInForwardedMailsCountButNotAPagesPictures) {
  const std::string forwarded =
      "From: Bob <bob@example.org>\r\nContent-Type: multipart/mixed; boundary=\"fw\"\r\n\r\n"
      "--fw\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
      "--fw\r\nContent-Type: application/pdf; name=\"forwarded.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
      "\r\nRg==\r\n--fw--\r\n";
  const std::string nested =
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
      "--inner\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
      "--inner\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
      "--rel\r\nContent-Type: text/html\r\n\r\n<img src=cid:logo>\r\n"
      "--rel\r\nContent-Type: image/png; name=\"logo.png\"\r\nContent-ID: <logo>\r\n"
      "Content-Disposition: inline; filename=\"logo.png\"\r\n\r\nP\r\n"
      "--rel\r\nContent-Type: application/pdf\r\nContent-ID: <doc>\r\n"
      "Content-Disposition: attachment; filename=\"meant.pdf\"\r\n\r\nM\r\n--rel--\r\n"
      "--inner\r\nContent-Disposition: attachment; filename=\"deep.pdf\"\r\n\r\nD\r\n--inner--\r\n"
      "--b1\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"Fwd.eml\"\r\n\r\n" +
      forwarded +
      "\r\n--b1\r\nContent-Disposition: attachment; filename=\"top.pdf\"\r\n\r\nT\r\n"
      "--b1\r\nContent-Disposition: attachment; filename=\"unterminated.pdf\"\r\n\r\nU\r\n";
  const Parsed p = Parse("Subject: x\r\n" + nested);
  ASSERT_TRUE(p.ok);
  // Three names are left out: "logo.png" is an inline picture the HTML part refers to by its
  // Content-ID, "Fwd.eml" is replaced by the document inside it, and "unterminated.pdf" has no
  // delimiter after it. "meant.pdf" has a Content-ID too, but its attachment disposition makes it
  // count.
  EXPECT_EQ(Names(p.table), (Strings{"deep.pdf", "forwarded.pdf", "meant.pdf", "top.pdf"}));
  EXPECT_EQ(Content(p.table, 1), "Rg==");

  // Nesting beyond what any mailer writes is not followed, and costs nothing.
  std::string deep = "Content-Disposition: attachment; filename=\"bottom.pdf\"\r\n\r\nB\r\n";
  // Wraps from the inside out, so L49 ends up outermost and bottom.pdf lies under 50 multiparts.
  // Each level has its own boundary, so the levels can be told apart.
  for (int level = 0; level < 50; ++level) {
    const std::string b = "L" + std::to_string(level);
    deep = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + deep + "--" + b +
           "--\r\n";
  }
  const Parsed tooDeep = Parse("Subject: x\r\n" + deep);
  // Too deep a nesting is no failure: the mail parses and the buried document is just not listed.
  EXPECT_TRUE(tooDeep.ok);
  EXPECT_EQ(tooDeep.count, 0);
}

TEST(MimeAttachments, AMailThatIsOneDocument) {
  const struct {
    const char* what;
    std::string mail;
    Strings names;
  } cases[] = {
      {"PDF body named by its disposition",
       "From: a@example.org\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename*=UTF-8''Bericht-%C3%9C.pdf\r\n\r\nJVBERg==\r\n",
       {"Bericht-\xc3\x9c.pdf"}},
      {"PDF body named by its content type",
       "From: a@example.org\r\nContent-Type: application/pdf; name=scan.pdf\r\n\r\n%PDF\r\n", {"scan.pdf"}},
      {"PDF body without a name", "From: a@example.org\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n",
       {"attachment.pdf"}},
      // Its first line is no delimiter, however the text goes on.
      {"a plain text mail",
       "From: a@example.org\r\nContent-Type: text/plain\r\n\r\nhello\r\nContent-Disposition: attachment; "
       "filename=\"quoted.pdf\"\r\n\r\nQ\r\nhello\r\n",
       {}},
  };
  // The plain text mail also reports ok with an empty list, though its body quotes a whole
  // attachment header.
  for (const auto& c : cases) {
    const Parsed p = Parse(c.mail);
    EXPECT_TRUE(p.ok) << c.what;
    EXPECT_EQ(Names(p.table), c.names) << c.what;
  }
  // No delimiter follows a single-part body, so its final CR LF is content and stays, unlike in a
  // multipart.
  EXPECT_EQ(Content(Parse(cases[0].mail).table, 0), "JVBERg==\r\n");
}

// Cleaning renames and never refuses, so all six attachments survive. The quoted name `a/b\\c.doc`
// holds an escaped backslash, that is one character, and so yields "a_b_c.doc" with a single "_"
// there. Nothing is left of ".." once its leading dots are gone, which gives "attachment".
TEST(MimeAttachments, OutsideNamesBecomeOneSafePathComponent) {
  const Parsed p = Parse(Multipart({
      Attachment("../../etc/evil.pdf", "1"),
      Attachment("..", "2"),
      Attachment("a/b\\\\c.doc", "3"),
      Attachment("ctl\x01here.pdf", "4"),
      Attachment(std::string(300, 'n') + ".pdf", "5"),
      Attachment(std::string(300, 'n') + ".pdf", "6"),
  }));
  ASSERT_TRUE(p.ok);
  const Strings names = Names(p.table);
  ASSERT_EQ(names.size(), 6u);
  for (const std::string& name : names) {
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(name, "..");
    EXPECT_LE(name.size(), 255u);
  }
  EXPECT_EQ(names[0], "_.._etc_evil.pdf");
  EXPECT_EQ(names[1], "a_b_c.doc");
  EXPECT_EQ(names[2], "attachment");
  EXPECT_EQ(names[3], "ctl_here.pdf");
  // Long names are cut so that a duplicate's suffix still fits; the
  // extension stays.
  EXPECT_EQ(names[4], std::string(236, 'n') + ".pdf");
  EXPECT_EQ(names[5], std::string(236, 'n') + "_0.pdf");
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty sender folder
// and a log holding its own lines alone.
class AttachmentSaveTest : public ::testing::Test {
 protected:
  // The folder has to exist before Save: SaveMessageAttachments does not create a missing one,
  // which the test with "/missing" relies on.
  AttachmentSaveTest() : root_("mail-save") { fs::create_directories(Folder()); }
  std::string Inbox() const { return (root_.path() / "inbox").string(); }
  std::string Folder() const { return SenderMailFolder(Inbox(), "ann@example.org"); }
  SavedAttachments Save(const std::string& text) {
    const Parsed p = Parse(text);
    // ASSERT_TRUE cannot stand here, because it returns without a value and this method has a
    // result.
    EXPECT_TRUE(p.ok);
    return SaveMessageAttachments(p.table, p.count, "mailbox", "ann@example.org", Folder());
  }
  std::string Saved(const std::string& name) const { return testsupport::ReadFile(fs::path(Folder()) / name); }

  testsupport::TempDir root_;
  mailtest::LogCapture log_;
};

TEST_F(AttachmentSaveTest, SavesDecodedBytesUnderNamesNewInTheFolder) {
  testsupport::WriteFile(fs::path(Folder()) / "report.pdf", "old");
  testsupport::WriteFile(fs::path(Folder()) / "report_0.pdf", "older");
  const SavedAttachments saved = Save(Multipart({
      Attachment("report.pdf", "UERG", "Content-Transfer-Encoding: base64\r\n"),
      Attachment("letter.doc", "caf=C3=A9", "Content-Transfer-Encoding: quoted-printable\r\n"),
      Attachment("notes.txt", "as\r\nit stands\r\n"),
  }));
  // Lists the names used on disk, not those in the mail, so a caller can open the files directly.
  EXPECT_EQ(saved.documents, (Strings{"letter.doc", "notes.txt", "report_1.pdf"}));
  EXPECT_EQ(saved.ticket, "");
  // renamedFrom and renamedTo belong together by position; attachments saved under their own name
  // appear in neither.
  EXPECT_EQ(saved.renamedFrom, Strings{"report.pdf"});
  EXPECT_EQ(saved.renamedTo, Strings{"report_1.pdf"});
  EXPECT_EQ(Saved("report.pdf"), "old");  // nothing already there is overwritten
  EXPECT_EQ(Saved("report_0.pdf"), "older");
  EXPECT_EQ(Saved("report_1.pdf"), "PDF");
  EXPECT_EQ(Saved("letter.doc"), "caf\xc3\xa9");
  EXPECT_EQ(Saved("notes.txt"), "as\r\nit stands\r\n");
  // A mailbox is not a shared folder: what came in a mail is the server's alone.
  for (const std::string& name : saved.documents)
    EXPECT_EQ(fs::status(fs::path(Folder()) / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  EXPECT_NE(log_.Text().find("Emailbox (mailbox) retrieved Email from ann@example.org : Attachment: letter.doc"),
            std::string::npos);
}

// The ticket extension is recognised in either case, and every ticket is kept out of the
// documents, also one that is passed over.
TEST_F(AttachmentSaveTest, TheLastTicketInNameOrderIsTheMessagesTicket) {
  const SavedAttachments saved = Save(Multipart({
      Attachment("job.TIK", "first"),
      Attachment("report.pdf", "R"),
      Attachment("later.tik", "second"),
  }));
  // "job.TIK" sorts before "later.tik" and "report.pdf": saved, but neither a
  // document nor the ticket.
  EXPECT_EQ(saved.ticket, "later.tik");
  EXPECT_EQ(saved.documents, Strings{"report.pdf"});
  EXPECT_EQ(Saved("job.TIK"), "first");
}

TEST_F(AttachmentSaveTest, NothingIsWrittenOutsideTheSendersFolder) {
  const SavedAttachments saved = Save(Multipart({
      Attachment("../../escape.pdf", "1"),
      Attachment("..", "2"),
      Attachment("/etc/passwd", "3"),
  }));
  // Hostile names are saved under cleaned ones, not dropped, so all three are reported.
  EXPECT_EQ(saved.documents.size(), 3u);
  // The whole private root is searched, not just the sender's folder: "../../escape.pdf" taken
  // literally would land directly in the root and show up here. The log has a folder of its own
  // and adds nothing to the list.
  std::vector<std::string> everywhere;
  for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
    if (entry.is_regular_file()) everywhere.push_back(fs::relative(entry.path(), root_.path()).string());
  // Directory iteration has no fixed order, so the list is sorted before it is compared.
  std::sort(everywhere.begin(), everywhere.end());
  EXPECT_EQ(everywhere, (Strings{"inbox/ann@example.org/_.._escape.pdf", "inbox/ann@example.org/_etc_passwd",
                                 "inbox/ann@example.org/attachment"}));
  // The sender's address is one path component too.
  EXPECT_EQ(SenderMailFolder("/in", "../../x/y"), "/in/.._.._x_y");
  // A sender keeps its leading dots, unlike an attachment, as long as the result is not itself a
  // step upwards; ".." alone is replaced. A slash already ending the inbox path is not doubled.
  EXPECT_EQ(SenderMailFolder("/in/", ".."), "/in/unknown_sender");
}

TEST_F(AttachmentSaveTest, AnAttachmentThatCannotBeWrittenIsSkippedAndTheOthersAreSaved) {
  const Parsed p = Parse(Multipart({Attachment("a.pdf", "A"), Attachment("b.pdf", "B")}));
  // The folder does not exist, so each write fails; the call still returns normally, with no
  // documents and a log line naming the attachment.
  const SavedAttachments saved =
      SaveMessageAttachments(p.table, p.count, "mailbox", "ann@example.org", Folder() + "/missing");
  EXPECT_TRUE(saved.documents.empty());
  EXPECT_NE(log_.Text().find("could not save attachment a.pdf"), std::string::npos);
  // Saving the same table again into the real folder shows that the failed attempt left it usable.
  const SavedAttachments good = SaveMessageAttachments(p.table, p.count, "mailbox", "ann@example.org", Folder());
  EXPECT_EQ(good.documents, (Strings{"a.pdf", "b.pdf"}));
}

}  // namespace

namespace {

// A job's paths hold the folder as well as the name: the name is cut to what
// is left, the extension kept, room left for a unique suffix and the longest
// result ending; a folder that leaves no room refuses the name.
TEST(AttachmentNames, CutToFitTheWholePath) {
  // Two bytes in UTF-8, so a cut counted in bytes can fall in its middle.
  const std::string ue = "\xc3\x9c";
  const struct {
    const char* what;
    std::string name;
    std::size_t folder;
    std::string expected;
  } cases[] = {
      {"short name, short folder", "report.pdf", 40, "report.pdf"},
      {"long name after a long folder", std::string(200, 'n') + ".pdf", 150, std::string(259 - 150 - 1 - 15 - 5, 'n') + ".pdf"},
      {"cut never splits a character", "a" + std::string(60, 'x') + ue + ue + ".pdf", 259 - 1 - 15 - 5 - 62,
       "a" + std::string(60, 'x') + ".pdf"},
      {"a long extension is cut with the name", "n." + std::string(40, 'e'), 200, "n." + std::string(36, 'e')},
      {"no room at all", "report.pdf", 245, ""},
  };
  // The stem may have 259 - folder - 1 - 15 - 5 bytes. Folder 150 leaves 88, with ".pdf" on top.
  // Folder 176 leaves 62, but byte 62 is the first half of a character, so the cut moves back to
  // 61. Folder 200 leaves 38, which "n." and 36 letters fill, as so long an extension counts as
  // part of the stem. Folder 245 gives -7, hence the empty result.
  for (const auto& c : cases) EXPECT_EQ(FitAttachmentName(c.name, c.folder), c.expected) << c.what;
}

}  // namespace
