// Mailed documents the creator cannot take: the sender gets the "Failed
// Inform" mail through the SMTP server of the configuration (aiosmtpd here),
// and the document waits in the sender's failed folder.

#include <gmock/gmock.h>

#include "platform/smtp/tests/SmtpTestPeer.h"
#include "server/core/creation/tests/CreationTestSupport.h"

namespace creationtest {
namespace {

using ::testing::HasSubstr;

class CreationMailTest : public CreationFixture {
 protected:
  void SetUp() override {
    CreationFixture::SetUp();
    g_strSmtpServer = "127.0.0.1";
    g_strSmtpReturnAddress = "quorbis@example.test";
    g_strSmtpCcTo = "copy@example.test";
  }
  void TearDown() override {
    g_strSmtpServer.clear();
    g_strSmtpReturnAddress.clear();
    g_strSmtpCcTo.clear();
    g_nSmtpPort = 25;
    CreationFixture::TearDown();
  }
  _JOB_RECORD& QueueMailed(const std::string& name) {
    _JOB_RECORD& job = Queue(name, "data", fs::path(name).stem().string());
    job.type = 1;
    job.email = "sender@example.test";
    return job;
  }
};

TEST_F(CreationMailTest, UnsupportedMailedDocumentTellsItsSender) {
  smtp_test::SmtpTestPeer peer;
  g_nSmtpPort = peer.Port();
  const std::string source = QueueMailed("plan.xyz").file_path;
  StartPass();
  EXPECT_TRUE(PassResult());

  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, "quorbis@example.test");
  EXPECT_EQ(messages[0].rcpt, (std::vector<std::string>{"sender@example.test", "copy@example.test"}));
  EXPECT_THAT(messages[0].data, HasSubstr("Subject: Failed Inform"));
  EXPECT_THAT(messages[0].data, HasSubstr("Cannot create PDF file from your file (" + source + ")"));
  EXPECT_TRUE(fs::exists(Failed("Email/sender@example.test/plan.xyz")));
  EXPECT_FALSE(fs::exists(Out1() + "/plan_error.txt")) << "a mailed job gets the mail, not a note";
}

TEST_F(CreationMailTest, FailedInformThatCannotBeSentIsLogged) {
  // A port nothing listens on: the peer is gone before the mail is sent.
  { g_nSmtpPort = smtp_test::SmtpTestPeer().Port(); }
  QueueMailed("plan.xyz");
  StartPass();
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(ErrorLogHas("Failed sending the \"Failed Inform\" of file \"plan\" to \"sender@example.test\""));
  EXPECT_TRUE(fs::exists(Failed("Email/sender@example.test/plan.xyz")));
}

}  // namespace
}  // namespace creationtest
