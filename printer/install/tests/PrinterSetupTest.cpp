// The set-up and removal programs run as a user runs them, from the printer's
// set-up folder, against a private system folder and the private CUPS
// scheduler: what they install, what they leave, how a failure rolls back,
// and a PostScript job printed with lp through the whole chain (CUPS, our
// backend, the port monitor, the job processor, Ghostscript) into the PDF
// announced in win.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/tests/CupsPeer.h"
#include "testsupport/TestSupport.h"

namespace {
namespace fs = std::filesystem;
namespace sp = platform::spooler;
using testsupport::CaptureShell;
using testsupport::ShellQuote;

const fs::path kSetupDir = PRINTER_SETUP_DIR;
constexpr const char* kQueue = "Brevane_PDF";

struct RunResult {
  int code = -1;
  std::string output;  // standard output and error, where unattended boxes go
};

class PrinterSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = sp::testing::ReadCupsPeer();
    ASSERT_TRUE(peer_) << "no private cupsd: run through ctest (fixture cupsd)";
    // The job processor runs as the printing user; it must reach its folders.
    ::chmod(temp_.path().c_str(), 0755);
    fs::create_directories(system_);
    ::setenv("QUORBIS_SYSTEM_DIR", system_.c_str(), 1);
    ::setenv("CUPS_SERVER", peer_->server.c_str(), 1);
    ::setenv("CUPS_SERVERBIN", peer_->serverBin.c_str(), 1);
  }
  void TearDown() override {
    // Whatever a failed test left, the next one finds no queue of ours.
    Run(kSetupDir / "Unprinstal");
    ::unsetenv("QUORBIS_SYSTEM_DIR");
  }

  RunResult Run(const fs::path& program) const {
    const std::string out = CaptureShell(ShellQuote(program.string()) + " 2>&1; echo \"rc=$?\"");
    RunResult r;
    const size_t at = out.rfind("rc=");
    if (at != std::string::npos) {
      r.code = std::atoi(out.c_str() + at + 3);
      r.output = out.substr(0, at);
    }
    return r;
  }

  std::string Cups(const std::string& command) const { return CaptureShell(command + " 2>&1"); }

  // Everything an installation may touch: the system folder's files, every
  // registry key and value, the scheduler's queues and its backend folder.
  std::set<std::string> MachineState() const {
    std::set<std::string> state;
    // The registry's own store files are compared by their content below.
    for (const auto& entry : fs::recursive_directory_iterator(system_))
      if (const fs::path rel = entry.path().lexically_relative(system_); *rel.begin() != "registry")
        state.insert("file " + rel.string());
    for (const auto root : {platform::RegRoot::kLocalMachine, platform::RegRoot::kCurrentUser}) AddKeys(root, "", state);
    state.insert("queues " + Cups("lpstat -v"));
    for (const auto& entry : fs::directory_iterator(peer_->serverBin / "backend"))
      state.insert("backend " + entry.path().filename().string());
    return state;
  }
  static void AddKeys(platform::RegRoot root, const std::string& path, std::set<std::string>& state) {
    std::error_code ec;
    const auto key = platform::RegistryKey::Open(root, path, ec);
    if (!key) return;
    for (const auto& v : key->Values()) state.insert("value " + path + "\\" + v.name + "=" + v.text);
    for (const auto& sub : key->SubKeys()) {
      const std::string child = path.empty() ? sub : path + "\\" + sub;
      state.insert("key " + child);
      AddKeys(root, child, state);
    }
  }

  void ExpectInstalled() const {
    EXPECT_TRUE(fs::is_regular_file(system_ / "libVEXELMONxp.so"));
    EXPECT_TRUE(fs::is_regular_file(system_ / "vexelPrn"));
    const auto printer = sp::GetPrinter("Brevane PDF");
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->portName, "VEXELPORT:");
    EXPECT_EQ(printer->driverName, "Brevane PDF");
    std::vector<sp::PortInfo> ports;
    EXPECT_FALSE(sp::EnumPorts(ports));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].portName, "VEXELPORT:");
    EXPECT_EQ(ports[0].monitorName, "Corvanti Monitor");
    const auto driver = sp::GetPrinterDriver(sp::CurrentEnvironment(), "Brevane PDF");
    ASSERT_TRUE(driver);
    EXPECT_TRUE(fs::is_regular_file(driver->dataFile));
    // Our driver files stay in a folder of their own.
    EXPECT_EQ(driver->dataFile.parent_path().filename(), "Brevane PDF");
    const std::string queue = Cups(std::string("lpstat -l -p ") + kQueue);
    EXPECT_NE(queue.find("Description: Brevane PDF"), std::string::npos) << queue;
    EXPECT_NE(queue.find("enabled"), std::string::npos) << queue;
    EXPECT_NE(Cups("lpstat -v").find(std::string("device for ") + kQueue + ": vexelport:" + system_.string()),
              std::string::npos);
    const fs::path backend = peer_->serverBin / "backend" / "vexelport";
    ASSERT_TRUE(fs::is_regular_file(backend));
    EXPECT_EQ(fs::status(backend).permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
    std::error_code ec;
    const auto settings =
        platform::RegistryKey::Open(platform::RegRoot::kCurrentUser, "Software\\Corvanti Inc.\\Brevane PDF", ec);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->GetString("PromptFilename"), "1");
    EXPECT_EQ(settings->GetString("ViewWhenDown"), "1");
    EXPECT_EQ(settings->GetString("Uselastfilename"), "0");
    // Merge lists may name the installation's own merge folder from the start,
    // and results get the mode the set-up's umask (ours, which it inherits)
    // gives a file.
    EXPECT_EQ(MergeFolders(), (system_ / "merge").string());
    const auto job =
        platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, "Software\\Corvanti Inc\\Brevane PDF", ec);
    ASSERT_TRUE(job);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(job->GetDword("ResultFileMode"), 0666u & ~static_cast<uint32_t>(mask));
    EXPECT_TRUE(fs::is_directory(system_ / "merge"));
  }

  static std::optional<std::string> MergeFolders() {
    std::error_code ec;
    const auto key =
        platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, "Software\\Corvanti Inc\\Brevane PDF", ec);
    return key ? key->GetString("MergeFolders") : std::nullopt;
  }

  void ExpectNothingOfThePrinter() const {
    EXPECT_FALSE(sp::GetPrinter("Brevane PDF"));
    EXPECT_FALSE(sp::GetPrinterDriver(sp::CurrentEnvironment(), "Brevane PDF"));
    std::vector<sp::MonitorInfo2> monitors;
    sp::EnumMonitors(monitors);
    EXPECT_TRUE(monitors.empty());
    EXPECT_FALSE(fs::exists(system_ / "libVEXELMONxp.so"));
    EXPECT_FALSE(fs::exists(system_ / "vexelPrn"));
    EXPECT_FALSE(fs::exists(sp::GetPrinterDriverDirectory(sp::CurrentEnvironment())));
    EXPECT_EQ(Cups("lpstat -v").find(kQueue), std::string::npos);
    EXPECT_FALSE(fs::exists(peer_->serverBin / "backend" / "vexelport"));
  }

  testsupport::TempDir temp_{"prinstal"};
  fs::path system_ = temp_ / "system";
  std::optional<sp::testing::CupsPeer> peer_;
};

TEST_F(PrinterSetupTest, InstallTwiceThenRemoveLeavesTheMachineAsFound) {
  const std::set<std::string> before = MachineState();

  RunResult r = Run(kSetupDir / "Prinstal");
  ASSERT_EQ(r.code, 0) << r.output;
  ExpectInstalled();

  // A removal program and its registration from the outside set-up package
  // survive a second set-up run.
  testsupport::WriteFile(system_ / "uninvexel", "#!/bin/sh\n");
  std::error_code ec;
  const std::string uninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brevane PDF";
  ASSERT_TRUE(platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, uninstallKey, ec));
  r = Run(kSetupDir / "Prinstal");
  ASSERT_EQ(r.code, 0) << r.output;
  ExpectInstalled();
  EXPECT_TRUE(fs::exists(system_ / "uninvexel"));
  EXPECT_TRUE(platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, uninstallKey, ec));

  // The removal takes them away with the printer.
  r = Run(kSetupDir / "Unprinstal");
  EXPECT_EQ(r.code, 0) << r.output;
  ExpectNothingOfThePrinter();
  EXPECT_FALSE(fs::exists(system_ / "uninvexel"));
  EXPECT_FALSE(platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, uninstallKey, ec));
  // The list of removable programs itself is the system's: the test made it,
  // the test takes it away. The job processor's settings beside it are the
  // installation's own.
  platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, "SOFTWARE", ec)->DeleteSubKey("Microsoft", true);
  // Only the user's output settings stay, as the removal leaves them.
  std::set<std::string> after = MachineState();
  std::erase_if(after, [](const std::string& item) { return item.find("Software") != std::string::npos; });
  EXPECT_EQ(after, before);
}

// An operator's own merge folders survive a set-up and a removal, and so does
// the default folder once it holds a file.
TEST_F(PrinterSetupTest, MergeFoldersAnOperatorSetOrFilledStay) {
  std::error_code ec;
  const std::string own = (temp_ / "letters").string();
  ASSERT_FALSE(platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, "Software\\Corvanti Inc\\Brevane PDF", ec)
                   ->SetString("MergeFolders", own));
  ASSERT_EQ(Run(kSetupDir / "Prinstal").code, 0);
  EXPECT_EQ(MergeFolders(), own);
  ASSERT_EQ(Run(kSetupDir / "Unprinstal").code, 0);
  EXPECT_EQ(MergeFolders(), own);

  platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, "Software\\Corvanti Inc\\Brevane PDF", ec)
      ->DeleteValue("MergeFolders");
  ASSERT_EQ(Run(kSetupDir / "Prinstal").code, 0);
  testsupport::WriteFile(system_ / "merge" / "cover.ps", "%!PS\n");
  ASSERT_EQ(Run(kSetupDir / "Unprinstal").code, 0);
  EXPECT_TRUE(fs::exists(system_ / "merge" / "cover.ps"));
}

TEST_F(PrinterSetupTest, RelativeSystemFolderIsNamedAbsolutelyToTheQueue) {
  const std::set<std::string> before = MachineState();
  const auto runIn = [&](const char* program) {
    return CaptureShell("cd " + ShellQuote(temp_.path().string()) + " && QUORBIS_SYSTEM_DIR=./system/ " +
                        ShellQuote((kSetupDir / program).string()) + " 2>&1; echo \"rc=$?\"");
  };
  const std::string installed = runIn("Prinstal");
  EXPECT_NE(installed.find("rc=0"), std::string::npos) << installed;
  // The scheduler runs the backend from its own folder: the queue must name the folder absolutely.
  EXPECT_NE(Cups("lpstat -v").find(std::string("device for ") + kQueue + ": vexelport:" + system_.string() + "\n"),
            std::string::npos)
      << Cups("lpstat -v");
  const auto driver = sp::GetPrinterDriver(sp::CurrentEnvironment(), "Brevane PDF");
  ASSERT_TRUE(driver);
  EXPECT_TRUE(driver->dataFile.is_absolute()) << driver->dataFile;
  const std::string removed = runIn("Unprinstal");
  EXPECT_NE(removed.find("rc=0"), std::string::npos) << removed;
  std::set<std::string> after = MachineState();
  std::erase_if(after, [](const std::string& item) { return item.find("Software") != std::string::npos; });
  EXPECT_EQ(after, before);
}

// Two system folders on one scheduler: the later set-up takes the queue over,
// and removing the earlier installation leaves the later one printing.
TEST_F(PrinterSetupTest, RemovalLeavesAnotherInstallationsQueue) {
  const fs::path other = temp_ / "other-system";
  fs::create_directories(other);
  const auto runFor = [&](const fs::path& system, const char* program) {
    return CaptureShell("QUORBIS_SYSTEM_DIR=" + ShellQuote(system.string()) + " " +
                        ShellQuote((kSetupDir / program).string()) + " 2>&1; echo \"rc=$?\"");
  };
  ASSERT_EQ(Run(kSetupDir / "Prinstal").code, 0);
  const std::string second = runFor(other, "Prinstal");
  ASSERT_NE(second.find("rc=0"), std::string::npos) << second;
  const std::string device = std::string("device for ") + kQueue + ": vexelport:" + other.string() + "\n";
  ASSERT_NE(Cups("lpstat -v").find(device), std::string::npos) << Cups("lpstat -v");

  EXPECT_EQ(Run(kSetupDir / "Unprinstal").code, 0);
  EXPECT_FALSE(sp::GetPrinter("Brevane PDF"));
  EXPECT_NE(Cups("lpstat -v").find(device), std::string::npos) << "the other installation's queue stays";
  EXPECT_TRUE(fs::exists(peer_->serverBin / "backend" / "vexelport")) << "and the backend it prints through";

  const std::string removed = runFor(other, "Unprinstal");
  EXPECT_NE(removed.find("rc=0"), std::string::npos) << removed;
  ExpectNothingOfThePrinter();
}

// The printer's desktop front-end: holds its instance lock, says so in
// RUN/ready, and ends on SIGTERM unless told to ignore it.
constexpr const char* kFrontEnd = R"(
import fcntl, os, signal, sys
run, ignore = sys.argv[1], sys.argv[2] == "ignore"
os.makedirs(run, exist_ok=True)
lock = open(os.path.join(run, "vexelPDFClass.lock"), "w")
fcntl.flock(lock, fcntl.LOCK_EX)
with open(os.path.join(run, "vexelPDFClass.pid"), "w") as f:
    f.write(str(os.getpid()))
signal.signal(signal.SIGTERM, signal.SIG_IGN if ignore else signal.SIG_DFL)
open(os.path.join(run, "ready"), "w").close()
while True:
    signal.pause()
)";

TEST_F(PrinterSetupTest, DesktopFrontEndIsAskedToCloseAndLosesItsAutostart) {
  const std::string runKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "a front-end that ends" : "a front-end that does not answer");
    const fs::path run = system_ / "run";
    fs::remove(run / "ready");
    std::error_code ec;
    platform::Process frontEnd = platform::Process::Start(
        platform::ProcessStart("/usr/bin/python3", {"-c", kFrontEnd, run.string(), answers ? "end" : "ignore"}), ec);
    ASSERT_TRUE(frontEnd) << ec.message();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(run / "ready"); }, std::chrono::minutes(1)));
    const auto autostart = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, runKey, ec);
    ASSERT_TRUE(autostart);
    autostart->SetString("VexelPDF", "/opt/front-end");
    autostart->SetString("Other", "/opt/other");

    const RunResult r = Run(kSetupDir / "Prinstal");
    EXPECT_EQ(r.code, 0) << r.output;
    if (answers) {
      EXPECT_TRUE(frontEnd.WaitFor(std::chrono::minutes(1))) << "asked to close, it ended";
    } else {
      // The set-up program went on without it (after its bounded wait).
      EXPECT_FALSE(frontEnd.WaitFor(std::chrono::milliseconds(0)));
      frontEnd.Kill();
      frontEnd.Wait();
    }
    EXPECT_FALSE(autostart->GetString("VexelPDF"));
    EXPECT_EQ(autostart->GetString("Other"), "/opt/other");
    ExpectInstalled();
  }
}

TEST_F(PrinterSetupTest, RemovalOnACleanMachineSucceedsAndTouchesNothing) {
  const std::set<std::string> before = MachineState();
  const RunResult r = Run(kSetupDir / "Unprinstal");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(MachineState(), before);
}

// A copy of the set-up folder without one of the driver's files.
TEST_F(PrinterSetupTest, FailingDriverCopyRollsEverythingBack) {
  const fs::path setup = temp_ / "setup";
  fs::copy(kSetupDir, setup);
  fs::remove(setup / "vexelport");
  const std::set<std::string> before = MachineState();

  const RunResult r = Run(setup / "Prinstal");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("Failed to copy driver files."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No such file or directory"), std::string::npos) << "the copy's own error: " << r.output;
  ExpectNothingOfThePrinter();
  std::set<std::string> after = MachineState();
  std::erase_if(after, [](const std::string& item) { return item.find("Software") != std::string::npos; });
  EXPECT_EQ(after, before);
}

TEST_F(PrinterSetupTest, UnreachableSchedulerFailsThePrinterStepAndRollsBack) {
  ::setenv("CUPS_SERVER", (temp_ / "no-scheduler.sock").c_str(), 1);
  const RunResult r = Run(kSetupDir / "Prinstal");
  ::setenv("CUPS_SERVER", peer_->server.c_str(), 1);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("Failed to Add Brevane PDF."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1722 -- The print scheduler cannot be reached."), std::string::npos) << r.output;
  ExpectNothingOfThePrinter();
}

TEST_F(PrinterSetupTest, LpPrintsPostScriptIntoTheAnnouncedPdf) {
  const RunResult r = Run(kSetupDir / "Prinstal");
  ASSERT_EQ(r.code, 0) << r.output;
  const fs::path out = temp_ / "out";
  fs::create_directories(out);
  ::chmod(out.c_str(), 0777);
  const fs::path pdf = out / "printed page.pdf";
  // The folders the server would publish: the job processor writes nowhere else.
  {
    std::error_code ec;
    const auto key =
        platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, "Software\\Corvanti Inc\\Brevane PDF", ec);
    ASSERT_TRUE(key) << ec.message();
    ASSERT_FALSE(key->SetString("ResultFolders", out.string()));
  }
  // The announcement's token rides in the job's title, as the creator puts it.
  ASSERT_FALSE(platform::WinIniWriteString("Quorbis", "ZODUzidari", pdf.string()));
  ASSERT_FALSE(platform::WinIniWriteString("Quorbis", "CreatorJob", "token-fixture"));
  ASSERT_FALSE(platform::WinIniWriteString("Quorbis", "CreatorStatus", "-1"));
  const fs::path ps = temp_ / "fixture.ps";
  testsupport::WriteFile(ps, "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                             "72 700 moveto (Printed through the queue) show showpage\n");
  // As root the scheduler runs the backend as root, which prints for no job
  // of root's: the installation's account, which owns it, prints the job (the
  // scheduler takes a job's user from who connects, not from "lp -U").
  std::string asUser;
  if (::geteuid() == 0) {
    ASSERT_EQ(testsupport::RunShell("chown -R nobody " + ShellQuote(system_.string())), 0);
    asUser = "runuser -u nobody -- ";
  }

  const std::string lp =
      Cups(asUser + "lp -d " + kQueue + " -t 'token-fixture Fixture job' " + ShellQuote(ps.string()));
  ASSERT_NE(lp.find("request id is"), std::string::npos) << lp;
  // Bounded only so a hung chain fails instead of hanging the run.
  const bool answered = testsupport::WaitUntil(
      [] { return platform::WinIniGetString("Quorbis", "CreatorStatus") != "-1"; }, std::chrono::minutes(3), {},
      std::chrono::milliseconds(50));
  ASSERT_TRUE(answered) << testsupport::ReadFile(peer_->errorLog);
  EXPECT_EQ(platform::WinIniGetString("Quorbis", "CreatorStatus"), "1-" + pdf.string());
  const std::string text = CaptureShell("pdftotext " + ShellQuote(pdf.string()) + " -");
  EXPECT_NE(text.find("Printed through the queue"), std::string::npos) << text;
  // The scheduler counts the job as done, not cancelled or stopped.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return Cups(std::string("lpstat -W completed -o ") + kQueue).find(kQueue) != std::string::npos; },
      std::chrono::minutes(1), {}, std::chrono::milliseconds(50)));
  EXPECT_NE(Cups(std::string("lpstat -p ") + kQueue).find("idle"), std::string::npos);

  // A PDF that cannot be made (its folder is missing) is a failed job to the
  // scheduler too, and the queue goes on printing.
  const fs::path lost = out / "missing folder" / "lost.pdf";
  ASSERT_FALSE(platform::WinIniWriteString("Quorbis", "ZODUzidari", lost.string()));
  ASSERT_FALSE(platform::WinIniWriteString("Quorbis", "CreatorJob", "token-lost"));
  ASSERT_FALSE(platform::WinIniWriteString("Quorbis", "CreatorStatus", "-1"));
  const std::string second =
      Cups(asUser + "lp -d " + kQueue + " -t 'token-lost Lost job' " + ShellQuote(ps.string()));
  ASSERT_NE(second.find("request id is"), std::string::npos) << second;
  ASSERT_TRUE(testsupport::WaitUntil(
      [] { return platform::WinIniGetString("Quorbis", "CreatorStatus") != "-1"; }, std::chrono::minutes(3), {},
      std::chrono::milliseconds(50)));
  EXPECT_EQ(platform::WinIniGetString("Quorbis", "CreatorStatus"), "0-" + lost.string());
  EXPECT_NE(platform::WinIniGetString("Quorbis", "CreatorReason"), "");
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return testsupport::ReadFile(peer_->errorLog).find("Backend returned status 5") != std::string::npos; },
      std::chrono::minutes(1), {}, std::chrono::milliseconds(50)))
      << testsupport::ReadFile(peer_->errorLog);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Cups(std::string("lpstat -o ") + kQueue).empty(); },
                                     std::chrono::minutes(1), {}, std::chrono::milliseconds(50)));
  EXPECT_EQ(Cups(std::string("lpstat -p ") + kQueue).find("disabled"), std::string::npos);
}

}  // namespace
