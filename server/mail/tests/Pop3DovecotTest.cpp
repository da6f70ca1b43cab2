// The POP3 client against a real Dovecot server on 127.0.0.1, started for this
// test program by scripts/peers/dovecot-start and stopped by its pid.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "server/mail/Pop3Connection.h"
#include "server/mail/Pop3Message.h"
#include "server/mail/tests/DovecotPeer.h"
#include "server/mail/tests/MailTestSupport.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class Pop3DovecotTest : public mailtest::DovecotTest {
 protected:
  // Messages are numbered from 1 in the order given here, which the tests rely on when they
  // compare number n with entry n - 1.
  void Deliver(const std::vector<std::string>& messages) { peer_->Deliver(messages); }

  bool Connect(CPop3Connection& c) { return c.Connect(peer_->host, peer_->user, peer_->password, peer_->port); }

  mailtest::LogCapture log_;
};

// The second message has lines the server must send with an extra dot, one of them a lone dot that
// would otherwise end the reply early. The third holds one line of 100000 characters, to make a
// reply far longer than the others. The lines end in CR LF, so sizes and texts can be compared
// byte for byte.
const std::vector<std::string> kMessages = {
    "From: Ann <ann@example.org>\r\nSubject: one\r\n\r\nfirst body\r\n",
    "From: Bob <bob@example.org>\r\nSubject: dots\r\n\r\n.leading dot\r\n..two dots\r\n.\r\nlast line\r\n",
    "From: Cid <cid@example.org>\r\nSubject: three\r\n\r\n" + std::string(100000, 'x') + "\r\n",
};

TEST_F(Pop3DovecotTest, StatAndListGiveTheStoredSizes) {
  Deliver(kMessages);
  CPop3Connection c;
  ASSERT_TRUE(Connect(c));
  EXPECT_TRUE(c.Noop());
  int count = 0;
  std::int64_t size = 0;
  ASSERT_TRUE(c.Stat(count, size));
  EXPECT_EQ(count, 3);
  // Sizes count the stored bytes, without the dots added in transit: the dotted second message
  // would otherwise come out larger than its text.
  EXPECT_EQ(size, static_cast<std::int64_t>(kMessages[0].size() + kMessages[1].size() + kMessages[2].size()));
  for (int n = 1; n <= 3; ++n) {
    std::uint32_t listed = 0;
    ASSERT_TRUE(c.GetMessageSize(n, listed));
    EXPECT_EQ(listed, kMessages[static_cast<std::size_t>(n - 1)].size()) << "message " << n;
  }
  std::uint32_t listed = 0;
  // Three messages are listed, so 4 is the first number outside the listing.
  EXPECT_THROW(c.GetMessageSize(4, listed), std::invalid_argument);
  EXPECT_TRUE(c.Disconnect());
}

TEST_F(Pop3DovecotTest, RetrieveGivesTheStoredMessageWithoutByteStuffing) {
  Deliver(kMessages);
  CPop3Connection c;
  ASSERT_TRUE(Connect(c));
  for (int n = 1; n <= 3; ++n) {
    CPop3Message message;
    ASSERT_TRUE(c.Retrieve(n, message));
    EXPECT_EQ(message.GetText(), kMessages[static_cast<std::size_t>(n - 1)]) << "message " << n;
  }
  // Retrieving does not use a message up: number 2 is read a second time in the same session. It
  // has no Reply-To, so the address comes from its From line.
  CPop3Message second;
  ASSERT_TRUE(c.Retrieve(2, second));
  EXPECT_EQ(ExtractAddress(second.GetReplyAddress()), "bob@example.org");
  EXPECT_TRUE(c.Disconnect());
}

TEST_F(Pop3DovecotTest, DeleteAndQuitRemoveExactlyTheDeletedMessages) {
  Deliver(kMessages);
  {
    // The first session must end before the second begins, since the server removes messages at
    // QUIT and the new session should see the result.
    CPop3Connection c;
    ASSERT_TRUE(Connect(c));
    ASSERT_TRUE(c.Delete(2));
    // Not yet removed: a session that ends without QUIT would keep it.
    ASSERT_TRUE(c.Disconnect());
  }
  CPop3Connection c;
  ASSERT_TRUE(Connect(c));
  int count = 0;
  std::int64_t size = 0;
  ASSERT_TRUE(c.Stat(count, size));
  EXPECT_EQ(count, 2);
  CPop3Message message;
  // The new session numbers the remaining messages afresh: the former message 3 is now number 2.
  ASSERT_TRUE(c.Retrieve(1, message));
  EXPECT_EQ(message.GetText(), kMessages[0]);
  ASSERT_TRUE(c.Retrieve(2, message));
  EXPECT_EQ(message.GetText(), kMessages[2]);
  EXPECT_TRUE(c.Disconnect());
}

TEST_F(Pop3DovecotTest, WrongPasswordFailsTheLoginAndIsNotLogged) {
  CPop3Connection c;
  // The wrong password contains the right one, so the search of the log below finds either.
  EXPECT_FALSE(c.Connect(peer_->host, peer_->user, "wrong-" + peer_->password, peer_->port));
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(log_.Text().find(peer_->password), std::string::npos);
}

TEST_F(Pop3DovecotTest, EmptyMailboxListsNothing) {
  CPop3Connection c;
  ASSERT_TRUE(Connect(c));
  // Starting from -1 shows that Stat really wrote the zero.
  int count = -1;
  std::int64_t size = -1;
  ASSERT_TRUE(c.Stat(count, size));
  EXPECT_EQ(count, 0);
  // An empty listing is a success, not a failure, but it leaves no valid number, so even 1 throws.
  EXPECT_TRUE(c.List());
  std::uint32_t listed = 0;
  EXPECT_THROW(c.GetMessageSize(1, listed), std::invalid_argument);
  EXPECT_TRUE(c.Disconnect());
}

}  // namespace
