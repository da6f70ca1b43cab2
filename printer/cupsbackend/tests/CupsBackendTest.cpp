// The backend as the scheduler runs it, from the scheduler's backend folder
// where the set-up installed it: job id, user and title from argv, the job
// on standard input or in the file of argv[6], the queue and its device URI
// in the environment. A stand-in job processor records what the port monitor
// handed it; the exit code is what the scheduler makes of it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/spooler/CupsBridge.h"
#include "platform/spooler/tests/CupsPeer.h"
#include "testsupport/TestSupport.h"

namespace {
namespace fs = std::filesystem;
using testsupport::CaptureShell;
using testsupport::ReadFile;
using testsupport::ShellQuote;

// Records into OUT/job-N.*; a title starting with "early" reads 10 bytes and fails.
constexpr const char* kStandIn = R"(#!/bin/sh
out="@OUT@/job-$MON_JOB"
env | grep -E '^MON_' | sort > "$out.env"
case "$MON_DOCNAME" in
  early*) head -c 10 > "$out.stdin"; exit 3 ;;
  *) cat > "$out.stdin" ;;
esac
)";

bool AsRoot() { return ::geteuid() == 0; }

// The job's user: ourselves, or as root (the backend then takes on the job's
// user, never root) the account the installation belongs to here.
std::string CurrentUser() {
  if (AsRoot()) return "nobody";
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "root";
}

// The registry of the installation, as its account could rewrite it.
void SetMonitorLibrary(const std::string& library) {
  std::error_code ec;
  auto key = platform::RegistryKey::Open(
      platform::RegRoot::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Corvanti Monitor", ec);
  ASSERT_TRUE(key) << ec.message();
  ASSERT_FALSE(key->SetString("Driver", library));
}

class CupsBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = platform::spooler::testing::ReadCupsPeer();
    ASSERT_TRUE(peer_) << "no private cupsd: run through ctest (fixture cupsd)";
    ::chmod(temp_.path().c_str(), 0755);
    fs::create_directories(system_);
    fs::create_directories(out_);
    ::chmod(out_.c_str(), 0777);
    ::setenv("QUORBIS_SYSTEM_DIR", system_.c_str(), 1);
    ::setenv("CUPS_SERVER", peer_->server.c_str(), 1);
    ::setenv("CUPS_SERVERBIN", peer_->serverBin.c_str(), 1);
    const std::string setup = CaptureShell(ShellQuote(PRINTER_SETUP_DIR "/Prinstal") + " 2>&1; echo rc=$?");
    ASSERT_NE(setup.find("rc=0"), std::string::npos) << setup;
    std::string script = kStandIn;
    script.replace(script.find("@OUT@"), 5, out_.string());
    // As root the backend starts only root's own copy of the job processor.
    const fs::path jobProcessor =
        AsRoot() ? platform::spooler::TrustedPrinterFolder(platform::spooler::CupsBackendDir()) / "vexelPrn"
                 : system_ / "vexelPrn";
    testsupport::WriteFile(jobProcessor, script);
    fs::permissions(jobProcessor, fs::perms(0755));
    // The installation belongs to its own account, which the jobs run as.
    if (AsRoot()) CaptureShell("chown -R nobody " + ShellQuote(system_.string()));
  }
  void TearDown() override {
    CaptureShell(ShellQuote(PRINTER_SETUP_DIR "/Unprinstal") + " 2>&1");
    ::unsetenv("QUORBIS_SYSTEM_DIR");
  }

  // Runs the backend with `args` (each quoted here) and `input` on standard
  // input; its exit code, and its messages to the scheduler in `log`.
  int Backend(const std::string& args, const std::string& input, std::string& log,
              const std::string& deviceUri = "", const std::string& queue = "Brevane_PDF") {
    const fs::path in = temp_ / "stdin", err = temp_ / "stderr";
    testsupport::WriteFile(in, input);
    const std::string uri = deviceUri.empty() ? "vexelport:" + system_.string() : deviceUri;
    const std::string out =
        CaptureShell("env -u QUORBIS_SYSTEM_DIR DEVICE_URI=" + ShellQuote(uri) + " PRINTER=" + ShellQuote(queue) + " " +
                     ShellQuote(Installed().string()) + " " + args + " <" + ShellQuote(in.string()) + " 2>" +
                     ShellQuote(err.string()) + "; echo \"rc=$?\"");
    log = ReadFile(err);
    const size_t at = out.rfind("rc=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 3);
  }

  // The copy the scheduler runs.
  [[nodiscard]] fs::path Installed() const { return peer_->serverBin / "backend" / "vexelport"; }

  testsupport::TempDir temp_{"cupsbackend"};
  fs::path system_ = temp_ / "system", out_ = temp_ / "out";
  std::optional<platform::spooler::testing::CupsPeer> peer_;
};

TEST_F(CupsBackendTest, WithoutArgumentsItListsItsDevice) {
  EXPECT_EQ(CaptureShell(ShellQuote(VEXELPORT_PATH)), "file vexelport \"Unknown\" \"Brevane PDF\"\n");
}

TEST_F(CupsBackendTest, JobFromArgumentsAndStandardInputReachesThePort) {
  // More than one read block, with every byte value.
  std::string job;
  for (int i = 0; i < 200000; ++i) job += static_cast<char>(i * 7 % 256);
  std::string log;
  const std::string user = CurrentUser();
  EXPECT_EQ(Backend("42 " + ShellQuote(user) + " 'Quarterly report' 1 'media=A4 job-originating-host-name=desk.example'",
                    job, log),
            0)
      << log;
  EXPECT_EQ(ReadFile(out_ / "job-42.stdin"), job);
  const std::string env = ReadFile(out_ / "job-42.env");
  for (const std::string& expected : std::vector<std::string>{"MON_DOCNAME=Quarterly report\n", "MON_JOB=42\n", "MON_MACHINE=desk.example\n",
                                     "MON_PORT=VEXELPORT:\n", "MON_PRINTER=Brevane PDF\n", "MON_USER=" + user + "\n"})
    EXPECT_NE(env.find(expected), std::string::npos) << expected << env;
}

TEST_F(CupsBackendTest, JobFileArgumentIsReadInsteadOfStandardInput) {
  const fs::path file = temp_ / "job.ps";
  testsupport::WriteFile(file, "%!PS\n(from the file) show showpage\n");
  std::string log;
  EXPECT_EQ(Backend("7 " + ShellQuote(CurrentUser()) + " t 1 '' " + ShellQuote(file.string()), "not this", log), 0)
      << log;
  EXPECT_EQ(ReadFile(out_ / "job-7.stdin"), "%!PS\n(from the file) show showpage\n");
}

TEST_F(CupsBackendTest, FailuresBecomeTheExitCodeTheSchedulerActsOn) {
  struct Case {
    const char* what;
    std::string args, deviceUri, queue;
    int expected;
    size_t inputBytes = 16;
  };
  const std::string user = ShellQuote(CurrentUser());
  const Case cases[] = {
      // More than a pipe holds, so the port sees the job processor gone
      // (a job processor that ends after taking everything is a finished job).
      {"the job processor fails the job", "3 " + user + " 'early end' 1 ''", "", "Brevane_PDF", 5, 1 << 20},
      {"the job's user has no account here", "4 no-such-user-q7 title 1 ''", "", "Brevane_PDF", 5},
      {"the queue belongs to no printer", "5 " + user + " title 1 ''", "", "Other_Queue", 1},
      {"the device URI names another folder", "6 " + user + " title 1 ''", "vexelport:" + (temp_ / "nowhere").string(),
       "Brevane_PDF", 1},
      {"the device URI names no folder", "6 " + user + " title 1 ''", "vexelport:relative", "Brevane_PDF", 1},
      {"a job id that is no number", "x " + user + " title 1 ''", "", "Brevane_PDF", 1},
      {"the job file is missing", "8 " + user + " title 1 '' /no/such/file", "", "Brevane_PDF", AsRoot() ? 5 : 1},
  };
  for (const auto& c : cases) {
    std::string log;
    EXPECT_EQ(Backend(c.args, std::string(c.inputBytes, '%'), log, c.deviceUri, c.queue), c.expected)
        << c.what << "\n" << log;
    EXPECT_NE(log.find("ERROR: "), std::string::npos) << c.what << ": the scheduler's log learns why";
  }
}

// A queue whose device URI names another folder (one a local user made,
// with a registry that names their own monitor and job processor) gets
// nothing loaded or started from it: the backend serves the installation
// whose set-up put it there, recorded beside it where only that
// installation's account (as root: root) can change the record.
TEST_F(CupsBackendTest, OnlyTheInstallationRecordedBesideTheBackendIsServed) {
  const fs::path planted = temp_ / "planted";
  ASSERT_EQ(testsupport::RunShell("cp -a " + ShellQuote(system_.string()) + " " + ShellQuote(planted.string())), 0);
  testsupport::WriteFile(planted / "vexelPrn", "#!/bin/sh\ncat > " + ShellQuote((out_ / "planted-").string()) +
                                                   "\"$MON_JOB\"\n");
  fs::permissions(planted / "vexelPrn", fs::perms(0755));
  const fs::path record =
      platform::spooler::TrustedPrinterFolder(Installed().parent_path()) / platform::spooler::kInstallationFile;
  ASSERT_EQ(ReadFile(record), system_.string() + "\n");
  const std::string saved = ReadFile(record);
  const fs::path folder = record.parent_path();
  struct Case {
    const char* what;
    std::function<void()> tamper;
    std::string uri, logged;
  };
  const std::string ours = "vexelport:" + system_.string();
  const Case cases[] = {
      {"a queue naming another folder", [] {}, "vexelport:" + planted.string(), "not " + system_.string()},
      {"the same folder named with \"..\"", [] {}, "vexelport:" + (planted / ".." / "system").string(),
       "names no system folder"},
      {"no record", [&] { fs::remove(record); }, ours, "serves no installation"},
      {"a record naming the other folder, others may change",
       [&] {
         testsupport::WriteFile(record, planted.string() + "\n");
         fs::permissions(record, fs::perms(0666), fs::perm_options::replace);
       },
       "vexelport:" + planted.string(), "can be changed by"},
      {"the record's folder open to others",
       [&] { fs::permissions(folder, fs::perms(0777), fs::perm_options::replace); }, ours, "can be changed by"},
      {"a record of two lines", [&] { testsupport::WriteFile(record, saved + planted.string() + "\n"); }, ours,
       "names no absolute folder"},
  };
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.tamper();
    std::string log;
    ++id;
    EXPECT_EQ(Backend(std::to_string(id) + " " + ShellQuote(CurrentUser()) + " title 1 ''", "%!PS\n", log, c.uri), 1);
    EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out_ / ("job-" + std::to_string(id) + ".stdin"))) << "the job processor ran";
    EXPECT_FALSE(fs::exists(out_ / ("planted-" + std::to_string(id)))) << "the planted job processor ran";
    // Back as the set-up left it.
    fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
    testsupport::WriteFile(record, saved);
    fs::permissions(record, fs::perms(0644), fs::perm_options::replace);
  }
  std::string log;
  EXPECT_EQ(Backend("60 " + ShellQuote(CurrentUser()) + " title 1 ''", "%!PS\n", log), 0) << log;
  EXPECT_EQ(ReadFile(out_ / "job-60.stdin"), "%!PS\n");
}

// As root (the machine's scheduler) the backend loads and starts only what
// root installed, and never runs a job as root, whatever the client or the
// installation's registry say.
TEST_F(CupsBackendTest, AsRootNothingTheInstallationCanChangeRunsAsRootOrForRoot) {
  if (!AsRoot()) GTEST_SKIP() << "the backend changes user only as root";
  const fs::path planted = temp_ / "planted.so";
  ASSERT_TRUE(fs::copy_file(platform::spooler::TrustedPrinterFolder(platform::spooler::CupsBackendDir()) /
                                "libVEXELMONxp.so",
                            planted));
  struct Case {
    const char* what;
    std::string user;
    std::function<void()> tamper;
    std::string logged;
  };
  const Case cases[] = {
      {"a job printed with -U root", "root", [] {}, "the job's user is root"},
      {"a user unknown here", "no-such-user-q7", [] {}, "has no account here"},
      {"the registry names a library of the installation's folder", "nobody",
       [&] { SetMonitorLibrary(planted.string()); }, "not the one installed for root"},
      {"the registry names another file name", "nobody", [&] { SetMonitorLibrary("planted.so"); },
       "not the one installed for root"},
  };
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.tamper();
    std::string log;
    EXPECT_EQ(Backend(std::to_string(++id) + " " + ShellQuote(c.user) + " title 1 ''", "%!PS\n", log), 5);
    EXPECT_NE(log.find("ERROR: job " + std::to_string(id) + " refused: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out_ / ("job-" + std::to_string(id) + ".stdin"))) << "the job processor ran";
  }

  // Root's folder itself must be root's alone.
  SetMonitorLibrary("libVEXELMONxp.so");
  const fs::path folder = platform::spooler::TrustedPrinterFolder(platform::spooler::CupsBackendDir());
  fs::permissions(folder, fs::perms(0777), fs::perm_options::replace);
  std::string log;
  EXPECT_EQ(Backend("30 nobody title 1 ''", "%!PS\n", log), 1);
  EXPECT_NE(log.find("can be changed by others than root"), std::string::npos) << log;
  fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
  EXPECT_EQ(Backend("31 nobody title 1 ''", "%!PS\n", log), 0) << log;
  EXPECT_EQ(ReadFile(out_ / "job-31.stdin"), "%!PS\n");
}

}  // namespace
