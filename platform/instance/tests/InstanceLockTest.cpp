/*
 * Runs the instance lock against real files and processes, each test in a temporary system folder
 * named by an environment variable, which forked children inherit. StartHolder forks a child that
 * takes the lock and reports over a pipe, so the parent goes on only once the lock is held.
 * ExitCodeOf then reaps the child and returns its verdict.
 */
#include "platform/instance/InstanceLock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

constexpr const char* kName = "quorbis";

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORBIS_SYSTEM_DIR", dir_.c_str(), 1);
    program_ = fs::read_symlink("/proc/self/exe").filename().string();
  }
  void TearDown() override { unsetenv("QUORBIS_SYSTEM_DIR"); }
  std::string PidFile() const {
    std::ifstream in(dir_ / "run" / (std::string(kName) + ".pid"));
    // Stays empty when there is no file, which is how a test sees that the pid file was removed.
    std::string text;
    std::getline(in, text);
    return text;
  }
  // A child process that takes the lock, tells us through `ready`, then runs
  // `then` and ends without releasing anything.
  template <typename Then>
  pid_t StartHolder(Then then) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      auto result = InstanceLock::TryAcquire(kName);
      if (!result.lock) _exit(2);
      const char ok = 'k';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      // _exit skips destructors, so the pid file stays behind and the kernel alone drops the lock.
      _exit(then(*result.lock));
    }
    // With our write end closed, a child that dies early gives an end of file below instead of a
    // read that waits forever.
    close(ready[1]);
    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1) << "holder did not start";
    close(ready[0]);
    return pid;
  }
  static int ExitCodeOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Declared before dir_, which is initialised from it.
  testsupport::TempDir temp_{"instance"};
  const fs::path dir_ = temp_.path();
  std::string program_;
};

TEST_F(InstanceLockTest, SecondAcquireFailsAndNamesTheFirst) {
  auto first = InstanceLock::TryAcquire(kName);
  ASSERT_TRUE(first.lock) << first.error.message();
  EXPECT_EQ(PidFile(), std::to_string(getpid()));

  // flock belongs to the open file, so a second open conflicts even within one process. A lock
  // held elsewhere is an ordinary outcome and leaves error clear.
  const auto second = InstanceLock::TryAcquire(kName);
  EXPECT_FALSE(second.lock);
  EXPECT_FALSE(second.error);
  EXPECT_EQ(second.otherPid, getpid());
  EXPECT_EQ(InstanceLockHolder(kName), getpid());
  EXPECT_TRUE(InstanceLock::TryAcquire("lumaro").lock) << "other names are other locks";

  first.lock.reset();
  EXPECT_EQ(InstanceLockHolder(kName), std::nullopt);
  EXPECT_EQ(PidFile(), "") << "a clean release removes the pid file";
  EXPECT_TRUE(InstanceLock::TryAcquire(kName).lock);
}

TEST_F(InstanceLockTest, AnotherProcessIsNamedCheckedAndAskedToShowItself) {
  // Exit code 3 means no request within 5 seconds; 4 means that none could be taken or that the
  // first TakeShowRequest did not clear it.
  const pid_t holder = StartHolder([](InstanceLock& lock) {
    pollfd pfd{lock.ShowRequestFd(), POLLIN, 0};
    if (poll(&pfd, 1, 5000) != 1) return 3;
    return lock.TakeShowRequest() && !lock.TakeShowRequest() ? 0 : 4;
  });
  const auto second = InstanceLock::TryAcquire(kName);
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(second.otherPid, holder);
  EXPECT_TRUE(IsInstanceProcess(holder, kName, program_));
  EXPECT_FALSE(IsInstanceProcess(holder, kName, "lumaro")) << "a pid running another program";
  EXPECT_FALSE(IsInstanceProcess(getpid(), kName, program_)) << "a pid not holding the lock";

  // Refused before the FIFO is opened, so the child is still waiting when the real request
  // follows.
  EXPECT_EQ(RequestShow(kName, "lumaro"), std::errc::no_such_process);
  EXPECT_FALSE(RequestShow(kName, program_));
  EXPECT_EQ(ExitCodeOf(holder), 0) << "the running instance did not get the show request";
}

TEST_F(InstanceLockTest, LockOfAKilledProcessIsTakenOver) {
  const pid_t holder = StartHolder([](InstanceLock&) {
    pause();
    return 0;
  });
  EXPECT_EQ(PidFile(), std::to_string(holder));
  kill(holder, SIGKILL);
  // kill may return before the process is gone; waiting for it makes sure its lock has been
  // dropped.
  ExitCodeOf(holder);

  // The pid file still names the dead holder, so the answer has to come from the lock itself.
  EXPECT_EQ(InstanceLockHolder(kName), std::nullopt);
  EXPECT_FALSE(IsInstanceProcess(holder, kName, program_)) << "a dead holder's pid must never be signalled";
  EXPECT_EQ(RequestShow(kName, program_), std::errc::no_such_process);
  const auto next = InstanceLock::TryAcquire(kName);
  ASSERT_TRUE(next.lock);
  EXPECT_EQ(PidFile(), std::to_string(getpid()));
  EXPECT_FALSE(const_cast<InstanceLock&>(*next.lock).TakeShowRequest()) << "no old request survives";
}

TEST_F(InstanceLockTest, NamesAndProgramsAreChecked) {
  for (const char* bad : {"", "..", "../etc", "a/b", "a b"}) {
    const auto result = InstanceLock::TryAcquire(bad);
    EXPECT_FALSE(result.lock) << bad;
    EXPECT_EQ(result.error, std::errc::invalid_argument) << bad;
  }
  EXPECT_TRUE(ProcessRunsProgram(getpid(), program_));
  EXPECT_TRUE(ProcessRunsProgram(getpid(), fs::read_symlink("/proc/self/exe").string()));
  EXPECT_FALSE(ProcessRunsProgram(getpid(), "sh"));
  EXPECT_FALSE(ProcessRunsProgram(0, program_));
  // The refused names created nothing, so there is no lock file and the holder lookup ends at its
  // stat call.
  EXPECT_EQ(RequestShow(kName, program_), std::errc::no_such_process) << "nobody runs";
}

}  // namespace
