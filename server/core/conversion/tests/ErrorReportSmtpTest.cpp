#include <gtest/gtest.h>

#include "platform/smtp/tests/SmtpTestPeer.h"
#include "server/core/conversion/ErrorReportSmtp.h"
#include "server/core/conversion/tests/WorkersTestSupport.h"

namespace {

using namespace workerstest;

// The failure notice goes out with the server's SMTP settings: its return
// address, the sender and the copy recipient, AUTH LOGIN with the account.
TEST(ErrorReportSmtpTest, NoticeReachesTheSenderAndTheCopyRecipient) {
  Installation inst;
  smtp_test::SmtpTestPeer peer({.auth = "mailer:s3cret pass/word"});
  g_strSmtpServer = "127.0.0.1";
  g_nSmtpPort = peer.Port();
  SendErrorReportMail({"who@example.test", "Quorbis TimeOut", "TimeOut occured diring the processing of the file (a)"});
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].accepted);
  EXPECT_EQ(messages[0].from, "server@example.test");
  EXPECT_EQ(messages[0].rcpt, (std::vector<std::string>{"who@example.test", "copy@example.test"}));
  EXPECT_EQ(messages[0].auth, "LOGIN mailer s3cret pass/word");
  EXPECT_NE(messages[0].data.find("Subject: Quorbis TimeOut"), std::string::npos);
  EXPECT_NE(messages[0].data.find("TimeOut occured diring the processing of the file (a)"), std::string::npos);
}

// A notice that cannot go out says so in the logs, without the password.
TEST(ErrorReportSmtpTest, FailedNoticeIsLoggedWithoutThePassword) {
  Installation inst;
  smtp_test::SmtpTestPeer peer({.auth = "mailer:another password"});
  g_strSmtpServer = "127.0.0.1";
  g_nSmtpPort = peer.Port();
  SendErrorReportMail({"who@example.test", "Quorbis TimeOut", "body"});
  const std::string log = inst.LogText();
  EXPECT_NE(log.find("Error: Cannot send the mail \"Quorbis TimeOut\" to who@example.test ("), std::string::npos)
      << log;
  EXPECT_NE(inst.ErrorLogText().find("Cannot send the mail"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

}  // namespace
