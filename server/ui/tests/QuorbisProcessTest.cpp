// The real server program, started as a user would start it, on a private
// installation and without a display.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"
#include "server/core/database/ServerDatabase.h"
#include "server/ui/AppProfile.h"
#include "server/ui/tests/ServerUiTestSupport.h"

using namespace std::chrono_literals;
using quorbis_test::ReadFile;
using quorbis_test::TestInstallation;

namespace {

std::filesystem::path ServerProgram() {
  const char* build = std::getenv("QUORBIS_BINARY_DIR");
  return std::filesystem::path(build && *build ? build : QUORBIS_BINARY_DIR_DEFAULT) / "bin" / "quorbis";
}

// Starts the server with its standard error in `stderrFile`.
platform::Process StartServer(const std::vector<std::string>& arguments, const std::filesystem::path& stderrFile,
                              std::vector<std::string> environment = {}) {
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>\"$QUORBIS_TEST_STDERR\"", ServerProgram().string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  platform::ProcessStart start("/bin/sh", args);
  environment.push_back("QUORBIS_TEST_STDERR=" + stderrFile.string());
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  start.environment = std::move(environment);
  std::error_code ec;
  platform::Process process = platform::Process::Start(start, ec);
  EXPECT_FALSE(ec) << ec.message();
  return process;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Every file of the log folder with its bytes.
std::map<std::string, std::string> LogFolder(const TestInstallation& install) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(install.LogDir()))
    files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(QuorbisProcess, SecondStartLeavesTheRunningServerAloneAndEnds) {
  TestInstallation install;
  const auto firstErr = install.Root() / "first.err";
  platform::Process first = StartServer({}, firstErr);
  ASSERT_TRUE(first);
  ASSERT_TRUE(WaitFor([&] { return Contains(install.TodaysLog(), "]  : Quorbis started \r\n"); }, 30s))
      << install.TodaysLog() << ReadFile(firstErr);
  EXPECT_EQ(platform::InstanceLockHolder("quorbis"), first.Pid());
  const auto logsBefore = LogFolder(install);

  // Had the second start reached the database, this data source would have
  // made it fail loudly.
  const auto broken = install.Root() / "broken.ini";
  std::ofstream(broken) << "[quorbis]\nDriver = Missing\n";
  const auto secondErr = install.Root() / "second.err";
  platform::Process second = StartServer({"config", "night"}, secondErr, {"ODBCINI=" + broken.string()});
  ASSERT_TRUE(second.WaitFor(20s));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_FALSE(Contains(ReadFile(secondErr), "cannot connect to the database")) << ReadFile(secondErr);
  EXPECT_TRUE(Contains(ReadFile(secondErr),
                       "quorbis: the server is running already (process " + std::to_string(first.Pid()) + ")"))
      << ReadFile(secondErr);
  EXPECT_EQ(LogFolder(install), logsBefore);
  EXPECT_TRUE(first.IsRunning());
  EXPECT_EQ(ReadProfileConfigName(), "default");

  // Asked to end by the system, the server ends as at an operator's exit.
  ASSERT_EQ(::kill(first.Pid(), SIGTERM), 0);
  ASSERT_TRUE(first.WaitFor(20s));
  EXPECT_EQ(first.ExitCode(), 0);
  EXPECT_TRUE(Contains(install.TodaysLog(), "]  : Exit Quorbis\r\n")) << install.TodaysLog();
  EXPECT_EQ(ReadHeartbeatValue("Running"), "-1");
  EXPECT_FALSE(platform::InstanceLockHolder("quorbis"));
}

// The messages and the driver's reason reach whoever started the server and
// the day's logs in the configuration's log folder, where the operator looks.
TEST(QuorbisProcess, UnreachableDatabaseEndsTheStartWithItsReasonInTheLogs) {
  TestInstallation install;
  const auto broken = install.Root() / "broken.ini";
  std::ofstream(broken) << "[quorbis]\nDriver = Missing\n";
  const auto err = install.Root() / "server.err";
  platform::Process server = StartServer({}, err, {"ODBCINI=" + broken.string()});
  ASSERT_TRUE(server.WaitFor(30s));
  EXPECT_NE(server.ExitCode(), 0);
  const std::string text = ReadFile(err);
  const std::string reason = "Database \"quorbis\": cannot connect to the data source";
  EXPECT_TRUE(Contains(text, DatabaseConnectFailureText(""))) << text;
  EXPECT_TRUE(Contains(text, "Initialization Failed - try again later. If it repeats report to ")) << text;
  EXPECT_TRUE(Contains(text, reason)) << text;
  EXPECT_TRUE(Contains(ReadFile(install.TodaysErrorLogPath()), reason)) << ReadFile(install.TodaysErrorLogPath());
  EXPECT_TRUE(Contains(install.TodaysLog(), "Initialization Error: cannot connect to the database"))
      << install.TodaysLog();
  EXPECT_FALSE(ReadHeartbeatValue("Running"));
}

// A configuration that is missing or no XML fails the start: the message is
// on standard error and the status says so to whoever started the server.
TEST(QuorbisProcess, BrokenConfigurationEndsTheStartWithANonZeroStatus) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file at all
  };
  for (const Case& c : {Case{"not XML", "<Quorbis><NumOfThread>"}, Case{"missing", nullptr}}) {
    SCOPED_TRACE(c.name);
    TestInstallation install;
    const auto config = install.ConfigDir() / "broken.xml";
    if (c.text != nullptr) std::ofstream(config) << c.text;
    const auto err = install.Root() / "server.err";
    platform::Process server = StartServer({"config", "broken"}, err);
    ASSERT_TRUE(server.WaitFor(30s));
    EXPECT_NE(server.ExitCode(), 0);
    EXPECT_TRUE(Contains(ReadFile(err), "OnStart: Getting configuration error: ")) << ReadFile(err);
    EXPECT_FALSE(platform::InstanceLockHolder("quorbis"));
  }
}
