#pragma once
// A server's worth of folders for the creation tests (the dispatcher tests'
// installation: watch, result, failed and temporary ticket folders, logs,
// the SQLite data source), with the system folder pointed at it, the
// stand-in creator installed as the creator program, a fixed day, plenty of
// disk and memory, and shortened polling. The test runs the creation pass on
// a thread of its own and steers the stand-in through its command FIFO.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <future>
#include <set>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/SystemDir.h"
#include "platform/profile/Profile.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/conversion/ResourceChecks.h"
#include "server/core/creation/CreationStatusChannel.h"
#include "server/core/creation/CreationThreadProc.h"
#include "server/core/intake/tests/DispatchTestSupport.h"
#include "server/core/log/ServerState.h"
#include "server/core/tickets/JobPdfSettings.h"
#include "server/core/creation/tests/StandInCreatorControl.h"

namespace creationtest {

using namespace dispatchtest;
using namespace std::chrono_literals;

inline constexpr platform::LocalTime kToday{2026, 3, 5, 10};
inline constexpr char kFailedDay[] = "WatchFolder/2026-3-5";

class CreationFixture : public DispatchFixture, public CCreationHost {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    if (const char* old = std::getenv("QUORBIS_SYSTEM_DIR")) oldSystemDir_ = old;
    ::setenv("QUORBIS_SYSTEM_DIR", (root_ / "system").c_str(), 1);
    fs::create_directories(platform::QuorbisDir());
    fs::create_directories(Control());
    fs::create_symlink(QUORBIS_STANDIN_CREATOR, platform::QuorbisDir() / "makrell");
    SetDiskSpaceProbe([](const std::string&) { return std::optional<uint64_t>(100000); });
    SetMemoryProbe([] { return std::optional<MemoryStatus>(MemoryStatus{1000, 900, 0, 0}); });
    g_serverState = kServerIdle;
    g_bPaused = false;
    g_bCreationActive = false;
    g_bSmallActive = false;
    g_bLargeActive = false;
    g_hStopEvent.Reset();
    g_nTimeOut = 20;
    g_nSourceFolder = 0;
    g_creationTiming.poll = 2ms;
    // No time-out unless a test asks for one.
    g_creationTiming.pollsPerMinute = kNever;
  }

  void TearDown() override {
    // A pass still waiting for its creator is ended before the folders go.
    g_hStopEvent.Set();
    if (pass_.valid()) pass_.wait();
    g_hStopEvent.Reset();
    g_creationTiming.poll = 200ms;
    g_creationTiming.pollsPerMinute = 300;
    SetDiskSpaceProbe(nullptr);
    SetMemoryProbe(nullptr);
    g_serverState = kServerIdle;
    if (oldSystemDir_.empty())
      ::unsetenv("QUORBIS_SYSTEM_DIR");
    else
      ::setenv("QUORBIS_SYSTEM_DIR", oldSystemDir_.c_str(), 1);
    DispatchFixture::TearDown();
  }

  bool IsOfficeCreationAllowed() const override { return officeAllowed_; }

  fs::path Control() const { return root_ / "system" / "StandInCreator"; }

  // A document in watch folder 1 filed into the creator queue as the
  // dispatcher files it, with result folder 1 and output name `outName`.
  _JOB_RECORD& Queue(const std::string& name, const std::string& bytes, const std::string& outName) {
    const std::string path = In1() + "/" + name;
    WriteFile(path, bytes);
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = path;
    job->out_path = Out1();
    job->out_name = outName;
    _JOB_RECORD& ref = *job;
    std::lock_guard lock(g_csQueues);
    EXPECT_TRUE(g_creatorQueue.Add(MakeJobKey(job.get()), std::move(job)));
    return ref;
  }

  // Settings files for the job, as the ticket thread writes them.
  void WriteSettings(const _JOB_RECORD& job, std::initializer_list<JobPdfSection> sections) {
    JobPdfSettings settings;
    for (const JobPdfSection s : sections) settings.Mark(s, true);
    // As the ticket's reader gives a Security section that does not turn encryption off.
    settings.security.UseSecurity = 1;
    ASSERT_TRUE(WriteJobSettingsFiles(job, settings));
  }

  void StartPass() {
    ASSERT_FALSE(pass_.valid() && pass_.wait_for(0s) != std::future_status::ready);
    pass_ = std::async(std::launch::async, [this] { return CreationThreadPass(*this, &ownStop_); });
  }
  // The pass's result once it has ended; fails the test when it hangs.
  bool PassResult() {
    EXPECT_EQ(pass_.wait_for(60s), std::future_status::ready) << "the pass hangs";
    return pass_.get();
  }
  bool PassRunning() { return pass_.valid() && pass_.wait_for(0s) != std::future_status::ready; }

  // The next stand-in run, once it has read the announcement.
  CreatorRun NextCreator() { return NextCreatorRun(Control(), seen_); }
  void Tell(const CreatorRun& run, const std::string& command) { TellCreator(Control(), run, command); }

  static bool ProcessGone(int pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

  static std::string Channel(std::string_view key) {
    return platform::WinIniGetString(kCreatorChannelSection, key, "<missing>");
  }

  std::string Failed(const std::string& rel) const { return (root_ / "failed" / rel).string(); }

  bool LogsHave(const std::string& text) const { return Logs().find(text) != std::string::npos; }
  bool ErrorLogHas(const std::string& text) const {
    for (const auto& e : fs::directory_iterator(root_ / "logs"))
      if (e.path().filename().string().find("Error") != std::string::npos &&
          ReadFile(e.path()).find(text) != std::string::npos)
        return true;
    return false;
  }

  static constexpr long long kNever = 1LL << 50;
  bool officeAllowed_ = true;
  platform::ManualResetEvent ownStop_;
  std::future<bool> pass_;
  std::set<int> seen_;
  std::string oldSystemDir_;
  platform::FakeClock clock_{kToday};
  platform::ScopedClock scopedClock_{clock_};
};

}  // namespace creationtest
