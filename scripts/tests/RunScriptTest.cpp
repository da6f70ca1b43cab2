// scripts/run as an operator runs it, on a checkout of the test's own whose
// programs are built already (copies, so the test ends only what it caused):
// the installation with its own CUPS scheduler, the server started through
// the installation's start command, the real watchdog. Run as root, the
// installation runs as the account "nobody". Every wait is for something the
// test can see (a line, a lock, a process), with bounds that merely fail a
// hung test.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"
#include "testsupport/TestSupport.h"
#include "watchdog/LumaroDlg.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 180s;  // only fails a hung test
constexpr uid_t kOtherUser = 4242;  // a user's files, whoever that is

fs::path SourceDir() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return dir != nullptr && *dir ? dir : QUORBIS_SOURCE_DIR_DEFAULT;
}

uid_t OwnerOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(tmp_.path().c_str(), 0755);
    if (const char* old = std::getenv("QUORBIS_SYSTEM_DIR")) oldSystemDir_ = old;
    // This process looks at the installation's locks too.
    ::setenv("QUORBIS_SYSTEM_DIR", (root_ / "var" / "system").c_str(), 1);
    fs::create_symlink(SourceDir() / "scripts", root_ / "scripts");
    fs::create_symlink(SourceDir() / "data", root_ / "data");
    fs::create_directories(Bin());
    for (const char* program : {QUORBIS_PROGRAM, LUMARO_PROGRAM, QUORBIS_MAKRELL})
      fs::copy_file(program, Bin() / fs::path(program).filename());
    fs::create_symlink(PRINTER_SETUP_DIR, root_ / "build" / "printer-setup");
  }
  void TearDown() override {
    for (platform::Process* run : {&first_, &second_})
      if (*run && run->IsRunning()) {
        ::kill(run->Pid(), SIGTERM);
        (void)run->WaitFor(kLimit);
      }
    // The server starts the watchdog the installation keeps in its system
    // folder; a failed test must not leave it restarting the server.
    testsupport::KillProcessesRunning(root_ / "var" / "system" / "TarnwellQuorbis" / "lumaro");
    testsupport::KillProcessesRunning(Bin() / "lumaro");
    testsupport::KillProcessesRunning(Bin() / "quorbis");
    testsupport::RunShell(Quoted(SourceDir() / "scripts" / "peers" / "cupsd-stop") + " " +
                          Quoted(root_ / "var" / "cups" / "scheduler.state") + " >/dev/null 2>&1");
    if (oldSystemDir_)
      ::setenv("QUORBIS_SYSTEM_DIR", oldSystemDir_->c_str(), 1);
    else
      ::unsetenv("QUORBIS_SYSTEM_DIR");
  }

  static std::string Quoted(const fs::path& path) { return testsupport::ShellQuote(path.string()); }
  fs::path Bin() const { return root_ / "build" / "bin"; }
  fs::path Out(int n) const { return root_ / ("run" + std::to_string(n) + ".out"); }
  std::string Said(int n) const { return testsupport::ReadFile(Out(n)); }
  std::string Diagnostics() const {
    std::string text = Said(1) + Said(2) + testsupport::ReadFile(root_ / "build" / "run-logs" / "prepare.log");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "var" / "log", ec))
      text += testsupport::ReadFile(entry.path());
    return text;
  }

  // scripts/run of the checkout, its lines (both streams) into run<n>.out.
  platform::Process Run(int n) {
    std::string environment = "QUORBIS_RUN_PREBUILT=1 QUORBIS_RUN_BUILD_DIR=" + Quoted(root_ / "build") +
                              " QUORBIS_PRINTER_SCHEDULER=private QUORBIS_SYSTEM_DIR=" +
                              Quoted(root_ / "var" / "system") + " QT_QPA_PLATFORM=offscreen QUORBIS_LUMARO_INTERVAL_MS=100";
    if (::geteuid() == 0) environment += " QUORBIS_USER=nobody";
    platform::ProcessStart start("/bin/sh", {"-c", "exec env " + environment + " " + Quoted(root_ / "scripts" / "run") +
                                                       " >" + Quoted(Out(n)) + " 2>&1"});
    std::error_code ec;
    platform::Process process = platform::Process::Start(start, ec);
    EXPECT_FALSE(ec) << ec.message();
    return process;
  }

  std::optional<pid_t> Server() const { return platform::InstanceLockHolder("quorbis"); }
  std::map<std::string, std::string> Scheduler() const {
    return testsupport::ReadPeerState(root_ / "var" / "cups" / "scheduler.state");
  }
  static bool Alive(const std::string& pid) { return !pid.empty() && ::kill(std::stoi(pid), 0) == 0; }

  // The processes that still run a program of the checkout or name it.
  std::vector<std::string> ProcessesOfTheInstallation() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
      std::string cmdline = testsupport::ReadFile(entry.path() / "cmdline");
      for (char& c : cmdline)
        if (c == '\0') c = ' ';
      std::error_code ec;
      const std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
      if (cmdline.find(root_.string()) != std::string::npos || exe.starts_with(root_.string()))
        found.push_back(pid + ": " + cmdline);
    }
    return found;
  }

  testsupport::TempDir tmp_{"run-script"};
  fs::path root_ = fs::canonical(tmp_.path());
  std::optional<std::string> oldSystemDir_;
  platform::Process first_;
  platform::Process second_;
};

// The server killed is started again by the watchdog, and scripts/run
// follows it; a second scripts/run beside it changes nothing; a Ctrl-C
// leaves nothing of the installation running. As root, the start hands the
// account the folders the server keeps, and leaves what users put into the
// folders it shares with them theirs.
TEST_F(RunScript, FollowsTheRestartedServerRefusesASecondRunAndStopsEverything) {
  const bool root = ::geteuid() == 0;
  const std::vector<fs::path> usersFiles = {root_ / "var" / "watch" / "out" / "mine.pdf",
                                            root_ / "var" / "processed" / "2026-3-5" / "mine.txt",
                                            root_ / "var" / "failed" / "mine.doc"};
  const fs::path serversFile = root_ / "var" / "log" / "left.log";
  if (root) {
    for (const fs::path& file : usersFiles) {
      testsupport::WriteFileMakingFolders(file, "a user's\n");
      ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    }
    testsupport::WriteFileMakingFolders(serversFile, "");
  }

  first_ = Run(1);
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        // Up once it has told the watchdog so (which then starts it again).
        return Said(1).find("run: server started (process ") != std::string::npos && Server() &&
               ReadMachineSetting("Running") == (Bin() / "quorbis").string() &&
               platform::InstanceLockHolder("lumaro") && Alive(Scheduler()["CUPSD_PID"]) &&
               Scheduler()["CUPSD_OWNER"] == std::to_string(*Server());
      },
      kLimit, {}, 20ms))
      << Diagnostics();
  const pid_t server = *Server();
  EXPECT_NE(Said(1).find("run: server started (process " + std::to_string(server) + ")"), std::string::npos)
      << Said(1);
  if (root) {
    for (const fs::path& file : usersFiles) EXPECT_EQ(OwnerOf(file), kOtherUser) << file;
    const uid_t account = OwnerOf(root_ / "var" / "system");
    EXPECT_NE(account, 0u);
    EXPECT_EQ(OwnerOf(serversFile), account);
    for (const char* folder : {"watch/out", "processed", "failed"})
      EXPECT_EQ(OwnerOf(root_ / "var" / folder), account) << folder;
  }

  // A second scripts/run says so and touches neither the server nor its scheduler.
  const std::string scheduler = Scheduler()["CUPSD_PID"];
  second_ = Run(2);
  ASSERT_TRUE(second_.WaitFor(kLimit));
  EXPECT_NE(second_.ExitCode(), 0);
  EXPECT_NE(Said(2).find("the server of this installation is already running (process " + std::to_string(server) +
                         "); nothing was changed"),
            std::string::npos)
      << Said(2);
  EXPECT_EQ(Server(), server);
  EXPECT_EQ(Scheduler()["CUPSD_PID"], scheduler);
  EXPECT_TRUE(Alive(scheduler));

  // Killed, the server is started again by the watchdog; scripts/run says so and stays.
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  std::string again;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        const auto now = Server();
        if (!now || *now == server) return false;
        again = "its watchdog started it again (process " + std::to_string(*now) + ")";
        return Said(1).find(again) != std::string::npos;
      },
      kLimit, {}, 20ms))
      << Diagnostics();
  EXPECT_TRUE(first_.IsRunning()) << Said(1);
  EXPECT_EQ(Said(1).find("the server ended with status"), std::string::npos) << Said(1);

  // A Ctrl-C ends it all before scripts/run ends.
  ASSERT_EQ(::kill(first_.Pid(), SIGINT), 0);
  ASSERT_TRUE(first_.WaitFor(kLimit)) << Diagnostics();
  EXPECT_EQ(ProcessesOfTheInstallation(), std::vector<std::string>()) << Diagnostics();
  EXPECT_FALSE(Server());
  EXPECT_FALSE(platform::InstanceLockHolder("lumaro"));
}

}  // namespace
