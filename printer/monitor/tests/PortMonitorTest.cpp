// The port monitor libraries loaded by the in-project spooler host, with a
// stand-in job processor that records its argv, environment, user and
// standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/registry/Registry.h"
#include "platform/spooler/SpoolerHost.h"
#include "platform/spooler/Utf16.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
namespace sp = platform::spooler;
using namespace std::chrono_literals;
using testsupport::ReadFile;

namespace {

// Both the root handed to the host and the path the tests use to look into the registry
// themselves, so the two must stay the same.
constexpr const char* kRoot = "System\\CurrentControlSet\\Control\\Print\\Monitors\\Corvanti Monitor";

// PORT_CONFIG of the UTF-16 build, as the Xcv channel carries it.
struct PortConfigW {
  uint32_t size;
  uint32_t version;
  char16_t portName[256];
  char16_t description[512];
  uint32_t showState;
  uint32_t timeOut;
};
// 4 + 4 + 256 * 2 + 512 * 2 + 4 + 4 = 1552 bytes, without padding. SetConfig takes only a record
// of the exact size, so a change of layout should stop the build here and not surface as a refused
// call.
static_assert(sizeof(PortConfigW) == 1552);

// The stand-in: records everything into OUT/job-N.*; a document name picks
// its behaviour. "early" reads 10 bytes and ends with 3; "linger" reads all,
// then stays until the test creates OUT/release.
constexpr const char* kStandIn = R"(#!/bin/sh
out="@OUT@/job-$MON_JOB"
printf '%s\n' "$0" "$@" > "$out.argv"
env | grep -E '^(MON_|TEMP=|TMP=)' | sort > "$out.env"
id -u > "$out.uid"
case "$MON_DOCNAME" in
  early*) head -c 10 > "$out.stdin"; exit 3 ;;
  linger*) cat > "$out.stdin"; while [ ! -e "@OUT@/release" ]; do sleep 0.05; done ;;
  *) cat > "$out.stdin" ;;
esac
touch "$out.done"
)";

// Gives each test its own system folder and output folder and at most one loaded host. A test
// calls Load itself, since the monitor form differs, and calls InstallStandIn only when a job
// processor should be found.
class PortMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any library is loaded, so that the monitor looks for the job processor in the
    // test's folder.
    setenv("QUORBIS_SYSTEM_DIR", sys_.c_str(), 1);
    fs::create_directories(out_);
    fs::create_directories(sys_);
    // The job processor runs as the printing user: it must reach its program and its folder.
    ::chmod(temp_.path().c_str(), 0755);
    ::chmod(sys_.c_str(), 0755);
    ::chmod(out_.c_str(), 0777);
  }
  void TearDown() override {
    // The host goes first, while the variable and the folders its library uses still exist.
    host_.reset();
    unsetenv("QUORBIS_SYSTEM_DIR");
  }

  void InstallStandIn() {
    std::string script = kStandIn;
    for (size_t at; (at = script.find("@OUT@")) != std::string::npos;) script.replace(at, 5, out_.string());
    testsupport::WriteFile(sys_ / "vexelPrn", script);
    fs::permissions(sys_ / "vexelPrn", fs::perms(0755));
  }

  // The 9x form has its own library; MONITOR2 and MONITOREX both come from the XP one. The
  // assertion ends only this helper, not the test that called it.
  void Load(sp::MonitorForm form) {
    std::error_code ec;
    host_ = sp::SpoolerHost::Load(form == sp::MonitorForm::kMonitor9x ? VEXELMON_9X_PATH : VEXELMON_XP_PATH, form,
                                  kRoot, ec);
    ASSERT_TRUE(host_) << ec.message();
  }

  // MONITOR2: the port added the way the installer does it, through the UI table.
  void AddPortThroughUi() {
    char16_t* name = nullptr;
    ASSERT_TRUE(host_->Ui()->pfnAddPortUI(nullptr, nullptr, u"Corvanti Monitor", &name));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"VEXELPORT:");
    // The UI table returns the name in memory that the caller owns and has to release with free.
    std::free(name);
  }

  // Sends one command over a fresh handle with the administer right. Two results are kept apart:
  // XcvData itself must succeed, while the monitor's own verdict comes back as the status, so a
  // refused command still passes the checks in here.
  sp::Dword Xcv(const std::u16string& object, const std::u16string& command, const void* input, sp::Dword inSize,
                void* output = nullptr, sp::Dword outSize = 0, sp::Dword* needed = nullptr) {
    sp::Handle printer = nullptr;
    EXPECT_TRUE(host_->OpenPrinter(u",XcvMonitor " + object, sp::kServerAccessAdminister, &printer));
    sp::Dword status = 0, need = 0;
    EXPECT_TRUE(host_->XcvData(printer, command.c_str(), static_cast<const uint8_t*>(input), inSize,
                               static_cast<uint8_t*>(output), outSize, &need, &status));
    host_->ClosePrinter(printer);
    if (needed) *needed = need;
    return status;
  }

  // Uses the same SetConfig command as an administrator would. The record starts zeroed, so the
  // copied name is terminated and the description stays empty.
  void SetTimeOut(const std::u16string& port, uint32_t seconds) {
    PortConfigW config{};
    config.size = sizeof config;
    config.version = 100;
    std::copy(port.begin(), port.end(), config.portName);
    config.timeOut = seconds;
    ASSERT_EQ(Xcv(u"Corvanti Monitor", u"SetConfig", &config, sizeof config), 0u);
  }

  std::string Out(sp::Dword job, const char* what) { return ReadFile(out_ / ("job-" + std::to_string(job) + what)); }
  bool Exists(sp::Dword job, const char* what) { return fs::exists(out_ / ("job-" + std::to_string(job) + what)); }

  // Steps by 7 and wraps at 256, so 'a' gives 97, 104, 111 and so on. As 7 is odd, each run of 256
  // bytes holds every byte value once, zero included, and a text-minded write path would damage
  // it.
  static std::string Bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
  }

  testsupport::TempDir temp_{"monitor"};
  const fs::path sys_ = temp_.path() / "system";
  const fs::path out_ = temp_.path() / "out";
  std::unique_ptr<sp::SpoolerHost> host_;
};

// For tests in which a job must really run as another user. They are skipped, not failed, without
// root.
class AsRoot : public PortMonitorTest {
 protected:
  void SetUp() override {
    // The skip returns before the base set-up. TearDown still runs then, which is harmless with no
    // host loaded.
    if (::geteuid() != 0) GTEST_SKIP() << "the job processor is started as the printing user, which needs root";
    PortMonitorTest::SetUp();
  }
};

TEST_F(AsRoot, JobReachesTheJobProcessorOnItsInputAsThePrintingUser) {
  InstallStandIn();
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  host_->AddPrinter(u"Brevane PDF", u"VEXELPORT:");
  const sp::Dword job = host_->SubmitJob(u"Brevane PDF", u"nobody", u"\\\\DESK7", u"Report \u00e9t\u00e9.doc");
  // A block far larger than a pipe holds: the writer thread blocks while the job processor reads.
  const std::vector<std::string> blocks = {"%!PS-Adobe-3.0\n", Bytes(1 << 20, 'a'), std::string("\0end", 4)};
  const sp::JobRun run = host_->PrintJob(job, blocks);
  EXPECT_TRUE(run.opened && run.started && run.ended && run.closed);
  // The last block begins with a zero byte and was built with an explicit length, so this also
  // shows that the data is not cut at a zero.
  EXPECT_EQ(Out(job, ".stdin"), blocks[0] + blocks[1] + blocks[2]);
  // The script prints its own path and then each argument on a line, so this allows exactly one
  // argument.
  EXPECT_EQ(Out(job, ".argv"), (sys_ / "vexelPrn").string() + "\nCallByMonitor\n");
  // 65534 is the user id of "nobody", the user the job was submitted for.
  EXPECT_EQ(Out(job, ".uid"), "65534\n");
  const std::string env = Out(job, ".env");
  // Each expected entry ends with the line break, so a longer value does not match. The accented
  // document name went in as UTF-16 and must come out as UTF-8, and the file name is present
  // although it is empty.
  for (const std::string& expected :
       {std::string("MON_DOCNAME=Report \u00e9t\u00e9.doc\n"), std::string("MON_FILENAME=\n"),
        "MON_JOB=" + std::to_string(job) + "\n", std::string("MON_MACHINE=\\\\DESK7\n"),
        std::string("MON_PORT=VEXELPORT:\n"), std::string("MON_PRINTER=Brevane PDF\n"),
        std::string("MON_SESSIONID=0\n"), std::string("MON_USER=nobody\n")})
    EXPECT_NE(env.find(expected), std::string::npos) << expected << " in\n" << env;
  EXPECT_NE(env.find("TEMP="), std::string::npos);
  const auto record = host_->Job(job);
  // A finished job is taken out of the queue by cancelling it, so a cancel alone is no sign of
  // failure; errorSet is.
  EXPECT_GE(record->cancelCount, 1) << "the finished job leaves the queue";
  EXPECT_FALSE(record->errorSet);
}

TEST_F(AsRoot, JobProcessorThatEndsEarlyTakesTheRestAndFailsTheJob) {
  InstallStandIn();
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  host_->AddPrinter(u"Brevane PDF", u"VEXELPORT:");
  const sp::Dword job = host_->SubmitJob(u"Brevane PDF", u"nobody", u"m", u"early exit");
  const std::string big = Bytes(4 << 20, 'x');
  const sp::JobRun run = host_->PrintJob(job, {big, "after"});
  EXPECT_TRUE(run.started && run.ended && run.closed);
  // The write during which it ended counts whole; nothing later is taken.
  ASSERT_EQ(run.written.size(), 2u);
  EXPECT_EQ(run.written[0], big.size());
  EXPECT_EQ(run.written[1], 0u);
  EXPECT_EQ(Out(job, ".stdin"), big.substr(0, 10));
  EXPECT_TRUE(host_->Job(job)->errorSet);
}

TEST_F(AsRoot, JobEndGivesUpAfterThePortTimeOutAndLeavesTheJobProcessorRunning) {
  InstallStandIn();
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  SetTimeOut(u"VEXELPORT:", 1);  // raised to the shortest time-out, 15 s
  host_->AddPrinter(u"Brevane PDF", u"VEXELPORT:");
  const sp::Dword job = host_->SubmitJob(u"Brevane PDF", u"nobody", u"m", u"linger");
  const sp::JobRun run = host_->PrintJob(job, {"data"});
  EXPECT_TRUE(run.ended && run.closed);
  EXPECT_EQ(Out(job, ".stdin"), "data");
  EXPECT_FALSE(Exists(job, ".done")) << "the monitor never ends the job processor";
  EXPECT_GE(host_->Job(job)->cancelCount, 1);
  testsupport::WriteFile(out_ / "release", "");
  for (int i = 0; i < 3000 && !Exists(job, ".done"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Exists(job, ".done"));
}

// Checks that two ports keep their jobs apart when they print from two threads.
TEST_F(AsRoot, TwoJobsOnTwoPortsRunAtOnce) {
  InstallStandIn();
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  const std::u16string second = u"VEXELPORT2:";
  // The size is in bytes and includes the terminating zero: 11 characters give (11 + 1) * 2 = 24.
  ASSERT_EQ(Xcv(u"Corvanti Monitor", u"AddPort", second.c_str(), (second.size() + 1) * 2), 0u);
  host_->AddPrinter(u"First", u"VEXELPORT:");
  host_->AddPrinter(u"Second", second);
  const sp::Dword a = host_->SubmitJob(u"First", u"nobody", u"m", u"a");
  const sp::Dword b = host_->SubmitJob(u"Second", u"nobody", u"m", u"b");
  std::vector<std::string> blocksA, blocksB;
  // The lengths grow by one byte per block and the two jobs use different seeds, so a swapped,
  // lost or misdirected block changes the result. Job A comes to 40 * 65536 + 780 = 2622220 bytes.
  for (int i = 0; i < 40; ++i) {
    blocksA.push_back(Bytes(65536 + i, 'A'));
    blocksB.push_back(Bytes(32768 + i, 'B'));
  }
  sp::JobRun runA, runB;
  std::thread ta([&] { runA = host_->PrintJob(a, blocksA); });
  std::thread tb([&] { runB = host_->PrintJob(b, blocksB); });
  // Each thread writes only its own JobRun, and the results are read after both joins, so no lock
  // is needed.
  ta.join();
  tb.join();
  std::string wantA, wantB;
  for (auto& s : blocksA) wantA += s;
  for (auto& s : blocksB) wantB += s;
  EXPECT_TRUE(runA.ended && runB.ended);
  EXPECT_EQ(Out(a, ".stdin"), wantA);
  EXPECT_EQ(Out(b, ".stdin"), wantB);
}

// Calls the monitor's table directly instead of PrintJob, because the three jobs must pass through
// one open port handle; only then could a user left over from the first job be used for the
// second.
TEST_F(AsRoot, EachJobRunsAsItsOwnUserOrNotAtAll) {
  InstallStandIn();
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  host_->AddPrinter(u"Brevane PDF", u"VEXELPORT:");
  const sp::Dword first = host_->SubmitJob(u"Brevane PDF", u"nobody", u"m", u"one");
  const sp::Dword second = host_->SubmitJob(u"Brevane PDF", u"no-such-user-here", u"m", u"two");
  sp::Handle port = nullptr;
  // Mutable strings, since the table takes pointers that are not const.
  std::u16string portName = u"VEXELPORT:", printer = u"Brevane PDF", doc = u"d";
  const sp::Monitor2* t = host_->Table2();
  ASSERT_TRUE(t->pfnOpenPort(host_->MonitorHandle(), portName.data(), &port));
  sp::DocInfo1<char16_t> info{doc.data(), nullptr, nullptr};
  ASSERT_TRUE(t->pfnStartDocPort(port, printer.data(), first, 1, reinterpret_cast<uint8_t*>(&info)));
  ASSERT_TRUE(t->pfnEndDocPort(port));
  // Same port record, a user this machine does not know: never the previous job's user.
  EXPECT_FALSE(t->pfnStartDocPort(port, printer.data(), second, 1, reinterpret_cast<uint8_t*>(&info)));
  // After a refused start the port still accepts the end of the document and is ready for the next
  // start.
  ASSERT_TRUE(t->pfnEndDocPort(port));
  // Anyone can name root as a job's user: such a job never runs.
  const sp::Dword third = host_->SubmitJob(u"Brevane PDF", u"root", u"m", u"three");
  EXPECT_FALSE(t->pfnStartDocPort(port, printer.data(), third, 1, reinterpret_cast<uint8_t*>(&info)));
  EXPECT_TRUE(t->pfnClosePort(port));
  EXPECT_TRUE(Exists(first, ".done"));
  for (const sp::Dword refused : {second, third}) {
    EXPECT_FALSE(Exists(refused, ".argv")) << refused;
    EXPECT_TRUE(host_->Job(refused)->errorSet) << refused;
  }
}

// InstallStandIn is left out on purpose, so the system folder is empty. As no job processor ever
// runs, the test needs no root.
TEST_F(PortMonitorTest, MissingJobProcessorCancelsTheJobAndTakesNothing) {
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  host_->AddPrinter(u"Brevane PDF", u"VEXELPORT:");
  const sp::Dword job = host_->SubmitJob(u"Brevane PDF", u"nobody", u"m", u"d");
  const sp::JobRun run = host_->PrintJob(job, {"data"});
  EXPECT_TRUE(run.started) << "the spooler goes on";
  // One entry of 0: the single block was offered, and the monitor took none of it.
  EXPECT_EQ(run.written, std::vector<sp::Dword>{0});
  EXPECT_TRUE(run.ended && run.closed);
  EXPECT_TRUE(host_->Job(job)->errorSet);
  EXPECT_GE(host_->Job(job)->cancelCount, 1);
}

TEST_F(PortMonitorTest, EnumPortsNeedsItsExactSize) {
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  std::error_code ec;
  auto key =
      platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, std::string(kRoot) + "\\Ports\\VEXELPORT:", ec);
  ASSERT_TRUE(key);
  // SetString returns an error value; false is success.
  ASSERT_FALSE(key->SetString("Description", "Virtual PDF port"));
  for (const sp::Dword level : {1u, 2u}) {
    SCOPED_TRACE(level);
    sp::Dword needed = 0, count = 0;
    EXPECT_FALSE(host_->MonitorEnumPorts(level, nullptr, 0, &needed, &count));
    EXPECT_EQ(sp::GetLastError(), sp::kErrorInsufficientBuffer);
    // Characters with their terminating zeros: "VEXELPORT:" is 10 + 1, and the monitor name and
    // the description are 16 + 1 each. Level 2 thus needs the record plus 45 * 2 = 90 bytes.
    const size_t strings = level == 1 ? 11 : 11 + 17 + 17;
    EXPECT_EQ(needed, (level == 1 ? sizeof(sp::PortInfo1W) : sizeof(sp::PortInfo2W)) + strings * 2);
    std::vector<uint8_t> buffer(needed);
    // One byte too few must fail and report the same full size again, because the next call uses
    // needed as its buffer size.
    EXPECT_FALSE(host_->MonitorEnumPorts(level, buffer.data(), needed - 1, &needed, &count));
    EXPECT_EQ(sp::GetLastError(), sp::kErrorInsufficientBuffer);
    ASSERT_TRUE(host_->MonitorEnumPorts(level, buffer.data(), needed, &needed, &count));
    ASSERT_EQ(count, 1u);
    if (level == 1) {
      EXPECT_EQ(std::u16string(reinterpret_cast<sp::PortInfo1W*>(buffer.data())->pName), u"VEXELPORT:");
    } else {
      const auto* r = reinterpret_cast<sp::PortInfo2W*>(buffer.data());
      EXPECT_EQ(std::u16string(r->pPortName), u"VEXELPORT:");
      EXPECT_EQ(std::u16string(r->pMonitorName), u"Corvanti Monitor");
      EXPECT_EQ(std::u16string(r->pDescription), u"Virtual PDF port");
      EXPECT_EQ(r->fPortType, sp::kPortTypeWrite);
    }
  }
  sp::Dword needed = 0, count = 0;
  EXPECT_FALSE(host_->MonitorEnumPorts(3, nullptr, 0, &needed, &count));
  EXPECT_EQ(sp::GetLastError(), sp::kErrorInvalidLevel);
}

// The cases share one registry and build on each other: "OTHER:" is refused, then added, then
// deleted, so the second delete finds nothing. Changing their order changes the expected results.
TEST_F(PortMonitorTest, XcvCommandsFollowTheAdministerRight) {
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  const sp::Monitor2* t = host_->Table2();
  const std::u16string port = u"VEXELPORT:", other = u"OTHER:", bad = u"A\\B";
  PortConfigW good{};
  good.size = sizeof good;
  good.version = 100;
  std::copy(port.begin(), port.end(), good.portName);
  good.timeOut = 60;
  PortConfigW badVersion = good;
  // Differs from the good record in the version alone. Without the right it must give access
  // denied and with it invalid parameter, which shows that the right is checked first.
  badVersion.version = 101;
  struct Case {
    const char* what;
    bool admin;
    std::u16string command;
    const void* input;
    sp::Dword inputSize;
    sp::Dword status;
  };
  // Size in bytes with the zero: "VEXELPORT:" gives (10 + 1) * 2 = 22.
  const auto bytes = [](const std::u16string& s) { return static_cast<sp::Dword>((s.size() + 1) * 2); };
  const Case cases[] = {
      {"add without right", false, u"AddPort", other.c_str(), bytes(other), sp::kErrorAccessDenied},
      {"set config without right, before the record is read", false, u"SetConfig", &badVersion, sizeof badVersion,
       sp::kErrorAccessDenied},
      {"delete without right", false, u"DeletePort", port.c_str(), bytes(port), sp::kErrorAccessDenied},
      {"exists without right", false, u"PortExists", port.c_str(), bytes(port), sp::kErrorPrinterAlreadyExists},
      {"existing port not added again", true, u"AddPort", port.c_str(), bytes(port), sp::kErrorInvalidParameter},
      {"name reaching another key", true, u"AddPort", bad.c_str(), bytes(bad), sp::kErrorInvalidParameter},
      {"odd-sized name", true, u"AddPort", other.c_str(), 3, sp::kErrorInvalidParameter},
      {"add", true, u"AddPort", other.c_str(), bytes(other), 0},
      {"set config, wrong version", true, u"SetConfig", &badVersion, sizeof badVersion, sp::kErrorInvalidParameter},
      {"set config, short record", true, u"SetConfig", &good, sizeof good - 1, sp::kErrorInvalidParameter},
      {"set config", true, u"SetConfig", &good, sizeof good, 0},
      {"delete", true, u"DeletePort", other.c_str(), bytes(other), 0},
      {"delete again", true, u"DeletePort", other.c_str(), bytes(other), sp::kErrorInvalidParameter},
      {"unknown command", true, u"Frobnicate", nullptr, 0, sp::kErrorInvalidParameter},
      {"commands compare with case", true, u"portexists", port.c_str(), bytes(port), sp::kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new handle for each case, because the right is fixed when the handle is opened.
    sp::Handle xcv = nullptr;
    ASSERT_TRUE(t->pfnXcvOpenPort(host_->MonitorHandle(), u"Corvanti Monitor",
                                  c.admin ? sp::kServerAccessAdminister : 0, &xcv));
    sp::Dword needed = 0;
    // Goes through the table and not through the Xcv helper, which always asks for the administer
    // right.
    EXPECT_EQ(t->pfnXcvDataPort(xcv, c.command.c_str(), static_cast<uint8_t*>(const_cast<void*>(c.input)), c.inputSize,
                                nullptr, 0, &needed),
              c.status);
    EXPECT_TRUE(t->pfnXcvClosePort(xcv));
  }
  // The stored configuration comes back; a port without a key gives 87 and the size.
  PortConfigW read{};
  sp::Dword needed = 0;
  EXPECT_EQ(Xcv(u"Corvanti Monitor", u"GetConfig", port.c_str(), bytes(port), &read, sizeof read, &needed), 0u);
  EXPECT_EQ(needed, sizeof(PortConfigW));
  // The 60 comes from the "set config" case above; the refused records left no trace.
  EXPECT_EQ(read.timeOut, 60u);
  // The record that was stored had an empty description, and reading it back gives the monitor's
  // name in its place.
  EXPECT_EQ(std::u16string(read.description), u"Corvanti Monitor");
  EXPECT_EQ(Xcv(u"Corvanti Monitor", u"GetConfig", other.c_str(), bytes(other), &read, sizeof read, &needed),
            sp::kErrorInvalidParameter);
  // 100 bytes cannot hold the 1552 of the record.
  EXPECT_EQ(Xcv(u"Corvanti Monitor", u"GetConfig", port.c_str(), bytes(port), &read, 100, &needed),
            sp::kErrorInsufficientBuffer);
  // MonitorUI: the library's own path, asked with a 10-byte output first.
  char16_t small[5];
  EXPECT_EQ(Xcv(u"Corvanti Monitor", u"MonitorUI", nullptr, 0, small, sizeof small, &needed),
            sp::kErrorInsufficientBuffer);
  // needed is in bytes, hence the halving. It covers the terminating zero, which the comparison
  // below relies on to find the end of the path.
  std::vector<char16_t> path(needed / 2);
  EXPECT_EQ(Xcv(u"Corvanti Monitor", u"MonitorUI", nullptr, 0, path.data(), needed, &needed), 0u);
  EXPECT_EQ(sp::Utf16ToUtf8(path.data()), fs::path(VEXELMON_XP_PATH).string());
  // Bad handles.
  EXPECT_EQ(t->pfnXcvDataPort(nullptr, u"PortExists", nullptr, 0, nullptr, 0, &needed), sp::kErrorInvalidParameter);
  EXPECT_FALSE(t->pfnXcvClosePort(nullptr));
}

// The UI functions must return the real outcome of the work below them, so each call is made once
// where it can succeed and again where it cannot.
TEST_F(PortMonitorTest, PortUiReportsWhatReallyHappened) {
  Load(sp::MonitorForm::kMonitor2);
  AddPortThroughUi();
  const sp::MonitorUi* ui = host_->Ui();
  char16_t* name = nullptr;
  EXPECT_FALSE(ui->pfnAddPortUI(nullptr, nullptr, u"Corvanti Monitor", &name)) << "the port exists already";
  // On failure no name is handed out, so there is nothing to free.
  EXPECT_EQ(name, nullptr);
  EXPECT_FALSE(ui->pfnConfigurePortUI(nullptr, nullptr, u"VEXELPORT:"));
  EXPECT_TRUE(ui->pfnDeletePortUI(nullptr, nullptr, u"VEXELPORT:"));
  EXPECT_FALSE(ui->pfnDeletePortUI(nullptr, nullptr, u"VEXELPORT:")) << "nothing left to delete";
  host_->SetCallerIsAdministrator(false);
  // The port was deleted above, so this refusal comes from the missing right and not from an
  // existing port.
  EXPECT_FALSE(ui->pfnAddPortUI(nullptr, nullptr, u"Corvanti Monitor", &name));
  EXPECT_EQ(sp::GetLastError(), sp::kErrorAccessDenied);
  const std::u16string longName(300, u'x');
  EXPECT_FALSE(ui->pfnDeletePortUI(nullptr, nullptr, longName.c_str()));
}

// Passes handles that were not issued by OpenPort, and names and roots just past their limits.
TEST_F(PortMonitorTest, InvalidPortHandlesAndLongRootsAreRefused) {
  Load(sp::MonitorForm::kMonitor2);
  const sp::Monitor2* t = host_->Table2();
  // A valid address that is no port record; the monitor has to recognise this and not use it as
  // one.
  int notAPort = 0;
  sp::Dword written = 7;
  EXPECT_FALSE(t->pfnWritePort(&notAPort, nullptr, 0, &written));
  EXPECT_EQ(sp::GetLastError(), sp::kErrorInvalidHandle);
  EXPECT_FALSE(t->pfnEndDocPort(&notAPort));
  EXPECT_FALSE(t->pfnSetPortTimeOuts(&notAPort, nullptr, 0));
  // Closing null counts as success, unlike the calls above on a foreign handle.
  EXPECT_TRUE(t->pfnClosePort(nullptr));
  sp::Handle port = nullptr;
  // 64 characters is one more than a port name may have, and the second name holds a backslash
  // that would lead out of "Ports".
  std::u16string tooLong(64, u'P'), sneaky = u"..\\Other";
  EXPECT_FALSE(t->pfnOpenPort(host_->MonitorHandle(), tooLong.data(), &port));
  EXPECT_FALSE(t->pfnOpenPort(host_->MonitorHandle(), sneaky.data(), &port));
  host_.reset();
  std::error_code ec;
  // One character more than the 255 SetRegistryRoot accepts. Both libraries must then fail to
  // load, not go on with another root.
  const std::string root(256, 'r');
  EXPECT_FALSE(sp::SpoolerHost::Load(VEXELMON_XP_PATH, sp::MonitorForm::kMonitorEx, root, ec));
  EXPECT_FALSE(sp::SpoolerHost::Load(VEXELMON_9X_PATH, sp::MonitorForm::kMonitor9x, root, ec));
}

// Runs the same cycle of add, print and delete for both forms with a null monitor handle. It works
// with or without root, as the expected user is worked out for each case.
TEST_F(PortMonitorTest, OlderFormsKeepPortsDirectlyInTheRegistryAndPrint) {
  InstallStandIn();
  for (const auto form : {sp::MonitorForm::kMonitorEx, sp::MonitorForm::kMonitor9x}) {
    SCOPED_TRACE(form == sp::MonitorForm::kMonitorEx ? "MONITOREX" : "9x");
    Load(form);
    ASSERT_TRUE(host_->MonitorAddPort());
    EXPECT_FALSE(host_->MonitorAddPort()) << "an existing port is not added again";
    std::error_code ec;
    EXPECT_TRUE(
        platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, std::string(kRoot) + "\\Ports\\VEXELPORT:", ec));
    const auto ports = host_->AllPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].monitorName, u"Corvanti Monitor");
    host_->AddPrinter(u"Brevane PDF", u"VEXELPORT:");
    // The 9x form, and any form in a spooler that is not root, runs the job
    // processor as the spooler's own user, whoever the job names; the NT
    // forms in a root spooler as the job's user.
    const bool changesUser = form != sp::MonitorForm::kMonitor9x && ::geteuid() == 0;
    // Where the user is not changed the job names root, a user the NT forms refuse in a root
    // spooler; that it still prints shows that the name is not used.
    const sp::Dword job = host_->SubmitJob(u"Brevane PDF", changesUser ? u"nobody" : u"root", u"m", u"d");
    const sp::JobRun run = host_->PrintJob(job, {"nine", "x"});
    EXPECT_TRUE(run.started && run.ended);
    // The two blocks arrive joined, with nothing between them.
    EXPECT_EQ(Out(job, ".stdin"), "ninex");
    EXPECT_EQ(Out(job, ".uid"), changesUser ? std::string("65534\n") : std::to_string(::geteuid()) + "\n");
    // Also clears the way for the next form, which uses the same root and expects its first add to
    // succeed.
    EXPECT_TRUE(host_->MonitorDeletePort(u"VEXELPORT:"));
    EXPECT_FALSE(
        platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, std::string(kRoot) + "\\Ports\\VEXELPORT:", ec));
    host_.reset();
  }
}

}  // namespace
