/*
 * Gives hand-written mail texts to CPop3Message and checks what it reads out of them: the split
 * into headers and body, single header values and the address to reply to. The last test calls the
 * parsing functions for a header's value and parameters directly, without a message around them.
 * No server or file is involved, so each case stands on its own.
 */
#include "server/mail/Pop3Message.h"

#include <gtest/gtest.h>

#include <string>

#include "server/mail/MailHeader.h"

namespace {

using namespace std::string_literals;

CPop3Message Message(std::string text) {
  CPop3Message message;
  message.SetText(std::move(text));
  return message;
}

TEST(Pop3Message, HeadersAndBodySplitAtTheFirstEmptyLine) {
  // Only the first empty line splits; the one after "body" stays in the body. The CR LF before the
  // split belongs to neither part, while a text without an empty line is all headers and keeps its
  // last CR LF.
  const CPop3Message m = Message("Subject: a\r\n\r\nbody\r\n\r\nmore\0tail"s);
  EXPECT_EQ(m.GetHeaders(), "Subject: a");
  EXPECT_EQ(m.GetBody(), "body\r\n\r\nmore\0tail"s);  // NUL and all after it kept

  const CPop3Message headersOnly = Message("Subject: a\r\nFrom: b\r\n");
  EXPECT_EQ(headersOnly.GetHeaders(), "Subject: a\r\nFrom: b\r\n");
  EXPECT_EQ(headersOnly.GetBody(), "");
}

TEST(Pop3Message, HeaderValuesAreFoundWithoutCaseAndUnfolded) {
  // A name counts only at the start of a line, so neither the "from:" inside X-Note nor the query
  // "Note" matches that line. The line break and tab of the folded Subject become one space, and
  // blanks at the ends of a value go.
  const CPop3Message m = Message(
      "X-Note: from: not this\r\n"
      "subject: first part\r\n\tsecond part  \r\n"
      "From:  Ann <ann@example.org>\r\n"
      "From: second@example.org\r\n"
      "\r\n"
      "Reply-To: in the body\r\n");
  EXPECT_EQ(m.GetHeaderValue("Subject"), "first part second part");
  EXPECT_EQ(m.GetFrom(), "Ann <ann@example.org>");  // the first From, trimmed
  EXPECT_EQ(m.GetHeaderValue("Reply-To"), "");      // body lines are no headers
  EXPECT_EQ(m.GetHeaderValue("Note"), "");
}

TEST(Pop3Message, ReplyAddressFallsBackThroughTheSenderFields) {
  // Reply-To wins over From even when it stands later, and Sender wins over Return-Path. A field
  // with nothing but blanks counts as absent, so the search goes on to From. The value comes back
  // whole, name and brackets included.
  struct Case {
    const char* headers;
    const char* reply;
  } cases[] = {
      {"From: a@x\r\nReply-To: r@x\r\n", "r@x"},        {"From: Ann <a@x>\r\n", "Ann <a@x>"},
      {"Sender: s@x\r\nReturn-Path: <p@x>\r\n", "s@x"}, {"Return-Path: <p@x>\r\n", "<p@x>"},
      {"Reply-To:  \r\nFrom: a@x\r\n", "a@x"},          {"Subject: none\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Message(std::string(c.headers) + "\r\nbody").GetReplyAddress(), c.reply);
}

TEST(Pop3Message, ExtractAddressTakesTheTextInAngleBrackets) {
  EXPECT_EQ(ExtractAddress("Ann Example <ann@example.org>"), "ann@example.org");
  EXPECT_EQ(ExtractAddress("ann@example.org"), "ann@example.org");
  // The bracket must close after it opens: here ">" comes first and "<" is never closed, so the
  // text is returned unchanged. Empty brackets do the same, and of two pairs the first is taken.
  EXPECT_EQ(ExtractAddress("odd > order <a@x"), "odd > order <a@x");
  EXPECT_EQ(ExtractAddress("empty <>"), "empty <>");
  EXPECT_EQ(ExtractAddress("a <b> <c>"), "b");
}

TEST(Pop3Message, BoundaryIsAParameterOfTheContentType) {
  // On a folded last header line: the value ends where the header block ends.
  EXPECT_EQ(Message("Subject: x\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"b1 b2\"\r\n\r\n--b1 b2\r\n")
                .GetHeaderParameter("boundary"),
            "b1 b2");
  // Parameter names match in any case, and a semicolon ends an unquoted value.
  EXPECT_EQ(Message("Content-Type: multipart/mixed; BOUNDARY=plain; charset=x\r\n\r\n").GetHeaderParameter("boundary"),
            "plain");
  // Only the Content-Type counts: text elsewhere naming a boundary does not.
  EXPECT_EQ(Message("Subject: boundary=evil\r\nContent-Type: text/plain\r\n\r\n").GetHeaderParameter("boundary"), "");
}

TEST(MailHeader, ParametersQuotedOrNot) {
  // Inside quotes a semicolon is part of the value and a backslash keeps the quote after it, so
  // the file name runs on to "b.pdf". Asking for "name" must not match the end of "filename".
  const std::string value = R"(attachment; size=12; filename="a \"q\"; b.pdf"; creation-date="x")";
  EXPECT_EQ(HeaderMainValue(value), "attachment");
  EXPECT_EQ(HeaderParameter(value, "filename"), "a \"q\"; b.pdf");
  EXPECT_EQ(HeaderParameter(value, "size"), "12");
  EXPECT_EQ(HeaderParameter(value, "name"), "");
  EXPECT_EQ(HeaderParameter("attachment; filename=report.pdf", "FileName"), "report.pdf");
  // A missing closing quote does not lose the value; it runs to the end of the header.
  EXPECT_EQ(HeaderParameter("attachment; filename=\"unterminated", "filename"), "unterminated");
  EXPECT_EQ(HeaderParameter("attachment", "filename"), "");
  // The main value is trimmed and put in lower case, so callers can compare it directly.
  EXPECT_EQ(HeaderMainValue(" Inline ;filename=x"), "inline");
}

}  // namespace
