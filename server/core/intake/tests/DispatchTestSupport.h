#pragma once
// A server's worth of watch folders for the dispatcher tests: temporary
// folders for two watch folders, their result folders, the default result
// folder with its TempTickets, the failed-files folder, the system folder and
// the logs; the job containers emptied before and after; the SQLite data
// source of the tests.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/base/UniqueFd.h"
#include "platform/eventloop/EventLoop.h"
#include "platform/odbc/tests/TestDataSource.h"
#include "server/core/intake/Dispatcher.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "testsupport/TestSupport.h"

namespace dispatchtest {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::WriteFile;

inline void ClearJobs() {
  std::lock_guard queues(g_csQueues);
  std::lock_guard incoming(g_csIncoming);
  g_incomingJobs.clear();
  g_ticketJobs.clear();
  g_creatorQueue.Clear();
  g_smallQueue.Clear();
  g_largeQueue.Clear();
}

inline void ClearConfiguration() {
  g_watchFolders.clear();
  g_nWatchFolderCount = 0;
  g_convTicketPaths.clear();
  g_convLimitPaths.clear();
  g_creationTicketPaths.clear();
  g_creationLimitPaths.clear();
  g_defaultResultFolder.clear();
  g_tempTicketFolder.clear();
  g_failedFolder.clear();
  g_nSizeBoundary = 0;
}

// Input paths of a list or queue, in its order.
template <typename Container>
std::vector<std::string> Inputs(const Container& jobs) {
  std::vector<std::string> paths;
  for (const auto& entry : jobs) {
    if constexpr (requires { entry.second; }) {
      paths.push_back(entry.second->file_path);
    } else {
      paths.push_back(entry->file_path);
    }
  }
  return paths;
}

// Whether the kernel grants write leases on files in `folder`; without them
// the in-use test can only watch for changes, and a writer that pauses looks
// done.
inline bool LeasesWork(const fs::path& folder) {
  const std::string path = (folder / ".lease-check").string();
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return false;
  const bool granted = ::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0;
  fd.Reset();
  ::unlink(path.c_str());
  return granted;
}

inline std::vector<std::string> IncomingInputs() {
  std::lock_guard lock(g_csIncoming);
  return Inputs(g_incomingJobs);
}

class DispatchFixture : public ::testing::Test, public CDispatcherHost {
 protected:
  void SetUp() override {
    for (const char* sub :
         {"in1", "in2", "out1", "out2", "results/TempTickets", "failed", "system", "logs", "tickets"}) {
      fs::create_directories(root_ / sub);
    }
    ClearJobs();
    ClearConfiguration();
    g_watchFolders = {{In1(), Out1()}, {In2(), Out2()}};
    g_nWatchFolderCount = 2;
    g_defaultResultFolder = (root_ / "results").string() + "/";
    g_tempTicketFolder = g_defaultResultFolder + "TempTickets/";
    g_failedFolder = (root_ / "failed").string();
    g_nSizeBoundary = 1;
    g_pLog.Reset(std::make_shared<CServerLog>((root_ / "logs").string(), CServerLog::kLog));
    g_pErrorLog.Reset(std::make_shared<CServerLog>((root_ / "logs").string(), CServerLog::kErrorLog));
    // One data source for the whole process: the driver manager keeps the
    // first one's settings.
    static platform::odbc::testing::TestDataSource source;
    source.ResetSchema();
    ASSERT_TRUE(db_.Open());
    clock_.Advance(std::chrono::hours(1));
  }

  void TearDown() override {
    watchers_.DeleteFolderWatchers();
    platform::MainEventLoop().RunPending();
    ClearJobs();
    ClearConfiguration();
    g_pLog.Reset();
    g_pErrorLog.Reset();
    db_.Close();
  }

  std::string DispatcherSystemDir() const override { return (root_ / "system").string(); }
  void OnDispatcherFailed() override { failed_ = true; }

  std::string In1() const { return (root_ / "in1").string(); }
  std::string In2() const { return (root_ / "in2").string(); }
  std::string Out1() const { return (root_ / "out1").string(); }
  std::string Out2() const { return (root_ / "out2").string(); }
  std::string Ticket(const std::string& name, const std::string& text) {
    const fs::path p = root_ / "tickets" / name;
    WriteFile(p, text);
    return p.string();
  }
  std::vector<std::string> TempTickets() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(g_tempTicketFolder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Logs() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(root_ / "logs")) all += ReadFile(e.path());
    return all;
  }

  void Watch() { ASSERT_TRUE(watchers_.StartFolderWatchers({3, 0})); }
  // Runs the main loop, where the handlers are called, until `done`; looks
  // often, as other threads change what `done` reads without waking the loop.
  // The process clock moves a second with every look, so a file that waits
  // for quiet gets it.
  bool PumpUntil(const std::function<bool()>& done) {
    return testsupport::WaitUntil(
        done, std::chrono::seconds(10),
        [this] {
          platform::MainEventLoop().RunFor(std::chrono::milliseconds(2));
          clock_.Advance(std::chrono::seconds(1));
        },
        std::chrono::milliseconds(0));
  }
  bool PumpUntilIncoming(std::size_t count) {
    return PumpUntil([&] { return IncomingInputs().size() == count; });
  }
  // Writes a file into a watched folder and waits until its record is listed.
  std::string Drop(const std::string& folder, const std::string& name, const std::string& bytes = "%PDF-1.4\n") {
    const std::size_t before = IncomingInputs().size();
    const std::string path = folder + "/" + name;
    WriteFile(path, bytes);
    EXPECT_TRUE(PumpUntilIncoming(before + 1)) << name;
    return path;
  }

  // The process clock. The fixture's dispatcher starts before the files a
  // test drops (a minute spares the kernel's coarser file times); SetUp then
  // moves the clock an hour on, so those files have been quiet long enough
  // to be taken, unless the test moves it.
  platform::FakeClock clock_{platform::ToLocalTime(std::chrono::system_clock::now() - std::chrono::minutes(1))};
  platform::ScopedClock scopedClock_{clock_};
  testsupport::TempDir tmp_{"dispatch"};
  fs::path root_ = tmp_.path();
  CServerDatabase db_{"quorbis", "", ""};
  CFolderWatchers watchers_;
  CDispatcher dispatcher_{*this, &db_};
  bool failed_ = false;
};

}  // namespace dispatchtest
