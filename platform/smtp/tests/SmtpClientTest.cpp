// Mails sent to the aiosmtpd peer and read back with Python's own MIME parser.
#include "platform/base/UniqueFd.h"
#include "platform/smtp/SmtpClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/smtp/tests/SmtpTestPeer.h"
#include "testsupport/TestSupport.h"

namespace {

using platform::smtp::SendMail;
using platform::smtp::SmtpAccount;
using platform::smtp::SmtpError;
using platform::smtp::SmtpMessage;
using smtp_test::SmtpTestPeer;

// The smallest message SendMail accepts: one-letter subject and body, no attachment. Tests change
// only the field they are about.
SmtpMessage Mail(std::vector<std::string> to, std::string subject = "s") {
  SmtpMessage m;
  m.from = "a@example.test";
  m.to = std::move(to);
  m.subject = std::move(subject);
  m.body = "b";
  return m;
}

// User and password stay empty, so no login is attempted unless the test sets them. The port is
// passed on unchecked, which lets a test hand in 0.
SmtpAccount Local(int port) {
  SmtpAccount account;
  account.server = "127.0.0.1";
  account.port = port;
  account.connectTimeout = std::chrono::seconds(20);
  account.stallTimeout = std::chrono::seconds(60);
  return account;
}

// Subject, To, the text body and every attachment (name and bytes) of a
// recorded message, as the standard library's MIME parser reads it.
std::string ParsedByPython(const testsupport::TempDir& dir, const std::string& data) {
  // The name is fixed, so calls that share a folder reuse one file; the text has to be taken from
  // the returned string.
  const auto file = dir / "message.eml";
  testsupport::WriteFile(file, data);
  // Prints one line per fact so that the tests can search for whole lines. Attachment bytes come
  // out as hex, which keeps NUL and line breaks comparable as text, and the body goes through
  // repr, which shows a line feed as the two characters \n. The hex() call works because
  // get_content() gives bytes for application/octet-stream; for a text type it would give a str,
  // which has no hex().
  const std::string script =
      "import email, email.policy, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
      "print('subject=' + m['subject'])\n"
      "print('to=' + m['to'])\n"
      "print('date=' + str(m['date'] is not None))\n"
      "for p in m.walk():\n"
      "    if p.get_content_maintype() == 'multipart': continue\n"
      "    if p.get_filename(): print('file=' + p.get_filename() + ':' + p.get_content().hex())\n"
      "    else: print('body=' + repr(p.get_content()))\n";
  // Quoting keeps the script, with its own quotes and line breaks, a single argument to -c; the
  // file path then arrives as sys.argv[1].
  return testsupport::CaptureShell("/usr/bin/python3 -c " + testsupport::ShellQuote(script) + " " +
                                   testsupport::ShellQuote(file.string()));
}

TEST(SmtpClient, SendsRecipientsSubjectBodyAndAttachmentsWithoutAuth) {
  SmtpTestPeer peer;
  testsupport::TempDir dir;
  // Holds a NUL, a byte above 0x7f and a CRLF, which only survive if the attachment is carried as
  // binary.
  static const char kBytes[] = "%PDF\x00\x01\xff result\r\nend";
  // The length is given because a string built from the pointer alone would stop at the NUL after
  // "%PDF". sizeof counts 20 with the terminator, so 19 bytes are kept.
  const std::string bytes(kBytes, sizeof kBytes - 1);
  testsupport::WriteFile(dir / "report_N.rtf", bytes);
  testsupport::WriteFile(dir / "report_page2.pdf", "second");

  SmtpMessage message;
  message.from = "Server <quorbis@example.test>";
  message.to = {"sender@example.test", "copy@example.test"};
  message.subject = "Converted: \xc3\xa9t\xc3\xa9 report";
  message.body = "line one\nline two";
  message.attachments = {(dir / "report_N.rtf").string(), (dir / "report_page2.pdf").string()};
  ASSERT_FALSE(SendMail(Local(peer.Port()), message));

  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].accepted);
  // The envelope carries the bare address, without the display name given in message.from.
  EXPECT_EQ(messages[0].from, "quorbis@example.test");
  EXPECT_EQ(messages[0].rcpt, (std::vector<std::string>{"sender@example.test", "copy@example.test"}));
  EXPECT_EQ(messages[0].auth, "");
  std::string hex;
  // Builds the same lowercase form as Python's hex(): 0x01 becomes "01", 0xff becomes "ff". The
  // unsigned type matters, since a negative char would index before the table.
  for (unsigned char c : bytes) {
    static const char kHex[] = "0123456789abcdef";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  const std::string parsed = ParsedByPython(dir, messages[0].data);
  EXPECT_NE(parsed.find("subject=Converted: \xc3\xa9t\xc3\xa9 report\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("to=sender@example.test, copy@example.test\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("date=True\n"), std::string::npos) << parsed;
  // The closing quote is left out of the search, so a line break at the end of the received body
  // does not matter.
  EXPECT_NE(parsed.find("body='line one\\nline two"), std::string::npos) << parsed;
  // Every attachment, in the order given.
  EXPECT_NE(parsed.find("file=report_N.rtf:" + hex + "\nfile=report_page2.pdf:7365636f6e64\n"), std::string::npos)
      << parsed;
}

// Names the way mail clients read them: an ASCII name quoted as it is; any
// other as RFC 2231 continuations with the encoded-word name beside it, the
// header 7-bit and folded, whatever the name's length. Every mail carries a
// Message-ID of its own in the sender's domain.
TEST(SmtpClient, AttachmentNamesInEveryScriptAndAMessageIdOfItsOwn) {
  SmtpTestPeer peer;
  testsupport::TempDir dir;
  // A quoted ASCII name, a short name with one non-ASCII letter, and a name too long for one
  // header line that also holds ';' and '%', which have a meaning of their own in encoded
  // parameters. The last literal is split after \xbc because the following "be" are hex digits and
  // would be read as part of the escape.
  const std::string names[] = {
      "plain \"quoted\" name.txt",
      "Bericht-\xc3\x9c.txt",
      "\xe5\xa0\xb1\xe5\x91\x8a \xe2\x80\x94 " + std::string(60, 'x') + " Quartalsbericht \xc3\xbc" +
          "ber die Verm\xc3\xb6genslage der Gesellschaft; 100% (final).txt",
  };
  // One peer takes all three mails in turn, so messages[i] below belongs to names[i].
  for (const std::string& name : names) {
    testsupport::WriteFile(dir / name, "bytes");
    SmtpMessage message = Mail({"sender@example.test"});
    message.from = "Server <quorbis@example.test>";
    message.attachments = {(dir / name).string()};
    ASSERT_FALSE(SendMail(Local(peer.Port()), message)) << name;
  }
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 3u);
  std::string ids;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& data = messages[i].data;
    const std::string parsed = ParsedByPython(dir, data);
    // 6279746573 is "bytes", the content of each file, in hex.
    EXPECT_NE(parsed.find("file=" + names[i] + ":6279746573\n"), std::string::npos) << parsed;
    // The mail's own headers end at the blank line that is followed by the first multipart
    // boundary, which starts with "--".
    const std::string headers = data.substr(0, data.find("\r\n\r\n--"));
    // Checks everything ahead of the first base64 content. As a signed char, 0xc3 would be
    // negative and pass as less than 0x80, hence unsigned.
    for (const unsigned char c : data.substr(0, data.find("base64\r\n\r\n"))) EXPECT_LT(c, 0x80) << data;
    const auto partStart = data.find("Content-Type: application/octet-stream");
    ASSERT_NE(partStart, std::string::npos) << data;
    // Ours alone: libcurl adds no second type or disposition of its own.
    EXPECT_EQ(data.find("Content-Type:", partStart + 1), std::string::npos) << data;
    EXPECT_EQ(data.find("Content-Disposition:", data.find("Content-Disposition:") + 1), std::string::npos) << data;
    // The 2 added keeps the CRLF of the last header line, so the loop below measures that line
    // too.
    const std::string partHeaders = data.substr(partStart, data.find("\r\n\r\n", partStart) - partStart + 2);
    std::size_t lineStart = 0;
    // Each round measures one line without its CRLF and continues 2 characters further on, behind
    // it. 78 is the line length RFC 5322 recommends, so a long name has to be folded.
    for (std::size_t end; (end = partHeaders.find("\r\n", lineStart)) != std::string::npos; lineStart = end + 2)
      EXPECT_LE(end - lineStart, 78u) << partHeaders.substr(lineStart, end - lineStart);
    const auto id = headers.find("\r\nMessage-ID: <");
    ASSERT_NE(id, std::string::npos) << headers;
    // 15 is the length of the text searched for above, so the value starts behind '<' and keeps
    // its '>'. When this is the last header no CRLF is found, and substr cuts the resulting huge
    // length at the end of the string.
    const std::string value = headers.substr(id + 15, headers.find("\r\n", id + 2) - id - 15);
    EXPECT_NE(value.find("@example.test>"), std::string::npos) << value;
    EXPECT_EQ(ids.find(value), std::string::npos) << "a Message-ID used twice";
    ids += value;
  }
  // These look at the raw bytes, as the parser would hide which form was sent: quotes escaped with
  // a backslash, UTF-8 bytes percent-encoded (\xc3\x9c as %C3%9C), and a base64 encoded word for
  // readers that do not know the continuations.
  EXPECT_NE(messages[0].data.find("filename=\"plain \\\"quoted\\\" name.txt\""), std::string::npos);
  EXPECT_NE(messages[1].data.find("filename*0*=UTF-8''Bericht-%C3%9C.txt"), std::string::npos);
  EXPECT_NE(messages[1].data.find("name=\"=?UTF-8?B?"), std::string::npos);
}

TEST(SmtpClient, LogsInWithAuthLoginWhenUserOrPasswordIsSet) {
  // The password holds a blank, so a value cut at the first blank would show in the recorded
  // login.
  SmtpTestPeer peer({.auth = "mailer:s3cret pass", .refuse = 0});
  SmtpAccount account = Local(peer.Port());
  account.user = "mailer";
  account.password = "s3cret pass";
  ASSERT_FALSE(SendMail(account, Mail({"b@example.test"})));
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].auth, "LOGIN mailer s3cret pass");

  // A wrong password is refused at AUTH: nothing reaches DATA.
  account.password = "wrong";
  const std::error_code ec = SendMail(account, Mail({"b@example.test"}));
  EXPECT_EQ(ec.category(), platform::smtp::SmtpSessionCategory());
  // The peer's record adds up over the whole test, so a count still at 1 means this attempt left
  // no message.
  EXPECT_EQ(peer.Messages().size(), 1u);

  // Without credentials the server that requires them refuses the mail.
  EXPECT_TRUE(SendMail(Local(peer.Port()), Mail({"b@example.test"})));
  EXPECT_EQ(peer.Messages().size(), 1u);
}

TEST(SmtpClient, ReportsRefusedMessagesAndServersNotThere) {
  // Only the first message is refused; the second, identical one has to get through.
  SmtpTestPeer peer({.auth = "", .refuse = 1});
  const SmtpMessage message = Mail({"b@example.test"});
  const std::error_code refused = SendMail(Local(peer.Port()), message);
  EXPECT_EQ(refused.category(), platform::smtp::SmtpSessionCategory()) << refused.message();
  EXPECT_FALSE(SendMail(Local(peer.Port()), message));
  // A refused message is recorded as well, with accepted unset, so both are counted.
  ASSERT_EQ(peer.Messages().size(), 2u);
  EXPECT_FALSE(peer.Messages()[0].accepted);

  // A port nobody listens on: take a free one and close it again.
  platform::UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // sin_port is still 0 here, which lets the system pick a free port; getsockname then writes the
  // chosen one into addr, where it remains after the socket is closed.
  ASSERT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&addr), &length), 0);
  probe.Reset();
  EXPECT_EQ(SendMail(Local(ntohs(addr.sin_port)), message).category(), platform::smtp::SmtpSessionCategory());
}

TEST(SmtpClient, RefusesBadInputBeforeSendingAnything) {
  SmtpTestPeer peer;
  testsupport::TempDir dir;
  // Each case departs from this message or from a working account in one point, so the expected
  // error can come from that point alone.
  const SmtpMessage good = Mail({"b@example.test"});
  struct Case {
    const char* name;
    SmtpAccount account;
    SmtpMessage message;
    std::error_code expected;
  };
  auto with = [&](auto change) {
    SmtpMessage m = good;
    change(m);
    return m;
  };
  SmtpAccount noServer = Local(peer.Port());
  noServer.server = "";
  SmtpAccount pathInServer = Local(peer.Port());
  pathInServer.server = "127.0.0.1/x";
  SmtpAccount badPort = Local(0);
  // A missing attachment is expected as the plain errno condition, while a folder, which exists
  // but is no regular file, gives kBadAttachment. Error codes are equal only when both category
  // and value match, so the generic category is part of the expectation.
  const Case cases[] = {
      {"command in recipient", Local(peer.Port()),
       with([](SmtpMessage& m) { m.to = {"b@example.test>\r\nRCPT TO:<x@example.test"}; }),
       make_error_code(SmtpError::kBadAddress)},
      {"two recipients in one", Local(peer.Port()),
       with([](SmtpMessage& m) { m.to = {"b@example.test, x@example.test"}; }),
       make_error_code(SmtpError::kBadAddress)},
      {"line break in sender", Local(peer.Port()),
       with([](SmtpMessage& m) { m.from = "Name\r\nBcc: x@example.test <a@example.test>"; }),
       make_error_code(SmtpError::kBadAddress)},
      {"empty sender", Local(peer.Port()), with([](SmtpMessage& m) { m.from = ""; }),
       make_error_code(SmtpError::kBadAddress)},
      {"no recipient", Local(peer.Port()), with([](SmtpMessage& m) { m.to.clear(); }),
       make_error_code(SmtpError::kNoRecipient)},
      {"no server", noServer, good, make_error_code(SmtpError::kNoServer)},
      {"path in server", pathInServer, good, make_error_code(SmtpError::kNoServer)},
      {"port 0", badPort, good, make_error_code(SmtpError::kNoServer)},
      {"attachment is a folder", Local(peer.Port()),
       with([&](SmtpMessage& m) { m.attachments = {dir.path().string()}; }),
       make_error_code(SmtpError::kBadAttachment)},
      {"attachment missing", Local(peer.Port()),
       with([&](SmtpMessage& m) { m.attachments = {(dir / "gone.txt").string()}; }),
       std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMail(c.account, c.message), c.expected) << c.name;
  }
  // Most cases point at this running peer, so a mail that slipped through would be recorded here.
  EXPECT_TRUE(peer.Messages().empty());
  // A header line break in the subject stays inside the Subject header.
  ASSERT_FALSE(SendMail(Local(peer.Port()), with([](SmtpMessage& m) { m.subject = "a\r\nBcc: x@example.test"; })));
  ASSERT_EQ(peer.Messages().size(), 1u);
  EXPECT_EQ(peer.Messages()[0].data.find("\r\nBcc:"), std::string::npos);
  // The address placed in the subject must not turn up in the envelope either.
  EXPECT_EQ(peer.Messages()[0].rcpt, std::vector<std::string>{"b@example.test"});
}

TEST(SmtpClient, MailboxAddressTakesTheAddressOfOneMailbox) {
  using platform::smtp::MailboxAddress;
  // An empty result means refused. Blanks around the mailbox and a comma inside a quoted display
  // name are allowed; a blank in a bare address, text behind '>' and an empty pair of brackets are
  // not.
  EXPECT_EQ(MailboxAddress("a@b.test"), "a@b.test");
  EXPECT_EQ(MailboxAddress("  \"Doe, John\" <a@b.test> "), "a@b.test");
  EXPECT_EQ(MailboxAddress("a b@c.test"), "");
  EXPECT_EQ(MailboxAddress("<a@b.test> trailing"), "");
  EXPECT_EQ(MailboxAddress("<>"), "");
}

}  // namespace
