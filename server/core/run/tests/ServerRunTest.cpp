// The server's start, service threads and stop on a temporary installation:
// working folders, the watchdog, the workers, the intake parked while the jobs
// are saved, the e-mail thread's replacement, and the two ways the server
// ends (the operator's exit and the failure exit that leaves the restart to
// the watchdog).

#include <map>
#include <set>

#include "server/core/run/WaitingList.h"
#include "server/core/run/Watchdog.h"
#include "server/core/run/tests/ServerRunTestSupport.h"

namespace serverruntest {
namespace {

class ServerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = (inst_.Root() / "watch" / "in").string();
    fs::create_directories(in_);
  }
  void Configure(int numOfThread = 3, const std::string& logPath = "") {
    inst_.Configure(server_, {{in_, (inst_.Root() / "watch" / "out").string(), 0, ""}}, numOfThread, logPath);
  }
  void AddIncoming(const std::string& path) {
    WriteFileMakingFolders(path, "%PDF-1.4\n");
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = path;
    job->out_name = fs::path(path).stem().string();
    std::lock_guard lock(g_csIncoming);
    g_incomingJobs.push_back(std::move(job));
  }

  Installation inst_;
  TestServer server_;
  std::string in_;
};

TEST_F(ServerRunTest, StartCreatesMissingWorkingFoldersStartsTheWatchdogAndOpensTheLogs) {
  const fs::path logs = inst_.Root() / "new" / "deep" / "log";
  Configure(3, logs.string());
  ASSERT_TRUE(server_.OnStart());
  EXPECT_TRUE(inst_.boxes.empty());
  for (const fs::path& folder : {logs, inst_.Root() / "failed" / "WatchFolder", inst_.Root() / "failed" / "Email",
                                 inst_.Root() / "failed" / "ResendEmail", inst_.Root() / "processed",
                                 inst_.Root() / "results", inst_.Root() / "results" / "TempTickets"})
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  g_pLog->WriteLine("first line");
  EXPECT_NE(inst_.LogText(logs).find("first line"), std::string::npos);
  EXPECT_NE(server_.statusText.find("Current Configuration is \"test\""), std::string::npos);
  EXPECT_NE(server_.statusText.find(logs.string() + "/"), std::string::npos);

  // The watchdog runs, once, however often the server starts.
  ASSERT_TRUE(inst_.WaitForWatchdog());
  ASSERT_TRUE(server_.StopServer());
  ASSERT_TRUE(server_.OnStart());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(inst_.WatchdogStarts().size(), 1u);
}

TEST_F(ServerRunTest, RelativeFolderWithoutAnExistingPartIsNotCreated) {
  const std::string relative = "quorbis-relative-" + std::to_string(::getpid()) + "/failed";
  CQuorbisServer::CreateFolderPath(relative);
  EXPECT_FALSE(fs::exists(fs::path(relative).parent_path()));
  const fs::path absolute = inst_.Root() / "a" / "b" / "c";
  CQuorbisServer::CreateFolderPath(absolute.string() + "/");
  EXPECT_TRUE(fs::is_directory(absolute));
}

TEST_F(ServerRunTest, EmptyFailedFolderMakesNoFolderAtTheRoot) {
  Configure();
  ASSERT_TRUE(server_.OnStart());
  const fs::path root = "/";
  std::set<std::string> before;
  for (const auto& entry : fs::directory_iterator(root)) before.insert(entry.path().filename().string());
  g_failedFolder.clear();
  server_.CheckFolders();
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (before.count(name) != 0) continue;
    ADD_FAILURE() << "made at the root: " << name;
    if (name == "WatchFolder" || name == "Email" || name == "ResendEmail") fs::remove(entry.path());
  }
}

TEST_F(ServerRunTest, WorkersFollowNumOfThreadUpwardsOnly) {
  struct Step {
    int numOfThread;
    int workers;
  };
  // NumOfThread counts the large-file thread as well; a lower setting leaves
  // the workers already there.
  for (const Step& step : {Step{4, 3}, Step{6, 5}, Step{4, 5}, Step{1, 5}}) {
    Configure(step.numOfThread);
    ASSERT_TRUE(server_.OnStart());
    EXPECT_EQ(g_workerPool.GetWorkerCount(), step.workers) << "NumOfThread " << step.numOfThread;
    EXPECT_EQ(g_workerPool.GetIdleCount(), step.workers);
    ASSERT_TRUE(server_.StopServer());
  }
}

TEST_F(ServerRunTest, BadConfigurationAndStartStepsReportTheirStep) {
  Configure();
  WriteFileMakingFolders(inst_.QuorbisDir() / "test.xml", "<Quorbis><NumOfThread>");
  EXPECT_FALSE(server_.OnStart());
  ASSERT_EQ(inst_.boxes.size(), 1u);
  EXPECT_EQ(inst_.boxes[0].rfind("OnStart: Getting configuration error: ", 0), 0u) << inst_.boxes[0];
  EXPECT_FALSE(g_bStarting.load());
}

// A dispatcher that holds each job for a while before filing it: a stop that
// saved while a job was in its hands would leave that job both saved and
// queued.
TEST_F(ServerRunTest, StopParksTheIntakeSoNoJobIsSavedAndKeptAtOnce) {
  Configure();
  ASSERT_TRUE(server_.OnStart());
  std::atomic<int> filed{0};
  server_.dispatcherPass = [&filed] {
    for (int i = 0; i < 3; ++i) {
      JobPtr job;
      {
        std::lock_guard lock(g_csIncoming);
        if (g_incomingJobs.empty()) return;
        job = std::move(g_incomingJobs.front());
        g_incomingJobs.pop_front();
      }
      std::this_thread::sleep_for(3ms);
      std::lock_guard lock(g_csQueues);
      ASSERT_TRUE(g_creatorQueue.Add(MakeJobKey(job.get()), std::move(job)));
      ++filed;
    }
  };
  constexpr int kJobs = 40;
  std::set<std::string> paths;
  for (int i = 0; i < kJobs; ++i) {
    const std::string path = (inst_.Root() / "elsewhere" / ("f" + std::to_string(i) + ".doc")).string();
    AddIncoming(path);
    paths.insert(path);
  }
  server_.StartThreads();
  ASSERT_TRUE(WaitUntil([&] { return filed.load() >= 5; }));
  ASSERT_TRUE(server_.StopServer());

  std::set<std::string> saved;
  for (const WaitingListRow& row : Installation::Rows()) EXPECT_TRUE(saved.insert(row.file_path).second);
  EXPECT_EQ(saved, paths);
  {
    std::lock_guard queues(g_csQueues);
    std::lock_guard incoming(g_csIncoming);
    EXPECT_TRUE(g_incomingJobs.empty());
    EXPECT_TRUE(g_creatorQueue.IsEmpty());
  }
  // The intake stays parked until the next start has reloaded the jobs.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(Installation::IncomingPaths().empty());
  EXPECT_EQ(Installation::Queued(g_creatorQueue), 0u);

  ASSERT_TRUE(server_.OnStart());
  ASSERT_TRUE(WaitUntil([&] { return Installation::Queued(g_creatorQueue) == kJobs; }));
  std::set<std::string> back;
  {
    std::lock_guard lock(g_csQueues);
    for (const auto& [key, job] : g_creatorQueue) back.insert(job->file_path);
  }
  EXPECT_EQ(back, paths);
  server_.ShutDownServer();
}

// A stop that finds the dispatcher in the middle of a pass waits for it,
// however long the pass takes: the job the pass holds is filed and saved,
// not carried past the save and lost at the exit.
TEST_F(ServerRunTest, StopWaitsForADispatcherPassHoldingAJob) {
  Configure();
  ASSERT_TRUE(server_.OnStart());
  const std::string path = (inst_.Root() / "elsewhere" / "held.doc").string();
  AddIncoming(path);
  platform::ManualResetEvent release;
  std::atomic<bool> holding{false};
  server_.dispatcherPass = [&] {
    JobPtr job;
    {
      std::lock_guard lock(g_csIncoming);
      if (g_incomingJobs.empty()) return;
      job = std::move(g_incomingJobs.front());
      g_incomingJobs.pop_front();
    }
    holding = true;
    // Released by the test once the stop waits; the bound only ends a hung test.
    (void)release.WaitFor(120s);
    std::lock_guard lock(g_csQueues);
    ASSERT_TRUE(g_creatorQueue.Add(MakeJobKey(job.get()), std::move(job)));
  };
  server_.StartThreads();
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
  // The stop runs where the watchers deliver, on this thread. The pass is let
  // go once the stop has begun and either went ahead without it (the fault:
  // seen when that stop ends within the second) or is still waiting for it.
  std::atomic<bool> stopped{false};
  std::thread releaser([&] {
    (void)testsupport::WaitUntil([] { return g_bStopping.load(); }, 20s);
    (void)testsupport::WaitUntil([&] { return stopped.load(); }, 1s);
    EXPECT_FALSE(stopped.load()) << "the stop ended while the dispatcher still held a job";
    release.Set();
  });
  EXPECT_TRUE(server_.StopServer());
  stopped = true;
  releaser.join();
  std::vector<std::string> saved;
  for (const WaitingListRow& row : Installation::Rows()) saved.push_back(row.file_path);
  EXPECT_EQ(saved, std::vector<std::string>{path});
  server_.ShutDownServer();
}

TEST_F(ServerRunTest, EmailThreadIsReplacedOnlyWhenItIsNotReadingAMailbox) {
  Configure();
  ASSERT_TRUE(server_.OnStart());
  server_.m_bEmailEnabled = 1;
  // Thread ids are handed out again once a thread is joined: count threads
  // by their own first pass instead.
  static std::atomic<int> threads{0};
  threads = 0;
  std::atomic<bool> holdMailbox{true};
  std::atomic<bool> reading{false};
  server_.emailPass = [&] {
    thread_local bool counted = false;
    if (!counted) {
      counted = true;
      ++threads;
    }
    g_bEmailBusy = true;
    reading = true;
    while (holdMailbox.load()) std::this_thread::sleep_for(1ms);
    reading = false;
    g_bEmailBusy = false;
  };
  auto threadCount = [] { return threads.load(); };
  g_conversionTiming.stopWait = 10ms;
  server_.StartThreads();
  ASSERT_TRUE(WaitUntil([&] { return reading.load(); }));
  server_.GenerateEmailThread();  // reading: left alone
  EXPECT_TRUE(reading.load());
  holdMailbox = false;
  ASSERT_TRUE(WaitUntil([&] { return !g_bEmailBusy.load(); }));
  server_.GenerateEmailThread();  // between rounds: replaced
  ASSERT_TRUE(WaitUntil([&] { return threadCount() == 2; }));

  // With e-mail processing off the thread is ended and none replaces it.
  server_.m_bEmailEnabled = 0;
  server_.GenerateEmailThread();
  EXPECT_EQ(server_.m_pEmailThread, nullptr);
  server_.ShutDownServer();
}

// Files keep arriving while the server starts: some before the watchers run
// (only the folder listing finds them), some between the watchers' start and
// the listing (both see them), some after. Each becomes exactly one job.
TEST_F(ServerRunTest, FilesArrivingWhileTheServerStartsAreFiledOnce) {
  Configure();
  constexpr int kFiles = 150;
  std::atomic<bool> go{false};
  std::thread writer([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kFiles; ++i) {
      WriteFileMakingFolders(fs::path(in_) / ("f" + std::to_string(1000 + i) + ".doc"), "document");
      std::this_thread::sleep_for(200us);
    }
  });
  go = true;
  const bool started = server_.OnStart();
  writer.join();
  ASSERT_TRUE(started);
  server_.StartThreads();

  auto filed = [] {
    std::lock_guard lock(g_csQueues);
    std::map<std::string, int> count;
    for (const auto& [key, job] : g_creatorQueue) ++count[job->file_path];
    return count;
  };
  ASSERT_TRUE(WaitUntil([&] { return filed().size() == kFiles && Installation::IncomingPaths().empty(); }));
  // Later notices and passes change nothing.
  WaitUntil([] { return false; }, 300ms);
  const auto count = filed();
  EXPECT_EQ(count.size(), static_cast<std::size_t>(kFiles));
  for (const auto& [path, n] : count) EXPECT_EQ(n, 1) << path;
  EXPECT_TRUE(Installation::IncomingPaths().empty());
  server_.ShutDownServer();
}

TEST_F(ServerRunTest, TicketFoundInAWatchFolderAtStartBecomesATicketJob) {
  Configure();
  const std::string ticket = (fs::path(in_) / "report.tik").string();
  WriteFileMakingFolders(ticket, "<ConversionTicket/>");
  ASSERT_TRUE(server_.OnStart());
  server_.StartThreads();
  auto ticketJobs = [] {
    std::lock_guard lock(g_csIncoming);
    std::vector<_JOB_RECORD> jobs;
    for (const JobPtr& job : g_ticketJobs) jobs.push_back(*job);
    return jobs;
  };
  ASSERT_TRUE(WaitUntil([&] { return ticketJobs().size() == 1; }));
  const _JOB_RECORD job = ticketJobs()[0];
  EXPECT_EQ(job.file_path, ticket);
  EXPECT_EQ(job.jtfile, ticket);
  EXPECT_EQ(job.lmtfile, "");
  server_.ShutDownServer();
}

struct ExitCase {
  const char* name;
  bool failure;  // a service thread's exception, else the operator's exit
};

class ServerExitTest : public ServerRunTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ServerExitTest, ExitSavesTheJobsEndsEveryThreadAndLeavesTheWatchdogOnlyAfterAFailure) {
  Configure();
  ASSERT_TRUE(server_.OnStart());
  ASSERT_TRUE(inst_.WaitForWatchdog());
  const pid_t watchdog = Installation::WatchdogPid();
  {
    // A job that waits: the exit saves it.
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = (inst_.Root() / "waiting.doc").string();
    std::lock_guard lock(g_csQueues);
    ASSERT_TRUE(g_creatorQueue.Add(7, std::move(job)));
  }
  if (GetParam().failure) server_.ticketsPass = [] { throw std::runtime_error("fault"); };
  server_.StartThreads();
  if (GetParam().failure) {
    ASSERT_TRUE(WaitUntil([&] { return server_.closeRequests.load() == 1; }));
    EXPECT_EQ(server_.m_bFailed.load(), 1);
  } else {
    server_.ShutDownServer();
  }

  EXPECT_TRUE(inst_.boxes.empty());
  EXPECT_FALSE(g_pLog);
  const std::vector<WaitingListRow> rows = Installation::Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].unique_key, 7);
  if (GetParam().failure) {
    EXPECT_TRUE(ProcessAlive(watchdog));
    EXPECT_EQ(Installation::WatchdogPid(), watchdog);
  } else {
    EXPECT_TRUE(WaitUntil([] { return Installation::WatchdogPid() == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ServerExitTest,
                         ::testing::Values(ExitCase{"OperatorExit", false}, ExitCase{"ServiceThreadFault", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace serverruntest
