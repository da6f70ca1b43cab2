// The watchdog's check, step by step on a fake clock, against stand-in
// servers that publish their presence and heartbeat the way the server does.
// Each step runs at once; only the stand-ins' own starts and ends are waited
// for, with bounds that merely fail a hung test.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"
#include "testsupport/TestSupport.h"
#include "watchdog/LumaroDlg.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 60s;  // only fails a hung test

platform::LocalTime At(int day, int hour, int minute, int second) {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 12;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

std::vector<std::string> Lines(const fs::path& file) {
  std::istringstream in(testsupport::ReadFile(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<pid_t> ServerPid() { return platform::InstanceLockHolder(kServerInstanceName); }

class LumaroSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("QUORBIS_SYSTEM_DIR")) oldSystemDir_ = old;
    ::setenv("QUORBIS_SYSTEM_DIR", (tmp_ / "system").c_str(), 1);
    fs::create_directories(tmp_ / "system");
    fs::create_directories(tmp_ / "bin");
    // A copy of its own, so the test ends only the stand-ins it started.
    fs::copy_file(LUMARO_STANDIN_SERVER, server_);
    dialog_.emplace(server_);
    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& box) {
      boxes_.push_back(box);
      return platform::kIdOk;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxResponder(nullptr);
    ::unsetenv("LUMARO_STANDIN_HOLD");
    testsupport::KillProcessesRunning(server_);
    if (oldSystemDir_)
      ::setenv("QUORBIS_SYSTEM_DIR", oldSystemDir_->c_str(), 1);
    else
      ::unsetenv("QUORBIS_SYSTEM_DIR");
  }

  // `n` steps, 10 seconds of the fake clock apart.
  void Steps(long n) {
    RunLumaroSteps(*dialog_, kLumaroInterval, n, [this](std::chrono::steady_clock::time_point at) {
      clock_.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(at - clock_.SteadyNow()));
    });
  }
  const LumaroCounters& Counters() const { return dialog_->Counters(); }

  // The server as an operator starts it: on its own, publishing its presence.
  void StartServer(std::vector<std::string> args = {}, std::vector<std::string> environment = {}) {
    platform::ProcessStart start(server_.string(), std::move(args));
    start.environment = std::move(environment);
    std::error_code ec;
    platform::Process::StartDetached(start, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  std::vector<std::string> Starts() const { return Lines(tmp_ / "system" / "standin-server.starts"); }
  std::vector<std::string> Runs() const { return Lines(tmp_ / "system" / "standin-server.runs"); }
  // Waits until the stand-in servers recorded `n` starts and one of them runs.
  ::testing::AssertionResult WaitForStarts(std::size_t n) const {
    if (testsupport::WaitUntil([&] { return Starts().size() >= n && ServerPid(); }, kLimit) && Starts().size() == n)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Starts().size() << " starts, expected " << n;
  }
  // The server vanishes as after a crash.
  void KillServer() {
    const std::optional<pid_t> pid = ServerPid();
    ASSERT_TRUE(pid);
    ASSERT_TRUE(platform::ProcessRunsProgram(*pid, server_.string()));
    ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    ASSERT_TRUE(testsupport::WaitUntil([] { return !ServerPid(); }, kLimit));
  }
  // The server gone, and the start the watchdog makes held on its way to
  // the server until `hold` exists; `begun` counts how often that start began.
  // The watchdog starts once and waits for it: the steps meanwhile start
  // nothing more, and once the server runs they count no second restart.
  void ExpectOneStartWhileHeld(const std::function<void()>& release, const std::function<std::size_t()>& begun) {
    ASSERT_TRUE(WriteMachineSetting("Running", server_.string()));
    Steps(1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return begun() == 1; }, kLimit));
    EXPECT_EQ(ReadMachineSetting("Running"), "1");
    Steps(5);
    EXPECT_EQ(Counters().restarts, 1);
    release();
    ASSERT_TRUE(WaitForStarts(1));
    FreshTimer();
    Steps(1);
    EXPECT_EQ(begun(), 1u);
    EXPECT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Counters().restarts, 1);
  }
  // `Timer` as the server writes it: the minute of the fake clock's day.
  void FreshTimer() {
    const platform::LocalTime now = clock_.Local();
    ASSERT_TRUE(WriteMachineSetting("Timer", std::to_string(now.hour * 60 + now.minute)));
  }

  testsupport::TempDir tmp_{"lumaro-steps"};
  fs::path server_ = fs::canonical(tmp_.path()) / "bin" / "quorbis";
  platform::FakeClock clock_{At(17, 10, 0, 0)};
  platform::ScopedClock scopedClock_{clock_};
  std::optional<CLumaroDlg> dialog_;
  std::vector<platform::MessageBoxRequest> boxes_;
  std::optional<std::string> oldSystemDir_;
};

// An operator's exit ("-1"), no heartbeat, or a restart under way with its
// server up: nothing is started or ended, however stale `Timer` is, and no
// step counts.
TEST_F(LumaroSteps, DisarmedHeartbeatLeavesEverythingAlone) {
  struct Case {
    std::optional<std::string> running;
    bool serverUp;
  };
  const Case cases[] = {{std::nullopt, false}, {"-1", false}, {"", false}, {"-1", true}, {"1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running.value_or("(none)") + (c.serverUp ? ", server up" : ", server down"));
    if (c.serverUp && !ServerPid()) {
      StartServer();
      ASSERT_TRUE(WaitForStarts(1));
    }
    const std::optional<pid_t> before = ServerPid();
    if (c.running) {
      ASSERT_TRUE(WriteMachineSetting("Running", *c.running));
    }
    ASSERT_TRUE(WriteMachineSetting("Timer", "0"));
    dialog_.emplace(server_);
    Steps(130);
    EXPECT_EQ(Runs().size(), c.serverUp ? 1u : 0u);
    EXPECT_EQ(ServerPid(), before);
    EXPECT_EQ(Counters(), LumaroCounters{});
  }
  EXPECT_TRUE(boxes_.empty());
}

// `Timer` ten minutes behind is still a heartbeat; eleven is stale. The
// server is ended on the 121st stale step and started again on the next.
TEST_F(LumaroSteps, StaleTimerEndsTheServerOnThe121stStepThenRestartsIt) {
  StartServer();
  ASSERT_TRUE(WaitForStarts(1));
  const pid_t first = *ServerPid();
  ASSERT_TRUE(WriteMachineSetting("Timer", "600"));
  clock_.Set(At(17, 10, 9, 55));
  Steps(1);  // 10:10:05
  EXPECT_EQ(Counters().hang, 0);
  Steps(6);  // 10:11:05
  EXPECT_EQ(Counters().hang, 1);
  Steps(119);
  EXPECT_EQ(Counters().hang, 120);
  EXPECT_EQ(ServerPid(), first);

  Steps(1);
  EXPECT_TRUE(testsupport::WaitUntil([] { return !ServerPid(); }, kLimit));
  EXPECT_EQ(Counters().hang, 120);
  Steps(1);
  ASSERT_TRUE(WaitForStarts(2));
  EXPECT_EQ(Starts()[1], std::to_string(*ServerPid()));  // started without arguments
  EXPECT_EQ((LumaroCounters{1, 1, 1, 0}), Counters());
  EXPECT_TRUE(boxes_.empty());
}

// Five vanishings inside one window: four plain restarts, then the warning
// and a start in "stop" mode, and the window starts afresh.
TEST_F(LumaroSteps, FiveVanishingsInAWindowEndInAStopStartAndTheWarning) {
  StartServer();
  ASSERT_TRUE(WaitForStarts(1));
  FreshTimer();
  for (std::size_t vanishing = 1; vanishing <= 5; ++vanishing) {
    SCOPED_TRACE(vanishing);
    KillServer();
    Steps(1);
    ASSERT_TRUE(WaitForStarts(vanishing + 1));
    EXPECT_EQ(boxes_.size(), vanishing == 5 ? 1u : 0u);
    Steps(1);
  }
  const std::vector<std::string> starts = Starts();
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(starts[i].find(' '), std::string::npos) << starts[i];
  EXPECT_EQ(starts[5], std::to_string(*ServerPid()) + " stop");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kLumaroWarningText);
  EXPECT_EQ(boxes_[0].caption, kLumaroWarningCaption);
  EXPECT_EQ(Counters(), LumaroCounters{});
}

// Vanishings more than 30 counted steps apart each open a new window, so
// they never add up to a burst.
TEST_F(LumaroSteps, RestartsFarApartNeverCountAsABurst) {
  StartServer();
  ASSERT_TRUE(WaitForStarts(1));
  for (std::size_t vanishing = 1; vanishing <= 6; ++vanishing) {
    SCOPED_TRACE(vanishing);
    KillServer();
    Steps(1);
    ASSERT_TRUE(WaitForStarts(vanishing + 1));
    EXPECT_EQ(Counters().restarts, 1);
    FreshTimer();
    Steps(30);  // with the restart step: 31 counted steps, the fewest that close the window
  }
  for (const std::string& start : Starts()) EXPECT_EQ(start.find(' '), std::string::npos) << start;
  EXPECT_TRUE(boxes_.empty());
}

// A stored minute ahead of the clock (midnight passed, the clock set back)
// is set to the current minute and counts as a heartbeat.
TEST_F(LumaroSteps, TimerAheadOfTheClockIsSetBack) {
  StartServer();
  ASSERT_TRUE(WaitForStarts(1));
  struct Case {
    const char* stored;
    platform::LocalTime stepAt;  // the step runs 10 seconds later
    const char* expected;
  };
  const Case cases[] = {{"1439", At(18, 0, 2, 55), "3"}, {"-5", At(18, 11, 59, 55), "720"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(WriteMachineSetting("Timer", "1400"));
    clock_.Set(At(17, 23, 50, 55));
    Steps(1);
    ASSERT_EQ(Counters().hang, 1);  // stale first, so the reset shows
    ASSERT_TRUE(WriteMachineSetting("Timer", c.stored));
    clock_.Set(c.stepAt);
    Steps(1);
    EXPECT_EQ(ReadMachineSetting("Timer"), c.expected);
    EXPECT_EQ(Counters().hang, 0);
  }
}

// `ProcessID` naming a process that is not the running server (a pid reused
// by another program, or the server program that does not hold the server's
// lock): the watchdog ends nothing, however long the heartbeat is stale.
TEST_F(LumaroSteps, AProcessThatIsNotTheRunningServerSurvives) {
  StartServer();
  ASSERT_TRUE(WaitForStarts(1));
  const pid_t server = *ServerPid();
  std::error_code ec;
  platform::Process foreign = platform::Process::Start(platform::ProcessStart("/bin/sleep", {"600"}), ec);
  ASSERT_FALSE(ec) << ec.message();
  // A second copy of the server program, held before it takes the lock.
  platform::ProcessStart held(server_.string());
  held.environment = {"LUMARO_STANDIN_HOLD=" + (tmp_ / "never").string()};
  platform::Process notLocked = platform::Process::Start(held, ec);
  ASSERT_FALSE(ec) << ec.message();

  for (platform::Process* process : {&foreign, &notLocked}) {
    ASSERT_TRUE(WriteMachineSetting("ProcessID", std::to_string(process->Pid())));
    ASSERT_TRUE(WriteMachineSetting("Timer", "0"));
    dialog_.emplace(server_);
    Steps(125);
    EXPECT_EQ(Counters().hang, 120);
    EXPECT_TRUE(process->IsRunning());
    EXPECT_EQ(ServerPid(), server);
  }
  foreign.Kill();
  notLocked.Kill();
  foreign.Wait();
  notLocked.Wait();
}

// A server that died while starting leaves `Running` at "1"; it is started
// again, and always the server program of this installation, whatever path
// `Running` names.
TEST_F(LumaroSteps, AServerThatIsGoneIsStartedFromTheInstallation) {
  const char* runningValues[] = {"1", "/usr/bin/false", "/elsewhere/quorbis"};
  std::size_t starts = 0;
  for (const char* running : runningValues) {
    SCOPED_TRACE(running);
    ASSERT_TRUE(WriteMachineSetting("Running", running));
    FreshTimer();
    Steps(1);
    ASSERT_TRUE(WaitForStarts(++starts));
    EXPECT_EQ(ReadMachineSetting("Running"), server_.string());  // the started stand-in published itself
    KillServer();
  }
  EXPECT_EQ(Counters().restarts, 3);
}

// A server the watchdog started that has not taken its lock yet is still
// starting: the next steps wait for it instead of starting a second one.
TEST_F(LumaroSteps, AServerStillStartingIsNotStartedTwice) {
  const fs::path hold = tmp_ / "hold";
  ::setenv("LUMARO_STANDIN_HOLD", hold.c_str(), 1);
  ExpectOneStartWhileHeld([&] { testsupport::WriteFile(hold, ""); }, [&] { return Runs().size(); });
}

// With the installation's start command beside the server program, a
// restart runs that command, which starts the server (here after the test
// lets it go on: the printer's scheduler it starts first takes a while).
// While the command runs, the server is still starting: the next steps wait
// for it instead of starting a second one.
TEST_F(LumaroSteps, ARestartGoesThroughTheStartCommandBesideTheServer) {
  // The command reads a line from a pipe the test holds open for writing: it
  // goes on exactly when the test writes, and a line written before it reads
  // waits in the pipe.
  const fs::path hold = tmp_ / "hold";
  ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
  struct Release {
    int fd;
    void operator()() const { (void)!::write(fd, "\n", 1); }
    // A failed test lets the command go on all the same, so it never waits on.
    ~Release() {
      (*this)();
      ::close(fd);
    }
  } release{::open(hold.c_str(), O_RDWR | O_CLOEXEC)};
  ASSERT_GE(release.fd, 0);
  const fs::path commandRuns = tmp_ / "system" / "start-command.runs";
  const fs::path command = server_.parent_path() / kServerStartName;
  testsupport::WriteFile(command, "#!/bin/sh\necho \"$*\" >>" + testsupport::ShellQuote(commandRuns.string()) +
                                      "\nread line <" + testsupport::ShellQuote(hold.string()) +
                                      "\nexec \"$(dirname \"$0\")/quorbis\" \"$@\"\n");
  fs::permissions(command, fs::perms::owner_all);
  dialog_.emplace(server_);
  ExpectOneStartWhileHeld([&] { release(); }, [&] { return Lines(commandRuns).size(); });
}

}  // namespace
