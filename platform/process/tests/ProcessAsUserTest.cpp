/*
 * Checks starts under another identity from the outside: a shell script runs as the unprivileged
 * user and writes what it sees into a file, which the test, as root, reads back. One test covers a
 * full start, one the failures before the program runs, one the input pipe with discarded output.
 * Without root, SetUp skips them.
 */
#include "platform/process/Process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Process;
using platform::ProcessStart;
using testsupport::ReadFile;

namespace {

// An unprivileged identity no one logs in as; the ids need no passwd entry.
constexpr uid_t kUid = 65534;
constexpr gid_t kGid = 65534;

class ProcessAsUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root; CI runs these as root";
    // The child, no longer root, writes its report here.
    ::chmod(dir_.c_str(), 0777);
  }
  // With sh -c the item after the script is $0, so "sh" fills that place and the path of `out`
  // arrives as $1.
  ProcessStart AsUser(const std::string& script, std::vector<gid_t> groups = {}) {
    ProcessStart start{"/bin/sh", {"-c", script, "sh", (dir_ / "out").string()}};
    start.asUser = ProcessStart::User{kUid, kGid, std::move(groups)};
    return start;
  }
  testsupport::TempDir temp_{"process-as-user"};
  const fs::path dir_ = temp_.path();
};

TEST_F(ProcessAsUserTest, ChildRunsWithTheUsersIdsGroupsEnvironmentAndInput) {
  ProcessStart start = AsUser(R"(exec > "$1"; id -u; id -g; id -G; echo "[$MON_JOB][$HOME]"; cat)", {4242, 4343});
  start.environment = {"MON_JOB=17", "PATH=/usr/bin:/bin"};
  start.replaceEnvironment = true;
  // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9. Without it the string
  // would end after "job".
  start.stdinData = std::string("job\0bytes", 9);
  std::error_code ec;
  Process p = Process::Start(start, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(p.WaitFor(30s));
  EXPECT_EQ(p.ExitCode(), 0);
  // No HOME: the environment is exactly the one given, nothing of ours.
  EXPECT_EQ(ReadFile(dir_ / "out"), "65534\n65534\n65534 4242 4343\n[17][]\n" + std::string("job\0bytes", 9));
}

TEST_F(ProcessAsUserTest, FailedStartsReportTheReasonAndLeaveNoChild) {
  struct Case {
    const char* what;
    std::string program;
    fs::path workingDir;
    std::errc expected;
  };
  const fs::path closed = dir_ / "closed";
  fs::create_directory(closed);
  ::chmod(closed.c_str(), 0700);  // root's only: the user may not enter it
  // The first case fails at exec, the second earlier, at chdir, which comes after the change of
  // user; root itself could enter the folder.
  const Case cases[] = {
      {"missing program", (dir_ / "nothing").string(), {}, std::errc::no_such_file_or_directory},
      {"folder closed to the user", "/bin/true", closed, std::errc::permission_denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessStart start{c.program};
    start.workingDir = c.workingDir;
    start.asUser = ProcessStart::User{kUid, kGid, {}};
    std::error_code ec;
    Process p = Process::Start(start, ec);
    EXPECT_EQ(ec, std::make_error_code(c.expected)) << ec.message();
    EXPECT_FALSE(p);
  }
}

TEST_F(ProcessAsUserTest, StdinPipeAndDiscardedOutputWorkAsForOurOwnChildren) {
  ProcessStart start = AsUser(R"(echo noise; echo more >&2; cat > "$1")");
  start.stdinPipe = true;
  start.discardOutput = true;
  std::error_code ec;
  Process p = Process::Start(start, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(p.WriteStdin("first "));
  EXPECT_FALSE(p.WriteStdin("second"));
  // cat ends only at end of input; with the pipe still open, WaitFor would use up its 30 s and
  // fail.
  p.CloseStdin();
  ASSERT_TRUE(p.WaitFor(30s));
  EXPECT_EQ(p.ExitCode(), 0);
  EXPECT_EQ(ReadFile(dir_ / "out"), "first second");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "out").c_str(), &st), 0);
  // The owner shows that the shell created the file after the change of user.
  EXPECT_EQ(st.st_uid, kUid);
}

}  // namespace
