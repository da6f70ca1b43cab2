// The launchers and workers with the stand-in engine: limits, the conditions
// that keep jobs queued, and every way a supervised conversion ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "server/core/conversion/ConversionLaunchers.h"
#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "server/core/conversion/tests/WorkersTestSupport.h"

namespace {

using namespace workerstest;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class ConversionLaunchersTest : public ::testing::Test {
 protected:
  Installation inst;

  fs::path In(const std::string& name) const { return inst.Root() / "in folder" / name; }
  fs::path Out() const { return inst.Root() / "out folder"; }

  // The status row of the running job of `input`, or -1.
  int ProcessingRow(const fs::path& input) {
    for (int r = CStatusList::kFirstJobRow; r < inst.Status().RowCount(); ++r)
      if (inst.Status().Text(r, 1) == input.string() && inst.Status().Text(r, 2) == "Processing") return r;
    return -1;
  }

  static bool Held(const fs::path& input) { return PathsHeldByJobs().count(input.string()) != 0; }

  static std::vector<std::string> IncomingInputs() {
    std::lock_guard lock(g_csIncoming);
    std::vector<std::string> paths;
    for (const JobPtr& job : g_incomingJobs) paths.push_back(job->file_path);
    return paths;
  }

  static void ClearIncoming() {
    std::lock_guard lock(g_csIncoming);
    g_incomingJobs.clear();
  }

  void TearDown() override { ClearIncoming(); }

  bool ProcessGone(int pid) const {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat[close + 2] == 'Z');
  }
};

TEST_F(ConversionLaunchersTest, NumOfThreadThreeRunsAtMostTwoSmallAndOneLargeConversion) {
  g_nNumOfThread = 3;
  inst.AddWorkers(2);
  Installation::SetStandIn(150, 1, "");
  for (int i = 0; i < 5; ++i)
    inst.Queue(g_smallQueue, 100 + i, In("small" + std::to_string(i) + ".pdf"), "s" + std::to_string(i), Out());
  for (int i = 0; i < 2; ++i)
    inst.Queue(g_largeQueue, 200 + i, In("large" + std::to_string(i) + ".pdf"), "l" + std::to_string(i), Out());
  inst.StartThreads();
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 7 && inst.AllJobsEnded(); }));

  std::map<int, bool> isLarge;
  for (const StandInRun& run : inst.Runs()) isLarge[run.pid] = run.args.at(0).find("/large") != std::string::npos;
  for (const StandInRun& run : inst.Runs()) {
    int small = 0;
    int large = 0;
    for (const int peer : run.peers) (isLarge.at(peer) ? large : small)++;
    EXPECT_LE(small, 2) << "engines alive together when " << run.args.at(0) << " started";
    EXPECT_LE(large, 1) << "engines alive together when " << run.args.at(0) << " started";
  }
  EXPECT_EQ(g_pLog->GetJobRowStatus(CStatusList::kFirstJobRow).rfind("Finished at", 0), 0u);
  EXPECT_EQ(g_nRunning.load(), 1);  // the large-file thread's own
  EXPECT_EQ(g_workerPool.GetIdleCount(), 2);
  EXPECT_EQ(inst.Status().Text(CStatusList::kTotalJobsRow, CStatusList::kValueColumn), "7");
  EXPECT_EQ(g_serverState.load(), kServerConversionMode);
}

// A small job counts as running from the moment the launcher hands it to its
// worker, not only once the worker's thread gets round to it: a worker that
// ends in between must not take the small files for done.
TEST_F(ConversionLaunchersTest, HandedOverSmallJobCountsAsRunningAtOnce) {
  g_nNumOfThread = 3;
  g_conversionTiming.poll = 0ms;
  inst.AddWorkers(2);
  Installation::SetStandIn(200, 1, "");
  inst.Queue(g_smallQueue, 100, In("a.pdf"), "a", Out());
  SmallFileLauncherPass(inst.Host());
  EXPECT_EQ(g_nRunning.load(), 1);
  EXPECT_TRUE(g_bSmallActive.load());
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1 && inst.AllJobsEnded(); }));
  ASSERT_TRUE(WaitUntil([] { return g_nRunning.load() == 0; }));
  EXPECT_FALSE(g_bSmallActive.load());
}

// A small job counts as running while its launcher still waits for a worker:
// the worker of another job that ends meanwhile leaves the small-files flag
// up, since this job is about to run.
TEST_F(ConversionLaunchersTest, WorkerEndingWhileASmallJobIsStartedLeavesTheFlagUp) {
  g_nNumOfThread = 4;
  g_nRunning = 1;  // the large-file thread's own, as in the running server
  inst.AddWorkers(1);
  Installation::SetStandIn(-1, 1, "");
  inst.Queue(g_smallQueue, 100, In("a.pdf"), "a", Out());
  SmallFileLauncherPass(inst.Host());
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1; }));
  const int first = inst.Runs().front().pid;

  // The second job is taken and waits for the only worker. Its launcher
  // lives on after the pass, as the server's launcher thread does: an engine
  // ends with the thread that started it.
  inst.Queue(g_smallQueue, 101, In("b.pdf"), "b", Out());
  std::promise<void> passed;
  std::promise<void> release;
  std::thread launcher([&, released = release.get_future()] {
    SmallFileLauncherPass(inst.Host());
    passed.set_value();
    released.wait();
  });
  struct S_Join {
    std::promise<void>& release;
    std::thread& thread;
    ~S_Join() {
      release.set_value();
      thread.join();
    }
  } join{release, launcher};
  ASSERT_TRUE(WaitUntil([] { return Installation::Queued(g_smallQueue) == 0; }));
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  passed.get_future().wait();
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 2; }));
  EXPECT_TRUE(g_bSmallActive.load()) << "a small job runs";
  EXPECT_EQ(g_nRunning.load(), 2);

  for (const StandInRun& run : inst.Runs())
    if (run.pid != first) ::kill(run.pid, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return inst.AllJobsEnded() && g_nRunning.load() == 1; }));
  EXPECT_FALSE(g_bSmallActive.load());
}

TEST_F(ConversionLaunchersTest, NumOfThreadOneConvertsOnlyLargeFiles) {
  g_nNumOfThread = 1;
  Installation::SetStandIn(0, 1, "");
  inst.Queue(g_smallQueue, 100, In("small.pdf"), "small", Out());
  inst.Queue(g_largeQueue, 200, In("large.pdf"), "large", Out());
  inst.StartThreads();
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1 && Installation::Queued(g_largeQueue) == 0; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(inst.Runs().size(), 1u);
  EXPECT_EQ(Installation::Queued(g_smallQueue), 1u);
}

struct HoldCase {
  const char* name;
  std::function<void()> hold;
  std::function<void()> release;
  // Short memory holds a job already taken from its queue, before its start.
  bool staysQueued = true;
};

TEST_F(ConversionLaunchersTest, NothingStartsWhilePausedInCreationModeOrShortOfDiskOrMemory) {
  const std::vector<HoldCase> cases = {
      {"paused",
       [] {
         g_bPaused = true;
         g_pauseGate.Pause();
       },
       [] {
         g_bPaused = false;
         g_pauseGate.Resume();
       }},
      {"creation mode with creator work",
       [] {
         g_serverState = kServerCreationMode;
         std::lock_guard lock(g_csQueues);
         (void)g_creatorQueue.Add(1, std::make_unique<_JOB_RECORD>());
       },
       [] {
         std::lock_guard lock(g_csQueues);
         g_creatorQueue.Clear();
       }},
      {"pausing or exiting", [] { g_serverState = kServerPausing; }, [] { g_serverState = kServerIdle; }},
      {"creation job running", [] { g_bCreationActive = true; }, [] { g_bCreationActive = false; }},
      {"low disk", [] { SetDiskSpaceProbe([](const std::string&) { return std::optional<uint64_t>(499); }); },
       [] { SetDiskSpaceProbe([](const std::string&) { return std::optional<uint64_t>(500); }); }},
      {"memory and swap short",
       [] { SetMemoryProbe([] {
              return std::optional<MemoryStatus>(MemoryStatus{1000, 150, 1000, 240});
            }); },
       [] { SetMemoryProbe([] {
              return std::optional<MemoryStatus>(MemoryStatus{1000, 150, 1000, 260});
            }); }, false},
  };
  g_nNumOfThread = 3;
  inst.AddWorkers(2);
  Installation::SetStandIn(0, 1, "");
  inst.StartThreads();
  uint32_t key = 100;
  std::size_t runsBefore = 0;
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.hold();
    key += 2;
    const std::string small = "s" + std::to_string(key);
    const std::string large = "l" + std::to_string(key);
    inst.Queue(g_smallQueue, key, In(small + ".pdf"), small, Out());
    inst.Queue(g_largeQueue, key + 1, In(large + ".pdf"), large, Out());
    std::this_thread::sleep_for(300ms);  // many passes of both threads
    EXPECT_EQ(inst.Runs().size(), runsBefore);
    if (c.staysQueued) {
      EXPECT_EQ(Installation::Queued(g_smallQueue), 1u);
      EXPECT_EQ(Installation::Queued(g_largeQueue), 1u);
    }
    c.release();
    ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == runsBefore + 2 && inst.AllJobsEnded(); }));
    runsBefore += 2;
  }
  // The low-disk finding was logged once and raised the flag for the timer.
  const std::string log = inst.LogText();
  EXPECT_NE(log.find(Installation::Line("Disk space is less than 500 MB")), std::string::npos);
  EXPECT_NE(log.find(Installation::Line("Quorbis will be paused within a minute")), std::string::npos);
  EXPECT_EQ(log.find("Disk space"), log.rfind("Disk space"));
  EXPECT_TRUE(g_bLowDisk.load());
}

// A folder the job writes to that cannot take its files: the job waits in
// its queue (never failed for it), and runs once the folder is mended.
struct FolderOutageCase {
  const char* name;
  // Breaks a folder; returns the text that shows the job was held.
  std::function<std::string(const fs::path& root)> breakFolder;
  std::function<void(const fs::path& root)> mend;
};

TEST_F(ConversionLaunchersTest, JobsWaitWhileAFolderTheyWriteToCannotTakeFilesAndRunOnceItCan) {
  const auto shortUnder = [](const fs::path& folder) {
    SetDiskSpaceProbe([folder](const std::string& asked) {
      const bool under = asked.rfind(folder.string(), 0) == 0;
      return std::optional<uint64_t>(under ? 10 : 100000);
    });
  };
  const auto replaceByFile = [](const fs::path& folder) {
    fs::remove_all(folder);
    WriteFileMakingFolders(folder, "not a folder");
  };
  const std::vector<FolderOutageCase> cases = {
      {"output folder replaced by a file",
       [&](const fs::path& root) {
         replaceByFile(root / "out folder" / "results");
         return "Error: the output folder \"" + (root / "out folder" / "results").string() +
                "\" cannot be written (it is not a folder)";
       },
       [](const fs::path& root) { fs::remove(root / "out folder" / "results"); }},
      {"output folder missing below a file",
       [&](const fs::path& root) {
         replaceByFile(root / "out folder");
         return std::string("missing, and it cannot be made again");
       },
       [](const fs::path& root) { fs::remove(root / "out folder"); }},
      {"failed folder replaced by a file",
       [&](const fs::path& root) {
         replaceByFile(root / "failed");
         return "Error: the failed folder \"" + (root / "failed").string() + "\" cannot be written";
       },
       [](const fs::path& root) { fs::remove(root / "failed"); }},
      {"failed folder's sub-folder of the day replaced by a file",
       [&](const fs::path& root) {
         const fs::path day = root / "failed" / "WatchFolder" / "2026-3-5";
         replaceByFile(day);
         return "Error: the failed folder \"" + day.string() + "\" cannot be written (it is not a folder)";
       },
       [](const fs::path& root) { fs::remove(root / "failed" / "WatchFolder" / "2026-3-5"); }},
      {"failed folder short of space",
       [&](const fs::path& root) {
         shortUnder(root / "failed");
         return std::string("Disk space is less than 500 MB");
       },
       [](const fs::path&) { SetDiskSpaceProbe([](const std::string&) { return std::optional<uint64_t>(100000); }); }},
      {"processed folder short of space",
       [&](const fs::path& root) {
         g_nSourceFolder = 1;
         shortUnder(root / "processed");
         return std::string("Disk space is less than 500 MB");
       },
       [](const fs::path&) {
         SetDiskSpaceProbe([](const std::string&) { return std::optional<uint64_t>(100000); });
         g_nSourceFolder = 0;
       }},
      {"temporary folder short of space",
       [&](const fs::path& root) {
         shortUnder(root / "out" / "TempTickets");
         return std::string("Disk space is less than 500 MB");
       },
       [](const fs::path&) { SetDiskSpaceProbe([](const std::string&) { return std::optional<uint64_t>(100000); }); }},
  };
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  Installation::SetStandIn(0, 1, "");
  inst.StartThreads(true, false);
  std::size_t runs = 0;
  uint32_t key = 10;
  for (const FolderOutageCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_bLowDisk = false;
    const std::string shown = c.breakFolder(inst.Root());
    const std::size_t linesBefore = Count(inst.LogText(), shown);
    const std::string name = "j" + std::to_string(++key);
    {
      // Queued straight away: Queue would make the result folder.
      auto job = std::make_unique<_JOB_RECORD>();
      job->file_path = In(name + ".pdf").string();
      WriteFileMakingFolders(job->file_path, "%PDF-1.4 stand-in\n");
      job->out_name = name;
      job->out_path = (Out() / "results").string();
      std::lock_guard lock(g_csQueues);
      ASSERT_TRUE(g_smallQueue.Add(key, std::move(job)));
    }
    g_jobsChanged.Notify();
    ASSERT_TRUE(WaitUntil([&] { return Count(inst.LogText(), shown) > linesBefore; })) << inst.LogText();
    EXPECT_EQ(Installation::Queued(g_smallQueue), 1u);
    EXPECT_EQ(inst.Runs().size(), runs);
    EXPECT_TRUE(fs::exists(In(name + ".pdf")));

    c.mend(inst.Root());
    g_jobsChanged.Notify();
    ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == runs + 1 && inst.AllJobsEnded(); }));
    ++runs;
    EXPECT_TRUE(fs::is_directory(Out() / "results"));
    EXPECT_TRUE(fs::is_directory(inst.Failed()));
  }
  // Each outage was logged once as it began, and its end once.
  const std::string log = inst.LogText();
  EXPECT_EQ(Count(log, "Error: the output folder"), 2u) << log;
  EXPECT_EQ(Count(log, "Error: the failed folder"), 2u) << log;
  EXPECT_EQ(Count(log, "can be written again: its jobs go on"), 4u) << log;
  EXPECT_EQ(Count(log, "was missing: it has been made"), 3u) << log;
}

// A ticket's result sub-folder that cannot take results (a link to a folder
// of the account, a file in its place) fails its own job with the reason;
// the job queued behind it, another user's, runs without waiting on it.
TEST_F(ConversionLaunchersTest, AResultSubFolderThatCannotTakeResultsFailsOnlyItsOwnJob) {
  const fs::path secret = inst.Root() / "private";
  fs::create_directories(secret);
  fs::create_directories(Out());
  {
    std::unique_lock lock(SettingsLock());
    g_watchFolders.assign(1, _WATCH_FOLDER{});
    g_watchFolders[0].in = (inst.Root() / "in folder").string();
    g_watchFolders[0].out = Out().string();
  }
  struct Restore {
    ~Restore() {
      std::unique_lock lock(SettingsLock());
      g_watchFolders.clear();
    }
  } restore;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    const char* reason;
  } cases[] = {
      {"link", [&](const fs::path& sub) { fs::create_directory_symlink(secret, sub); },
       "a folder on its path is a link, which is never followed"},
      {"file", [](const fs::path& sub) { WriteFileMakingFolders(sub, "not a folder"); },
       "a part of its path is no folder"},
  };
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  Installation::SetStandIn(0, 1, "");
  inst.StartThreads(true, false);
  uint32_t key = 10;
  std::size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path sub = Out() / (std::string("hold-") + c.name);
    c.spoil(sub);
    const std::string spoiled = std::string("spoiled-") + c.name;
    const std::string behind = std::string("behind-") + c.name;
    {
      std::lock_guard lock(g_csQueues);
      for (const auto& [name, out] : {std::pair{spoiled, sub / "deeper"}, std::pair{behind, Out()}}) {
        auto job = std::make_unique<_JOB_RECORD>();
        job->file_path = In(name + ".pdf").string();
        WriteFileMakingFolders(job->file_path, "%PDF-1.4 stand-in\n");
        job->out_name = name;
        job->out_path = out.string();
        ASSERT_TRUE(g_smallQueue.Add(++key, std::move(job)));
      }
    }
    g_jobsChanged.Notify();
    ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == runs + 1 && inst.AllJobsEnded(); })) << inst.LogText();
    ++runs;
    std::vector<std::string> inputs;
    for (const StandInRun& run : inst.Runs()) inputs.push_back(run.args.at(0));
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), In(behind + ".pdf").string()), inputs.end())
        << "the job behind went on";
    EXPECT_EQ(std::find(inputs.begin(), inputs.end(), In(spoiled + ".pdf").string()), inputs.end());
    const std::string line = "Error: Filename=\"" + In(spoiled + ".pdf").string() + "\", The result folder \"" +
                             (sub / "deeper").string() + "\" cannot take the results: " + c.reason;
    EXPECT_NE(inst.LogText().find(line), std::string::npos) << inst.LogText();
    EXPECT_NE(inst.ErrorLogText().find(line), std::string::npos);
    EXPECT_TRUE(fs::exists(inst.DatedFailed() / (spoiled + ".pdf"))) << "its source went to the failed folder";
    EXPECT_EQ(Installation::Queued(g_smallQueue), 0u);
  }
  EXPECT_TRUE(fs::is_empty(secret)) << "nothing was made in the linked folder";
}

// An engine that delivered its results but left its source in the watch
// folder (the processed folder cannot take it): a rescan after a restart
// converts nothing again, and the source goes once the folder takes it.
TEST_F(ConversionLaunchersTest, DeliveredSourceLeftInTheWatchFolderIsNeverConvertedAgainAndIsArchivedLater) {
  ReloadUnarchivedSources();
  g_nSourceFolder = 1;
  const fs::path processed = inst.Root() / "processed";
  WriteFileMakingFolders(processed, "not a folder");
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  // Writes its text result and ends as delivered, leaving the source.
  Installation::SetStandIn(0, 1, ".txt");
  inst.StartThreads(true, false);
  const auto queueAgain = [&](uint32_t key) {
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = In("a.pdf").string();
    job->out_name = "a";
    job->out_path = Out().string();
    {
      std::lock_guard lock(g_csQueues);
      ASSERT_TRUE(g_smallQueue.Add(key, std::move(job)));
    }
    g_jobsChanged.Notify();
  };
  inst.Queue(g_smallQueue, 1, In("a.pdf"), "a", Out());
  g_jobsChanged.Notify();
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1 && inst.AllJobsEnded(); }));
  ASSERT_TRUE(WaitUntil([&] { return inst.ErrorLogText().find("cannot be archived") != std::string::npos; }));
  EXPECT_TRUE(fs::exists(In("a.pdf")));

  // As after a restart: the list is read from its file, and the rescan files
  // the source again.
  ReloadUnarchivedSources();
  queueAgain(2);
  ASSERT_TRUE(WaitUntil([&] { return inst.LogText().find("were delivered already") != std::string::npos; }));
  EXPECT_TRUE(WaitUntil([] { return Installation::Queued(g_smallQueue) == 0; }));
  EXPECT_EQ(inst.Runs().size(), 1u);
  EXPECT_TRUE(fs::exists(In("a.pdf")));

  fs::remove(processed);
  EXPECT_EQ(RetryUnarchivedSources(), 0u);
  EXPECT_FALSE(fs::exists(In("a.pdf")));
  EXPECT_TRUE(fs::exists(processed / "2026-3-5" / "a.pdf"));
  g_nSourceFolder = 0;
}

TEST_F(ConversionLaunchersTest, CreationModeEndsWhenTheCreatorQueueIsEmpty) {
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  g_serverState = kServerCreationMode;
  inst.Queue(g_smallQueue, 100, In("a.pdf"), "a", Out());
  inst.StartThreads(true, false);
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1 && inst.AllJobsEnded(); }));
  EXPECT_EQ(g_serverState.load(), kServerConversionMode);
}

struct TimeOutCase {
  const char* name;
  bool large;
  const char* lineSuffix;
  const char* noteMessage;
  // Without one the source goes to the installation's: left in its watch
  // folder, the next start's listing would take it again.
  bool failedFolder = true;
};

TEST_F(ConversionLaunchersTest, EngineThatNeverEndsIsKilledAtTheTimeOutAndItsJobCleanedUp) {
  const std::vector<TimeOutCase> cases = {
      {"worker", false, "\", TimeOut", "TimeOut occured diring the processing of the file"},
      {"large-file thread", true, "\", TimeOut.", "TimeOut occured diring the processing of the large file"},
      {"worker without a failed folder", false, "\", TimeOut", "TimeOut occured diring the processing of the file",
       false},
  };
  g_nNumOfThread = 2;
  g_nTimeOut = 1;
  inst.AddWorkers(1);
  Installation::SetStandIn(-1, 1, ".txt");
  const std::string sharedTicket = (inst.Root() / "tickets" / "folder.tik").string();
  WriteFileMakingFolders(sharedTicket, "<Quorbis/>");
  g_convTicketPaths[(inst.Root() / "in folder").string()] = sharedTicket;
  // An older result of the same name is someone's earlier work and stays.
  WriteFileMakingFolders(Out() / "report.html", "older result");
  fs::last_write_time(Out() / "report.html", fs::file_time_type::clock::now() - 1h);
  inst.StartThreads();

  int n = 0;
  for (const TimeOutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    g_failedFolder = c.failedFolder ? inst.Failed().string() : std::string();
    // Same output name each time: the second archive must not replace the first.
    const fs::path input = inst.Root() / ("in folder " + std::to_string(n)) / "report.pdf";
    const std::string copy =
        (inst.TempTickets() / ("c__tickets_folderreport" + std::to_string(n) + "_use.tik")).string();
    WriteFileMakingFolders(copy, "<Quorbis/>");
    inst.Queue(c.large ? g_largeQueue : g_smallQueue, 100 + n, input, "report", Out(), 0, "", [&](_JOB_RECORD& job) {
      job.jtfile = copy;
      job.ticket_copy = copy;
      WriteFileMakingFolders(input, "source " + std::to_string(n));
    });
    inst.Steps().Expire(2);  // the first expired step is within TimeOut 1, the second is not

    ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == static_cast<std::size_t>(n) && inst.AllJobsEnded(); }));
    const StandInRun run = inst.Runs().back();
    EXPECT_TRUE(ProcessGone(run.pid));
    EXPECT_FALSE(fs::exists(Out() / "report.txt")) << "partial output left behind";
    EXPECT_EQ(ReadFile(Out() / "report.html"), "older result");
    EXPECT_FALSE(fs::exists(input));
    const fs::path archived = c.failedFolder
                                  ? inst.DatedFailed() / (n == 1 ? "report.pdf" : "report_copy1.pdf")
                                  : inst.Root() / "system" / "Failed" / "WatchFolder" / "2026-3-5" / "report.pdf";
    EXPECT_EQ(ReadFile(archived), "source " + std::to_string(n));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(sharedTicket));
    EXPECT_EQ(ReadFile(Out() / "report_error.txt"),
              std::string(c.noteMessage) + " (" + input.string() + "), please contact the administrator");
    const std::string line = Installation::Line("Error: Filename=\"" + input.string() + c.lineSuffix);
    EXPECT_NE(inst.LogText().find(line), std::string::npos) << inst.LogText();
    EXPECT_NE(inst.ErrorLogText().find(line), std::string::npos) << inst.ErrorLogText();
  }
  EXPECT_EQ(inst.Host().failures.load(), 0);
}

// A job that failed (the engine went its failure road, or the server ended
// it at the time-out) whose source the failed folder cannot take as it ends:
// the source waits in its folder, a rescan after a restart does not run it
// again (the engine would write a second note), and it goes to the failed
// folder once the folder takes it.
TEST_F(ConversionLaunchersTest, FailedSourceTheFailedFolderCannotTakeWaitsAndIsNeverConvertedAgain) {
  struct Case {
    const char* name;
    bool timesOut;
  };
  const std::vector<Case> cases = {{"engine failed the job", false}, {"time-out", true}};
  g_nNumOfThread = 2;
  g_nTimeOut = 1;
  inst.AddWorkers(1);
  inst.StartThreads(true, false);
  const fs::path day = inst.DatedFailed();
  uint32_t key = 10;
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadUnarchivedSources();
    const fs::path release = inst.Root() / ("release " + std::to_string(key));
    if (c.timesOut)
      Installation::SetStandIn(-1, 1, "");
    else
      Installation::SetStandInUntil(release, 0);
    const fs::path input = In("bad" + std::to_string(key) + ".pdf");
    const std::string stem = input.stem().string();
    inst.Queue(g_smallQueue, ++key, input, stem, Out());
    g_jobsChanged.Notify();
    ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == runs + 1; }));
    // The folder of the day breaks while the engine runs.
    fs::remove_all(day);
    WriteFileMakingFolders(day, "not a folder");
    if (c.timesOut)
      inst.Steps().Expire(2);
    else
      WriteFileMakingFolders(release, "");
    ASSERT_TRUE(WaitUntil([&] { return inst.AllJobsEnded(); }));
    ++runs;
    EXPECT_TRUE(fs::exists(input));
    EXPECT_NE(inst.ErrorLogText().find("Error: the source \"" + input.string() + "\" of a failed job cannot be moved"),
              std::string::npos)
        << inst.ErrorLogText();

    // As after a restart: the list is read from its file, and the start's
    // listing files the source again.
    ReloadUnarchivedSources();
    {
      // The same file: Queue would write it anew.
      auto job = std::make_unique<_JOB_RECORD>();
      job->file_path = input.string();
      job->out_name = stem;
      job->out_path = Out().string();
      std::lock_guard lock(g_csQueues);
      ASSERT_TRUE(g_smallQueue.Add(++key, std::move(job)));
    }
    g_jobsChanged.Notify();
    const std::string notAgain = "\"" + input.string() + "\" failed already";
    ASSERT_TRUE(WaitUntil([&] { return inst.LogText().find(notAgain) != std::string::npos; })) << inst.LogText();
    EXPECT_TRUE(WaitUntil([] { return Installation::Queued(g_smallQueue) == 0; }));
    EXPECT_EQ(inst.Runs().size(), runs);
    EXPECT_TRUE(fs::exists(input));

    fs::remove(day);
    EXPECT_EQ(RetryUnarchivedSources(), 0u);
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(fs::exists(day / (stem + ".pdf")));
  }
}

TEST_F(ConversionLaunchersTest, MailedJobThatTimesOutIsArchivedUnderItsSenderAndTheSenderIsTold) {
  g_nNumOfThread = 2;
  g_nTimeOut = 0;
  inst.AddWorkers(1);
  std::vector<ErrorReportMail> mails;
  std::mutex mailsMutex;
  SetErrorReportMailer([&](const ErrorReportMail& m) {
    std::lock_guard lock(mailsMutex);
    mails.push_back(m);
    return true;
  });
  Installation::SetStandIn(-1, 1, "");
  const std::string sender = "../evil/x@example.test";
  const fs::path input = inst.Root() / "mail in" / "invoice.pdf";
  inst.Queue(g_smallQueue, 100, input, "invoice", Out(), 1, sender);
  inst.Steps().Expire(1);
  inst.StartThreads(true, false);
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1 && inst.AllJobsEnded(); }));

  EXPECT_TRUE(fs::exists(inst.Failed() / "Email" / ".._evil_x@example.test" / "invoice.pdf"));
  EXPECT_FALSE(fs::exists(input));
  std::lock_guard lock(mailsMutex);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].to, sender);
  EXPECT_EQ(mails[0].subject, "Quorbis TimeOut");
  EXPECT_EQ(mails[0].body, "TimeOut occured diring the processing of the file (invoice)");
}

TEST_F(ConversionLaunchersTest, EngineEndingBetweenStepsIsNoTimeOut) {
  g_nNumOfThread = 2;
  g_nTimeOut = 1;
  inst.AddWorkers(1);
  const fs::path release = inst.Root() / "end the engine";
  Installation::SetStandInUntil(release, 1);
  const fs::path input = In("slow.pdf");
  inst.Queue(g_smallQueue, 100, input, "slow", Out());
  inst.Steps().Expire(1);
  inst.StartThreads(true, false);
  // The engine outlives the first step and ends within the second.
  ASSERT_TRUE(WaitUntil([&] { return inst.Steps().Expired() == 1; }));
  WriteFileMakingFolders(release, "");
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1 && inst.AllJobsEnded(); }));
  EXPECT_TRUE(fs::exists(input));
  EXPECT_EQ(inst.LogText().find("Error: Filename="), std::string::npos);
  EXPECT_EQ(inst.Status().Text(CStatusList::kFirstJobRow, 1), input.string());
}

TEST_F(ConversionLaunchersTest, OperatorTerminationEndsTheJobAtTheNextStep) {
  const std::vector<TimeOutCase> cases = {
      {"worker", false, "\", Terminated by administrator!", "Process terminated by administrator for the file"},
      {"large-file thread", true, "\", Terminated by administrator",
       "Process terminated by administrator for the file"},
  };
  g_nNumOfThread = 2;
  g_nTimeOut = 1000;  // only the operator can end these jobs
  inst.AddWorkers(1);
  Installation::SetStandIn(-1, 1, "");
  inst.StartThreads();
  int n = 0;
  for (const TimeOutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const fs::path input = In("job" + std::to_string(n) + ".pdf");
    inst.Queue(c.large ? g_largeQueue : g_smallQueue, 100 + n, input, "job" + std::to_string(n), Out());
    int row = -1;
    ASSERT_TRUE(WaitUntil([&] {
      for (int r = CStatusList::kFirstJobRow; r < inst.Status().RowCount(); ++r)
        if (inst.Status().Text(r, 1) == input.string() && inst.Status().Text(r, 2) == "Processing") row = r;
      return row >= 0 && inst.Runs().size() == static_cast<std::size_t>(n);
    }));
    g_pLog->MarkJobTerminated(row);
    inst.Steps().Expire(1);  // the termination is seen when a step expires
    ASSERT_TRUE(WaitUntil([&] { return inst.AllJobsEnded(); }));
    EXPECT_TRUE(ProcessGone(inst.Runs().back().pid));
    const std::string line = Installation::Line("Error: Filename=\"" + input.string() + c.lineSuffix);
    EXPECT_NE(inst.LogText().find(line), std::string::npos) << inst.LogText();
    EXPECT_EQ(inst.ErrorLogText().find(input.string()), std::string::npos);
    EXPECT_TRUE(fs::exists(inst.DatedFailed() / ("job" + std::to_string(n) + ".pdf")));
    EXPECT_EQ(ReadFile(Out() / ("job" + std::to_string(n) + "_error.txt")),
              std::string(c.noteMessage) + " (" + input.string() + "), please contact the administrator");
    EXPECT_EQ(inst.Status().Text(row, 2).rfind("Finished at", 0), 0u);
  }
}

TEST_F(ConversionLaunchersTest, EngineThatCannotStartFailsItsJobAtOnce) {
  g_nNumOfThread = 3;
  inst.AddWorkers(2);
  fs::remove(inst.QuorbisDir() / "pexmora");
  const fs::path small = In("small.pdf");
  const fs::path large = In("large.pdf");
  inst.Queue(g_smallQueue, 100, small, "small", Out());
  inst.Queue(g_largeQueue, 200, large, "large", Out());
  inst.StartThreads();
  // The small job counts as running until its launcher's pass has failed it.
  ASSERT_TRUE(WaitUntil([&] {
    return inst.AllJobsEnded() && fs::exists(inst.DatedFailed() / "small.pdf") &&
           fs::exists(inst.DatedFailed() / "large.pdf") && g_nRunning.load() == 1;
  }));
  EXPECT_EQ(g_workerPool.GetIdleCount(), 2);
  // Left up, the flag would hold every creation job back for good.
  EXPECT_FALSE(g_bLargeActive.load());
  EXPECT_FALSE(g_bSmallActive.load());
  for (const fs::path& input : {small, large}) {
    const std::string head = "Error: Filename=\"" + input.string() + "\", Cannot start the converter";
    EXPECT_NE(inst.LogText().find(head), std::string::npos);
    EXPECT_NE(inst.ErrorLogText().find(head), std::string::npos);
  }
  EXPECT_EQ(inst.Status().Text(CStatusList::kTotalJobsRow, CStatusList::kValueColumn), "2");
}

TEST_F(ConversionLaunchersTest, FailedSupervisionKillsItsEngine) {
  struct Case {
    const char* name;
    bool large;
  };
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  Installation::SetStandIn(-1, 1, "");
  // The status list refuses the job's row once the engine has recorded its
  // start: supervision fails with the engine running.
  int n = 0;
  const int id = inst.Status().Subscribe([&](int row, int column) {
    if (row >= CStatusList::kFirstJobRow && column == CStatusList::kStatusColumn &&
        inst.Status().Text(row, column) == "Processing") {
      WaitUntil([&] { return inst.Runs().size() == static_cast<std::size_t>(n); });
      throw std::runtime_error("status list failure");
    }
  });
  for (const Case c : {Case{"worker", false}, Case{"large-file thread", true}}) {
    SCOPED_TRACE(c.name);
    ++n;
    inst.Queue(c.large ? g_largeQueue : g_smallQueue, 100 + n, In("f" + std::to_string(n) + ".pdf"),
               "f" + std::to_string(n), Out());
    inst.StartThreads(!c.large, c.large);
    ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == static_cast<std::size_t>(n); }));
    ASSERT_TRUE(WaitUntil([&] { return ProcessGone(inst.Runs().back().pid) && inst.AllJobsEnded(); }));
    inst.StopThreads();
    g_hStopEvent.Reset();
    EXPECT_EQ(g_nRunning.load(), 0);
    EXPECT_EQ(inst.Host().failures.load(), c.large ? 1 : 0);  // a job thread that fails ends the server
    EXPECT_EQ(g_workerPool.GetIdleCount(), 1);
  }
  inst.Status().Unsubscribe(id);
}

// A result folder whose free space takes long to tell (a hung network
// share) holds up only the launchers that ask: the queue lock stays free
// for everyone else meanwhile, the stop's waiting-list save among them.
TEST_F(ConversionLaunchersTest, FreeSpaceIsAskedWithoutHoldingTheQueueLock) {
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  Installation::SetStandIn(0, 1, "");
  struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    int asking = 0;
    bool released = false;
  };
  const auto probe = std::make_shared<Probe>();
  SetDiskSpaceProbe([probe](const std::string&) {
    std::unique_lock lock(probe->mutex);
    ++probe->asking;
    probe->changed.notify_all();
    probe->changed.wait(lock, [&] { return probe->released; });
    return std::optional<uint64_t>(100000);
  });
  inst.Queue(g_smallQueue, 100, In("a.pdf"), "a", Out());
  inst.Queue(g_largeQueue, 200, In("b.pdf"), "b", Out());
  inst.StartThreads();
  {
    std::unique_lock lock(probe->mutex);
    // Both launchers wait on the folder; a launcher that asks under the lock
    // keeps the other from asking at all (the bound merely ends that wait).
    EXPECT_TRUE(probe->changed.wait_for(lock, 20s, [&] { return probe->asking == 2; }));
  }
  {
    std::unique_lock queues(g_csQueues, std::try_to_lock);
    EXPECT_TRUE(queues.owns_lock()) << "a launcher held the queue lock while it asked";
  }
  {
    std::lock_guard lock(probe->mutex);
    probe->released = true;
  }
  probe->changed.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 2 && inst.AllJobsEnded(); }));
}

TEST_F(ConversionLaunchersTest, StopEndsBothThreadsAfterRunningJobs) {
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  Installation::SetStandIn(100, 1, "");
  inst.Queue(g_smallQueue, 100, In("a.pdf"), "a", Out());
  inst.StartThreads();
  ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1; }));
  inst.StopThreads();
  EXPECT_EQ(g_nRunning.load(), 0);
  // The worker gives its place back just after it lowered the count.
  EXPECT_TRUE(WaitUntil([] { return g_workerPool.GetBusyCount() == 0; }));
}

// A file whose job an engine is converting is held by that job: lost
// notices make its folder be read again, and that must not give the file a
// second job. Once the job has ended, the same name dropped anew is new.
TEST_F(ConversionLaunchersTest, RescanAfterLostNoticesPassesOverFilesBeingConverted) {
  g_nNumOfThread = 2;
  g_nTimeOut = 1000;  // only the operator ends these jobs
  inst.AddWorkers(1);
  Installation::SetStandIn(-1, 1, "");
  inst.StartThreads();
  CWatchFolderHandler handler;
  int n = 0;
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large-file thread" : "worker");
    ++n;
    const fs::path input = In("conv" + std::to_string(n) + ".pdf");
    inst.Queue(large ? g_largeQueue : g_smallQueue, 100 + n, input, "conv" + std::to_string(n), Out());
    int row = -1;
    ASSERT_TRUE(WaitUntil([&] { return (row = ProcessingRow(input)) >= 0 && inst.Runs().size() == std::size_t(n); }));
    EXPECT_EQ(JobsInProgressCount(), 1u);

    handler.OnWatchOverflow(input.parent_path().string());
    EXPECT_TRUE(IncomingInputs().empty()) << "a second job for a file being converted";

    g_pLog->MarkJobTerminated(row);
    inst.Steps().Expire(1);
    ASSERT_TRUE(WaitUntil([&] { return inst.AllJobsEnded() && JobsInProgressCount() == 0; }));
    EXPECT_FALSE(fs::exists(input));  // archived with its ended job
    WriteFileMakingFolders(input, "%PDF-1.4 again\n");
    handler.OnWatchOverflow(input.parent_path().string());
    EXPECT_EQ(IncomingInputs(), std::vector<std::string>{input.string()});
    ClearIncoming();
    fs::remove(input);
  }
}

// However a conversion ends, its input is no longer held by a job: a token
// left behind would keep the file from ever becoming a job again.
TEST_F(ConversionLaunchersTest, EveryEndOfAConversionReleasesItsInput) {
  struct EndCase {
    const char* name;
    long sleepMs;
    int exitCode;
    int timeOut;
    bool terminate;
    bool engineMissing;
  };
  const std::vector<EndCase> cases = {
      {"finished", 50, 1, 1000, false, false},
      {"failure exit", 50, 7, 1000, false, false},
      {"killed at the time-out", -1, 1, 0, false, false},
      {"terminated by the operator", -1, 1, 1000, true, false},
      {"engine cannot start", 0, 1, 1000, false, true},
  };
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  inst.StartThreads();
  const fs::path engine = inst.QuorbisDir() / "pexmora";
  int n = 0;
  for (const EndCase& c : cases) {
    for (const bool large : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (large ? ", large-file thread" : ", worker"));
      ++n;
      Installation::SetStandIn(c.sleepMs, c.exitCode, "");
      g_nTimeOut = c.timeOut;
      if (c.engineMissing) fs::remove(engine);
      const fs::path input = In("end" + std::to_string(n) + ".pdf");
      inst.Queue(large ? g_largeQueue : g_smallQueue, 100 + n, input, "end" + std::to_string(n), Out());
      if (c.terminate) {
        int row = -1;
        ASSERT_TRUE(WaitUntil([&] { return (row = ProcessingRow(input)) >= 0; }));
        EXPECT_TRUE(Held(input));
        g_pLog->MarkJobTerminated(row);
      }
      if (c.terminate || c.timeOut == 0) inst.Steps().Expire(1);
      ASSERT_TRUE(WaitUntil([&] { return inst.AllJobsEnded() && JobsInProgressCount() == 0; }))
          << JobsInProgressCount() << " still in progress";
      EXPECT_FALSE(Held(input));
      if (c.engineMissing) fs::create_symlink(QUORBIS_STANDIN_ENGINE, engine);
    }
  }
  EXPECT_EQ(inst.Host().failures.load(), 0);
}

// A job taken off its queue but not started (memory short) goes back there at
// the stop and is no longer in progress: the waiting list keeps it instead.
TEST_F(ConversionLaunchersTest, JobReturnedToItsQueueAtTheStopIsNoLongerInProgress) {
  g_nNumOfThread = 2;
  inst.AddWorkers(1);
  SetMemoryProbe([] { return std::optional<MemoryStatus>(MemoryStatus{1000, 150, 1000, 240}); });
  const fs::path small = In("small.pdf");
  const fs::path large = In("large.pdf");
  inst.Queue(g_smallQueue, 100, small, "small", Out());
  inst.Queue(g_largeQueue, 200, large, "large", Out());
  inst.StartThreads();
  ASSERT_TRUE(
      WaitUntil([] { return Installation::Queued(g_smallQueue) == 0 && Installation::Queued(g_largeQueue) == 0; }));
  EXPECT_EQ(JobsInProgressCount(), 2u);
  EXPECT_TRUE(Held(small) && Held(large));
  inst.StopThreads();
  EXPECT_EQ(Installation::Queued(g_smallQueue), 1u);
  EXPECT_EQ(Installation::Queued(g_largeQueue), 1u);
  EXPECT_EQ(JobsInProgressCount(), 0u);
  EXPECT_TRUE(Held(small) && Held(large)) << "queued again";
  EXPECT_TRUE(inst.Runs().empty());
}

// The output name comes from outside: a name that climbs out of the result
// folder, or an absolute one, must not cost anyone else their fresh files.
TEST(DeletePartialOutputTest, NamesLeavingTheResultFolderDeleteNothing) {
  const testsupport::TempDir dir("partial");
  const fs::path out = dir / "out";
  fs::create_directories(out / "sub");
  const fs::path victim = dir / "victim.html";
  const auto started = fs::file_time_type::clock::now();
  const struct {
    const char* name;
    std::string outName;
  } cases[] = {
      {"climbing", "../victim"},
      {"climbing through a folder", "sub/../../victim"},
      {"absolute", (dir / "victim").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileMakingFolders(victim, "someone else's result");
    DeletePartialOutput(out.string(), c.outName, started);
    EXPECT_TRUE(fs::exists(victim));
  }
  WriteFileMakingFolders(out / "report.html", "partial");
  DeletePartialOutput(out.string(), "report", started);
  EXPECT_FALSE(fs::exists(out / "report.html")) << "a plain name's fresh result still goes";
}

// A killed job's result sub-folder may have been swapped for a link while the
// engine ran: the clean-up reaches nothing through it.
TEST(DeletePartialOutputTest, ResultSubFolderSwappedForALinkCostsItsTargetNothing) {
  const testsupport::TempDir dir("partial");
  const fs::path out = dir / "out";
  const fs::path elsewhere = dir / "private";
  fs::create_directories(out);
  const auto started = fs::file_time_type::clock::now();
  WriteFileMakingFolders(elsewhere / "report.txt", "the account's own file");
  WriteFileMakingFolders(elsewhere / "report_files" / "page1.jpg", "a picture");
  fs::create_directory_symlink(elsewhere, out / "sub");
  const std::string wasDefault = g_defaultResultFolder;
  g_defaultResultFolder = out.string();
  DeletePartialOutput((out / "sub").string(), "report", started);
  g_defaultResultFolder = wasDefault;
  EXPECT_TRUE(fs::exists(elsewhere / "report.txt"));
  EXPECT_TRUE(fs::exists(elsewhere / "report_files" / "page1.jpg"));

  fs::remove(out / "sub");
  WriteFileMakingFolders(out / "sub" / "report.txt", "partial");
  WriteFileMakingFolders(out / "sub" / "report_files" / "page1.jpg", "partial picture");
  g_defaultResultFolder = out.string();
  DeletePartialOutput((out / "sub").string(), "report", started);
  g_defaultResultFolder = wasDefault;
  EXPECT_FALSE(fs::exists(out / "sub" / "report.txt")) << "a real sub-folder's fresh results still go";
  EXPECT_FALSE(fs::exists(out / "sub" / "report_files"));
}

}  // namespace
