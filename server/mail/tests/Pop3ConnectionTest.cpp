// The POP3 session against a scripted server: the bytes a real server would
// rarely send, in the pieces and at the moments the test chooses.

#include "server/mail/Pop3Connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/mail/Pop3Message.h"
#include "server/mail/tests/FakePop3Server.h"
#include "server/mail/tests/MailTestSupport.h"

namespace {

using namespace std::string_literals;
using Script = std::vector<FakePop3Server::Step>;
using Strings = std::vector<std::string>;
using S = FakePop3Server;

// Also the text searched for in the log: a session must not write it there.
constexpr const char* kPassword = "s3cret-pw";
constexpr const char* kFilterWarning =
    "Warning: this computer has installed anti-virus software or firewall that interferes with our email system! "
    "Please disable this software!";

// Login, then the two STATs and the LIST a first size query brings.
Script ListedSession(const std::string& listing, Script then) {
  // The STAT answer is fixed at 2 messages whatever the listing holds, and some tests list only
  // one. Each line of the listing must bring its own CR LF, as only the closing dot line is added
  // here. The steps in "then" answer whatever the test sends after the LIST.
  Script script = S::LoginSteps();
  script.push_back(S::Answer("+OK 2 340\r\n"));
  script.push_back(S::Answer("+OK 2 messages\r\n" + listing + ".\r\n"));
  for (auto& step : then) script.push_back(std::move(step));
  return script;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search goes on one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa". The text searched for must not be empty.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Pop3ConnectionTest : public ::testing::Test {
 protected:
  // The port comes from the scripted server, so it must exist before the client connects.
  bool Connect(CPop3Connection& c, const S& server, const std::string& user = "bob") {
    return c.Connect("127.0.0.1", user, kPassword, server.Port());
  }
  mailtest::LogCapture log_;
};

TEST_F(Pop3ConnectionTest, SessionSendsItsCommandsInOrderAndReadsTheMessageWhole) {
  // The caller's own STAT comes before the one the first size query sends.
  Script script = S::LoginSteps();
  // In order: the answer to the test's own STAT, then the STAT and the LIST that GetMessageSize
  // sends.
  for (const char* reply : {"+OK 2 340\r\n", "+OK 2 340\r\n", "+OK\r\n1 120\r\n2 220\r\n.\r\n"})
    script.push_back(S::Answer(reply));
  // The s suffix keeps the NUL inside the string; without it the reply would end there and the
  // closing dot line would never be sent. The message is read back without the status line,
  // without the dot line and with "..line one" turned into ".line one".
  script.push_back(S::Answer("+OK\r\n..line one\r\n\x00tail\r\n.\r\n"s));
  script.push_back(S::Answer("+OK\r\n"));
  script.push_back(S::Answer("+OK\r\n"));
  S server(std::move(script));
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  int count = 0;
  std::int64_t size = 0;
  std::uint32_t first = 0;
  CPop3Message message;
  ASSERT_TRUE(c.Stat(count, size));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 340);
  ASSERT_TRUE(c.GetMessageSize(1, first));
  EXPECT_EQ(first, 120u);
  // The listing read for the size query is used again here: the commands below show a single LIST
  // before RETR 1.
  ASSERT_TRUE(c.Retrieve(1, message));
  EXPECT_EQ(message.GetText(), ".line one\r\n\x00tail\r\n"s);
  EXPECT_TRUE(c.Delete(1));
  EXPECT_TRUE(c.Delete(2));
  EXPECT_TRUE(c.Disconnect());
  EXPECT_FALSE(c.Disconnect());  // no longer connected
  // The whole order counts: both STATs, one LIST and a QUIT only from the first Disconnect, as the
  // second finds no connection.
  EXPECT_EQ(server.Finish(),
            (Strings{"USER bob", "PASS s3cret-pw", "STAT", "STAT", "LIST", "RETR 1", "DELE 1", "DELE 2", "QUIT"}));
  EXPECT_EQ(log_.Text().find(kPassword), std::string::npos);
}

TEST_F(Pop3ConnectionTest, LowerCaseOkIsPositiveButNotAStatReply) {
  // The answers serve the greeting, USER, PASS, NOOP and STAT in turn. Lower case is enough for
  // the first three, but the STAT reader wants "+OK" exactly.
  S server({S::Send("+ok hello\r\n"), S::Answer("+ok\r\n"), S::Answer("+ok\r\n"), S::Answer("+OK\r\n"),
            S::Answer("+ok 2 340\r\n")});
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  EXPECT_TRUE(c.Noop());
  int count = 0;
  std::int64_t size = 0;
  EXPECT_FALSE(c.Stat(count, size));
  EXPECT_TRUE(c.Disconnect());  // the session is still in step
}

TEST_F(Pop3ConnectionTest, MessageNumbersOutsideTheListingAreInvalidArguments) {
  // The negative answer is meant for DELE 7, the one bad number that reaches the server.
  S server(ListedSession("1 120\r\n2 220\r\n", {S::Answer("-ERR no such message\r\n")}));
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  std::uint32_t size = 0;
  CPop3Message message;
  // Valid numbers run from 1 to the length of the listing, here 2. Numbers outside throw before
  // any command naming them goes out: the commands below hold no RETR, and the one LIST serves all
  // the queries.
  EXPECT_THROW(c.GetMessageSize(0, size), std::invalid_argument);
  EXPECT_THROW(c.GetMessageSize(3, size), std::invalid_argument);
  EXPECT_THROW(c.Retrieve(-1, message), std::invalid_argument);
  EXPECT_TRUE(c.GetMessageSize(2, size));
  EXPECT_EQ(size, 220u);
  EXPECT_FALSE(c.Delete(7));  // sent all the same: the server judges it
  c.Disconnect();
  EXPECT_EQ(server.Finish(), (Strings{"USER bob", "PASS s3cret-pw", "STAT", "LIST", "DELE 7", "QUIT"}));
}

// UIDL gives each listed message's unique id; a server without the command
// answers negatively and the session goes on, while a malformed listing of
// ids gives none.
TEST_F(Pop3ConnectionTest, UidlGivesTheIdsAndANegativeReplyLeavesTheSessionUsable) {
  // Three answers to UIDL follow the listing: a good list, a refusal and a list whose id holds a
  // space. The last "+OK" is for DELE, which shows the session still in step after both failures.
  S server(ListedSession("1 120\r\n2 220\r\n",
                         {S::Answer("+OK\r\n1 AbC\r\n2 x-9\r\n.\r\n"), S::Answer("-ERR unknown command\r\n"),
                          S::Answer("+OK\r\n1 a b\r\n.\r\n"), S::Answer("+OK\r\n")}));
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  ASSERT_TRUE(c.List());
  EXPECT_EQ(c.ListedSizes(), (std::vector<std::uint32_t>{120, 220}));
  // The old entry shows that a good reply replaces the vector's contents and does not append to
  // them.
  std::vector<std::string> ids{"old"};
  EXPECT_TRUE(c.Uidl(ids));
  EXPECT_EQ(ids, (Strings{"AbC", "x-9"}));
  // A refused UIDL empties the vector, so ids from the earlier call cannot be taken for current
  // ones, but it does not mark the session broken.
  EXPECT_FALSE(c.Uidl(ids));
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(c.IsBroken());
  EXPECT_FALSE(c.Uidl(ids));
  EXPECT_TRUE(ids.empty());
  EXPECT_TRUE(c.Delete(1));
  c.Disconnect();
  EXPECT_EQ(server.Finish(),
            (Strings{"USER bob", "PASS s3cret-pw", "STAT", "LIST", "UIDL", "UIDL", "UIDL", "DELE 1", "QUIT"}));
  // Two of the three calls fail, but only the malformed list is logged; a server that lacks the
  // command is no cause for a line.
  EXPECT_EQ(Count(log_.Text(), "a UIDL reply that is not a list"), 1u);
}

TEST_F(Pop3ConnectionTest, RepliesSplitAnywhereAreReadToTheirEnd) {
  // The cuts fall at the awkward places: inside "+OK", between CR and LF, and on either side of
  // the closing dot. Retrieve alone first brings a STAT and a LIST, hence their answers in the
  // script. The last pieces join to "abc", an empty line and the dot line, so the text keeps both
  // line ends.
  S server({S::Send("+O"), S::Send("K ready\r"), S::Send("\n"), S::Answer("+OK\r\n"), S::Answer("+OK\r\n"),
            S::AnswerInPieces({"+OK 1 5\r", "\n"}), S::AnswerInPieces({"+OK\r\n1 ", "5\r\n", ".", "\r\n"}),
            S::AnswerInPieces({"+OK 5 octets\r\nab", "c\r", "\n\r\n", ".", "\r", "\n"})});
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  CPop3Message message;
  ASSERT_TRUE(c.Retrieve(1, message));
  EXPECT_EQ(message.GetText(), "abc\r\n\r\n");
  EXPECT_TRUE(c.Disconnect());
}

TEST_F(Pop3ConnectionTest, PauseBeyondTheTimeOutFailsTheReplyAndTheSessionTakesNoFurtherCommand) {
  // The rest of the message waits behind the Hold step until Release, so it arrives only after the
  // client has given up on RETR 1.
  S server(ListedSession("1 120\r\n2 220\r\n",
                         {S::AnswerInPieces({"+OK\r\npartial line"}), S::Hold(), S::Send("\r\n.\r\n")}));
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  std::uint32_t size = 0;
  ASSERT_TRUE(c.GetMessageSize(1, size));
  // Short only now: the server holds until the test releases it, so the wait
  // ends by the time-out whatever the machine's load.
  c.SetTimeout(std::chrono::milliseconds(50));
  CPop3Message message;
  EXPECT_FALSE(c.Retrieve(1, message));
  server.Release();
  // The rest of message 1 must never be read as the answer to RETR 2 or DELE.
  EXPECT_FALSE(c.Retrieve(2, message));
  // Neither RETR 2 nor DELE 1 shows among the commands below: after the time-out both fail without
  // being sent. Disconnect still sends QUIT but reports failure. Were DELE sent now, the late end
  // of message 1 could be taken for its answer.
  EXPECT_FALSE(c.Delete(1));
  EXPECT_FALSE(c.Disconnect());
  EXPECT_EQ(server.Finish(), (Strings{"USER bob", "PASS s3cret-pw", "STAT", "LIST", "RETR 1", "QUIT"}));
}

TEST_F(Pop3ConnectionTest, CloseBeforeTheTerminatorFailsTheRetrieval) {
  // The server closes in the middle of the body, with no dot line sent.
  S server(ListedSession("1 120\r\n", {S::AnswerInPieces({"+OK\r\nSubject: x\r\n\r\nbody"}), S::Close()}));
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  CPop3Message message;
  EXPECT_FALSE(c.Retrieve(1, message));
  // The part received is not handed out; a caller sees no text rather than a cut message.
  EXPECT_EQ(message.GetText(), "");
  EXPECT_FALSE(c.Disconnect());
}

TEST_F(Pop3ConnectionTest, NegativeReplyEndsAtItsLineAndWarnsOnlyOfFilters) {
  // The first refusal names TimeoutProtection and brings the filter warning; the second is an
  // ordinary one and must not. Both end at their CR LF with no dot line to wait for, so the third
  // answer belongs to the third RETR.
  S server(ListedSession("1 120\r\n2 220\r\n",
                         {S::Answer("-ERR TimeoutProtection: message held back\r\n"),
                          S::Answer("-ERR no such message\r\n"), S::Answer("+OK\r\nSubject: ok\r\n.\r\n")}));
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  CPop3Message message;
  EXPECT_FALSE(c.Retrieve(1, message));
  EXPECT_FALSE(c.Retrieve(2, message));
  // A negative reply is one line: the session stays in step.
  ASSERT_TRUE(c.Retrieve(1, message));
  EXPECT_EQ(message.GetText(), "Subject: ok\r\n");
  EXPECT_TRUE(c.Disconnect());
  EXPECT_EQ(Count(log_.Text(), kFilterWarning), 1u);
}

TEST_F(Pop3ConnectionTest, CredentialsThatCouldBreakTheCommandAreNeverSent) {
  // A CR or LF would end the command early and let the rest pass as a command of its own, as "DELE
  // 1" in the first case. A lone CR, a lone LF and a NUL are refused as well, and so is a user or
  // password of 121 characters, one beyond the limit of 120. The s suffix keeps the NUL in the
  // user name.
  struct Case {
    std::string user, password;
  } cases[] = {
      {"bob\r\nDELE 1", "pw"}, {"bob", "pw\nDELE 1"},         {"bob", "pw\rX"},
      {"bob\0x"s, "pw"},       {std::string(121, 'u'), "pw"}, {"bob", std::string(121, 'p')},
  };
  for (const Case& c : cases) {
    S server(S::LoginSteps());
    CPop3Connection connection;
    // The check comes before the connection is opened, so the server must not even see a client.
    EXPECT_FALSE(connection.Connect("127.0.0.1", c.user, c.password, server.Port()));
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(server.WasConnected());
  }
  const std::string text = log_.Text();
  // The log gathers over the whole loop, so it must hold one refusal for each case.
  EXPECT_EQ(Count(text, "POP3 client refused: account "), std::size(cases)) << text;
  // One CR LF for each refusal also shows that the line break in the first user name does not
  // reach the log as it stands, where it would start a false line.
  EXPECT_EQ(Count(text, "\r\n"), std::size(cases)) << "one whole line each: " << text;
  for (const Case& c : cases) EXPECT_EQ(text.find(c.password), std::string::npos) << text;
  // The longest that fits is sent.
  S server(S::LoginSteps());
  CPop3Connection connection;
  ASSERT_TRUE(connection.Connect("127.0.0.1", std::string(120, 'u'), std::string(120, 'p'), server.Port()));
  connection.Disconnect();
  EXPECT_EQ(server.Finish(), (Strings{"USER " + std::string(120, 'u'), "PASS " + std::string(120, 'p'), "QUIT"}));
}

TEST_F(Pop3ConnectionTest, RepliesBeyondTheirBoundsAreRefused) {
  // Small bounds let short replies cross them: the greeting has 104 characters before its CR LF
  // against 64, and the message body 2000 against 1000.
  Pop3Limits limits;
  limits.maxLineReply = 64;
  limits.maxMessageReply = 1000;
  {
    S server({S::Send("+OK " + std::string(100, 'x') + "\r\n")});
    CPop3Connection c(limits);
    EXPECT_FALSE(Connect(c, server));
    EXPECT_FALSE(c.IsConnected());
  }
  EXPECT_NE(log_.Text().find("POP3 client refused: a reply line longer than 64 bytes"), std::string::npos);

  S server(ListedSession("1 2000\r\n", {S::Answer("+OK\r\n" + std::string(2000, 'm') + "\r\n.\r\n")}));
  CPop3Connection c(limits);
  ASSERT_TRUE(Connect(c, server));
  CPop3Message message;
  EXPECT_FALSE(c.Retrieve(1, message));
  // The tail of the oversized message may still be on its way, so the session takes no further
  // command: the server sees QUIT after RETR 1 but no DELE.
  EXPECT_FALSE(c.Delete(1));
  c.Disconnect();
  EXPECT_NE(log_.Text().find("POP3 client refused: a message longer than 1000 bytes"), std::string::npos);
  EXPECT_EQ(server.Finish(), (Strings{"USER bob", "PASS s3cret-pw", "STAT", "LIST", "RETR 1", "QUIT"}));
}

TEST_F(Pop3ConnectionTest, MalformedListingIsRefusedAndTriedAgainByTheNextQuery) {
  S server(ListedSession("1 120\r\n3 50\r\n", {S::Answer("+OK\r\n1 120\r\n2 50\r\n.\r\n")}));
  CPop3Connection c;
  ASSERT_TRUE(Connect(c, server));
  std::uint32_t size = 0;
  EXPECT_FALSE(c.GetMessageSize(1, size));
  EXPECT_NE(log_.Text().find("POP3 client refused: a LIST reply"), std::string::npos);
  ASSERT_TRUE(c.GetMessageSize(2, size));  // LIST again, STAT not again
  EXPECT_EQ(size, 50u);
  c.Disconnect();
  EXPECT_EQ(server.Finish(), (Strings{"USER bob", "PASS s3cret-pw", "STAT", "LIST", "LIST", "QUIT"}));
}

TEST_F(Pop3ConnectionTest, FailedLoginQuitsAndFailedConnectSendsNothing) {
  {
    // The refusal answers PASS. Connect itself then sends QUIT, so a caller has nothing to close
    // after a failed login.
    S server({S::Send("+OK ready\r\n"), S::Answer("+OK\r\n"), S::Answer("-ERR authentication failed\r\n")});
    CPop3Connection c;
    EXPECT_FALSE(Connect(c, server));
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(server.Finish(), (Strings{"USER bob", "PASS s3cret-pw", "QUIT"}));
  }
  // A port nobody listens on.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose a free port, and getsockname reads which one. Closing the socket
  // leaves that port without a listener, so the connection below is refused. The port is kept in
  // network byte order, hence the ntohs.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  CPop3Connection c;
  EXPECT_FALSE(c.Connect("127.0.0.1", "bob", kPassword, ntohs(address.sin_port)));
  EXPECT_FALSE(c.IsConnected());
  EXPECT_FALSE(c.Disconnect());
}

TEST_F(Pop3ConnectionTest, DestructorQuitsAStillOpenSession) {
  // The inner block ends the connection's life before Finish collects the commands, so the QUIT
  // can only come from the destructor.
  S server(S::LoginSteps());
  {
    CPop3Connection c;
    ASSERT_TRUE(Connect(c, server));
  }
  EXPECT_EQ(server.Finish(), (Strings{"USER bob", "PASS s3cret-pw", "QUIT"}));
}

}  // namespace
