// The server with e-mail processing on, its mailbox held by the real Dovecot
// peer (scripts/peers/dovecot-start) on 127.0.0.1: configuration changes
// (StopServer, then OnStart) while the e-mail thread runs.

#include <set>

#include "server/core/run/tests/ServerRunTestSupport.h"
#include "server/mail/tests/DovecotPeer.h"

namespace serverruntest {
namespace {

class ServerMailTest : public mailtest::DovecotTest {
 protected:
  void SetUp() override {
    DovecotTest::SetUp();
    if (HasFatalFailure()) return;
    in_ = (inst_.Root() / "watch" / "in").string();
    fs::create_directories(in_);
    inst_.email = "<Email check=\"1\" Infolder=\"" + (inst_.Root() / "mail/in").string() + "\" Outfolder=\"" +
                  (inst_.Root() / "mail/out").string() + "\"><POP3 Time=\"10\" Auth=\"0\"><Setting auth=\"\">" +
                  "<Domain>" + peer_->host + "</Domain><UserName>" + peer_->user + "</UserName><Password>" +
                  peer_->password + "</Password><Port>" + std::to_string(peer_->port) + "</Port>" +
                  "<JTfile4Convertor></JTfile4Convertor><Limit4Convertor></Limit4Convertor>" +
                  "<JTfile4Creator></JTfile4Creator><Limit4Creator></Limit4Creator></Setting></POP3>" +
                  "<SMTP ccto=\"\"><Domain></Domain><UserName></UserName><Password></Password><Port>25</Port>" +
                  "<SSL></SSL><Subject></Subject><ReturnAddress></ReturnAddress></SMTP></Email>";
    inst_.Configure(server_, {{in_, (inst_.Root() / "watch" / "out").string(), 0, ""}});
    server_.SetEmailInterval(10ms);
    server_.emailOn = true;
  }

  // The mailed document `name` waits in the creator queue (the creation
  // thread's pass is off), so the e-mail thread has made its job.
  static bool CreationQueued(const std::string& name) {
    std::lock_guard lock(g_csQueues);
    for (const auto& [key, job] : g_creatorQueue)
      if (fs::path(job->file_path).filename() == name) return true;
    return false;
  }

  Installation inst_;
  TestServer server_;
  std::string in_;
};

// Every configuration change stops the server (its intake parks at the
// gate, the e-mail thread among them) and starts it again, which replaces
// the e-mail thread: the parked thread must end on its own stop. Ten changes
// in a row each return, and a mail sent after each is still made a job.
TEST_F(ServerMailTest, ConfigurationChangesWithMailOnReturnAndMailKeepsFlowing) {
  ASSERT_TRUE(server_.OnStart());
  server_.StartThreads();
  for (int change = 0; change < 10; ++change) {
    const std::string name = "letter" + std::to_string(change) + ".doc";
    peer_->Deliver({mailtest::MailWith("ann@example.org", {{name, "document " + name}})});
    ASSERT_TRUE(WaitUntil([&] { return CreationQueued(name) && peer_->Count() == 0; })) << name;

    ASSERT_TRUE(server_.StopServer());
    ASSERT_TRUE(ReturnsOrEndTheProgram("OnStart after StopServer with mail on", [&] { return server_.OnStart(); }))
        << "change " << change;
    EXPECT_TRUE(inst_.boxes.empty());
  }
  server_.ShutDownServer();
  // Every mailed document was kept through the changes and the exit.
  std::set<std::string> saved;
  for (const WaitingListRow& row : Installation::Rows()) saved.insert(fs::path(row.file_path).filename().string());
  EXPECT_EQ(saved.size(), 10u);
}

}  // namespace
}  // namespace serverruntest
