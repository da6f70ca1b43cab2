// An installation's own CUPS scheduler, started by scripts/peers/cupsd-start
// as the installation's account the way scripts/run starts it: it serves
// that account alone. Another local user, and root too, can neither list,
// print to nor administer it, over its socket or the network; its spool is
// bounded. The accounts are made for the test and removed after it, so it
// runs as root only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "testsupport/TestSupport.h"
#include "testsupport/ThrowawayUser.h"

namespace {
namespace fs = std::filesystem;
using testsupport::CaptureShell;
using testsupport::RunShell;
using testsupport::ShellQuote;
using testsupport::ThrowawayUser;

fs::path SourceDir() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return dir != nullptr && *dir ? fs::path(dir) : fs::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

// The inodes of the TCP sockets that listen, on any address.
std::set<std::string> ListeningTcpSockets() {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A") inodes.insert(inode);
    }
  }
  return inodes;
}

// The inodes of the sockets a process holds open.
std::set<std::string> SocketsOf(const std::string& pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with("socket:[") && target.ends_with("]"))
      inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

class PrivateSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: the test makes a throwaway account for the installation and another for the "
                      "local user who tries to use its scheduler";
    const std::string suffix = std::to_string(::getpid());
    account_.emplace("qsched-own-" + suffix);
    other_.emplace("qsched-oth-" + suffix);
    ASSERT_TRUE(account_->Made() && other_->Made()) << "useradd failed";

    // As scripts/run lays it out: var/ belongs to the account, its scheduler
    // lives in var/cups; the files to print are anyone's to read.
    ::chmod(temp_.path().c_str(), 0755);
    fs::create_directories(temp_ / "var" / "cups");
    fs::create_directories(temp_ / "files");
    ::chmod((temp_ / "files").c_str(), 0755);
    testsupport::WriteFile(temp_ / "files" / "page.txt", "one page\n");
    testsupport::WriteFile(temp_ / "files" / "big.txt", std::string(2 << 20, 'x'));
    fs::copy_file(SourceDir() / "printer" / "install" / "VEXELPDF.ppd", temp_ / "files" / "queue.ppd");
    ASSERT_EQ(RunShell("chmod 0644 " + ShellQuote((temp_ / "files").string()) + "/* && chown -R " + account_->Name() +
                       ": " + ShellQuote((temp_ / "var").string())),
              0);
    stateFile_ = temp_ / "var" / "cups" / "scheduler.state";
    // Small bounds, so a test can reach them.
    const std::string start = "QUORBIS_CUPS_MAX_REQUEST=1048576 QUORBIS_CUPS_MAX_JOBS=3 " +
                              ShellQuote((SourceDir() / "scripts" / "peers" / "cupsd-start").string()) + " " +
                              ShellQuote(stateFile_.string()) + " " + ShellQuote((temp_ / "var" / "cups").string()) +
                              // Its life is this test program's, not the shell's that starts it.
                              " " + std::to_string(::getpid());
    const std::string started = CaptureShell(account_->As(start) + " 2>&1");
    state_ = testsupport::ReadPeerState(stateFile_);
    ASSERT_FALSE(State("CUPS_SERVER").empty()) << started;
    ASSERT_EQ(Account("lpadmin -p queue -E -v file:///dev/null -P " + File("queue.ppd")), 0);
  }
  void TearDown() override {
    if (account_ && fs::exists(stateFile_))
      RunShell(account_->As(ShellQuote((SourceDir() / "scripts" / "peers" / "cupsd-stop").string()) + " " +
                            ShellQuote(stateFile_.string())) +
               " >/dev/null 2>&1");
  }

  [[nodiscard]] std::string File(const std::string& name) const { return ShellQuote((temp_ / "files" / name).string()); }
  [[nodiscard]] std::string State(const std::string& name) const {
    const auto it = state_.find(name);
    return it == state_.end() ? std::string() : it->second;
  }
  [[nodiscard]] std::string Client(const std::string& command) const {
    return "CUPS_SERVER=" + ShellQuote(State("CUPS_SERVER")) + " " + command + " </dev/null 2>&1";
  }
  int Account(const std::string& command) const { return RunShell(account_->As(Client(command)) + " >/dev/null"); }
  [[nodiscard]] std::string AccountSees(const std::string& command) const {
    return CaptureShell(account_->As(Client(command)));
  }

  testsupport::TempDir temp_{"private-scheduler"};
  std::optional<ThrowawayUser> account_, other_;
  fs::path stateFile_;
  std::map<std::string, std::string> state_;
};

TEST_F(PrivateSchedulerTest, OnlyTheAccountListsPrintsAndAdministers) {
  ASSERT_EQ(Account("lp -d queue -H hold -t 'private title' " + File("page.txt")), 0);
  struct Attempt {
    const char* what;
    std::string command;
  };
  const Attempt attempts[] = {
      {"list the queues", "lpstat -a"},
      {"list the jobs", "lpstat -W all -o"},
      {"print", "lp -d queue " + File("page.txt")},
      {"add a queue", "lpadmin -p intruder -E -v file:///dev/null -P " + File("queue.ppd")},
      {"point the queue elsewhere", "lpadmin -p queue -v file:///tmp/elsewhere"},
      {"stop the queue", "cupsdisable queue"},
      {"release the held job", "lp -i queue-1 -H resume"},
      {"cancel the jobs", "cancel -a queue"},
      {"remove the queue", "lpadmin -x queue"},
  };
  // Another user finds no way in; root reaches the socket, and is refused
  // by the scheduler itself.
  for (const bool asRoot : {false, true}) {
    for (const Attempt& attempt : attempts) {
      SCOPED_TRACE(std::string(asRoot ? "root: " : "another user: ") + attempt.what);
      const std::string command = Client(attempt.command + "; echo rc=$?");
      const std::string out = CaptureShell(asRoot ? command : other_->As(command));
      EXPECT_EQ(out.find("rc=0"), std::string::npos) << out;
      EXPECT_EQ(out.find("private title"), std::string::npos) << out;
      EXPECT_EQ(out.find("queue accepting"), std::string::npos) << out;
    }
  }
  // Nothing changed: one held job, the queue as the account left it.
  const std::string devices = AccountSees("lpstat -v");
  EXPECT_NE(devices.find("device for queue: "), std::string::npos) << devices;
  EXPECT_EQ(devices.find("elsewhere"), std::string::npos) << devices;
  EXPECT_EQ(devices.find("intruder"), std::string::npos) << devices;
  EXPECT_NE(AccountSees("lpstat -p queue").find("enabled"), std::string::npos) << AccountSees("lpstat -p queue");
  const std::string jobs = AccountSees("lpstat -o");
  EXPECT_NE(jobs.find("queue-1 "), std::string::npos) << jobs;
  EXPECT_EQ(jobs.find("queue-2 "), std::string::npos) << jobs;

  // The account itself does all of it.
  EXPECT_NE(AccountSees("lpstat -a").find("queue accepting"), std::string::npos);
  EXPECT_EQ(Account("cupsdisable queue"), 0);
  EXPECT_EQ(Account("cancel -a queue"), 0);
  EXPECT_EQ(Account("lpadmin -x queue"), 0);
}

TEST_F(PrivateSchedulerTest, ItsSocketIsInAFolderOnlyTheAccountEntersAndNothingListensOnTheNetwork) {
  const std::set<std::string> held = SocketsOf(State("CUPSD_PID"));
  ASSERT_FALSE(held.empty()) << "no sockets of the scheduler's process " << State("CUPSD_PID");
  for (const std::string& inode : ListeningTcpSockets())
    EXPECT_FALSE(held.contains(inode)) << "the scheduler listens on a TCP port (socket " << inode << ")";

  struct stat st {};
  ASSERT_EQ(::stat(State("CUPSD_RUN").c_str(), &st), 0) << State("CUPSD_RUN");
  EXPECT_EQ(st.st_uid, account_->Uid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(State("CUPS_SERVER").starts_with(State("CUPSD_RUN") + "/")) << State("CUPS_SERVER");
}

TEST_F(PrivateSchedulerTest, ItsSpoolIsBounded) {
  // The bounds of this start: 1 MiB a request, 3 jobs, one copy.
  const std::string over = AccountSees("lp -d queue -H hold " + File("big.txt") + "; echo rc=$?");
  EXPECT_EQ(over.find("rc=0"), std::string::npos) << over;
  const std::string copies = AccountSees("lp -d queue -H hold -n 2 " + File("page.txt") + "; echo rc=$?");
  EXPECT_EQ(copies.find("rc=0"), std::string::npos) << copies;
  for (int job = 1; job <= 3; ++job) EXPECT_EQ(Account("lp -d queue -H hold " + File("page.txt")), 0) << job;
  const std::string fourth = AccountSees("lp -d queue -H hold " + File("page.txt") + "; echo rc=$?");
  EXPECT_EQ(fourth.find("rc=0"), std::string::npos) << fourth;
  // Nothing of the refused requests stays in the spool.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(State("CUPSD_DIR")) / "spool"))
    if (entry.path().filename().string().starts_with("d")) ++files;
  EXPECT_EQ(files, 3u);
}

}  // namespace
