// The real watchdog program. A second start ends at once and leaves the
// running watchdog alone. On a private installation prepared by the default
// installation's own steps, with the stand-in engine as converter, the real
// server killed with SIGKILL is started again by the real watchdog and
// converts the files that waited. The watchdog's check interval is cut to a
// fraction of a second through its test setting; every wait is for something
// the test can see, with bounds that merely fail a hung test.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"
#include "server/mail/tests/DovecotPeer.h"
#include "server/mail/tests/MailTestSupport.h"
#include "testsupport/TestSupport.h"
#include "watchdog/LumaroApp.h"
#include "watchdog/LumaroDlg.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 120s;  // only fails a hung test

fs::path SourceDir() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return dir && *dir ? dir : QUORBIS_SOURCE_DIR_DEFAULT;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A system folder of the test's own, known to this process too, and copies
// of the programs in a program folder of its own, so the test ends only the
// processes it caused.
class LumaroProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("QUORBIS_SYSTEM_DIR")) oldSystemDir_ = old;
    ::setenv("QUORBIS_SYSTEM_DIR", SystemDir().c_str(), 1);
    fs::create_directories(SystemDir() / "TarnwellQuorbis");
    fs::create_directories(Bin());
    fs::copy_file(LUMARO_PROGRAM, Bin() / "lumaro");
  }
  void TearDown() override {
    // Disarmed first, so a watchdog still stepping starts nothing more.
    WriteMachineSetting("Running", "-1");
    testsupport::KillProcessesRunning(Bin() / "lumaro");
    testsupport::WaitUntil([] { return !platform::InstanceLockHolder(kLumaroInstanceName); }, kLimit);
    if (fs::exists(Bin() / "quorbis")) {
      testsupport::KillProcessesRunning(Bin() / "quorbis");
      testsupport::WaitUntil([] { return !platform::InstanceLockHolder(kServerInstanceName); }, kLimit);
    }
    if (oldSystemDir_)
      ::setenv("QUORBIS_SYSTEM_DIR", oldSystemDir_->c_str(), 1);
    else
      ::unsetenv("QUORBIS_SYSTEM_DIR");
  }

  fs::path Root() const { return root_; }
  fs::path SystemDir() const { return root_ / "var" / "system"; }
  fs::path Bin() const { return root_ / "build" / "bin"; }

  platform::Process Start(const fs::path& program, std::vector<std::string> environment = {}) {
    // Standard error goes to a file, so a failing test can show it.
    platform::ProcessStart start("/bin/sh", {"-c", "exec \"$0\" 2>>\"$0.err\"", program.string()});
    start.workingDir = root_;
    start.environment = std::move(environment);
    start.environment.push_back("QUORBIS_SYSTEM_DIR=" + SystemDir().string());
    std::error_code ec;
    platform::Process process = platform::Process::Start(start, ec);
    EXPECT_FALSE(ec) << ec.message();
    return process;
  }

  testsupport::TempDir tmp_{"lumaro-program"};
  fs::path root_ = fs::canonical(tmp_.path());
  std::optional<std::string> oldSystemDir_;
};

TEST_F(LumaroProgram, ASecondWatchdogEndsAtOnce) {
  platform::Process first = Start(Bin() / "lumaro");
  ASSERT_TRUE(
      testsupport::WaitUntil([&] { return platform::InstanceLockHolder(kLumaroInstanceName) == first.Pid(); }, kLimit));
  platform::Process second = Start(Bin() / "lumaro");
  ASSERT_TRUE(second.WaitFor(kLimit));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_TRUE(first.IsRunning());
  EXPECT_EQ(platform::InstanceLockHolder(kLumaroInstanceName), first.Pid());
  first.Kill();
  first.Wait();
}

class LumaroRoad : public LumaroProgram {
 protected:
  void SetUp() override {
    LumaroProgram::SetUp();
    fs::copy_file(QUORBIS_PROGRAM, Bin() / "quorbis");
    fs::create_symlink(SourceDir() / "data", root_ / "data");
    fs::create_directories(StandIn());
    // The default installation's steps, as scripts/run runs them, on the
    // programs of this test's program folder.
    std::vector<fs::path> steps;
    for (const auto& entry : fs::directory_iterator(SourceDir() / "scripts" / "install.d"))
      if (entry.path().extension() == ".sh") steps.push_back(entry.path());
    std::sort(steps.begin(), steps.end());
    for (const fs::path& step : steps) {
      const std::string command = "QUORBIS_SYSTEM_DIR=" + testsupport::ShellQuote(SystemDir().string()) +
                                  " QUORBIS_ROOT=" + testsupport::ShellQuote(root_.string()) +
                                  " QUORBIS_BUILD=" + testsupport::ShellQuote((root_ / "build").string()) + " bash " +
                                  testsupport::ShellQuote(step.string()) + " >/dev/null";
      ASSERT_EQ(testsupport::RunShell(command), 0) << step;
    }
    // The installation runs the watchdog of its program folder; the engine
    // is the stand-in.
    ASSERT_EQ(fs::read_symlink(ProgramDir() / "lumaro"), Bin() / "lumaro");
    fs::create_symlink(QUORBIS_STANDIN_ENGINE, ProgramDir() / "pexmora");
  }
  void TearDown() override {
    testsupport::WriteFile(Release(), "");  // ends the stand-in engines still waiting
    LumaroProgram::TearDown();
  }

  fs::path ProgramDir() const { return SystemDir() / "TarnwellQuorbis"; }
  fs::path StandIn() const { return root_ / "standin"; }
  fs::path Release() const { return root_ / "release"; }
  fs::path WatchIn() const { return root_ / "var" / "watch" / "in"; }
  std::string Logs() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(root_ / "var" / "log")) text += testsupport::ReadFile(entry.path());
    return text;
  }
  // How many engine runs were given `input`.
  int EngineRuns(const fs::path& input) const {
    int runs = 0;
    for (const auto& entry : fs::directory_iterator(StandIn()))
      if (entry.path().extension() == ".args")
        runs += Count(testsupport::ReadFile(entry.path()), input.string() + '\0');
    return runs;
  }
  std::string Diagnostics() const {
    return Logs() + testsupport::ReadFile(Bin() / "quorbis.err") + testsupport::ReadFile(ProgramDir() / "lumaro.log");
  }
  static void Drop(const fs::path& file) {
    const fs::path part = file.parent_path() / ("." + file.filename().string() + ".part");
    std::ofstream(part, std::ios::binary) << "%PDF-1.4\n%%EOF\n";
    fs::rename(part, file);
  }
};

TEST_F(LumaroRoad, AKilledServerIsBackAndConvertsTheFilesThatWaited) {
  // Every engine run waits for the release file, so jobs pile up: some run,
  // the others wait in the queues.
  platform::Process server =
      Start(Bin() / "quorbis", {"QT_QPA_PLATFORM=offscreen", "QUORBIS_STANDIN_DIR=" + StandIn().string(),
                                "QUORBIS_STANDIN_UNTIL=" + Release().string(), "QUORBIS_STANDIN_EXIT=1",
                                std::string(kLumaroIntervalVariable) + "=100"});
  const std::string serverPath = (Bin() / "quorbis").string();
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        return ReadMachineSetting("Running") == serverPath && platform::InstanceLockHolder(kLumaroInstanceName) &&
               platform::InstanceLockHolder(kServerInstanceName) == server.Pid();
      },
      kLimit, {}, 20ms))
      << Diagnostics();
  ASSERT_TRUE(platform::IsInstanceProcess(*platform::InstanceLockHolder(kLumaroInstanceName), kLumaroInstanceName,
                                          (Bin() / "lumaro").string()));

  std::vector<fs::path> files;
  for (int i = 1; i <= 6; ++i) files.push_back(WatchIn() / ("p" + std::to_string(i) + ".pdf"));
  for (const fs::path& file : files) Drop(file);
  const auto runs = [&] {
    int total = 0;
    for (const fs::path& file : files) total += EngineRuns(file);
    return total;
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return runs() >= 1; }, kLimit, {}, 20ms)) << Diagnostics();

  ASSERT_EQ(::kill(server.Pid(), SIGKILL), 0);
  ASSERT_TRUE(server.WaitFor(kLimit));
  std::map<fs::path, int> before;
  for (const fs::path& file : files) before[file] = EngineRuns(file);

  // The watchdog starts the server again, which finds the files that waited.
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        const auto pid = platform::InstanceLockHolder(kServerInstanceName);
        return pid && *pid != server.Pid() && ReadMachineSetting("Running") == serverPath;
      },
      kLimit, {}, 20ms))
      << Diagnostics();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Count(Logs(), "Quorbis restarted") == 1; }, kLimit, {}, 20ms))
      << Diagnostics();
  testsupport::WriteFile(Release(), "");
  for (const fs::path& file : files)
    EXPECT_TRUE(testsupport::WaitUntil([&] { return EngineRuns(file) > before[file]; }, kLimit, {}, 20ms))
        << file << "\n"
        << Diagnostics();
}

// A mailed PDF is recorded in the waiting list before its mail leaves the
// mailbox: the server killed once the mail is gone, the restarted server
// runs its job all the same.
TEST_F(LumaroRoad, AKilledServerRunsTheMailedJobWhoseMailItHadTaken) {
  const auto mailbox = mailtest::DovecotPeer::Start();
  ASSERT_NE(mailbox, nullptr) << "the Dovecot peer did not start (scripts/peers/dovecot-start)";
  mailbox->Clear();
  const fs::path config = ProgramDir() / "default.xml";
  std::string text = testsupport::ReadFile(config);
  const std::string account = "<Account><Domain>" + mailbox->host + "</Domain><UserName>" + mailbox->user +
                              "</UserName><Password>" + mailbox->password + "</Password><Port>" +
                              std::to_string(mailbox->port) + "</Port></Account>";
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"<Email check=\"0\"", "<Email check=\"1\""},
           {"<POP3 Time=\"10\" Auth=\"0\">", "<POP3 Time=\"10\" Auth=\"0\">" + account}}) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  testsupport::WriteFile(config, text);

  platform::Process server =
      Start(Bin() / "quorbis", {"QT_QPA_PLATFORM=offscreen", "QUORBIS_STANDIN_DIR=" + StandIn().string(),
                                "QUORBIS_STANDIN_UNTIL=" + Release().string(), "QUORBIS_STANDIN_EXIT=1",
                                std::string(kLumaroIntervalVariable) + "=100"});
  const std::string serverPath = (Bin() / "quorbis").string();
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        return ReadMachineSetting("Running") == serverPath && platform::InstanceLockHolder(kLumaroInstanceName) &&
               platform::InstanceLockHolder(kServerInstanceName) == server.Pid();
      },
      kLimit, {}, 20ms))
      << Diagnostics();

  mailbox->Deliver({mailtest::MailWith("ann@example.org", {{"report.pdf", "%PDF-1.4\n%%EOF\n"}})});
  const fs::path mailed = root_ / "var" / "mail" / "in" / "ann@example.org" / "report.pdf";
  // Killed as soon as the mail has left the mailbox, whether or not its job
  // had reached an engine.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return mailbox->Count() == 0; }, kLimit, {}, 5ms)) << Diagnostics();
  ASSERT_EQ(::kill(server.Pid(), SIGKILL), 0);
  ASSERT_TRUE(server.WaitFor(kLimit));
  const int before = EngineRuns(mailed);

  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        const auto pid = platform::InstanceLockHolder(kServerInstanceName);
        return pid && *pid != server.Pid() && ReadMachineSetting("Running") == serverPath;
      },
      kLimit, {}, 20ms))
      << Diagnostics();
  testsupport::WriteFile(Release(), "");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return EngineRuns(mailed) > before; }, kLimit, {}, 20ms)) << Diagnostics();
}

// The installation with a printer of its own, as scripts/run makes it for an
// ordinary account: the installation's CUPS scheduler under var/cups, the
// printer installed into it by the printer's step, and the server started
// through the installation's start command beside the server program. Run
// as root, everything runs as the account "nobody" instead, as scripts/run
// runs an installation's account.
class LumaroPrinterRoad : public LumaroProgram {
 protected:
  void SetUp() override {
    LumaroProgram::SetUp();
    fs::copy_file(QUORBIS_PROGRAM, Bin() / "quorbis");
    fs::copy_file(QUORBIS_MAKRELL, Bin() / "makrell");
    fs::create_symlink(SourceDir() / "scripts" / "quorbis-start", Bin() / "quorbis-start");
    fs::create_symlink(PRINTER_SETUP_DIR, root_ / "build" / "printer-setup");
    fs::create_symlink(SourceDir() / "data", root_ / "data");
    fs::create_directories(root_ / "home");
    if (::geteuid() == 0) {
      ASSERT_EQ(testsupport::RunShell("chown -R nobody: " + testsupport::ShellQuote(root_.string())), 0);
      account_ = "setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups ";
    }
    // The preparation as scripts/run makes it: a scheduler for the
    // printer's step, which ends with this shell.
    std::string steps = "set -e; export QUORBIS_SYSTEM_DIR=" + Quoted(SystemDir()) +
                        " QUORBIS_ROOT=" + Quoted(root_) + " QUORBIS_BUILD=" + Quoted(root_ / "build") +
                        " QUORBIS_PRINTER_SCHEDULER=private HOME=" + Quoted(root_ / "home") + "; " +
                        Quoted(SourceDir() / "scripts" / "peers" / "cupsd-start") + " " + Quoted(State()) + " " +
                        Quoted(CupsDir()) + " >/dev/null; . " + Quoted(State()) +
                        "; export CUPS_SERVER CUPS_SERVERBIN; for step in " +
                        Quoted(SourceDir() / "scripts" / "install.d") + "/*.sh; do bash \"$step\"; done";
    const std::string output = testsupport::CaptureShell(account_ + "bash -c " + testsupport::ShellQuote(steps) + " 2>&1");
    ASSERT_NE(output.find("printer: \"Brevane PDF\" installed"), std::string::npos) << output;
  }
  void TearDown() override {
    LumaroProgram::TearDown();
    // The scheduler ends with its server; this only spares the folder's
    // removal a scheduler still on its way out.
    testsupport::RunShell(Quoted(SourceDir() / "scripts" / "peers" / "cupsd-stop") + " " + Quoted(State()) +
                          " >/dev/null 2>&1");
  }

  static std::string Quoted(const fs::path& path) { return testsupport::ShellQuote(path.string()); }
  fs::path CupsDir() const { return root_ / "var" / "cups"; }
  fs::path State() const { return CupsDir() / "scheduler.state"; }
  fs::path WatchIn() const { return root_ / "var" / "watch" / "in"; }
  fs::path WatchOut() const { return root_ / "var" / "watch" / "out"; }
  std::string Diagnostics() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(root_ / "var" / "log")) text += testsupport::ReadFile(entry.path());
    return text + testsupport::ReadFile(Bin() / "quorbis-start.err") +
           testsupport::ReadFile(SystemDir() / "TarnwellQuorbis" / "lumaro.log");
  }

  // The server through the start command, as the installation's account.
  platform::Process StartServer() {
    const std::string environment = "QUORBIS_SYSTEM_DIR=" + Quoted(SystemDir()) + " QUORBIS_CUPS_DIR=" +
                                    Quoted(CupsDir()) + " QUORBIS_PRINTER_SCHEDULER=private HOME=" +
                                    Quoted(root_ / "home") + " QT_QPA_PLATFORM=offscreen " +
                                    std::string(kLumaroIntervalVariable) + "=100";
    platform::ProcessStart start("/bin/sh", {"-c", account_ + "env " + environment + " " + Quoted(Bin() / "quorbis-start") +
                                                       " 2>>" + Quoted(Bin() / "quorbis-start.err")});
    start.workingDir = root_;
    std::error_code ec;
    platform::Process process = platform::Process::Start(start, ec);
    EXPECT_FALSE(ec) << ec.message();
    return process;
  }
  // A text document written beside the watch folder and renamed into it.
  void DropText(const std::string& name, const std::string& text) const {
    const fs::path part = root_ / ("." + name);
    testsupport::WriteFile(part, text);
    fs::permissions(part, fs::perms(0644));
    fs::rename(part, WatchIn() / name);
  }

  std::string account_;
};

// The server killed is started again by the watchdog through the same start
// as the first one, so it has its printer: a text dropped afterwards still
// becomes a PDF.
TEST_F(LumaroPrinterRoad, AServerTheWatchdogRestartsKeepsItsPrinter) {
  constexpr auto kCreation = 5min;  // only fails a hung test: LibreOffice and the printer chain
  const std::string serverPath = (Bin() / "quorbis").string();
  const auto serverUp = [&](std::optional<pid_t> not_) {
    return testsupport::WaitUntil(
        [&] {
          const auto pid = platform::InstanceLockHolder(kServerInstanceName);
          return pid && pid != not_ && ReadMachineSetting("Running") == serverPath &&
                 platform::InstanceLockHolder(kLumaroInstanceName);
        },
        kLimit, {}, 20ms);
  };
  platform::Process start = StartServer();
  ASSERT_TRUE(serverUp(std::nullopt)) << Diagnostics();
  const pid_t first = *platform::InstanceLockHolder(kServerInstanceName);
  DropText("before.txt", "Written before the crash\n");
  // Done once its document has left the watch folder too.
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return fs::exists(WatchOut() / "before.pdf") && !fs::exists(WatchIn() / "before.txt"); }, kCreation))
      << Diagnostics();

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(start.WaitFor(kLimit));
  ASSERT_TRUE(serverUp(first)) << Diagnostics();
  DropText("after.txt", "Written after the restart\n");
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return fs::exists(WatchOut() / "after.pdf") || fs::exists(WatchOut() / "after_error.txt"); }, kCreation))
      << Diagnostics();
  EXPECT_TRUE(fs::exists(WatchOut() / "after.pdf")) << Diagnostics();
}

}  // namespace
