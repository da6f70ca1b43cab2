// The operator's "Exit now" while a job runs: the stand-in engine (a small
// or a large conversion) or the stand-in creator (a mailed document) runs
// until it is killed. The exit ends it at once and keeps the job, mailed or
// not, in the waiting list, so the next start takes it up again.

#include <set>

#include "server/core/creation/CreationThreadProc.h"
#include "server/core/creation/tests/StandInCreatorControl.h"
#include "server/core/run/tests/ServerRunTestSupport.h"

namespace serverruntest {
namespace {

enum class RunningKind { kSmall, kLarge, kMailedCreation };

struct RunningJobCase {
  const char* name;
  RunningKind kind;
};

class ServerExitWhileJobsRunTest : public ::testing::TestWithParam<RunningJobCase> {
 protected:
  void SetUp() override {
    fs::create_directories(Control());
    fs::create_symlink(QUORBIS_STANDIN_CREATOR, inst_.QuorbisDir() / "makrell");
    for (const char* sub : {"in", "out"}) fs::create_directories(inst_.Root() / sub);
    inst_.Configure(server_, {{(inst_.Root() / "in").string(), (inst_.Root() / "out").string(), 0, ""}});
  }
  fs::path Control() const { return inst_.System() / "StandInCreator"; }

  // The pid of the first stand-in engine that has recorded its run.
  pid_t RunningEngine() const {
    pid_t pid = 0;
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto& e : fs::directory_iterator(inst_.Root() / "standin"))
        if (e.path().extension() == ".peers") pid = std::stoi(e.path().stem().string());
      return pid != 0;
    }));
    return pid;
  }

  Installation inst_;
  // Only the exit ends the job's program: nothing makes this file.
  StandInsRunUntilTold standIns_{inst_.Root() / "never"};
  TestServer server_;
};

TEST_P(ServerExitWhileJobsRunTest, ExitNowEndsTheRunningJobAndKeepsItForTheNextStart) {
  const RunningKind kind = GetParam().kind;
  const bool mailed = kind == RunningKind::kMailedCreation;
  // A mailed document lies in no watch folder: only the waiting list can
  // bring it back.
  const fs::path input =
      mailed ? inst_.Root() / "mail/in/ann@example.org/letter.doc" : inst_.Root() / "elsewhere/big.pdf";
  const fs::path out = mailed ? inst_.Root() / "mail/out/ann@example.org" : inst_.Root() / "out";
  WriteFileMakingFolders(input, mailed ? "a mailed document" : "%PDF-1.4 stand-in\n");
  fs::create_directories(out);
  server_.creationOn = mailed;
  ASSERT_TRUE(server_.OnStart());
  {
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = input.string();
    job->out_path = out.string();
    job->out_name = input.stem().string();
    if (mailed) {
      job->type = 1;
      job->email = "ann@example.org";
    }
    CJobQueue& queue = kind == RunningKind::kSmall   ? g_smallQueue
                       : kind == RunningKind::kLarge ? g_largeQueue
                                                     : g_creatorQueue;
    std::lock_guard lock(g_csQueues);
    ASSERT_TRUE(queue.Add(7, std::move(job)));
  }
  ASSERT_TRUE(server_.StartThreads());
  std::set<int> seen;
  const pid_t running = mailed ? creationtest::NextCreatorRun(Control(), seen).pid : RunningEngine();
  ASSERT_GT(running, 0);
  ASSERT_TRUE(ProcessAlive(running));

  server_.exitNow = true;
  ASSERT_TRUE(ReturnsOrEndTheProgram("the exit with a job running", [&] {
    server_.ShutDownServer();
    return true;
  }));
  EXPECT_FALSE(ProcessAlive(running)) << "the exit left the job's program running";

  // Kept, not failed.
  const std::vector<WaitingListRow> rows = Installation::Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_path, input.string());
  EXPECT_EQ(rows[0].type, mailed ? 1 : 0);
  EXPECT_EQ(rows[0].email, mailed ? "ann@example.org" : "");
  EXPECT_EQ(rows[0].out_path, out.string());
  EXPECT_TRUE(fs::exists(input));
  EXPECT_FALSE(fs::exists(out / (input.stem().string() + "_error.txt")));
  EXPECT_EQ(inst_.ErrorLogText(), "");

  // The next start takes it up again.
  TestServer next;
  inst_.Configure(next, {{(inst_.Root() / "in").string(), (inst_.Root() / "out").string(), 0, ""}});
  ASSERT_TRUE(next.OnStart());
  EXPECT_EQ(Installation::IncomingPaths(), std::vector<std::string>{input.string()});
  next.ShutDownServer();
}

INSTANTIATE_TEST_SUITE_P(Jobs, ServerExitWhileJobsRunTest,
                         ::testing::Values(RunningJobCase{"SmallConversion", RunningKind::kSmall},
                                           RunningJobCase{"LargeConversion", RunningKind::kLarge},
                                           RunningJobCase{"MailedCreation", RunningKind::kMailedCreation}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace serverruntest
