// The whole running road through the real server program on a private
// installation, with the stand-in engine as the converter and the stand-in
// watchdog: a file dropped into the watch folder is watched, dispatched and
// converted; the exit keeps the jobs that wait; files that arrive while the
// server is down are found at the next start, and jobs whose files vanished
// meanwhile are dropped.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance/InstanceLock.h"
#include "platform/odbc/tests/TestDataSource.h"
#include "platform/process/Process.h"
#include "server/core/database/ServerDatabase.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/core/creation/tests/StandInCreatorControl.h"
#include "server/ui/AppProfile.h"
#include "server/ui/ConfigDlg.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;
using quorbis_test::ReadFile;
using quorbis_test::TestInstallation;

namespace {

namespace fs = std::filesystem;

class ServerRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_symlink(QUORBIS_STANDIN_ENGINE, install_.ConfigDir() / "pexmora");
    fs::copy_file(QUORBIS_STANDIN_WATCHDOG, install_.ConfigDir() / "lumaro");
    fs::create_directories(StandIn());
  }
  void TearDown() override {
    if (server_ && server_.IsRunning()) {
      server_.Kill();
      server_.WaitFor(10s);
    }
    testsupport::KillProcessesRunning(install_.ConfigDir() / "lumaro");
  }

  fs::path StandIn() const { return install_.Root() / "standin"; }
  fs::path WatchIn() const { return install_.VarDir() / "watch" / "in"; }
  fs::path WatchOut() const { return install_.VarDir() / "watch" / "out"; }
  fs::path CreatorControl() const { return install_.SystemDir() / "StandInCreator"; }
  // Documents then reach the stand-in creator instead of failing at once.
  void InstallCreator() const {
    fs::create_symlink(QUORBIS_STANDIN_CREATOR, install_.ConfigDir() / "makrell");
    fs::create_directories(CreatorControl());
  }

  // `extra` ("NAME=value") tells the stand-ins how to behave in this run.
  void StartServer(const std::vector<std::string>& extra = {}) {
    const char* build = std::getenv("QUORBIS_BINARY_DIR");
    const fs::path program = fs::path(build && *build ? build : QUORBIS_BINARY_DIR_DEFAULT) / "bin" / "quorbis";
    platform::ProcessStart start("/bin/sh", {"-c", "exec \"$0\" 2>>\"$QUORBIS_TEST_STDERR\"", program.string()});
    start.environment = {
        "QT_QPA_PLATFORM=offscreen", "QUORBIS_TEST_STDERR=" + (install_.Root() / "server.err").string(),
        "QUORBIS_STANDIN_DIR=" + StandIn().string(), "QUORBIS_STANDIN_SLEEP_MS=0", "QUORBIS_STANDIN_EXIT=1"};
    start.environment.insert(start.environment.end(), extra.begin(), extra.end());
    std::error_code ec;
    server_ = platform::Process::Start(start, ec);
    ASSERT_FALSE(ec) << ec.message();
    ++starts_;
    ASSERT_TRUE(WaitFor([&] { return Count(install_.TodaysLog(), "]  : Quorbis ") >= starts_; }, 30s))
        << install_.TodaysLog() << ReadFile(install_.Root() / "server.err");
  }

  // Asked to end by the system, the server exits as at an operator's exit.
  // The bound only ends a hung test.
  void StopServer() {
    ASSERT_EQ(::kill(server_.Pid(), SIGTERM), 0);
    const bool ended = server_.WaitFor(120s);
    if (!ended) {
      // Not left behind holding the installation for the next start.
      (void)server_.Kill();
      server_.WaitFor(10s);
    }
    ASSERT_TRUE(ended) << "one SIGTERM did not end the server";
    EXPECT_EQ(server_.ExitCode(), 0);
  }

  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // How many engine runs were given `input`.
  int EngineRuns(const fs::path& input) const {
    int runs = 0;
    for (const auto& entry : fs::directory_iterator(StandIn()))
      if (entry.path().extension() == ".args") runs += Count(ReadFile(entry.path()), input.string() + '\0');
    return runs;
  }
  std::vector<std::string> WaitingPaths() {
    CServerDatabase db("quorbis", "", "");
    EXPECT_TRUE(db.Open());
    std::vector<WaitingListRow> rows;
    EXPECT_TRUE(ReadWaitingList(rows, db));
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.file_path);
    return paths;
  }
  // Files named `name` anywhere below the failed-files folder.
  int FailedCopies(const std::string& name) const {
    int n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(install_.VarDir() / "failed", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == name) ++n;
    return n;
  }
  static void Drop(const fs::path& file, const std::string& bytes = "%PDF-1.4\n%%EOF\n") {
    const fs::path part = file.parent_path() / ("." + file.filename().string() + ".part");
    std::ofstream(part, std::ios::binary) << bytes;
    fs::rename(part, file);
  }

  TestInstallation install_;
  platform::Process server_;
  int starts_ = 0;
};

TEST_F(ServerRoad, WatchDispatchLaunchStopAndStartAgain) {
  StartServer();
  ASSERT_TRUE(WaitFor([] { return platform::InstanceLockHolder("lumaro").has_value(); }, 10s));

  // A PDF goes the whole road to the engine; documents go to the creation
  // thread, which fails them at once: this installation has no creator
  // program.
  Drop(WatchIn() / "a.pdf");
  Drop(WatchIn() / "c.doc");
  Drop(WatchIn() / "e.doc");
  ASSERT_TRUE(WaitFor([&] { return EngineRuns(WatchIn() / "a.pdf") == 1; }, 30s)) << install_.TodaysLog();
  ASSERT_TRUE(WaitFor([&] { return FailedCopies("c.doc") == 1 && FailedCopies("e.doc") == 1; }, 30s))
      << install_.TodaysLog();

  StopServer();
  EXPECT_EQ(ReadHeartbeatValue("Running"), "-1");
  EXPECT_TRUE(WaitFor([] { return !platform::InstanceLockHolder("lumaro").has_value(); }, 10s));
  EXPECT_EQ(WaitingPaths(), std::vector<std::string>{});

  // While the server is down a PDF arrives.
  fs::remove(WatchIn() / "a.pdf");  // as the engine would have moved it
  Drop(WatchIn() / "d.pdf");

  StartServer();
  ASSERT_TRUE(WaitFor([&] { return EngineRuns(WatchIn() / "d.pdf") == 1; }, 30s)) << install_.TodaysLog();
  StopServer();
  EXPECT_EQ(WaitingPaths(), std::vector<std::string>{});
  EXPECT_EQ(EngineRuns(WatchIn() / "a.pdf"), 1);
  EXPECT_EQ(EngineRuns(WatchIn() / "d.pdf"), 1);
}

// A configuration made entirely in the configuration dialog (two watch
// folders with their tickets, one mailbox) runs: a PDF dropped into each
// folder reaches the engine.
TEST_F(ServerRoad, ConfigurationMadeInTheDialogRuns) {
  uitest::TestApplication();
  const fs::path var = install_.VarDir();
  for (const char* folder : {"in1", "in2", "out1", "out2", "mail/in", "mail/out"}) fs::create_directories(var / folder);
  const std::string ticket = (install_.Root() / "letter.tikd").string();
  testsupport::WriteFile(ticket, platform::odbc::testing::ReadSourceFile("data/tickets/default.tik"));

  quorbis_test::RecordedBoxes boxes;  // the delete question answered Yes
  CConfigDlg dialog;
  dialog.SetConfigFile(install_.SystemDir().string(), "default");
  platform::ui::ScopedModalScript script(CConfigDlg::kTemplateId, [&](platform::ui::Dialog& d) {
    auto& watch = dialog.WatchPage();
    using W = CPropWatchFolderConfig;
    watch.SelectRow(0);
    watch.ClickButton(W::kIdDelete);
    for (const char* n : {"1", "2"}) {
      watch.SetControlText(W::kIdWatchFolder, (var / ("in" + std::string(n))).string());
      watch.SetControlText(W::kIdResultFolder, (var / ("out" + std::string(n))).string());
      watch.SetControlText(W::kIdConvTicket, ticket);
      watch.ClickButton(W::kIdAdd);
    }
    auto& mail = dialog.EmailPage();
    using E = CPropEmailConfig;
    mail.ClickButton(E::kIdEnable);  // on, and the fields with it
    mail.SetControlText(E::kIdInFolder, (var / "mail/in").string());
    mail.SetControlText(E::kIdOutFolder, (var / "mail/out").string());
    mail.SetControlText(E::kIdSmtpServer, "127.0.0.1");
    mail.SetControlText(E::kIdReturnAddress, "quorbis@localhost");
    mail.SetControlText(E::kIdPopServer, "127.0.0.1");
    mail.SetControlText(E::kIdPopUser, "convert");
    mail.SetControlText(E::kIdPopPassword, "secret");
    mail.SetControlText(E::kIdPopPort, "1");
    mail.SetControlText(E::kIdConvTicket, ticket);
    mail.ClickButton(E::kIdAdd);
    d.ClickButton(CConfigDlg::kIdSave);
  });
  const int result = dialog.DoModal();
  std::vector<std::string> texts;
  for (const auto& box : boxes.boxes) texts.push_back(box.text);
  ASSERT_EQ(result, platform::ui::kIdOk) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts, std::vector<std::string>{"Do you want to delete this watch folder?"});
  EXPECT_EQ(ReadFile(install_.ConfigDir() / "default.xml").find("secret"), std::string::npos);

  StartServer();
  Drop(var / "in1" / "one.pdf");
  Drop(var / "in2" / "two.pdf");
  ASSERT_TRUE(WaitFor([&] { return EngineRuns(var / "in1" / "one.pdf") == 1; }, 30s)) << install_.TodaysLog();
  ASSERT_TRUE(WaitFor([&] { return EngineRuns(var / "in2" / "two.pdf") == 1; }, 30s)) << install_.TodaysLog();
  StopServer();
}

// A program that ignores SIGTERM and never ends by itself (an engine, a
// creator stuck in its print job) holds no stop: one SIGTERM to the server
// ends it long before any TimeOut, and the job runs after the next start.
TEST_F(ServerRoad, OneSigtermEndsTheServerWhileAJobsProgramIgnoresIt) {
  const std::vector<std::string> stubborn = {"QUORBIS_STANDIN_IGNORE_TERM=1",
                                             "QUORBIS_STANDIN_UNTIL=" + (install_.Root() / "never").string()};
  InstallCreator();
  std::set<int> creators;
  for (const char* name : {"stuck.pdf", "stuck.txt"}) {
    SCOPED_TRACE(name);
    const fs::path input = WatchIn() / name;
    const bool creation = input.extension() == ".txt";
    StartServer(stubborn);
    if (creation) {
      Drop(input, "text to print\n");
      ASSERT_GT(creationtest::NextCreatorRun(CreatorControl(), creators).pid, 0) << install_.TodaysLog();
    } else {
      Drop(input);
      ASSERT_TRUE(WaitFor([&] { return EngineRuns(input) == 1; }, 30s)) << install_.TodaysLog();
    }
    ASSERT_NO_FATAL_FAILURE(StopServer());
    EXPECT_EQ(WaitingPaths(), std::vector<std::string>{input.string()}) << "the job was not kept";

    StartServer();
    if (creation) {
      const creationtest::CreatorRun again = creationtest::NextCreatorRun(CreatorControl(), creators);
      creationtest::TellCreator(CreatorControl(), again, "pdf");
      ASSERT_TRUE(WaitFor([&] { return fs::exists(WatchOut() / "stuck.pdf"); }, 60s)) << install_.TodaysLog();
    } else {
      ASSERT_TRUE(WaitFor([&] { return EngineRuns(input) == 2; }, 30s)) << install_.TodaysLog();
      fs::remove(input);  // as the engine would have moved it
    }
    StopServer();
  }
}

// A creation cut short by the server's death leaves nothing in the
// temporary ticket folder once the job has run after the next start.
TEST_F(ServerRoad, ACreationKilledWithTheServerLeavesNoTemporaryCopy) {
  InstallCreator();
  std::set<int> creators;
  const fs::path input = WatchIn() / "killed.txt";
  StartServer();
  Drop(input, "text to print\n");
  ASSERT_GT(creationtest::NextCreatorRun(CreatorControl(), creators).pid, 0) << install_.TodaysLog();
  ASSERT_FALSE(server_.Kill());
  ASSERT_TRUE(server_.WaitFor(60s));

  StartServer();
  creationtest::TellCreator(CreatorControl(), creationtest::NextCreatorRun(CreatorControl(), creators), "pdf");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(WatchOut() / "killed.pdf"); }, 60s)) << install_.TodaysLog();
  StopServer();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(install_.VarDir() / "results" / "TempTickets"))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
