// The test peers end with the run that started them, however it ends: a
// runner stands in for ctest, starts a peer the way a fixture does (the start
// script as its child) and is killed with SIGKILL, so no cleanup test runs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;

fs::path SourceDir() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return dir != nullptr && *dir ? fs::path(dir) : fs::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

struct PeerCase {
  const char* script;
  const char* pidName;
};

class PeerGuardTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerGuardTest, PeerEndsWhenItsRunnerIsKilled) {
  const PeerCase& peer = GetParam();
  testsupport::TempDir dir("quorbis-peer-guard");
  const fs::path state = dir / "peer.state";
  const fs::path started = dir / "started";
  // The runner starts the peer as its own child and then waits like ctest
  // does, until the test kills it.
  const std::string runner = testsupport::ShellQuote((SourceDir() / "scripts/peers" / peer.script).string()) + " " +
                             testsupport::ShellQuote(state.string()) + " >/dev/null 2>&1 && : >" +
                             testsupport::ShellQuote(started.string()) + "; exec sleep 100000";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", runner.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Bounded only so a broken start cannot hang the suite.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(started); }, std::chrono::minutes(2)))
      << peer.script << " did not start";
  const pid_t peerPid = std::atoi(testsupport::ReadPeerState(state)[peer.pidName].c_str());
  ASSERT_GT(peerPid, 0);
  ASSERT_TRUE(Alive(peerPid));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  EXPECT_TRUE(testsupport::WaitUntil([&] { return !Alive(peerPid); }, std::chrono::minutes(1),
                                     {}, std::chrono::milliseconds(50)))
      << peer.script << "'s peer (pid " << peerPid << ") outlived the run that started it";
  if (Alive(peerPid)) ::kill(peerPid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerGuardTest,
                         ::testing::Values(PeerCase{"cupsd-start", "CUPSD_PID"}, PeerCase{"postgres-start", "PG_PID"}),
                         [](const auto& info) { return std::string(info.param.pidName); });

}  // namespace
