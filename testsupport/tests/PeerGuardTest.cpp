// The test peers end with the run that started them, however it ends: a
// runner stands in for ctest, starts a peer the way a fixture does (the start
// script as its child) and is killed with SIGKILL, so no cleanup test runs.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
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
  // The runner starts the peer as its own child, says how that went on a
  // pipe, and then waits like ctest does: on a pipe of ours that is never
  // written, until the test kills it.
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const std::string runner = "if " +
                             testsupport::ShellQuote((SourceDir() / "scripts/peers" / peer.script).string()) + " " +
                             testsupport::ShellQuote(state.string()) +
                             " >/dev/null 2>&1 3>&-; then echo started; else echo failed; fi >&3; exec 3>&-; exec cat";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(hold[0], STDIN_FILENO);
    ::dup2(ready[1], 3);
    ::execl("/bin/sh", "sh", "-c", runner.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  // The bound only keeps a start that hangs from hanging the suite.
  pollfd wait{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 120000), 1) << peer.script << " did not answer";
  char answer[16] = {};
  ASSERT_GT(::read(ready[0], answer, sizeof answer - 1), 0);
  ::close(ready[0]);
  ASSERT_EQ(std::string(answer), "started\n") << peer.script << " did not start";
  const pid_t peerPid = std::atoi(testsupport::ReadPeerState(state)[peer.pidName].c_str());
  ASSERT_GT(peerPid, 0);
  ASSERT_TRUE(Alive(peerPid));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(hold[1]);

  EXPECT_TRUE(testsupport::WaitUntil([&] { return !Alive(peerPid); }, std::chrono::minutes(1),
                                     {}, std::chrono::milliseconds(50)))
      << peer.script << "'s peer (pid " << peerPid << ") outlived the run that started it";
  if (Alive(peerPid)) ::kill(peerPid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerGuardTest,
                         ::testing::Values(PeerCase{"cupsd-start", "CUPSD_PID"}, PeerCase{"postgres-start", "PG_PID"}),
                         [](const auto& info) { return std::string(info.param.pidName); });

}  // namespace
