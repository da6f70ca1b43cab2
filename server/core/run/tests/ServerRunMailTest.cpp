// The server with e-mail processing on, its mailbox held by the real Dovecot
// peer (scripts/peers/dovecot-start) on 127.0.0.1: configuration changes
// (StopServer, then OnStart) while the e-mail thread runs, and servers ended
// without their stop while a mailed job runs.

#include <set>

#include "server/core/creation/CreationThreadProc.h"
#include "server/core/creation/tests/StandInCreatorControl.h"
#include "platform/odbc/OdbcConnection.h"
#include "server/core/run/tests/ServerRunTestSupport.h"
#include "server/mail/Pop3Connection.h"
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

  fs::path EngineMayEnd() const { return inst_.Root() / "engine-may-end"; }
  // Files the mail's attachments became anywhere in the installation: a mail
  // fetched twice leaves a second one ("letter_0.doc").
  std::vector<std::string> SavedTwice() const {
    std::vector<std::string> copies;
    for (const auto& e : fs::recursive_directory_iterator(inst_.Root()))
      if (e.path().stem().string().ends_with("_0")) copies.push_back(e.path().string());
    return copies;
  }

  // One start of the server with the e-mail thread reading the mailbox.
  std::unique_ptr<TestServer> StartServer(bool creation) {
    auto server = std::make_unique<TestServer>();
    inst_.Configure(*server, {{in_, (inst_.Root() / "watch" / "out").string(), 0, ""}});
    server->SetEmailInterval(10ms);
    server->emailOn = true;
    server->creationOn = creation;
    EXPECT_TRUE(server->OnStart());
    server->StartThreads();
    return server;
  }
  // A server ended without its stop: its threads end, nothing is saved, and
  // what it held in memory is gone.
  static void Crash(std::unique_ptr<TestServer>& server) {
    server.reset();
    g_workerPool.Shutdown();
    Installation::ClearJobs();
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

// A server was killed after it made a mail's job and before it deleted the
// mail, and the job's file went while it was down: the database still names
// the mail as handled, but its job is gone. The next start fetches the mail
// again and makes the job anew, instead of deleting it unhandled.
TEST_F(ServerMailTest, AMailWhoseJobWentMissingIsFetchedAgainNotDeletedUnhandled) {
  const StandInsRunUntilTold standIns(inst_.Root() / "never");
  const std::string sender = "ann@example.org";
  const fs::path document = inst_.Root() / "mail/in" / sender / "report.pdf";
  peer_->Deliver({mailtest::MailWith(sender, {{"report.pdf", "%PDF-1.4 mailed"}})});
  std::vector<std::string> ids;
  {
    CPop3Connection pop;
    ASSERT_TRUE(pop.Connect(peer_->host, peer_->user, peer_->password, peer_->port));
    ASSERT_TRUE(pop.List());
    ASSERT_TRUE(pop.Uidl(ids));
    pop.Disconnect();
  }
  ASSERT_EQ(ids.size(), 1u);
  const std::string mailbox = peer_->user + "@" + peer_->host + ":" + std::to_string(peer_->port);
  ASSERT_TRUE(RecordHandledMail(
      mailbox, ids[0],
      {{7, document.string(), sender, (inst_.Root() / "mail/out" / sender).string(), "report", 0, 0, 1, "", ""}}));

  ASSERT_TRUE(server_.OnStart());
  server_.StartThreads();
  EXPECT_TRUE(WaitUntil([&] { return peer_->Count() == 0 && fs::exists(document); }))
      << "the mail was deleted without being made a job again";
  EXPECT_TRUE(WaitUntil([&] { return inst_.EngineRuns() == 1; }));
  const std::vector<WaitingListRow> rows = Installation::Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_path, document.string());
  server_.exitNow = true;  // the engine runs until it is killed
  server_.ShutDownServer();
}

struct MailedJobCase {
  const char* name;
  const char* attachment;
  bool creation;  // made into a PDF by the creator, else converted by the engine
};

class ServerMailCrashTest : public ServerMailTest, public ::testing::WithParamInterface<MailedJobCase> {
 protected:
  void SetUp() override {
    ServerMailTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(CreatorControl());
    fs::create_symlink(QUORBIS_STANDIN_CREATOR, inst_.QuorbisDir() / "makrell");
  }

  fs::path CreatorControl() const { return inst_.System() / "StandInCreator"; }

  std::unique_ptr<TestServer> Start() { return StartServer(GetParam().creation); }

  // A run ends when the test or a crash ends it.
  StandInsRunUntilTold standIns_{EngineMayEnd()};
};

// A mailed job whose server is killed twice while the job runs: each start
// takes the job up again from its row, the mail is fetched once and the
// mailbox ends empty, and the sender gets one answer when the third run ends.
TEST_P(ServerMailCrashTest, AMailedJobOutlivesTwoCrashesAndIsAnsweredOnce) {
  const MailedJobCase& c = GetParam();
  const std::string sender = "ann@example.org";
  const fs::path outFolder = inst_.Root() / "mail/out" / sender;
  const std::string stem = fs::path(c.attachment).stem().string();
  peer_->Deliver({mailtest::MailWith(sender, {{c.attachment, "a mailed document"}})});

  std::set<int> creatorRuns;
  const auto pump = [] { platform::MainEventLoop().RunPending(); };
  for (std::size_t start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    auto server = Start();
    creationtest::CreatorRun run;
    if (c.creation) {
      run = creationtest::NextCreatorRun(CreatorControl(), creatorRuns, pump);
      ASSERT_GT(run.pid, 0);
    } else {
      if (start == 3) WriteFileMakingFolders(EngineMayEnd(), "");
      ASSERT_TRUE(WaitUntil([&] { return inst_.EngineRuns() == start; })) << "the job did not run";
    }
    EXPECT_TRUE(WaitUntil([&] { return peer_->Count() == 0; })) << "the mail stayed in the mailbox";
    if (start < 3) {
      EXPECT_EQ(Installation::Rows().size(), 1u) << "the running job lost its row";
      Crash(server);
      continue;
    }
    // The answer: a conversion ends well, a creation fails with its note.
    if (c.creation) creationtest::TellCreator(CreatorControl(), run, "fail");
    EXPECT_TRUE(WaitUntil([] { return Installation::Rows().empty(); })) << "the ended job kept its row";
    server->ShutDownServer();
  }

  EXPECT_EQ(peer_->Count(), 0u);
  EXPECT_EQ(SavedTwice(), std::vector<std::string>{});
  if (c.creation) {
    EXPECT_EQ(creatorRuns.size(), 3u);
    EXPECT_TRUE(fs::exists(outFolder / (stem + "_error.txt")));
  } else {
    EXPECT_EQ(inst_.EngineRuns(), 3u);
    EXPECT_FALSE(fs::exists(outFolder / (stem + "_error.txt")));
  }
  // Nothing more: a fourth start finds no job.
  auto last = Start();
  EXPECT_TRUE(Installation::IncomingPaths().empty());
  EXPECT_TRUE(Installation::Rows().empty());
  last->ShutDownServer();
  EXPECT_EQ(c.creation ? creatorRuns.size() : inst_.EngineRuns(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Mailed, ServerMailCrashTest,
                         ::testing::Values(MailedJobCase{"Conversion", "report.pdf", false},
                                           MailedJobCase{"Creation", "letter.doc", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the database cannot be written while a mail arrives: SQLite held by
// another writer, or the PostgreSQL server stopped (run on PostgreSQL, in a
// process of its own: the test's own server must be the one its data source
// names).
struct DatabaseOutageCase {
  const char* name;
  platform::odbc::testing::Backend backend;
  const char* reason;  // in the day's Error log: why the database took nothing
};

class ServerMailDatabaseOutageTest : public ServerMailTest, public ::testing::WithParamInterface<DatabaseOutageCase> {
 protected:
  static void SetUpTestSuite() {
    ServerMailTest::SetUpTestSuite();
    if (platform::odbc::testing::BackendFromEnvironment() == platform::odbc::testing::Backend::PostgreSQL)
      ownPostgres_ = new platform::odbc::testing::OwnPostgres;
  }
  static void TearDownTestSuite() {
    delete ownPostgres_;
    ownPostgres_ = nullptr;
    ServerMailTest::TearDownTestSuite();
  }
  void SetUp() override {
    if (GetParam().backend != platform::odbc::testing::BackendFromEnvironment())
      GTEST_SKIP() << "runs on " << platform::odbc::testing::BackendName(GetParam().backend);
    ServerMailTest::SetUp();
  }

  // Makes the database refuse every write until Restore.
  void Break() {
    if (GetParam().backend == platform::odbc::testing::Backend::PostgreSQL) {
      ASSERT_TRUE(ownPostgres_ != nullptr && ownPostgres_->started);
      ASSERT_TRUE(ownPostgres_->Ctl("stop"));
      return;
    }
    // Another program's write transaction, held open.
    writer_.Open(DataSource().ConnectionString());
    writer_.BeginTransaction();
    writer_.Execute("INSERT INTO schedule (file_path, begin_time) VALUES ('/elsewhere/x.pdf', '2030-01-01 00:00:00')");
  }
  void Restore() {
    if (GetParam().backend == platform::odbc::testing::Backend::PostgreSQL) {
      ASSERT_TRUE(ownPostgres_->Ctl("start"));
    } else {
      writer_.Rollback();
      writer_.Close();
    }
  }

  inline static platform::odbc::testing::OwnPostgres* ownPostgres_ = nullptr;
  platform::odbc::Connection writer_;
  StandInsRunUntilTold standIns_{EngineMayEnd()};
};

// A mail that arrives while its job cannot be recorded stays in the mailbox,
// with nothing of it queued or left in the sender's folder, and the Error
// log says why. The server is killed and started again once the database
// is back: the mail is fetched again, its document converted once, and the
// mailbox ends empty.
TEST_P(ServerMailDatabaseOutageTest, AMailTheDatabaseCannotRecordStaysInTheMailboxUntilItCan) {
  const std::string sender = "ann@example.org";
  const fs::path senderFolder = inst_.Root() / "mail/in" / sender;
  const fs::path outFolder = inst_.Root() / "mail/out" / sender;
  auto server = StartServer(false);
  Break();
  if (HasFatalFailure()) return;
  peer_->Deliver({mailtest::MailWith(sender, {{"report.pdf", "%PDF-1.4 mailed"}})});
  const std::string kept = "Error: Mail from " + sender + " (report.pdf) cannot be recorded in the database";
  EXPECT_TRUE(WaitUntil([&] { return inst_.ErrorLogText().find(kept) != std::string::npos; })) << inst_.ErrorLogText();
  EXPECT_EQ(peer_->Count(), 1u) << "the mail was deleted with its job unrecorded";
  EXPECT_NE(inst_.ErrorLogText().find(GetParam().reason), std::string::npos) << inst_.ErrorLogText();
  Crash(server);
  EXPECT_EQ(inst_.EngineRuns(), 0u) << "a job ran that nothing recorded";
  EXPECT_FALSE(fs::exists(senderFolder / "report.pdf")) << "the withdrawn mail left its document";

  Restore();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(g_database.Open());  // the new process connects anew
  server = StartServer(false);
  EXPECT_TRUE(WaitUntil([&] { return inst_.EngineRuns() == 1 && peer_->Count() == 0; }))
      << "the mail was not made a job again";
  WriteFileMakingFolders(EngineMayEnd(), "");
  EXPECT_TRUE(WaitUntil([] { return Installation::Rows().empty(); })) << "the ended job kept its row";
  server->ShutDownServer();

  EXPECT_EQ(inst_.EngineRuns(), 1u);
  EXPECT_EQ(peer_->Count(), 0u);
  EXPECT_EQ(SavedTwice(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(outFolder / "report_error.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    DatabaseDown, ServerMailDatabaseOutageTest,
    ::testing::Values(
        DatabaseOutageCase{"SQLiteHeldByAnotherWriter", platform::odbc::testing::Backend::SQLite, "database is locked"},
        DatabaseOutageCase{"PostgreSQLStopped", platform::odbc::testing::Backend::PostgreSQL, "cannot be made again"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace serverruntest
