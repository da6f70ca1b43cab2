#pragma once
// A temporary installation for the server-run tests: system folder with the
// stand-in engine and the stand-in watchdog as the programs, a private SQLite
// data source, a configuration document written by the test, and the
// server's pacing shortened.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/dailylog/DailyLogFile.h"
#include "platform/eventloop/EventLoop.h"
#include "platform/instance/InstanceLock.h"
#include "platform/odbc/tests/TestDataSource.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/conversion/ResourceChecks.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/core/run/ServerRun.h"
#include "server/core/log/ServerState.h"
#include "server/core/conversion/WorkerPool.h"
#include "testsupport/TestSupport.h"

namespace serverruntest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline platform::LocalTime Today() { return {2026, 3, 5, 10}; }

using testsupport::ReadFile;
using testsupport::WriteFileMakingFolders;

// Polls `done`, running the main event loop's tasks meanwhile. The bound
// only ends a hung test: a loaded machine may be slow to start, stop and
// join the server's threads and programs.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  return testsupport::WaitUntil(done, limit, [] { platform::MainEventLoop().RunPending(); });
}

// Ends the test program when `call` does not return within `limit`: a call
// that hangs cannot be failed and cleaned up after.
template <typename Call>
auto ReturnsOrEndTheProgram(const char* what, Call call, std::chrono::seconds limit = std::chrono::minutes(5)) {
  std::promise<void> returned;
  std::thread guard([done = returned.get_future(), what, limit] {
    if (done.wait_for(limit) == std::future_status::ready) return;
    std::fprintf(stderr, "%s never returned\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  });
  auto result = call();
  returned.set_value();
  guard.join();
  return result;
}

inline bool ProcessAlive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The job programs run until the test ends them: a stand-in engine until the
// file `engineMayEnd` exists (then it exits 0), a stand-in creator until it is
// told or killed, for the creation thread times no creator out. Undone when
// the scope ends.
class StandInsRunUntilTold {
 public:
  explicit StandInsRunUntilTold(const fs::path& engineMayEnd) {
    ::setenv("QUORBIS_STANDIN_UNTIL", engineMayEnd.c_str(), 1);
    ::setenv("QUORBIS_STANDIN_EXIT", "0", 1);
    g_creationTiming.poll = 5ms;
    g_creationTiming.pollsPerMinute = 1LL << 50;
  }
  ~StandInsRunUntilTold() {
    ::unsetenv("QUORBIS_STANDIN_UNTIL");
    ::unsetenv("QUORBIS_STANDIN_EXIT");
    g_creationTiming.poll = savedPoll_;
    g_creationTiming.pollsPerMinute = savedPollsPerMinute_;
  }
  StandInsRunUntilTold(const StandInsRunUntilTold&) = delete;
  StandInsRunUntilTold& operator=(const StandInsRunUntilTold&) = delete;

 private:
  const std::chrono::milliseconds savedPoll_ = g_creationTiming.poll;
  const long long savedPollsPerMinute_ = g_creationTiming.pollsPerMinute.load();
};

// One watch folder of the test configuration.
struct WatchFolderSetting {
  std::string in;
  std::string out;
  int priority = 0;
  std::string convTicket;
};

// The server with the window's hooks recorded.
class TestServer : public CQuorbisServer {
 public:
  std::string statusText;
  std::atomic<int> closeRequests{0};
  std::function<void()> ticketsPass;
  std::function<void()> dispatcherPass;
  std::function<void()> emailPass;

  // The creation thread's pass is off unless a test turns it on: the tests
  // here use documents as jobs that stay queued.
  std::atomic<bool> creationOn{false};
  // The e-mail thread reads the configured mailboxes only when a test turns
  // it on and sets no `emailPass` of its own.
  std::atomic<bool> emailOn{false};
  // The ticket thread's pass runs only when a test turns it on and sets no
  // `ticketsPass` of its own.
  std::atomic<bool> ticketsOn{false};
  // The operator's "Exit now": the exit does not wait for the running jobs.
  bool exitNow = false;

  using CQuorbisServer::m_pEmailThread;
  void SetEmailInterval(std::chrono::milliseconds interval) { m_emailInterval = interval; }

 protected:
  void CreationPass() override {
    if (creationOn.load()) CQuorbisServer::CreationPass();
  }
  void ShowStatusText(const std::string& text) override { statusText = text; }
  void WaitForRunningJobs() override {
    if (!exitNow) CQuorbisServer::WaitForRunningJobs();
  }
  void OnCloseRequest() override {
    ++closeRequests;
    ShutDownServer();
  }
  void TicketsPass() override {
    if (ticketsPass) {
      ticketsPass();
    } else if (ticketsOn.load()) {
      CQuorbisServer::TicketsPass();
    }
  }
  void DispatcherPass() override {
    if (dispatcherPass) {
      dispatcherPass();
    } else {
      CQuorbisServer::DispatcherPass();
    }
  }
  void EmailPass() override {
    if (emailPass) {
      emailPass();
    } else if (emailOn.load()) {
      CQuorbisServer::EmailPass();
    }
  }
};

// One data source for the whole test program: the driver manager reads its
// data sources once per process.
inline platform::odbc::testing::TestDataSource& DataSource() {
  static platform::odbc::testing::TestDataSource source;
  return source;
}

class Installation {
 public:
  Installation() : clock_(Today()), scopedClock_(clock_) {
    fs::create_directories(QuorbisDir());
    ::setenv("QUORBIS_SYSTEM_DIR", System().c_str(), 1);
    ::setenv("QUORBIS_STANDIN_DIR", (root_ / "standin").c_str(), 1);
    fs::create_directories(root_ / "standin");
    fs::create_symlink(QUORBIS_STANDIN_ENGINE, QuorbisDir() / "pexmora");
    // A copy, so the process runs a program named like the watchdog.
    fs::copy_file(QUORBIS_STANDIN_WATCHDOG, QuorbisDir() / "lumaro");

    DataSource().ResetSchema();
    g_database.SetConnection("quorbis", "", "");
    EXPECT_TRUE(g_database.Open());

    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& box) {
      boxes.push_back(box.text);
      return platform::DefaultButtonResult(box.type);
    });

    g_conversionTiming = ConversionTiming{};
    g_conversionTiming.stopWait = 10ms;
    g_conversionTiming.passSleep = 5ms;
    g_conversionTiming.poll = 10ms;
    g_conversionTiming.largePageFilePoll = 10ms;
    g_conversionTiming.archiveRetry = 10ms;
    SetDiskSpaceProbe([](const std::string&) { return std::optional<uint64_t>(100000); });
    SetMemoryProbe([] { return std::optional<MemoryStatus>(MemoryStatus{1000, 800, 0, 0}); });

    g_hStopEvent.Reset();
    g_pauseGate.Resume();
    g_bPaused = false;
    g_serverState = kServerIdle;
    g_nRunning = 0;
    g_largeIdle = 1;
    g_strConfigName = "test";
    g_workerPool.Shutdown();
    ClearJobs();
  }

  ~Installation() {
    RequestServiceStop();
    g_pauseGate.Resume();
    g_workerPool.Shutdown();
    ClearJobs();
    platform::MainEventLoop().RunPending();
    if (const auto log = g_pLog.Get()) log->AttachStatusList(nullptr);
    g_pLog.Reset();
    g_pErrorLog.Reset();
    g_database.Close();
    KillWatchdog();
    platform::SetMessageBoxResponder(nullptr);
    SetDiskSpaceProbe(nullptr);
    SetMemoryProbe(nullptr);
    g_conversionTiming = ConversionTiming{};
    g_hStopEvent.Reset();
  }

  static void ClearJobs() {
    std::lock_guard queues(g_csQueues);
    std::lock_guard incoming(g_csIncoming);
    g_incomingJobs.clear();
    g_ticketJobs.clear();
    g_smallQueue.Clear();
    g_largeQueue.Clear();
    g_creatorQueue.Clear();
  }

  // Writes the configuration "test" and points `server` at it.
  void Configure(CQuorbisServer& server, const std::vector<WatchFolderSetting>& folders, int numOfThread = 3,
                 const std::string& logPath = "") {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Quorbis>\n"
        << "<LogPath>" << (logPath.empty() ? Logs().string() : logPath) << "</LogPath>\n"
        << "<NumOfThread SizeBoundary=\"10\">" << numOfThread << "</NumOfThread>\n"
        << "<FailedFolder>" << (root_ / "failed").string() << "</FailedFolder>\n"
        << "<ProcessedFolder>" << (root_ / "processed").string() << "</ProcessedFolder>\n"
        << "<SourceFolder>1</SourceFolder>\n<TimeOut>20</TimeOut>\n"
        << "<WatchFolder count=\"" << folders.size() << "\" defaultoutfolder=\"" << (root_ / "results").string()
        << "/\">\n";
    for (const WatchFolderSetting& f : folders) {
      xml << "<source Priority=\"" << f.priority << "\"><In>" << f.in << "</In><Out>" << f.out << "</Out>"
          << "<JTfile4Convertor>" << f.convTicket << "</JTfile4Convertor><Limit4Convertor></Limit4Convertor>"
          << "<JTfile4Creator></JTfile4Creator><Limit4Creator></Limit4Creator></source>\n";
    }
    xml << "</WatchFolder>\n";
    if (email.empty()) {
      xml << "<Email check=\"0\" Infolder=\"" << (root_ / "mail/in").string() << "\" Outfolder=\""
          << (root_ / "mail/out").string() << "\"><POP3 Time=\"10\" Auth=\"0\"></POP3><SMTP ccto=\"\">"
          << "<Domain></Domain><UserName></UserName><Password></Password><Port>25</Port><SSL></SSL>"
          << "<Subject></Subject><ReturnAddress></ReturnAddress></SMTP></Email>\n";
    } else {
      xml << email << "\n";
    }
    xml << "</Quorbis>\n";
    WriteFileMakingFolders(QuorbisDir() / "test.xml", xml.str());
    server.m_strSystemDir = System().string();
    server.m_strConfigPath = ConfigFilePath(server.m_strSystemDir, "test");
    server.m_pStatusList = &status;
  }

  // The pid of the running watchdog, 0 when none runs.
  static pid_t WatchdogPid() {
    const auto pid = platform::InstanceLockHolder("lumaro");
    return pid ? *pid : 0;
  }
  // Every start of the stand-in watchdog that got its lock.
  std::vector<pid_t> WatchdogStarts() const {
    std::vector<pid_t> pids;
    std::istringstream in(ReadFile(System() / "standin-watchdog.starts"));
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  bool WaitForWatchdog() const {
    return WaitUntil([] { return WatchdogPid() != 0; });
  }
  void KillWatchdog() const { testsupport::KillProcessesRunning(QuorbisDir() / "lumaro"); }

  std::string LogText(const fs::path& folder) const {
    return ReadFile(platform::DailyLogFileName(folder.string(), platform::DailyLogKind::Log, Today()));
  }
  std::string ErrorLogText() const {
    return ReadFile(platform::DailyLogFileName(Logs().string(), platform::DailyLogKind::Error, Today()));
  }

  // How many times a stand-in engine has started.
  std::size_t EngineRuns() const {
    std::size_t runs = 0;
    for (const auto& e : fs::directory_iterator(root_ / "standin")) runs += e.path().extension() == ".args";
    return runs;
  }

  static std::vector<WaitingListRow> Rows() {
    std::vector<WaitingListRow> rows;
    EXPECT_TRUE(ReadWaitingList(rows));
    return rows;
  }
  static std::size_t Queued(const CJobQueue& queue) {
    std::lock_guard lock(g_csQueues);
    return queue.Count();
  }
  static std::vector<std::string> IncomingPaths() {
    std::lock_guard lock(g_csIncoming);
    std::vector<std::string> paths;
    for (const JobPtr& job : g_incomingJobs) paths.push_back(job->file_path);
    return paths;
  }

  platform::FakeClock& TestClock() { return clock_; }
  fs::path Root() const { return root_; }
  fs::path System() const { return root_ / "system"; }
  fs::path QuorbisDir() const { return System() / "TarnwellQuorbis"; }
  fs::path Logs() const { return root_ / "logs"; }

  std::vector<std::string> boxes;
  CStatusList status;
  // The configuration's <Email> element; e-mail off when empty.
  std::string email;

 private:
  testsupport::TempDir tmp_{"serverrun"};
  fs::path root_ = tmp_.path();
  platform::FakeClock clock_;
  platform::ScopedClock scopedClock_;
};

}  // namespace serverruntest
