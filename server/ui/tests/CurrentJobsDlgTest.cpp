// The jobs queue dialog: it lists the queued jobs in the server's order and
// takes ticked ones out. "Kill Job(s)" leaves the user's documents in place
// and deletes only the server's own ticket copies; the delete button also
// removes sources and tickets after its question. A job that started
// meanwhile is left alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MessageBox.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/core/run/WaitingList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/core/jobs/JobQueue.h"
#include "server/ui/CurrentJobsDlg.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "testsupport/TestSupport.h"

using quorbis_test::RecordedBoxes;

namespace {

namespace fs = std::filesystem;

class CurrentJobsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::TestApplication();
    ClearQueues();
  }
  void TearDown() override {
    ClearQueues();
    platform::ui::ClearModalScripts();
  }
  static void ClearQueues() {
    std::lock_guard lock(g_csQueues);
    g_largeQueue.Clear();
    g_smallQueue.Clear();
    g_creatorQueue.Clear();
  }

  struct Files {
    fs::path source;
    fs::path ticketCopy;
  };
  // A queued job with a source document and the server's copy of its ticket.
  Files Queue(CJobQueue& queue, std::uint32_t key, const std::string& name) {
    Files files{dir_ / (name + ".doc"), dir_ / ("copy-" + name + ".jtf")};
    testsupport::WriteFile(files.source, "document");
    testsupport::WriteFile(files.ticketCopy, "ticket");
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = files.source.string();
    job->jtfile = files.ticketCopy.string();
    job->ticket_copy = files.ticketCopy.string();
    std::lock_guard lock(g_csQueues);
    EXPECT_TRUE(queue.Add(key, std::move(job)));
    return files;
  }

  testsupport::TempDir dir_{"jobs-dlg"};
};

TEST_F(CurrentJobsDlgTest, ListsTheQueuesInTheOrderTheServerTakesThem) {
  Queue(g_creatorQueue, 5, "c");
  Queue(g_smallQueue, 9, "s9");
  Queue(g_smallQueue, 2, "s2");
  Queue(g_largeQueue, 7, "l");
  std::vector<std::string> listed;
  platform::ui::ScopedModalScript script(CCurrentJobsDlg::kTemplateId, [&](platform::ui::Dialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Jobs Queue (Jobs Pending for Processing)");
    for (int row = 0; row < dialog.ItemCount(CCurrentJobsDlg::kIdList); ++row)
      listed.push_back(dialog.ItemText(CCurrentJobsDlg::kIdList, row, 0) + " " +
                       fs::path(dialog.ItemText(CCurrentJobsDlg::kIdList, row, 1)).filename().string());
    dialog.ClickButton(CCurrentJobsDlg::kIdClose);
  });
  CCurrentJobsDlg dialog;
  EXPECT_EQ(dialog.DoModal(), platform::kIdCancel);
  EXPECT_EQ(listed, (std::vector<std::string>{"Large l.doc", "Small s2.doc", "Small s9.doc", "Creator c.doc"}));
}

TEST_F(CurrentJobsDlgTest, EachKindKilledWithAndWithoutItsFiles) {
  struct Case {
    CJobQueue* queue;
    int button;
    bool sourceKept;
  };
  const Case cases[] = {
      {&g_largeQueue, CCurrentJobsDlg::kIdKill, true},
      {&g_smallQueue, CCurrentJobsDlg::kIdKill, true},
      {&g_creatorQueue, CCurrentJobsDlg::kIdKill, true},
      {&g_largeQueue, CCurrentJobsDlg::kIdKillAndDelete, false},
      {&g_smallQueue, CCurrentJobsDlg::kIdKillAndDelete, false},
      {&g_creatorQueue, CCurrentJobsDlg::kIdKillAndDelete, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const Files job = Queue(*c.queue, 1, "job" + std::to_string(n++));
    const Files other = Queue(*c.queue, 2, "other" + std::to_string(n));
    RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
    platform::ui::ScopedModalScript script(CCurrentJobsDlg::kTemplateId, [&](platform::ui::Dialog& dialog) {
      static_cast<CCurrentJobsDlg&>(dialog).SetRowChecked(0, true);
      dialog.ClickButton(c.button);
    });
    CCurrentJobsDlg dialog;
    EXPECT_EQ(dialog.DoModal(), platform::kIdOk);
    EXPECT_EQ(boxes.boxes.size(), c.sourceKept ? 0u : 1u);
    EXPECT_EQ(fs::exists(job.source), c.sourceKept);
    EXPECT_FALSE(fs::exists(job.ticketCopy));
    EXPECT_TRUE(fs::exists(other.source));
    EXPECT_TRUE(fs::exists(other.ticketCopy));
    std::lock_guard lock(g_csQueues);
    EXPECT_FALSE(c.queue->Contains(1));
    EXPECT_TRUE(c.queue->Contains(2));
    c.queue->Clear();
  }
}

TEST_F(CurrentJobsDlgTest, AJobStartedMeanwhileIsLeftAlone) {
  const Files started = Queue(g_smallQueue, 1, "started");
  const Files waiting = Queue(g_smallQueue, 2, "waiting");
  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  platform::ui::ScopedModalScript script(CCurrentJobsDlg::kTemplateId, [&](platform::ui::Dialog& dialog) {
    {
      // The launcher takes the first job after the list was filled.
      std::lock_guard lock(g_csQueues);
      (void)g_smallQueue.Take(1);
    }
    dialog.ClickButton(CCurrentJobsDlg::kIdSelectAll);
    dialog.ClickButton(CCurrentJobsDlg::kIdKillAndDelete);
  });
  CCurrentJobsDlg dialog;
  EXPECT_EQ(dialog.DoModal(), platform::kIdOk);
  EXPECT_TRUE(fs::exists(started.source));
  EXPECT_TRUE(fs::exists(started.ticketCopy));
  EXPECT_FALSE(fs::exists(waiting.source));
}

TEST_F(CurrentJobsDlgTest, NothingToKillKeepsTheDialogOpen) {
  // Empty list: nothing at all. Rows, none ticked: the message. No to the
  // delete question: everything stays.
  {
    RecordedBoxes boxes;
    bool stillOpen = false;
    platform::ui::ScopedModalScript script(CCurrentJobsDlg::kTemplateId, [&](platform::ui::Dialog& dialog) {
      dialog.ClickButton(CCurrentJobsDlg::kIdKill);
      stillOpen = dialog.IsRunning();
      dialog.ClickButton(CCurrentJobsDlg::kIdClose);
    });
    CCurrentJobsDlg dialog;
    dialog.DoModal();
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(boxes.boxes.empty());
  }
  const Files job = Queue(g_creatorQueue, 1, "job");
  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdNo; });
  bool stillOpen = false;
  platform::ui::ScopedModalScript script(CCurrentJobsDlg::kTemplateId, [&](platform::ui::Dialog& dialog) {
    auto& jobs = static_cast<CCurrentJobsDlg&>(dialog);
    dialog.ClickButton(CCurrentJobsDlg::kIdKill);
    dialog.ClickButton(CCurrentJobsDlg::kIdSelectAll);
    EXPECT_TRUE(jobs.IsRowChecked(0));
    dialog.ClickButton(CCurrentJobsDlg::kIdKillAndDelete);
    stillOpen = dialog.IsRunning();
    dialog.ClickButton(CCurrentJobsDlg::kIdDeselectAll);
    EXPECT_FALSE(jobs.IsRowChecked(0));
    dialog.ClickButton(CCurrentJobsDlg::kIdClose);
  });
  CCurrentJobsDlg dialog;
  EXPECT_EQ(dialog.DoModal(), platform::kIdCancel);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "There are no marked tasks in the list");
  EXPECT_EQ(boxes.boxes[1].caption, "Tarnwell Quorbis Message");
  EXPECT_TRUE(fs::exists(job.source));
  std::lock_guard lock(g_csQueues);
  EXPECT_TRUE(g_creatorQueue.Contains(1));
}

}  // namespace

namespace {

// With and without a failed folder in the configuration; without one the
// installation's ("Failed" in the system folder) takes the killed jobs.
class KilledJobsTest : public CurrentJobsDlgTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CurrentJobsDlgTest::SetUp();
    if (const char* old = std::getenv("QUORBIS_SYSTEM_DIR")) oldSystemDir_ = old;
    ::setenv("QUORBIS_SYSTEM_DIR", (dir_ / "system").c_str(), 1);
  }
  void TearDown() override {
    if (oldSystemDir_)
      ::setenv("QUORBIS_SYSTEM_DIR", oldSystemDir_->c_str(), 1);
    else
      ::unsetenv("QUORBIS_SYSTEM_DIR");
    CurrentJobsDlgTest::TearDown();
  }
  std::optional<std::string> oldSystemDir_;
};

// A killed job stays killed. What a start takes up again goes with it: the
// document in a watch folder (every start queues the files no job holds)
// and a mailed job's waiting-list row (a crash leaves it in the table). The
// watched document leaves for the failed-files folder with a note beside its
// results; the mailed one for its sender's failed folder.
TEST_P(KilledJobsTest, KilledJobsAreNotTakenUpAgainByTheNextStart) {
  const bool configured = GetParam();
  const fs::path failed = configured ? dir_ / "failed" : dir_ / "system" / "Failed";
  quorbis_test::TestInstallation::DataSource().ResetSchema();
  g_database.SetConnection("quorbis", "", "");
  ASSERT_TRUE(g_database.Open());
  const fs::path watch = dir_ / "watch";
  const fs::path out = dir_ / "out";
  fs::create_directories(watch);
  fs::create_directories(out);
  fs::create_directories(dir_ / "logs");
  g_watchFolders = {{watch.string(), out.string()}};
  g_failedFolder = configured ? failed.string() : std::string();
  g_pLog.Reset(std::make_shared<CServerLog>((dir_ / "logs").string(), CServerLog::kLog));
  g_pErrorLog.Reset(std::make_shared<CServerLog>((dir_ / "logs").string(), CServerLog::kErrorLog));

  const fs::path watched = watch / "memo.doc";
  const fs::path mailed = dir_ / "mail/in/ann@example.org/letter.doc";
  testsupport::WriteFile(watched, "a watched document");
  testsupport::WriteFileMakingFolders(mailed, "a mailed document");
  {
    auto a = std::make_unique<_JOB_RECORD>();
    a->file_path = watched.string();
    a->out_path = out.string();
    a->out_name = "memo";
    auto b = std::make_unique<_JOB_RECORD>();
    b->type = 1;
    b->email = "ann@example.org";
    b->file_path = mailed.string();
    b->out_path = (dir_ / "mail/out/ann@example.org").string();
    b->out_name = "letter";
    // The intake writes a mailed job's row as the mail arrives.
    ASSERT_TRUE(InsertWaitingListRow(WaitingListRowOf(*b, 2)));
    std::lock_guard lock(g_csQueues);
    ASSERT_TRUE(g_creatorQueue.Add(1, std::move(a)));
    ASSERT_TRUE(g_creatorQueue.Add(2, std::move(b)));
  }
  platform::ui::ScopedModalScript script(CCurrentJobsDlg::kTemplateId, [&](platform::ui::Dialog& dialog) {
    dialog.ClickButton(CCurrentJobsDlg::kIdSelectAll);
    dialog.ClickButton(CCurrentJobsDlg::kIdKill);
  });
  CCurrentJobsDlg dialog;
  EXPECT_EQ(dialog.DoModal(), platform::kIdOk);

  // What every start (a configuration change, a restart after a crash) runs.
  EXPECT_EQ(LoadWaitingList({0}), 0);
  {
    std::lock_guard lock(g_csIncoming);
    EXPECT_TRUE(g_incomingJobs.empty());
    g_incomingJobs.clear();
  }
  std::vector<WaitingListRow> rows;
  EXPECT_TRUE(ReadWaitingList(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(fs::exists(watched));
  EXPECT_FALSE(fs::exists(mailed));
  const fs::path failedWatched = quorbis_test::FindBelow(failed / "WatchFolder", "memo.doc");
  EXPECT_FALSE(failedWatched.empty());
  EXPECT_EQ(testsupport::ReadFile(failedWatched), "a watched document");
  EXPECT_EQ(testsupport::ReadFile(failed / "Email/ann@example.org/letter.doc"), "a mailed document");
  EXPECT_NE(testsupport::ReadFile(out / "memo_error.txt").find("Job ended by the operator"), std::string::npos);

  g_watchFolders.clear();
  g_failedFolder.clear();
  g_pLog.Reset();
  g_pErrorLog.Reset();
  g_database.Close();
}

INSTANTIATE_TEST_SUITE_P(FailedFolder, KilledJobsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Configured" : "NoneConfigured"; });

}  // namespace
