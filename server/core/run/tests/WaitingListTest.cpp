// The waiting list across a stop and a start: every job that had not started
// is saved and comes back once, in key order; files that arrived or vanished
// while the server was down are found or dropped; a row that cannot be saved
// keeps its job.

#include "platform/base/UniqueFd.h"
#include "server/core/run/WaitingList.h"
#include "server/core/intake/WatchFolderHandler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "server/core/run/tests/ServerRunTestSupport.h"

namespace serverruntest {
namespace {

class WaitingListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = (inst_.Root() / "watch" / "in").string();
    out_ = (inst_.Root() / "watch" / "out").string();
    fs::create_directories(in_);
    fs::create_directories(out_);
    ticket_ = (inst_.Root() / "tickets" / "Conv.tik").string();
    WriteFileMakingFolders(ticket_, "<ConversionTicket/>");
    inst_.Configure(server_, {{in_, out_, 2, ticket_}});
  }

  // A job for a file that exists, filed in `queue` under `key` (nullptr: the
  // incoming list).
  void Job(CJobQueue* queue, uint32_t key, const fs::path& file, int type = 0, const std::string& email = "") {
    WriteFileMakingFolders(file, "%PDF-1.4\n");
    auto job = std::make_unique<_JOB_RECORD>();
    job->type = type;
    job->priority = 0;
    job->file_size = 9;
    job->file_path = file.string();
    job->out_name = file.stem().string();
    job->out_path = out_;
    job->email = email;
    job->jtfile = "/tickets/" + file.stem().string() + ".tik";
    job->lmtfile = "/limits/l.tik";
    std::lock_guard queues(g_csQueues);
    std::lock_guard incoming(g_csIncoming);
    if (queue == nullptr) {
      g_incomingJobs.push_back(std::move(job));
    } else {
      ASSERT_TRUE(queue->Add(key, std::move(job)));
    }
  }

  static bool ContainersEmpty() {
    std::lock_guard queues(g_csQueues);
    std::lock_guard incoming(g_csIncoming);
    return g_incomingJobs.empty() && g_smallQueue.IsEmpty() && g_largeQueue.IsEmpty() && g_creatorQueue.IsEmpty();
  }

  static const _JOB_RECORD* Incoming(const std::string& path) {
    std::lock_guard lock(g_csIncoming);
    for (const JobPtr& job : g_incomingJobs)
      if (job->file_path == path) return job.get();
    return nullptr;
  }

  Installation inst_;
  TestServer server_;
  std::string in_, out_, ticket_;
};

TEST_F(WaitingListTest, EveryWaitingJobComesBackOnceInKeyOrderWithTheFilesThatArrivedMeanwhile) {
  ASSERT_TRUE(server_.OnStart());
  ASSERT_TRUE(inst_.IncomingPaths().empty());
  // The jobs below are made while no watcher runs, so none reports their files.
  ASSERT_TRUE(server_.StopServer());

  const fs::path elsewhere = inst_.Root() / "mail" / "in";
  Job(&g_smallQueue, 200, fs::path(in_) / "a.pdf");
  Job(&g_smallQueue, 100, fs::path(in_) / "b.pdf");
  Job(&g_largeQueue, 150, fs::path(in_) / "big.pdf");
  Job(&g_creatorQueue, 50, fs::path(in_) / "doc.doc");
  Job(&g_smallQueue, 300, elsewhere / "gone.pdf");
  Job(nullptr, 0, elsewhere / "mailed.pdf", 1, "sender@example.test");
  Job(nullptr, 0, fs::path(in_) / "arrived.pdf");

  ASSERT_TRUE(server_.StopServer());
  EXPECT_TRUE(ContainersEmpty());
  const std::vector<WaitingListRow> saved = Installation::Rows();
  ASSERT_EQ(saved.size(), 7u);
  EXPECT_EQ(saved.front().file_path, (fs::path(in_) / "doc.doc").string());
  // The incoming jobs get keys at the save, after the queued ones and in
  // arrival order.
  EXPECT_EQ(saved[5].file_path, (elsewhere / "mailed.pdf").string());
  EXPECT_EQ(saved[6].file_path, (fs::path(in_) / "arrived.pdf").string());
  EXPECT_LT(saved[5].unique_key, saved[6].unique_key);

  // While the server is down: one saved file goes, two new files arrive.
  fs::remove(elsewhere / "gone.pdf");
  WriteFileMakingFolders(fs::path(in_) / "new.pdf", "%PDF-1.4\n");
  WriteFileMakingFolders(fs::path(in_) / "report.tik", "<ConversionTicket/>");
  fs::create_directories(fs::path(in_) / "sub.pdf");  // a folder is no job

  ASSERT_TRUE(server_.OnStart());
  const std::vector<std::string> expected = {
      (fs::path(in_) / "doc.doc").string(), (fs::path(in_) / "b.pdf").string(),
      (fs::path(in_) / "big.pdf").string(), (fs::path(in_) / "a.pdf").string(),
      (elsewhere / "mailed.pdf").string(),  (fs::path(in_) / "arrived.pdf").string(),
      (fs::path(in_) / "new.pdf").string(), (fs::path(in_) / "report.tik").string(),
  };
  EXPECT_EQ(Installation::IncomingPaths(), expected);
  // The rows stay with their jobs until the jobs end; only the row of the
  // file that went is gone.
  std::vector<std::string> kept;
  for (const WaitingListRow& row : Installation::Rows()) kept.push_back(row.file_path);
  EXPECT_EQ(kept, std::vector<std::string>(expected.begin(), expected.begin() + 6));

  const _JOB_RECORD* mailed = Incoming((elsewhere / "mailed.pdf").string());
  ASSERT_NE(mailed, nullptr);
  EXPECT_EQ(mailed->type, 1);
  EXPECT_EQ(mailed->email, "sender@example.test");
  EXPECT_EQ(mailed->file_size, 9u);
  EXPECT_EQ(mailed->jtfile, "/tickets/mailed.tik");
  EXPECT_EQ(mailed->lmtfile, "/limits/l.tik");
  EXPECT_EQ(mailed->out_path, out_);
  EXPECT_EQ(mailed->source_folder, "");
  EXPECT_EQ(mailed->ticket_copy, "");

  // Found in the folder: the folder's priority, tickets and result folder.
  const _JOB_RECORD* found = Incoming((fs::path(in_) / "new.pdf").string());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->type, 0);
  EXPECT_EQ(found->priority, 2);
  EXPECT_EQ(found->file_size, 0u);
  EXPECT_EQ(found->source_folder, in_);
  EXPECT_EQ(found->out_path, out_);
  EXPECT_EQ(found->out_name, "new");
  EXPECT_EQ(found->jtfile, g_tempTicketFolder + TicketCopyBaseName(ticket_, "new.pdf") + "_use.tik");
  EXPECT_EQ(found->ticket_copy, found->jtfile);
  EXPECT_EQ(fs::path(found->jtfile).parent_path(), fs::path(g_tempTicketFolder).parent_path());
  EXPECT_EQ(ReadFile(found->jtfile), "<ConversionTicket/>");

  const _JOB_RECORD* ticket = Incoming((fs::path(in_) / "report.tik").string());
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(ticket->jtfile, ticket->file_path);
  EXPECT_EQ(ticket->lmtfile, "");
  EXPECT_EQ(ticket->out_name, "report");
}

TEST_F(WaitingListTest, RescanComparesWholePathsAndSkipsFilesAlreadyHeldByAJob) {
  ASSERT_TRUE(server_.LoadConfiguration());
  // "a.pdf" is held by a job; "aa.pdf" and "A.pdf" only look like it.
  Job(&g_smallQueue, 100, fs::path(in_) / "a.pdf");
  WriteFileMakingFolders(fs::path(in_) / "aa.pdf", "x");
  WriteFileMakingFolders(fs::path(in_) / "A.pdf", "x");
  EXPECT_EQ(LoadWaitingList({2}), 2);
  EXPECT_EQ(Installation::IncomingPaths(),
            (std::vector<std::string>{(fs::path(in_) / "A.pdf").string(), (fs::path(in_) / "aa.pdf").string()}));
  // A second listing adds nothing: every file is held by a job now.
  EXPECT_EQ(LoadWaitingList({2}), 0);
}

TEST_F(WaitingListTest, RowsThatCannotBeSavedKeepTheirJobsAndAreCounted) {
  ASSERT_TRUE(server_.OnStart());
  for (uint32_t key = 1; key <= 12; ++key)
    Job(&g_creatorQueue, key, fs::path(in_) / ("d" + std::to_string(key) + ".doc"));
  g_database.Close();

  EXPECT_EQ(SaveWaitingList(), 12);
  EXPECT_EQ(Installation::Queued(g_creatorQueue), 12u);
  const std::string errors = inst_.ErrorLogText();
  std::size_t rowLines = 0;
  for (std::size_t at = 0; (at = errors.find("INSERT INTO waitinglist", at)) != std::string::npos; ++at) ++rowLines;
  EXPECT_EQ(rowLines, 10u);
  EXPECT_NE(errors.find("More than 10 errors during inserting records into Waiting List  ..."), std::string::npos);
  EXPECT_NE(errors.find("12 errors occurs during Waiting List records editing ..."), std::string::npos);

  // The next save keeps them.
  ASSERT_TRUE(g_database.Open());
  EXPECT_EQ(SaveWaitingList(), 0);
  EXPECT_EQ(Installation::Queued(g_creatorQueue), 0u);
  EXPECT_EQ(Installation::Rows().size(), 12u);
}

// Another thread (a watcher, the e-mail thread) may be holding the incoming
// list when the jobs are saved or reloaded: both wait for it and take the
// two job locks in their one order, instead of failing the stop or the start.
TEST_F(WaitingListTest, SaveAndReloadWaitForAnIncomingListHeldElsewhere) {
  Job(&g_smallQueue, 100, fs::path(in_) / "queued.pdf");
  const auto withIncomingHeldElsewhere = [](const std::function<void()>& step) {
    std::promise<void> held;
    std::thread holder([&held] {
      std::lock_guard lock(g_csIncoming);
      held.set_value();
      std::this_thread::sleep_for(100ms);
    });
    held.get_future().wait();
    EXPECT_NO_THROW(step());
    holder.join();
  };
  int failures = -1;
  withIncomingHeldElsewhere([&] { failures = SaveWaitingList(); });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Installation::Rows().size(), 1u);

  int reloaded = -1;
  withIncomingHeldElsewhere([&] { reloaded = LoadWaitingList({2}); });
  EXPECT_EQ(reloaded, 1);
  EXPECT_EQ(Installation::IncomingPaths(), std::vector<std::string>{(fs::path(in_) / "queued.pdf").string()});
}

// A server ended without its stop (a crash, SIGKILL) loses what it held in
// memory: only the database remembers a job that lies in no watch folder. Its
// row lives from the job's acceptance until the job ends, through any number
// of starts and crashes in between, while each start still gives the
// ended-by-crash job back once. A clean stop then rewrites the rows of the
// queued jobs in their order and leaves the row of a job that runs on.
TEST_F(WaitingListTest, AJobsRowLivesThroughCrashesUntilTheJobEnds) {
  // A mailed PDF as the e-mail intake leaves it: in the sender's folder, with its row.
  const fs::path mailed = inst_.Root() / "mail/in/ann@example.org/report.pdf";
  WriteFileMakingFolders(mailed, "%PDF-1.4 stand-in\n");
  ASSERT_TRUE(InsertWaitingListRow({7, mailed.string(), "ann@example.org", out_, "report", 0, 0, 1, "", ""}));
  const fs::path done = inst_.Root() / "engine-may-end";
  const StandInsRunUntilTold standIns(done);

  for (std::size_t start = 1; start <= 3; ++start) {
    auto server = std::make_unique<TestServer>();
    inst_.Configure(*server, {{in_, out_, 2, ticket_}});
    if (start == 3) WriteFileMakingFolders(done, "");
    ASSERT_TRUE(server->OnStart()) << "start " << start;
    server->StartThreads();
    ASSERT_TRUE(WaitUntil([&] { return inst_.EngineRuns() == start; })) << "start " << start << " did not run the job";
    if (start < 3) {
      EXPECT_EQ(Installation::Rows().size(), 1u) << "start " << start;
      // The crash: the threads end, nothing is saved, memory is lost.
      server.reset();
      g_workerPool.Shutdown();
      Installation::ClearJobs();
      continue;
    }
    // Its end takes the row with it.
    EXPECT_TRUE(WaitUntil([] { return Installation::Rows().empty(); }));
    server->ShutDownServer();
  }
  EXPECT_TRUE(Installation::Rows().empty());

  // Nothing comes back: the job ended once.
  TestServer after;
  inst_.Configure(after, {{in_, out_, 2, ticket_}});
  ASSERT_TRUE(after.OnStart());
  EXPECT_TRUE(Installation::IncomingPaths().empty());
  after.ShutDownServer();
  EXPECT_EQ(inst_.EngineRuns(), 3u);
}

TEST_F(WaitingListTest, AStopKeepsTheRowOfAJobThatRunsOnAndRewritesTheQueuedOnesInOrder) {
  // A running job (its input held by the job in progress) with its row, and
  // two queued jobs, one of which had a row already.
  const fs::path running = fs::path(in_) / "running.pdf";
  WriteFileMakingFolders(running, "%PDF-1.4\n");
  ASSERT_TRUE(InsertWaitingListRow({5, running.string(), "", out_, "running", 9, 0, 0, "", ""}));
  const CJobInProgress held(running.string());
  Job(&g_smallQueue, 300, fs::path(in_) / "later.pdf");
  Job(&g_smallQueue, 200, fs::path(in_) / "first.pdf");
  ASSERT_TRUE(InsertWaitingListRow({1, (fs::path(in_) / "first.pdf").string(), "", "", "", 0, 0, 0, "", ""}));

  ASSERT_EQ(SaveWaitingList(), 0);
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (const WaitingListRow& row : Installation::Rows()) rows.emplace_back(row.unique_key, row.file_path);
  EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::string>>{{5, running.string()},
                                                                     {200, (fs::path(in_) / "first.pdf").string()},
                                                                     {300, (fs::path(in_) / "later.pdf").string()}}));
}

// A saved file replaced by a pipe while the server was down must not hold up
// the start: the reload looks at it without waiting for a writer.
TEST_F(WaitingListTest, ReloadDoesNotWaitOnAPipeWhereASavedFileWas) {
  const fs::path file = fs::path(in_) / "piped.pdf";
  Job(&g_smallQueue, 100, file);
  ASSERT_EQ(SaveWaitingList(), 0);
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

  auto reload = std::async(std::launch::async, [] { return LoadWaitingList({2}); });
  // A reload stuck on the pipe never ends by itself: the bound can be long.
  if (reload.wait_for(2min) != std::future_status::ready) {
    // Let the blocked open go on, so the test ends.
    const platform::UniqueFd writer(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
    reload.wait();
    FAIL() << "the reload waited on the pipe";
  }
  reload.get();
  EXPECT_TRUE(Installation::Rows().empty());
}

// The start lists the watch folders while their watchers already run, and a
// watcher's notice of a listed file may come only after the dispatcher filed
// the listed job: that late notice (an arrival, or a rename onto the name)
// makes no second job. A file that goes and comes back is a new job again.
TEST_F(WaitingListTest, LateNoticeOfAFileTheStartListedMakesNoSecondJob) {
  ASSERT_TRUE(server_.LoadConfiguration());
  const std::string added = (fs::path(in_) / "added.pdf").string();
  const std::string renamed = (fs::path(in_) / "renamed.pdf").string();
  WriteFileMakingFolders(added, "%PDF-1.4\n");
  WriteFileMakingFolders(renamed, "%PDF-1.4\n");
  ASSERT_EQ(LoadWaitingList({2}), 2);
  {
    // Filed by the dispatcher before the notices are delivered.
    std::lock_guard queues(g_csQueues);
    std::lock_guard incoming(g_csIncoming);
    uint32_t key = 1;
    for (JobPtr& job : g_incomingJobs) ASSERT_TRUE(g_smallQueue.Add(key++, std::move(job)));
    g_incomingJobs.clear();
  }

  CWatchFolderHandler handler(2);
  handler.OnFileAdded(added);
  handler.OnFileRenamed((fs::path(in_) / "renamed.tmp").string(), renamed);
  EXPECT_TRUE(Installation::IncomingPaths().empty());

  handler.OnFileRemoved(added);
  handler.OnFileAdded(added);
  EXPECT_EQ(Installation::IncomingPaths(), std::vector<std::string>{added});
}

}  // namespace
}  // namespace serverruntest
