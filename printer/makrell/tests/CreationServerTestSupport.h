#pragma once
// The running server with the creation road ready: the virtual printer
// installed by its own set-up program on the print tests' private CUPS
// scheduler (CTest fixture print_cupsd), makrell in the program folder, and
// the creation thread polling often and waiting without a time-out, so only
// a test's own bounds end a hung chain.
//
// Run as root, the scheduler runs the printer's backend as root, as the
// machine's does: the backend then never prints for root. So the test's
// server works as an installation's unprivileged account ("nobody") the way
// a real one does: the installation and the data source become its, and the
// process takes it on (keeping root only as its saved identity, to give the
// installation back to root at the end) when the server starts.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pdfsettings/tests/PrintQueueTestSupport.h"
#include "server/core/creation/CreationThreadProc.h"
#include "server/core/run/tests/ServerRunTestSupport.h"

namespace creationservertest {

using namespace serverruntest;

class CreationServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto peer = printtest::UsePrintPeer(inst_.Root() / "home");
    ASSERT_TRUE(peer) << "no private cupsd: run through ctest (fixture print_cupsd)";
    ::setenv("CUPS_SERVERBIN", peer->serverBin.c_str(), 1);
    // The printer chain runs under the scheduler and must reach the
    // installation's folders.
    ::chmod(inst_.Root().c_str(), 0755);
    ASSERT_EQ(testsupport::RunShell(testsupport::ShellQuote(SetupProgram("Prinstal")) + " >/dev/null 2>&1"), 0);
    fs::create_symlink(QUORBIS_MAKRELL, inst_.QuorbisDir() / "makrell");
    g_creationTiming.poll = 5ms;
    g_creationTiming.pollsPerMinute = 1LL << 50;
  }
  void TearDown() override {
    server_.ShutDownServer();
    if (asAccount_) {
      ASSERT_EQ(::setresuid(0, 0, 0), 0);
      ASSERT_EQ(::setresgid(0, 0, 0), 0);
      ASSERT_EQ(::setgroups(0, nullptr), 0);
      asAccount_ = false;
    }
    g_creationTiming.poll = 200ms;
    g_creationTiming.pollsPerMinute = 300;
    testsupport::RunShell(testsupport::ShellQuote(SetupProgram("Unprinstal")) + " >/dev/null 2>&1");
    ::unsetenv("CUPS_SERVERBIN");
  }

  // Writes the configuration (with inst_.email as its e-mail settings) and
  // starts the server with its threads, the creation thread's pass on.
  // Every peer a test starts is up by then: only the server and what it
  // starts run as the installation's account.
  void StartServer(const std::vector<WatchFolderSetting>& folders) {
    if (::geteuid() == 0) BecomeInstallationAccount();
    inst_.Configure(server_, folders);
    server_.creationOn = true;
    server_.ticketsOn = true;
    ASSERT_TRUE(server_.OnStart());
    ASSERT_TRUE(server_.StartThreads());
  }

  [[nodiscard]] std::string Log() const { return inst_.LogText(inst_.Logs()); }
  [[nodiscard]] bool Created(const std::string& pdf) const {
    return Log().find("Succeed Creation for " + pdf) != std::string::npos;
  }

  Installation inst_;
  TestServer server_;

 private:
  void BecomeInstallationAccount() {
    const passwd* pw = ::getpwnam("nobody");
    ASSERT_NE(pw, nullptr) << "no account \"nobody\" for the installation";
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    for (const fs::path& tree : {inst_.Root(), DataSource().Folder()})
      ASSERT_EQ(testsupport::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                                      testsupport::ShellQuote(tree.string())),
                0);
    ASSERT_EQ(::setgroups(1, &gid), 0);
    ASSERT_EQ(::setresgid(gid, gid, 0), 0);
    ASSERT_EQ(::setresuid(uid, uid, 0), 0);
    asAccount_ = true;
  }

  bool asAccount_ = false;
  static std::string SetupProgram(const char* name) { return (fs::path(PRINTER_SETUP_DIR) / name).string(); }
};

}  // namespace creationservertest
