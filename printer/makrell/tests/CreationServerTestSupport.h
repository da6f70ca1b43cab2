#pragma once
// The running server with the creation road ready: the virtual printer
// installed by its own set-up program on the print tests' private CUPS
// scheduler (CTest fixture print_cupsd), makrell in the program folder, and
// the creation thread polling often and waiting without a time-out, so only
// a test's own bounds end a hung chain.

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    g_creationTiming.poll = 200ms;
    g_creationTiming.pollsPerMinute = 300;
    testsupport::RunShell(testsupport::ShellQuote(SetupProgram("Unprinstal")) + " >/dev/null 2>&1");
    ::unsetenv("CUPS_SERVERBIN");
  }

  // Writes the configuration (with inst_.email as its e-mail settings) and
  // starts the server with its threads, the creation thread's pass on.
  void StartServer(const std::vector<WatchFolderSetting>& folders) {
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
  static std::string SetupProgram(const char* name) { return (fs::path(PRINTER_SETUP_DIR) / name).string(); }
};

}  // namespace creationservertest
