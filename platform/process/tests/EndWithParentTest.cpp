// A child that asked to end with its parent, in the two orders a parent can
// end in: while the child runs, and before the child's request was in place.
#include "platform/base/UniqueFd.h"
#include "platform/process/EndWithParent.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace {

// Orphans of this test process come back to it, so it can wait for the child
// whose parent it kills. Undone at the end of the test.
class EndWithParentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0); }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }

  // Waits (bounded, for a hung test only) until `pid`, one of ours by
  // adoption, ends; returns the signal that ended it, 0 for none or when it
  // is still running (then it is killed and reaped).
  static int EndingSignal(pid_t pid) {
    platform::UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!fd) return 0;
    pollfd ready{fd.get(), POLLIN, 0};
    const bool ended = ::poll(&ready, 1, 20000) == 1;
    fd.Reset();
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return 0;
    return ended && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  static pid_t ReadPid(int fd) {
    pid_t pid = 0;
    return ::read(fd, &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid) ? pid : 0;
  }
};

// In the forked processes only calls that are safe after fork are made.
// `ready` hears that the parent is read, `go` says when to ask (-1 for at once).
[[noreturn]] void RunChild(int report, int ready, int go) {
  const pid_t parent = ::getppid();
  char byte = 0;
  if (ready >= 0 && ::write(ready, "r", 1) != 1) ::_exit(2);
  if (go >= 0 && ::read(go, &byte, 1) != 1) ::_exit(3);
  if (platform::EndWithParent(parent)) ::_exit(4);
  const pid_t self = ::getpid();
  if (::write(report, &self, sizeof self) != static_cast<ssize_t>(sizeof self)) ::_exit(5);
  for (;;) ::pause();
}

TEST_F(EndWithParentTest, ChildEndsWhenItsParentIsKilled) {
  std::array<int, 2> report{};
  ASSERT_EQ(::pipe(report.data()), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    if (::fork() == 0) RunChild(report[1], -1, -1);
    for (;;) ::pause();
  }
  ::close(report[1]);
  // The child's request is in place once it reported.
  const pid_t child = ReadPid(report[0]);
  ::close(report[0]);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
  EXPECT_EQ(EndingSignal(child), SIGKILL);
}

TEST_F(EndWithParentTest, ChildWhoseParentEndedBeforeItAskedEndsAtOnce) {
  std::array<int, 2> report{};
  std::array<int, 2> ready{};
  std::array<int, 2> go{};
  ASSERT_EQ(::pipe(report.data()), 0);
  ASSERT_EQ(::pipe(ready.data()), 0);
  ASSERT_EQ(::pipe(go.data()), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    const pid_t child = ::fork();
    if (child == 0) RunChild(report[1], ready[1], go[0]);
    // Ends only once the child has read who its parent is.
    char byte = 0;
    const bool sent = ::read(ready[0], &byte, 1) == 1 &&
                      ::write(report[1], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
    ::_exit(sent ? 0 : 1);
  }
  ::close(ready[0]);
  ::close(ready[1]);
  ::close(report[1]);
  ::close(go[0]);
  const pid_t child = ReadPid(report[0]);
  ASSERT_GT(child, 0);
  // The parent is gone (and the child ours) before the child asks.
  ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  EXPECT_EQ(EndingSignal(child), SIGKILL);
  EXPECT_EQ(ReadPid(report[0]), 0) << "the child went on after its request";
  ::close(report[0]);
}

}  // namespace
