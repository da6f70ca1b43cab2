// The supervisor on a temporary installation, driven by the injected clock:
// low disk space pauses the server and the server resumes once the space is
// back (an operator's pause waits for Resume), the
// configuration schedule switches in and back, the modes take turns, dead or
// hung service threads are replaced (or the process ends for the watchdog),
// the heartbeat minute, and a server started with "stop" that no timer
// touches until Start.

#include "server/core/supervisor/Supervisor.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "server/core/database/ServerDatabase.h"
#include "server/core/run/tests/ServerRunTestSupport.h"

namespace serverruntest {
namespace {

struct ExitCalled {
  int code;
};

// The supervisor with the window's hooks recorded and scripted.
class TestSupervisor : public CQuorbisSupervisor {
 public:
  // Answers of the wait dialog, in order; a wait with no answer left is OK.
  std::vector<bool> waitAnswers;
  std::vector<std::string> waits;
  std::string pauseButton;
  std::vector<std::string> heartbeats;
  std::optional<std::string> editedName;
  std::optional<ConfigurationChoice> choice;
  std::function<void()> creationPass;
  std::function<void()> logViewPass;
  std::function<void()> emailPass;
  std::atomic<int> creationPasses{0};
  std::atomic<int> logViewPasses{0};

  using CQuorbisServer::m_pCreationStop;
  using CQuorbisServer::m_pCreationThread;
  using CQuorbisServer::m_pEmailThread;
  using CQuorbisServer::m_pLogViewThread;

  // A failed service thread ends here without closing the server: the tests
  // look at what the supervisor makes of the dead thread.
  void OnJobThreadFailed() override {}

 protected:
  bool WaitForJobsToFinish(const std::string& text, const std::string& button) override {
    waits.push_back(text + "|" + button);
    if (waitAnswers.empty()) return true;
    const bool answer = waitAnswers.front();
    waitAnswers.erase(waitAnswers.begin());
    return answer;
  }
  void SetPauseButtonText(const std::string& text) override { pauseButton = text; }
  void WriteHeartbeatTimer(const std::string& minutes) override { heartbeats.push_back(minutes); }
  std::optional<std::string> EditConfiguration() override { return editedName; }
  std::optional<ConfigurationChoice> ChooseConfiguration() override { return choice; }
  void CreationPass() override {
    ++creationPasses;
    if (creationPass) creationPass();
  }
  void LogViewPass(CLogViewTail&) override {
    ++logViewPasses;
    if (logViewPass) logViewPass();
  }
  void EmailPass() override {
    if (emailPass) emailPass();
  }
};

// Lets a stand-in pass block until the test opens it.
class Latch {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until opened or `also` holds (checked every 5 ms).
  void Wait(const std::function<bool()>& also = {}) {
    std::unique_lock lock(mutex_);
    while (!open_ && !(also && also())) changed_.wait_for(lock, 5ms);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* flag : {&g_bLowDisk, &g_bModeWaiting, &g_bPausing, &g_bScheduleSwitching, &g_bCreationActive,
                       &g_bLargeActive, &g_bSmallActive, &g_bStarting, &g_bStopping, &g_bEmailBusy})
      *flag = false;
    in_ = (inst_.Root() / "watch" / "in").string();
    out_ = (inst_.Root() / "watch" / "out").string();
    fs::create_directories(in_);
    inst_.Configure(sup_, {{in_, out_, 0, ""}});
    g_strBaseConfigName = "test";
    SetProcessExitHook([](int code) { throw ExitCalled{code}; });
  }
  void TearDown() override { SetProcessExitHook(nullptr); }

  void SetTime(int day, int hour, int minute, int second = 0) {
    inst_.TestClock().Set({2026, 3, day, hour, minute, second});
  }
  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(platform::Clock().Now().time_since_epoch()).count();
  }
  std::string Log(int day = 5) const {
    return ReadFile(platform::DailyLogFileName(inst_.Logs().string(), platform::DailyLogKind::Log, {2026, 3, day, 10}));
  }
  void QueueSmallJob(const std::string& name) {
    // Not in the watch folder: the watcher would file it a second time.
    const std::string path = (inst_.Root() / "jobs" / name).string();
    WriteFileMakingFolders(path, "%PDF-1.4\n");
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = path;
    job->out_path = out_;
    job->out_name = fs::path(path).stem().string();
    {
      std::lock_guard lock(g_csQueues);
      ASSERT_TRUE(g_smallQueue.Add(g_smallQueue.FirstFreeKey(1), std::move(job)));
    }
    g_jobsChanged.Notify();
  }
  // A configuration "name" like "test", for the schedule to switch to.
  void CopyConfiguration(const std::string& name) {
    fs::copy_file(inst_.QuorbisDir() / "test.xml", inst_.QuorbisDir() / (name + ".xml"));
  }
  static void ScheduleToday(const std::string& name, const std::string& start, const std::string& end) {
    const std::int64_t id = ReadHighestScheduleConfigId();
    ASSERT_TRUE(InsertOneOffScheduleConfig(id + 1, name, ScheduleDateText(platform::Clock().Local()), start, end));
  }

  Installation inst_;
  TestSupervisor sup_;
  std::string in_;
  std::string out_;
};

TEST_F(SupervisorTest, LowDiskIsLoggedOncePausesOnTheNextTickAndTheServerResumesOnceSpaceIsBack) {
  ASSERT_TRUE(sup_.OnStart());
  ASSERT_TRUE(sup_.StartThreads());
  std::atomic<uint64_t> freeMB{450};
  SetDiskSpaceProbe([&](const std::string&) { return std::optional<uint64_t>(freeMB.load()); });

  // The launcher finds the result drive short and keeps the job queued.
  QueueSmallJob("a.pdf");
  // The flag is raised before its lines are written: wait for the last line.
  ASSERT_TRUE(WaitUntil([&] { return Count(Log(), "Quorbis will be paused within a minute") == 1; }));
  EXPECT_TRUE(g_bLowDisk.load());
  QueueSmallJob("b.pdf");
  ASSERT_EQ(Count(Log(), "Disk space is less than 500 MB"), 1u);
  EXPECT_EQ(Count(Log(), "Quorbis will be paused within a minute"), 1u);

  sup_.OnTimer(kTimerSchedule);
  EXPECT_TRUE(g_bPaused.load());
  EXPECT_FALSE(g_bLowDisk.load());
  EXPECT_TRUE(sup_.m_bSuspended);
  EXPECT_EQ(sup_.pauseButton, "Resume");
  // Both gated threads are parked: none can take the jobs now.
  EXPECT_EQ(g_pauseGate.ParkedCount(), 2);
  EXPECT_EQ(Installation::Queued(g_smallQueue), 2u);
  ASSERT_FALSE(inst_.boxes.empty());
  EXPECT_EQ(inst_.boxes.back(),
            "Quorbis paused because of insufficient free disk space - it resumes by itself once some space is freed");
  EXPECT_EQ(Count(Log(), "Paused for low disk space"), 1u);

  // Still short on the next ticks: the pause stays, and nobody is asked to resume.
  const std::size_t boxes = inst_.boxes.size();
  g_bLowDisk = true;
  sup_.OnTimer(kTimerSchedule);
  sup_.OnTimer(kTimerSchedule);
  EXPECT_FALSE(g_bLowDisk.load());
  EXPECT_TRUE(g_bPaused.load());
  EXPECT_EQ(inst_.boxes.size(), boxes);
  EXPECT_EQ(Installation::Queued(g_smallQueue), 2u);

  // Space freed: the next tick ends the server's own pause and says so.
  freeMB = 100000;
  sup_.OnTimer(kTimerSchedule);
  EXPECT_FALSE(g_bPaused.load());
  EXPECT_FALSE(sup_.m_bSuspended);
  EXPECT_EQ(sup_.pauseButton, "Pause");
  EXPECT_EQ(Count(Log(), "Disk space is 500 MB or more again: the pause for low disk space ends"), 1u);
  EXPECT_NE(Log().find("Resumed"), std::string::npos);
  EXPECT_TRUE(WaitUntil([] { return Installation::Queued(g_smallQueue) == 0; }));
}

TEST_F(SupervisorTest, OperatorsPauseOutlastsEveryTickAndResumeEndsALowDiskPauseAtOnce) {
  ASSERT_TRUE(sup_.OnStart());
  ASSERT_TRUE(sup_.StartThreads());
  std::atomic<uint64_t> freeMB{100000};
  SetDiskSpaceProbe([&](const std::string&) { return std::optional<uint64_t>(freeMB.load()); });

  // The operator's pause: plenty of space, and still paused after the ticks.
  sup_.PauseServer("");
  ASSERT_TRUE(g_bPaused.load());
  for (int tick = 0; tick < 3; ++tick) sup_.OnTimer(kTimerSchedule);
  EXPECT_TRUE(g_bPaused.load());
  EXPECT_EQ(Count(Log(), "the pause for low disk space ends"), 0u);
  // A short disk found during the operator's pause is told, and the pause
  // stays the operator's: freed space does not end it.
  g_bLowDisk = true;
  sup_.OnTimer(kTimerSchedule);
  EXPECT_EQ(inst_.boxes.back(), "Insufficient free disk space - please free some space and resume Server");
  sup_.OnTimer(kTimerSchedule);
  EXPECT_TRUE(g_bPaused.load());
  sup_.PauseServer("");
  ASSERT_FALSE(g_bPaused.load());

  // A low-disk pause the operator resumes by hand is over: once the disk is
  // short again the server pauses again, and ends that pause by itself.
  freeMB = 10;
  QueueSmallJob("a.pdf");
  ASSERT_TRUE(WaitUntil([] { return g_bLowDisk.load(); }));
  sup_.OnTimer(kTimerSchedule);
  ASSERT_TRUE(g_bPaused.load());
  sup_.PauseServer("");
  EXPECT_FALSE(g_bPaused.load());
  sup_.PauseServer("");
  ASSERT_TRUE(g_bPaused.load());
  freeMB = 100000;
  sup_.OnTimer(kTimerSchedule);
  EXPECT_TRUE(g_bPaused.load()) << "the operator's own pause ended by a timer";
  sup_.PauseServer("");
  EXPECT_TRUE(WaitUntil([] { return Installation::Queued(g_smallQueue) == 0; }));
}

TEST_F(SupervisorTest, PauseWaitsForRunningJobsAndCancelLeavesTheServerRunning) {
  ASSERT_TRUE(sup_.OnStart());
  g_serverState = kServerConversionMode;
  g_bSmallActive = true;
  sup_.waitAnswers = {false, true};

  sup_.PauseServer("waiting text");
  EXPECT_EQ(sup_.waits, std::vector<std::string>{"waiting text|Cancel"});
  EXPECT_FALSE(g_bPaused.load());
  EXPECT_FALSE(sup_.m_bSuspended);
  EXPECT_FALSE(g_bPausing.load());
  EXPECT_EQ(g_serverState.load(), kServerConversionMode);
  EXPECT_NE(Log().find("Pause: Waiting for the current files to be processed..."), std::string::npos);
  EXPECT_NE(Log().find("Pause cancelled by the Administrator."), std::string::npos);

  // The wait ends with OK: paused, and the mode is what it was.
  sup_.PauseServer("");
  EXPECT_TRUE(g_bPaused.load());
  EXPECT_TRUE(sup_.m_bSuspended);
  EXPECT_EQ(g_serverState.load(), kServerConversionMode);
  EXPECT_TRUE(g_pLog->IsPaused());
  sup_.PauseServer("");
  EXPECT_FALSE(g_bPaused.load());
  EXPECT_FALSE(g_pauseGate.IsPaused());
}

TEST_F(SupervisorTest, ScheduleSwitchesInAfterItsStartAndBackAfterMidnight) {
  CopyConfiguration("night");
  ASSERT_TRUE(sup_.OnStart());
  SetTime(5, 21, 59, 30);
  ScheduleToday("night", "22:00:00", "23:59:59");

  sup_.OnTimer(kTimerSchedule);
  EXPECT_EQ(g_strConfigName, "test");

  SetTime(5, 22, 0, 30);
  sup_.OnTimer(kTimerSchedule);
  EXPECT_EQ(g_strConfigName, "night");
  EXPECT_EQ(sup_.m_strConfigPath, ConfigFilePath(sup_.m_strSystemDir, "night"));
  EXPECT_NE(Log().find("Schedule: Configuration has been changed to night"), std::string::npos);
  EXPECT_EQ(platform::ToLocalTime(std::chrono::system_clock::from_time_t(sup_.m_scheduleEnd)),
            (platform::LocalTime{2026, 3, 5, 23, 59, 59, 4}));
  EXPECT_FALSE(g_bScheduleSwitching.load());

  SetTime(6, 0, 0, 30);
  sup_.OnTimer(kTimerSchedule);
  EXPECT_EQ(g_strConfigName, "test");
  EXPECT_EQ(sup_.m_scheduleEnd, 0);
  EXPECT_NE(Log(6).find("Schedule: Configuration has been changed to test"), std::string::npos);
}

TEST_F(SupervisorTest, ScheduleWaitsForRunningJobsAndACancelNeverClearsTheirFlags) {
  CopyConfiguration("night");
  ASSERT_TRUE(sup_.OnStart());
  ASSERT_TRUE(sup_.StartThreads());
  SetTime(5, 22, 0, 30);
  ScheduleToday("night", "22:00:00", "23:59:59");
  g_bLargeActive = true;
  sup_.waitAnswers = {false};

  sup_.OnTimer(kTimerSchedule);
  EXPECT_EQ(sup_.waits, std::vector<std::string>{"|Cancel"});
  EXPECT_NE(Log().find("Schedule configuration changing: waiting cancelled by the Administrator."), std::string::npos);
  // The switch went ahead; the job still running keeps its flag.
  EXPECT_EQ(g_strConfigName, "night");
  EXPECT_TRUE(g_bLargeActive.load());
  g_bLargeActive = false;
}

TEST_F(SupervisorTest, ScheduledConfigurationWithoutItsFileIsLoggedOnceAndTheRunningOneStaysRecorded) {
  ASSERT_TRUE(sup_.OnStart());
  SetTime(5, 22, 0, 30);
  ScheduleToday("ghost", "22:00:00", "23:59:59");
  const std::string path = sup_.m_strConfigPath;

  for (int tick = 0; tick < 3; ++tick) {
    sup_.OnTimer(kTimerSchedule);
    EXPECT_EQ(g_strConfigName, "test");
    EXPECT_EQ(sup_.m_strConfigPath, path);
    inst_.TestClock().Advance(1min);
  }
  EXPECT_EQ(Count(Log(), "Schedule: Configuration ghost cannot be opened"), 1u);
  EXPECT_EQ(Log().find("Schedule: Configuration has been changed"), std::string::npos);
}

TEST_F(SupervisorTest, ModesTakeTurnsAfterNineMinutesAndWaitForTheOtherModesJob) {
  ASSERT_TRUE(sup_.OnStart());
  g_serverState = kServerConversionMode;
  g_modeStartTime = Now();

  inst_.TestClock().Advance(9min);
  sup_.OnTimer(kTimerMode);
  EXPECT_EQ(g_serverState.load(), kServerConversionMode);  // not more than 9 minutes yet
  inst_.TestClock().Advance(1min);
  sup_.OnTimer(kTimerMode);
  EXPECT_EQ(g_serverState.load(), kServerCreationMode);
  EXPECT_NE(Log().find("-- Server switched to Creation --"), std::string::npos);

  // A conversion still running holds creation mode's period back.
  g_bSmallActive = true;
  inst_.TestClock().Advance(12min);
  sup_.OnTimer(kTimerMode);
  EXPECT_TRUE(g_bModeWaiting.load());
  EXPECT_EQ(g_waitStartTime.load(), Now());
  g_bSmallActive = false;
  inst_.TestClock().Advance(9min);
  sup_.OnTimer(kTimerMode);
  EXPECT_EQ(g_serverState.load(), kServerCreationMode);
  inst_.TestClock().Advance(1min);
  sup_.OnTimer(kTimerMode);
  EXPECT_EQ(g_serverState.load(), kServerConversionMode);
  EXPECT_FALSE(g_bModeWaiting.load());
  EXPECT_NE(Log().find("-- Server switched to Conversion --"), std::string::npos);

  // The clock went back: the period starts again from now.
  inst_.TestClock().Set({2026, 3, 5, 9, 0});
  sup_.OnTimer(kTimerMode);
  EXPECT_EQ(g_modeStartTime.load(), Now());
  EXPECT_EQ(g_serverState.load(), kServerConversionMode);
}

TEST_F(SupervisorTest, HeartbeatWritesTheMinuteOfTheDay) {
  ASSERT_TRUE(sup_.OnStart());
  SetTime(5, 14, 5, 40);
  sup_.OnTimer(kTimerHeartbeat);
  SetTime(6, 0, 0, 0);
  sup_.OnTimer(kTimerHeartbeat);
  EXPECT_EQ(sup_.heartbeats, (std::vector<std::string>{"845", "0"}));
}

TEST_F(SupervisorTest, DeadServiceThreadsAreStartedAgain) {
  ASSERT_TRUE(sup_.OnStart());
  std::atomic<bool> failCreation{true};
  std::atomic<bool> failLogView{true};
  sup_.creationPass = [&] {
    if (failCreation.exchange(false)) throw std::runtime_error("creation");
  };
  sup_.logViewPass = [&] {
    if (failLogView.exchange(false)) throw std::runtime_error("log view");
  };
  ASSERT_TRUE(sup_.StartThreads());
  ASSERT_TRUE(WaitUntil([&] { return sup_.m_pCreationThread->HasEnded() && sup_.m_pLogViewThread->HasEnded(); }));
  g_bCreationActive = true;  // the job it was running is gone with it
  const int creationBefore = sup_.creationPasses.load();
  const int logViewBefore = sup_.logViewPasses.load();

  sup_.OnTimer(kTimerThreadWatch);
  const std::string log = Log();
  EXPECT_NE(log.find("Creation thread terminated due to TimeOut"), std::string::npos);
  EXPECT_NE(log.find("Creation thread restarted"), std::string::npos);
  EXPECT_EQ(log.find("Conversion Large thread"), std::string::npos);
  EXPECT_FALSE(g_bCreationActive.load());
  EXPECT_TRUE(WaitUntil(
      [&] { return sup_.creationPasses.load() > creationBefore && sup_.logViewPasses.load() > logViewBefore; }));
  EXPECT_FALSE(sup_.m_pCreationThread->HasEnded());
  EXPECT_FALSE(sup_.m_pLogViewThread->HasEnded());
}

struct HungCase {
  const char* name;
  bool answersStop;
};

class HungThreadTest : public SupervisorTest, public ::testing::WithParamInterface<HungCase> {};

TEST_P(HungThreadTest, HungCreationThreadIsAskedToStopOrTheProcessEndsForTheWatchdog) {
  ASSERT_TRUE(sup_.OnStart());
  // The threads outlive this body (the fixture ends them): what they use is
  // shared with the pass, not left on this stack.
  struct Hang {
    Latch release;
    std::atomic<bool> hang{true};
    std::atomic<bool> returned{false};
  };
  const auto state = std::make_shared<Hang>();
  Latch& release = state->release;
  const bool answersStop = GetParam().answersStop;
  sup_.creationPass = [state, answersStop, this] {
    if (!state->hang.exchange(false)) return;
    g_bCreationActive = true;
    state->release.Wait([&] { return answersStop && sup_.m_pCreationStop->IsSet(); });
    state->returned = true;
  };
  ASSERT_TRUE(sup_.StartThreads());
  ASSERT_TRUE(WaitUntil([] { return g_bCreationActive.load(); }));
  // The mode wait has lasted more than TimeOut (at least 30 minutes) + 5.
  g_bModeWaiting = true;
  g_waitStartTime = Now() - 36 * 60;
  sup_.m_threadEndWait = 50ms;

  if (answersStop) {
    sup_.OnTimer(kTimerThreadWatch);
    EXPECT_NE(Log().find("Creation thread restarted"), std::string::npos);
    EXPECT_FALSE(g_bCreationActive.load());
    EXPECT_FALSE(g_bModeWaiting.load());
    EXPECT_FALSE(sup_.m_pCreationStop->IsSet());  // the successor runs on
    EXPECT_TRUE(WaitUntil([&] { return sup_.creationPasses.load() >= 2; }));
  } else {
    try {
      sup_.OnTimer(kTimerThreadWatch);
      ADD_FAILURE() << "the process was not ended";
    } catch (const ExitCalled& exit) {
      EXPECT_EQ(exit.code, 0);
    }
    EXPECT_NE(Log().find("Will try to restart the Server"), std::string::npos);
    EXPECT_EQ(Log().find("Creation thread restarted"), std::string::npos);
    release.Open();
    EXPECT_TRUE(WaitUntil([&] { return state->returned.load(); }));
  }
  EXPECT_NE(Log().find("Waiting TimeOut occured"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, HungThreadTest,
                         ::testing::Values(HungCase{"AnswersTheStop", true}, HungCase{"DoesNotAnswer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisorTest, HangingScheduleSwitchEndsTheProcessOnlyAfterItsLimit) {
  ASSERT_TRUE(sup_.OnStart());
  g_bScheduleSwitching = true;
  g_scheduleCheckTime = Now() - 40 * 60;  // TimeOut floor 30 + 10: not more yet
  sup_.OnTimer(kTimerThreadWatch);
  g_scheduleCheckTime = Now() - 41 * 60;
  try {
    sup_.OnTimer(kTimerThreadWatch);
    ADD_FAILURE() << "the process was not ended";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_EQ(Count(Log(), "Will try to restart the Server"), 1u);
  g_bScheduleSwitching = false;
}

TEST_F(SupervisorTest, ServerStartedWithStopIsLeftAloneByEveryTimerUntilStart) {
  CopyConfiguration("night");
  sup_.m_bStopMode = 1;
  sup_.m_bSuspended = 1;
  SetTime(5, 22, 0, 30);
  ScheduleToday("night", "22:00:00", "23:59:59");
  g_bLowDisk = true;
  g_serverState = kServerConversionMode;
  g_modeStartTime = Now() - 3600;

  // Only the heartbeat goes on, so the watchdog leaves the waiting server be.
  for (const int timer : {kTimerSchedule, kTimerThreadWatch, kTimerHeartbeat, kTimerMode}) sup_.OnTimer(timer);
  EXPECT_TRUE(g_bLowDisk.load());
  EXPECT_EQ(g_strConfigName, "test");
  EXPECT_EQ(sup_.heartbeats, std::vector<std::string>{"1320"});
  EXPECT_EQ(g_serverState.load(), kServerConversionMode);
  EXPECT_FALSE(sup_.ThreadsStarted());
  g_bLowDisk = false;

  // Start: the schedule chooses the configuration, the server and its
  // threads start, and the timers act from now on.
  sup_.PauseServer("");
  EXPECT_FALSE(sup_.m_bStopMode);
  EXPECT_FALSE(sup_.m_bSuspended);
  EXPECT_EQ(sup_.pauseButton, "Pause");
  EXPECT_EQ(g_strConfigName, "night");
  EXPECT_TRUE(sup_.ThreadsStarted());
  EXPECT_NE(Log().find("Resumed"), std::string::npos);
  sup_.OnTimer(kTimerHeartbeat);
  EXPECT_EQ(sup_.heartbeats, (std::vector<std::string>{"1320", "1320"}));
}

// Timer 100 watches again a watch folder that was deleted and made again,
// and takes what was dropped into it meanwhile.
TEST_F(SupervisorTest, DeletedWatchFolderIsWatchedAgainAtTheNextScheduleTick) {
  ASSERT_TRUE(sup_.OnStart());
  fs::remove_all(in_);
  ASSERT_TRUE(WaitUntil(
      [&] { return inst_.ErrorLogText().find("\"" + in_ + "\" is no longer watched") != std::string::npos; }));
  const std::string dropped = in_ + "/dropped.pdf";
  WriteFileMakingFolders(dropped, "%PDF-1.4\n");
  sup_.OnTimer(kTimerSchedule);
  std::lock_guard lock(g_csIncoming);
  ASSERT_EQ(g_incomingJobs.size(), 1u);
  EXPECT_EQ(g_incomingJobs.front()->file_path, dropped);
}

// Timer 102 never waits on the window's thread for the e-mail thread: one
// inside a visit (here held as by an unreachable POP3 server) runs on, not
// asked to end; one that has ended is started again.
TEST_F(SupervisorTest, HeartbeatLeavesALiveEmailThreadAloneAndStartsAnEndedOne) {
  ASSERT_TRUE(sup_.OnStart());
  sup_.m_bEmailEnabled = 1;
  struct Mail {
    Latch release;
    std::atomic<int> passes{0};
    std::atomic<bool> fail{false};
  };
  const auto state = std::make_shared<Mail>();
  sup_.emailPass = [state] {
    if (state->fail.exchange(false)) throw std::runtime_error("mail");
    if (++state->passes == 1) state->release.Wait();
  };
  sup_.GenerateEmailThread();
  ASSERT_TRUE(WaitUntil([&] { return state->passes.load() == 1; }));

  std::atomic<bool> timerDone{false};
  std::thread window([&] {
    sup_.OnTimer(kTimerHeartbeat);
    timerDone = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return timerDone.load(); })) << "the timer waited for the e-mail thread";
  EXPECT_EQ(state->passes.load(), 1);
  state->release.Open();
  window.join();
  ASSERT_TRUE(WaitUntil([&] { return state->passes.load() >= 2; }));

  // A thread that ended (its pass failed) is replaced by the next tick.
  state->fail = true;
  ASSERT_TRUE(WaitUntil([&] { return sup_.m_pEmailThread->HasEnded(); }));
  const int before = state->passes.load();
  sup_.OnTimer(kTimerHeartbeat);
  EXPECT_TRUE(WaitUntil([&] { return state->passes.load() > before; }));
}

TEST_F(SupervisorTest, OperatorsConfigurationChangesRestartTheServerOrLeaveItAsItWas) {
  CopyConfiguration("other");
  ASSERT_TRUE(sup_.OnStart());

  // An edit saved under another name leaves the running configuration.
  sup_.editedName = "copy";
  sup_.ChangeConfiguration();
  EXPECT_EQ(Log().find("Changes to the current configuration"), std::string::npos);

  // An edit of the running one restarts it, even when the wait is cancelled.
  g_bSmallActive = true;
  sup_.waitAnswers = {false};
  sup_.editedName = "test";
  sup_.ChangeConfiguration();
  EXPECT_NE(Log().find("Current configuration changing: waiting process cancelled by the Administrator"),
            std::string::npos);
  EXPECT_NE(Log().find("Changes to the current configuration were implemented successfully"), std::string::npos);

  // "Set as Current" with the wait cancelled changes nothing.
  g_bSmallActive = true;
  sup_.waitAnswers = {false};
  sup_.choice = ConfigurationChoice{true, "other", ConfigFilePath(sup_.m_strSystemDir, "other"), false};
  sup_.SwitchConfiguration();
  EXPECT_EQ(g_strConfigName, "test");
  EXPECT_NE(Log().find("Configuration changing cancelled by the Administrator."), std::string::npos);

  // With the wait ended by OK it runs the chosen one from now on.
  g_bSmallActive = false;
  sup_.SwitchConfiguration();
  EXPECT_EQ(g_strConfigName, "other");
  EXPECT_EQ(g_strBaseConfigName, "other");
  EXPECT_EQ(sup_.m_strConfigPath, ConfigFilePath(sup_.m_strSystemDir, "other"));
  EXPECT_EQ(g_serverState.load(), kServerIdle);
  EXPECT_NE(Log().find("Configuration is changed to other"), std::string::npos);
}

// A server started with "stop" writes its operator's lines into the running
// configuration's log folder; an edit of that configuration moves them to
// its new folder and starts nothing.
TEST_F(SupervisorTest, StoppedServerLogsIntoTheEditedConfigurationsFolder) {
  sup_.m_bStopMode = 1;
  sup_.m_bSuspended = 1;
  sup_.OpenLogsWithoutStart();
  g_pLog->WriteLine("before the edit");
  EXPECT_NE(Log().find("before the edit"), std::string::npos);

  const fs::path moved = inst_.Root() / "moved-logs" / "day";
  inst_.Configure(sup_, {{in_, out_, 0, ""}}, 3, moved.string() + "/");
  sup_.editedName = "test";
  sup_.ChangeConfiguration();
  g_pLog->WriteLine("after the edit");
  EXPECT_EQ(g_pLog->Folder(), moved.string());
  EXPECT_NE(
      ReadFile(platform::DailyLogFileName(moved.string(), platform::DailyLogKind::Log, Today())).find("after the edit"),
      std::string::npos);
  EXPECT_EQ(Log().find("after the edit"), std::string::npos);
  EXPECT_FALSE(sup_.ThreadsStarted());
  EXPECT_TRUE(sup_.m_bStopMode);
  EXPECT_EQ(Log().find("Changes to the current configuration"), std::string::npos);
}

}  // namespace
}  // namespace serverruntest
