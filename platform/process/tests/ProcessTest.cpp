/*
 * Runs real child processes through Process and checks what becomes of them. A test fills a
 * ProcessStart, gets back a handle, or a bare pid for a detached start, and then judges the result
 * through the handle, through files the child wrote into the fixture's temporary folder, or
 * through /proc. Waits carry a time limit, so a child that hangs fails its test instead of
 * blocking the run.
 */
#include "platform/base/UniqueFd.h"
#include "platform/process/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Process;
using platform::ProcessStart;
using testsupport::ReadFile;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  // With sh -c the first item after the script becomes $0, so the fixed "sh" fills that place and
  // `args` begin at $1.
  static Process Shell(const std::string& script, std::vector<std::string> args = {}) {
    ProcessStart start{"/bin/sh", {"-c", script, "sh"}};
    start.args.insert(start.args.end(), args.begin(), args.end());
    std::error_code ec;
    Process p = Process::Start(start, ec);
    EXPECT_FALSE(ec) << ec.message();
    return p;
  }
  // A pid that is gone or a zombie nobody reaps looks the same to kill(0);
  // /proc shows the difference.
  static bool Vanishes(pid_t pid) {
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (!fs::exists(stat, ec)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  static ProcessStart InFolder(const std::string& program, const fs::path& dir) {
    ProcessStart start{program};
    start.workingDir = dir;
    return start;
  }

  // Must stay declared before dir_: members are initialised in declaration order and dir_ is
  // filled from this one.
  testsupport::TempDir temp_{"process"};
  const fs::path dir_ = temp_.path();
};

// The script exits with 5 only when both items arrive intact, the empty one included, and
// otherwise with 1.
TEST_F(ProcessTest, ArgumentsArriveAsSeparateItemsAndExitCodeComesBack) {
  // Spaces, quotes and separators stay inside their own item.
  Process p = Shell(R"(test $# = 2 && test "$1" = 'a b;"c' && test "$2" = '' && exit 5; exit 1)", {"a b;\"c", ""});
  ASSERT_TRUE(p);
  EXPECT_GT(p.Pid(), 0);
  EXPECT_TRUE(p.WaitFor(10s));
  EXPECT_EQ(p.ExitCode(), 5);
  EXPECT_EQ(p.TermSignal(), std::nullopt);
  EXPECT_FALSE(p.IsRunning());
}

TEST_F(ProcessTest, StandardInputIsWrittenThenClosed) {
  const fs::path out = dir_ / "out.bin";
  // The explicit length keeps the bytes after the embedded nul. The text has 26 bytes, so 27 also
  // takes in the literal's terminator and the data ends in a nul.
  const std::string data("line one\r\nsecret\0with nul\n", 27);
  ProcessStart start{"sh", {"-c", "cat > \"$1\"", "sh", out.string()}};  // found in PATH
  start.stdinData = data;
  std::error_code ec;
  Process p = Process::Start(start, ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(p.WaitFor(10s)) << "the child saw the end of its input";
  EXPECT_EQ(ReadFile(out), data);
}

TEST_F(ProcessTest, StandardInputPipeStreamsData) {
  const fs::path out = dir_ / "stream.bin";
  ProcessStart start{"/bin/sh", {"-c", "cat > \"$1\"", "sh", out.string()}};
  start.stdinPipe = true;
  std::error_code ec;
  Process p = Process::Start(start, ec);
  ASSERT_FALSE(ec);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    // 100 chunks of 4096 bytes make 409600, more than a default Linux pipe holds (65536), so the
    // loop finishes only if cat drains the other end meanwhile.
    const std::string chunk(4096, static_cast<char>('a' + i % 26));
    ASSERT_FALSE(p.WriteStdin(chunk));
    expected += chunk;
  }
  EXPECT_FALSE(p.WaitFor(20ms)) << "cat waits for more until the pipe closes";
  p.CloseStdin();
  ASSERT_TRUE(p.WaitFor(10s));
  EXPECT_EQ(p.ExitCode(), 0);
  EXPECT_EQ(ReadFile(out), expected);
}

TEST_F(ProcessTest, WritingToAChildThatClosedItsInputIsAnErrorNotASignal) {
  ProcessStart start{"/bin/true"};
  start.stdinPipe = true;
  std::error_code ec;
  Process p = Process::Start(start, ec);
  ASSERT_FALSE(ec);
  // Waiting first makes sure the reading end is gone. Writing to such a pipe raises SIGPIPE, which
  // by default would end the test program before it could see the error.
  ASSERT_TRUE(p.WaitFor(10s));
  EXPECT_EQ(p.WriteStdin(std::string(1 << 17, 'x')), std::errc::broken_pipe);
}

TEST_F(ProcessTest, WaitTimesOutAndKillEndsTheProcess) {
  // exec turns the shell into sleep under the same pid, so the kill hits sleep itself and leaves
  // no grandchild.
  Process p = Shell("exec sleep 30");
  EXPECT_FALSE(p.WaitFor(50ms));
  EXPECT_TRUE(p.IsRunning());
  EXPECT_EQ(p.ExitCode(), std::nullopt);
  EXPECT_FALSE(p.Kill());
  ASSERT_TRUE(p.WaitFor(10s));
  EXPECT_EQ(p.TermSignal(), SIGKILL);
  EXPECT_EQ(p.ExitCode(), 128 + SIGKILL) << "a killed process never looks like a success";
  EXPECT_FALSE(p.Kill()) << "killing an ended process is harmless";
}

TEST_F(ProcessTest, FailedStartsGiveAnErrorAndNoHandle) {
  const fs::path notExecutable = dir_ / "plain.txt";
  // The unnamed stream closes at the end of this statement, so the text is written before the
  // start is tried. The new file has no execute bit.
  std::ofstream(notExecutable) << "echo hi\n";
  struct Case {
    const char* name;
    ProcessStart start;
    std::errc expected;
  };
  const Case cases[] = {
      {"missing path", {(dir_ / "missing").string()}, std::errc::no_such_file_or_directory},
      {"missing in PATH", {"no-such-program-here"}, std::errc::no_such_file_or_directory},
      {"not executable", {notExecutable.string()}, std::errc::permission_denied},
      {"missing working folder", InFolder("/bin/true", dir_ / "nowhere"), std::errc::no_such_file_or_directory},
      {"empty program", {""}, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    Process p = Process::Start(c.start, ec);
    EXPECT_FALSE(p) << c.name;
    EXPECT_EQ(ec, c.expected) << c.name << ": " << ec.message();
    EXPECT_FALSE(ec.message().empty());
    EXPECT_EQ(Process::StartDetached(c.start, ec), 0) << c.name;
    EXPECT_EQ(ec, c.expected) << c.name;
  }
}

TEST_F(ProcessTest, WorkingFolderEnvironmentAndNoInheritedDescriptors) {
  const platform::UniqueFd leaked(::open("/dev/null", O_RDONLY));  // deliberately without O_CLOEXEC
  ASSERT_TRUE(leaked);
  // Writes the folder, the variable, then one descriptor number per line; the reads below rely on
  // this order.
  ProcessStart start{"/bin/sh", {"-c", "pwd > out; printf '%s\\n' \"$MON_JOB\" >> out; ls /proc/$$/fd >> out"}};
  start.workingDir = dir_;
  start.environment = {"MON_JOB=17", "HOME=/nowhere"};
  std::error_code ec;
  Process p = Process::Start(start, ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(p.WaitFor(10s));
  std::istringstream out(ReadFile(dir_ / "out"));
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(fs::path(line), fs::canonical(dir_));
  std::getline(out, line);
  EXPECT_EQ(line, "17");
  while (std::getline(out, line)) EXPECT_NE(line, std::to_string(leaked.get())) << "descriptor leaked into the child";
}

TEST_F(ProcessTest, DetachedProgramRunsInItsOwnSessionAndIsReaped) {
  std::error_code ec;
  const pid_t pid = Process::StartDetached({"/bin/sleep", {"0.1"}}, ec);
  ASSERT_FALSE(ec);
  ASSERT_GT(pid, 0);
  // A session leader's session id equals its pid. No wait comes before this check, so the session
  // must already exist when StartDetached returns.
  EXPECT_EQ(getsid(pid), pid);
  EXPECT_TRUE(Vanishes(pid)) << "the ended detached program stays a zombie";
}

// A child in a group of its own takes what it starts along when the group is
// signalled, even once the child itself has ended and been collected.
TEST_F(ProcessTest, OwnProcessGroupIsSignalledWhole) {
  // The shell puts one sleep in the background, records its pid, then becomes the second sleep
  // through exec. The leader thus keeps its pid and stays the parent of the recorded process.
  ProcessStart start{"/bin/sh", {"-c", "sleep 30 & echo $! > \"$1\"; exec sleep 30", "sh", (dir_ / "pid").string()}};
  start.ownProcessGroup = true;
  std::error_code ec;
  Process leader = Process::Start(start, ec);
  ASSERT_TRUE(leader) << ec.message();
  EXPECT_EQ(::getpgid(leader.Pid()), leader.Pid());
  EXPECT_NE(::getpgid(leader.Pid()), ::getpgrp());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !ReadFile(dir_ / "pid").empty(); }, 10s));
  const pid_t child = std::stoi(ReadFile(dir_ / "pid"));
  EXPECT_EQ(::getpgid(child), leader.Pid());

  // Whoever reaps the orphan (init, a subreaper) may be slow to: a zombie
  // counts as ended.
  const auto running = [child] {
    // In "123 (sleep) Z 1" the closing bracket is at index 10 and the state at 12. The last ')' is
    // taken because the name may contain one itself. Empty text counts as ended.
    const std::string stat = ReadFile("/proc/" + std::to_string(child) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  };
  EXPECT_FALSE(leader.Kill());
  ASSERT_TRUE(leader.WaitFor(10s));
  EXPECT_TRUE(running()) << "the child's own child lives on until its group is signalled";
  // The leader is already collected, but a group id lives as long as the group has a member, so
  // the signal still reaches the orphan.
  EXPECT_FALSE(leader.SignalGroup(SIGKILL));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !running(); }, 10s));
}

// A program that outlives us must not keep our output pipes open: a shell or
// test runner reading them would wait for it to end.
TEST_F(ProcessTest, DetachedProgramHoldsNoneOfOurStandardStreams) {
  std::error_code ec;
  const pid_t pid = Process::StartDetached({"/bin/sleep", {"30"}}, ec);
  ASSERT_FALSE(ec);
  for (const int fd : {0, 1, 2}) {
    std::error_code linkEc;
    const auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), linkEc);
    EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
  }
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(Vanishes(pid));
}

TEST_F(ProcessTest, DroppedHandleOfARunningChildLeavesNoZombie) {
  pid_t pid = 0;
  {
    Process p = Shell("sleep 0.1");
    pid = p.Pid();
    EXPECT_TRUE(p.IsRunning());
  }
  EXPECT_TRUE(Vanishes(pid));
}

}  // namespace
