// The engine's command line as the engine receives it: 18 separate items, the
// SMTP password only on standard input, the exit code read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/conversion/ConverterCommandLine.h"
#include "server/core/conversion/tests/WorkersTestSupport.h"

namespace {

using namespace workerstest;

std::string ProcText(int pid, const char* what) { return ReadFile("/proc/" + std::to_string(pid) + "/" + what); }

// Holds just the items that change with the job or the source folder setting; the test fills in
// the rest from the installation's settings.
struct CommandLineCase {
  const char* name;
  _JOB_RECORD job;
  int sourceFolder;
  std::vector<std::string> expectedJobItems;  // items 1-5, 13, 14
  const char* expectedItem15;
};

class ConverterCommandLineTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so one test can remove the engine program
  // without taking it from the next.
  Installation inst;
};

TEST_F(ConverterCommandLineTest, EngineReceivesTheEighteenItemsAndThePasswordOnlyOnStandardInput) {
  const std::string root = inst.Root().string();
  _JOB_RECORD watch;
  watch.type = 0;
  watch.file_path = root + "/In Box/quarterly report.pdf";
  watch.out_path = root + "/Out Folder/sub dir";
  watch.out_name = "quarterly report";
  watch.jtfile = root + "/Tickets/My Ticket.tik";
  watch.lmtfile = "";
  _JOB_RECORD mailed;
  mailed.type = 1;
  // Blanks and " /" inside paths, names and addresses prove that each item travels whole. A
  // command line joined into one string and split again would break "a /b" in two.
  mailed.file_path = root + "/mail in/a /b.pdf";
  mailed.out_path = root + "/mail out/x@y.test";
  mailed.out_name = "a /b";
  mailed.email = "first /last@example.test";
  mailed.jtfile = "";
  mailed.lmtfile = root + "/limits/limit one.tikl";

  const std::vector<CommandLineCase> cases = {
      {"watch folder, processed",
       watch,
       1,
       {watch.file_path, watch.out_path, watch.out_name, "", "0", watch.jtfile, ""},
       "processed"},
      {"mailed, out",
       mailed,
       0,
       {mailed.file_path, mailed.out_path, mailed.out_name, mailed.email, "1", "", mailed.lmtfile},
       "out"},
      {"watch folder, delete",
       watch,
       2,
       {watch.file_path, watch.out_path, watch.out_name, "", "0", watch.jtfile, ""},
       "delete"},
  };
  Installation::SetStandIn(-1, 1, "");
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_nSourceFolder = c.sourceFolder;
    // The log folder is passed with a trailing slash but expected as item 6 without one. Item 15
    // follows g_nSourceFolder, so that global has to be set before this call.
    const ConverterCommandLine line = BuildConverterCommandLine(c.job, inst.Logs().string() + "/");
    const std::vector<std::string> expected = {c.expectedJobItems[0],
                                               c.expectedJobItems[1],
                                               c.expectedJobItems[2],
                                               c.expectedJobItems[3],
                                               c.expectedJobItems[4],
                                               inst.Logs().string(),
                                               g_failedFolder,
                                               "smtp.example.test",
                                               "copy@example.test",
                                               "server@example.test",
                                               "Your converted file",
                                               g_processedFolder,
                                               c.expectedJobItems[5],
                                               c.expectedJobItems[6],
                                               c.expectedItem15,
                                               "mailer",
                                               "",
                                               "2525"};
    // Comparing the built list first separates a wrong builder from a wrong start: the same list
    // is checked again below as the arguments the process really received.
    EXPECT_EQ(line.items, expected);
    EXPECT_EQ(line.program, (inst.QuorbisDir() / "pexmora").string());

    // Records of the previous case would be counted too, and the wait for exactly one run would
    // then fail.
    for (const auto& e : fs::directory_iterator(inst.StandInDir())) fs::remove(e.path());
    std::error_code ec;
    platform::Process engine = StartConverter(line, g_strSmtpPassword, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(WaitUntil([&] { return inst.Runs().size() == 1; }));
    const StandInRun run = inst.Runs().front();
    EXPECT_EQ(run.args, expected);
    EXPECT_EQ(run.stdinText, "s3cret pass/word");
    // The engine is still running: its visible command line and environment
    // must not hold the password.
    const std::string cmdline = ProcText(engine.Pid(), "cmdline");
    const std::string environ = ProcText(engine.Pid(), "environ");
    // A search in empty text finds nothing, so without this check an unreadable command line would
    // pass as one free of the password.
    EXPECT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
    EXPECT_EQ(environ.find("s3cret"), std::string::npos);
    KillConverter(engine);
  }
}

// The engine's environment entry that carries its memory limit, or "".
std::string EngineLimitEntry(int pid) {
  const std::string environ = ProcText(pid, "environ");
  const std::string name = std::string(kEngineMemoryLimitVariable) + "=";
  // Entries in environ end with a NUL byte. For "A=1\0B=2\0" the steps start at 0 and 4, and 8
  // ends the loop. The min turns "not found" into the text's size, so a last entry without its NUL
  // is still read.
  for (std::size_t at = 0; at < environ.size();) {
    const std::size_t end = std::min(environ.find('\0', at), environ.size());
    const std::string item = environ.substr(at, end - at);
    if (item.starts_with(name)) return item.substr(name.size());
    at = end + 1;
  }
  return "";
}

TEST_F(ConverterCommandLineTest, EngineMemoryLimitSharesThreeQuartersOfTheMachineAmongNumOfThread) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = kMiB << 10;
  struct LimitCase {
    const char* name;
    int setting;
    int numOfThread;
    std::uint64_t physical;
    std::optional<std::uint64_t> expected;
  };
  // The automatic limit is three quarters of the memory divided by the engines: 16 GiB gives 12,
  // and four engines get 3 each. Eight engines on 8 GiB would get 768 MiB, so the floor applies.
  // Unknown memory is passed as 0 and also gives the floor, and a thread count of 0 counts as one.
  // A positive setting is taken as it is, and -1 yields no value.
  const std::vector<LimitCase> cases = {
      {"automatic, four engines on 16 GB", 0, 4, 16 * kGiB, 3 * kGiB},
      {"automatic, one engine on 8 GB", 0, 1, 8 * kGiB, 6 * kGiB},
      {"automatic share below the floor", 0, 8, 8 * kGiB, std::uint64_t{kMinEngineMemoryMB} * kMiB},
      {"automatic, memory unknown", 0, 3, 0, std::uint64_t{kMinEngineMemoryMB} * kMiB},
      {"automatic, NumOfThread not set", 0, 0, 4 * kGiB, 3 * kGiB},
      {"setting in MB", 2048, 4, 16 * kGiB, 2 * kGiB},
      {"setting below the floor is kept", 512, 4, 16 * kGiB, 512 * kMiB},
      {"no limit", -1, 4, 16 * kGiB, std::nullopt},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_nEngineMemoryLimit = c.setting;
    g_nNumOfThread = c.numOfThread;
    EXPECT_EQ(EngineMemoryLimitBytes(c.physical), c.expected);
  }
}

TEST_F(ConverterCommandLineTest, EngineIsStartedWithItsMemoryLimit) {
  _JOB_RECORD job;
  job.file_path = (inst.Root() / "a.pdf").string();
  job.out_path = inst.Root().string();
  job.out_name = "a";
  const ConverterCommandLine line = BuildConverterCommandLine(job, inst.Logs().string());
  ASSERT_GT(PhysicalMemoryBytes(), 0u);
  struct StartCase {
    const char* name;
    int setting;
    std::string expected;
  };
  // The final division by three in the automatic case is this thread count, so the two must change
  // together. A 16 GiB machine gives 4 GiB per engine.
  g_nNumOfThread = 3;
  const std::vector<StartCase> cases = {
      {"automatic", 0,
       std::to_string(std::max(PhysicalMemoryBytes() / 4 * 3 / 3, (std::uint64_t{kMinEngineMemoryMB} << 20)))},
      {"setting", 3000, std::to_string(std::uint64_t{3000} << 20)},
      {"no limit", -1, ""},
  };
  Installation::SetStandIn(-1, 1, "");
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_nEngineMemoryLimit = c.setting;
    std::error_code ec;
    platform::Process engine = StartConverter(line, "", ec);
    ASSERT_FALSE(ec) << ec.message();
    // The stand-in has made its record: it runs with the environment it got.
    ASSERT_TRUE(WaitUntil([&] {
      // Looks for the record by pid, since records of earlier cases are still in the folder.
      return fs::exists(inst.StandInDir() / (std::to_string(engine.Pid()) + ".args"));
    }));
    EXPECT_EQ(EngineLimitEntry(engine.Pid()), c.expected);
    KillConverter(engine);
  }
}

// Only 1 and 2 select a disposal of their own; values outside the known range, such as 3 and -1,
// fall back to "out".
TEST_F(ConverterCommandLineTest, SourceFolderSettingNamesTheSourceDisposal) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "out"}, {1, "processed"}, {2, "delete"}, {3, "out"}, {-1, "out"}};
  for (const auto& [setting, item] : cases) EXPECT_EQ(SourceFolderItem(setting), item) << setting;
}

// The engine follows no link on its input's path: a watch folder the
// operator configured through a link is given resolved, and whatever lies
// below it is given as it was named.
TEST_F(ConverterCommandLineTest, TheInputsWatchFolderIsGivenResolved) {
  const fs::path real = inst.Root() / "real-in";
  fs::create_directories(real / "hold1");
  fs::create_directory_symlink(real, inst.Root() / "in-link");
  const std::string configured = (inst.Root() / "in-link").string();
  g_watchFolders = {{configured, (inst.Root() / "out").string()}};
  // The test's own root may lie below a link as well, so the expected prefix is resolved in full.
  // With it, in-link/hold1/a.pdf becomes real-in/hold1/a.pdf, although no a.pdf exists; a path
  // below no configured folder comes back unchanged.
  const std::string resolved = fs::canonical(real).string();
  const struct {
    std::string path;
    std::string item;
  } cases[] = {
      {configured + "/a.pdf", resolved + "/a.pdf"},
      {configured + "/hold1/a.pdf", resolved + "/hold1/a.pdf"},
      {resolved + "/a.pdf", resolved + "/a.pdf"},
      {"/nowhere/at/all.pdf", "/nowhere/at/all.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineInputPath(c.path), c.item) << c.path;
  // The list is a global that outlives this test's folders, so it is emptied here.
  g_watchFolders.clear();
}

TEST_F(ConverterCommandLineTest, ExitCodeIsReadBackAfterTheEngineEnded) {
  _JOB_RECORD job;
  job.file_path = (inst.Root() / "a.pdf").string();
  job.out_path = inst.Root().string();
  job.out_name = "a";
  const ConverterCommandLine line = BuildConverterCommandLine(job, inst.Logs().string());
  for (const int code : {1, 0}) {
    Installation::SetStandIn(0, code, "");
    std::error_code ec;
    platform::Process engine = StartConverter(line, "", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(ReadConverterExitCode(engine), code);
  }
  // An engine ended by a kill delivered nothing.
  Installation::SetStandIn(-1, 1, "");
  std::error_code ec;
  platform::Process engine = StartConverter(line, "", ec);
  ASSERT_FALSE(ec);
  KillConverter(engine);
  EXPECT_EQ(ReadConverterExitCode(engine), 0);
}

// With the program file gone, building the command line still works and the start reports the
// failure twice: through the error code and through an empty process object.
TEST_F(ConverterCommandLineTest, MissingEngineIsAFailedStartNotAProcess) {
  fs::remove(inst.QuorbisDir() / "pexmora");
  _JOB_RECORD job;
  job.file_path = "/nowhere/a.pdf";
  std::error_code ec;
  platform::Process engine = StartConverter(BuildConverterCommandLine(job, ""), "pw", ec);
  EXPECT_TRUE(ec);
  EXPECT_FALSE(engine);
}

}  // namespace
