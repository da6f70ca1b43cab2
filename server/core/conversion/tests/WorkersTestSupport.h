#pragma once
// Shared by the launcher and worker tests: a temporary installation (system
// folder with the stand-in engine as the converter, log, result, failed and
// ticket folders), the server settings pointed at it, shortened pacing, and
// readers of what the stand-in recorded.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/dailylog/DailyLogFile.h"
#include "platform/process/Process.h"
#include "server/core/conversion/ConversionLaunchers.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/conversion/ResourceChecks.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/core/log/StatusList.h"
#include "server/core/conversion/WaitingThread.h"
#include "server/core/conversion/WorkerPool.h"
#include "testsupport/TestSupport.h"

namespace workerstest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline platform::LocalTime Today() { return {2026, 3, 5, 10}; }

using testsupport::ReadFile;

using testsupport::WriteFileMakingFolders;

// Polls `done` every few milliseconds for up to `limit`.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  return testsupport::WaitUntil(done, limit);
}

// What one stand-in run recorded.
struct StandInRun {
  int pid = 0;
  std::vector<std::string> args;
  std::string stdinText;
  std::vector<int> peers;
};

class TestHost : public CConversionHost {
 public:
  std::string ConverterLogPath() const override { return logPath; }
  void OnJobThreadFailed() override { ++failures; }
  std::string logPath;
  std::atomic<int> failures{0};
};

// Says when a supervision step expires: only when the test grants it, and
// only once the engine has recorded its run, so that no time-out can come
// before the test saw the run and no engine that ends in time is taken for a
// time-out however slow the machine. An engine that ends ends its step.
class SupervisionSteps {
 public:
  explicit SupervisionSteps(fs::path standInDir) : standInDir_(std::move(standInDir)) {}

  // Lets `n` more steps expire.
  void Expire(int n = 1) {
    std::lock_guard lock(mutex_);
    granted_ += n;
  }
  // Every step expires at once from now on, recorded or not (the end of a test).
  void ExpireAll() {
    std::lock_guard lock(mutex_);
    all_ = true;
  }
  int Expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
  }

  bool Wait(platform::Process& engine) {
    for (;;) {
      if (engine.WaitFor(std::chrono::milliseconds(2))) return true;
      // The server's stop ends a step at once, as it does in the server.
      if (g_hStopEvent.IsSet()) return false;
      std::lock_guard lock(mutex_);
      if (all_ || (granted_ > 0 && Recorded(engine.Pid()))) {
        if (!all_) --granted_;
        ++expired_;
        return false;
      }
    }
  }

 private:
  bool Recorded(pid_t pid) const {
    std::error_code ec;
    return fs::exists(standInDir_ / (std::to_string(pid) + ".peers"), ec);
  }

  const fs::path standInDir_;
  mutable std::mutex mutex_;
  int granted_ = 0;
  int expired_ = 0;
  bool all_ = false;
};

class Installation {
 public:
  Installation() : clock_(Today()), scopedClock_(clock_) {
    fs::create_directories(QuorbisDir());
    fs::create_directories(Logs());
    fs::create_directories(StandInDir());
    fs::create_directories(Failed() / "WatchFolder");
    fs::create_directories(Failed() / "Email");
    fs::create_directories(TempTickets());
    fs::create_symlink(QUORBIS_STANDIN_ENGINE, QuorbisDir() / "pexmora");
    host_.logPath = Logs().string() + "/";
    ::setenv("QUORBIS_SYSTEM_DIR", (root_ / "system").c_str(), 1);
    ::setenv("QUORBIS_STANDIN_DIR", StandInDir().c_str(), 1);
    SetStandIn(0, 1, "");

    g_failedFolder = Failed().string();
    g_processedFolder = (root_ / "processed").string();
    g_nSourceFolder = 0;
    g_nTimeOut = 20;
    g_nEngineMemoryLimit = 0;
    g_tempTicketFolder = TempTickets().string() + "/";
    g_strSmtpServer = "smtp.example.test";
    g_strSmtpCcTo = "copy@example.test";
    g_strSmtpReturnAddress = "server@example.test";
    g_strSmtpSubject = "Your converted file";
    g_strSmtpUser = "mailer";
    g_strSmtpPassword = "s3cret pass/word";
    g_nSmtpPort = 2525;
    g_convTicketPaths.clear();
    g_convLimitPaths.clear();
    g_creationTicketPaths.clear();
    g_creationLimitPaths.clear();

    g_conversionTiming = ConversionTiming{};
    g_conversionTiming.stopWait = 10ms;
    g_conversionTiming.passSleep = 5ms;
    g_conversionTiming.poll = 10ms;
    g_conversionTiming.largePageFilePoll = 10ms;
    g_conversionTiming.archiveRetry = 10ms;
    g_conversionTiming.supervisionWait = [this](platform::Process& engine, std::chrono::milliseconds) {
      return steps_.Wait(engine);
    };

    g_nRunning = 0;
    g_nCreating = 0;
    g_largeIdle = 1;
    g_bLargeActive = false;
    g_nNumOfThread = 3;
    g_serverState = kServerIdle;
    g_bPaused = false;
    g_bCreationActive = false;
    g_bSmallActive = false;
    g_bLowDisk = false;
    g_hStopEvent.Reset();
    g_pauseGate.Resume();
    SetDiskSpaceProbe([](const std::string&) { return std::optional<uint64_t>(100000); });
    SetMemoryProbe([] { return std::optional<MemoryStatus>(MemoryStatus{1000, 800, 0, 0}); });

    status_.BuildFixedRows(Today());
    g_pLog.Reset(std::make_shared<CServerLog>(Logs().string(), CServerLog::kLog));
    g_pErrorLog.Reset(std::make_shared<CServerLog>(Logs().string(), CServerLog::kErrorLog));
    g_pLog->AttachStatusList(&status_);
  }

  ~Installation() {
    // Engines still running end now, so no thread waits for them.
    RequestServiceStop();
    steps_.ExpireAll();
    KillLeftoverStandIns();
    StopThreads();
    g_workerPool.Shutdown();
    {
      std::lock_guard lock(g_csQueues);
      g_smallQueue.Clear();
      g_largeQueue.Clear();
      g_creatorQueue.Clear();
    }
    KillLeftoverStandIns();
    g_pLog->AttachStatusList(nullptr);
    g_pLog.Reset();
    g_pErrorLog.Reset();
    SetDiskSpaceProbe(nullptr);
    SetMemoryProbe(nullptr);
    SetErrorReportMailer(nullptr);
    g_conversionTiming = ConversionTiming{};
    g_pauseGate.Resume();
  }

  // The stand-in's behaviour for the engines started from now on.
  static void SetStandIn(long sleepMs, int exitCode, const std::string& partialSuffix) {
    ::unsetenv("QUORBIS_STANDIN_UNTIL");
    ::setenv("QUORBIS_STANDIN_SLEEP_MS", std::to_string(sleepMs).c_str(), 1);
    ::setenv("QUORBIS_STANDIN_EXIT", std::to_string(exitCode).c_str(), 1);
    if (partialSuffix.empty())
      ::unsetenv("QUORBIS_STANDIN_PARTIAL");
    else
      ::setenv("QUORBIS_STANDIN_PARTIAL", partialSuffix.c_str(), 1);
  }

  // The engines started from now on run until `file` exists.
  static void SetStandInUntil(const fs::path& file, int exitCode) {
    SetStandIn(0, exitCode, "");
    ::setenv("QUORBIS_STANDIN_UNTIL", file.c_str(), 1);
  }

  void AddWorkers(int n) {
    for (int i = 0; i < n; ++i) g_workerPool.AddIdle(std::make_unique<CWaitingThread>(g_workerPool));
  }

  void StartThreads(bool small = true, bool large = true) {
    if (small) threads_.emplace_back([this] { SmallFileLauncherThreadProc(&host_); });
    if (large) threads_.emplace_back([this] { LargeFileThreadProc(&host_); });
  }

  void StopThreads() {
    RequestServiceStop();
    g_pauseGate.Resume();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

  // A PDF in `folder` queued in `queue` under `key`.
  // `prepare` finishes the record before it is queued: once queued, the job
  // belongs to the thread that takes it.
  void Queue(CJobQueue& queue, uint32_t key, const fs::path& input, const std::string& outName, const fs::path& outPath,
             int type = 0, const std::string& email = "", const std::function<void(_JOB_RECORD&)>& prepare = {}) {
    WriteFileMakingFolders(input, "%PDF-1.4 stand-in\n");
    fs::create_directories(outPath);
    auto job = std::make_unique<_JOB_RECORD>();
    job->type = type;
    job->file_path = input.string();
    job->out_name = outName;
    job->out_path = outPath.string();
    job->email = email;
    if (prepare) prepare(*job);
    std::lock_guard lock(g_csQueues);
    EXPECT_TRUE(queue.Add(key, std::move(job)));
  }

  static std::size_t Queued(const CJobQueue& queue) {
    std::lock_guard lock(g_csQueues);
    return queue.Count();
  }

  std::vector<StandInRun> Runs() const {
    std::vector<StandInRun> runs;
    for (const auto& e : fs::directory_iterator(StandInDir())) {
      if (e.path().extension() != ".peers") continue;
      StandInRun run;
      run.pid = std::stoi(e.path().stem().string());
      const fs::path base = StandInDir() / e.path().stem();
      std::string args = ReadFile(base.string() + ".args");
      for (std::size_t at = 0; at < args.size();) {
        const std::size_t end = args.find('\0', at);
        run.args.push_back(args.substr(at, end - at));
        at = end + 1;
      }
      run.stdinText = ReadFile(base.string() + ".stdin");
      std::istringstream peers(ReadFile(e.path()));
      for (int pid; peers >> pid;) run.peers.push_back(pid);
      runs.push_back(std::move(run));
    }
    return runs;
  }

  std::string LogText() const {
    return ReadFile(platform::DailyLogFileName(Logs().string(), platform::DailyLogKind::Log, Today()));
  }
  std::string ErrorLogText() const {
    return ReadFile(platform::DailyLogFileName(Logs().string(), platform::DailyLogKind::Error, Today()));
  }
  static std::string Line(const std::string& text) { return platform::FormatLogLine(Today(), text); }

  // Every small and large job taken and every supervision over.
  bool AllJobsEnded() const {
    return Queued(g_smallQueue) == 0 && Queued(g_largeQueue) == 0 && g_workerPool.GetBusyCount() == 0 &&
           !g_bLargeActive.load() && g_largeIdle.load() == 1;
  }

  fs::path Root() const { return root_; }
  fs::path QuorbisDir() const { return root_ / "system" / "TarnwellQuorbis"; }
  fs::path Logs() const { return root_ / "logs"; }
  fs::path Failed() const { return root_ / "failed"; }
  fs::path TempTickets() const { return root_ / "out" / "TempTickets"; }
  fs::path StandInDir() const { return root_ / "standin"; }
  fs::path DatedFailed() const { return Failed() / "WatchFolder" / "2026-3-5"; }
  TestHost& Host() { return host_; }
  SupervisionSteps& Steps() { return steps_; }
  CStatusList& Status() { return status_; }

 private:
  void KillLeftoverStandIns() const {
    std::error_code ec;
    if (!fs::exists(StandInDir(), ec)) return;
    for (const auto& e : fs::directory_iterator(StandInDir(), ec)) {
      if (e.path().extension() != ".args") continue;
      const int pid = std::stoi(e.path().stem().string());
      std::error_code ec2;
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec2);
      if (!ec2 && exe == fs::canonical(QUORBIS_STANDIN_ENGINE)) ::kill(pid, SIGKILL);
    }
  }

  platform::FakeClock clock_;
  platform::ScopedClock scopedClock_;
  testsupport::TempDir temp_{"workers"};
  const fs::path root_ = temp_.path();
  CStatusList status_;
  TestHost host_;
  SupervisionSteps steps_{StandInDir()};
  std::vector<std::thread> threads_;
};

}  // namespace workerstest
