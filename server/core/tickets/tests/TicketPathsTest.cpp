// Where a ticket may reach: inputs in its folders' trees reached without
// following a link, outputs below its result folder.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "server/core/config/ServerConfig.h"
#include "server/core/tickets/TicketPaths.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class TicketPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"watch/sub", "other", "out", "results/TempTickets", "system"})
      fs::create_directories(root_ / sub);
    for (const char* file : {"watch/a.doc", "watch/sub/b.doc", "other/c.doc", "out/prev.doc", "other/d.doc"})
      testsupport::WriteFile(root_ / file, "x");
    g_tempTicketFolder = (root_ / "results/TempTickets").string() + "/";
  }
  void TearDown() override { g_tempTicketFolder.clear(); }

  std::string P(const std::string& rel) const { return (root_ / rel).string(); }

  testsupport::TempDir tmp_{"ticketpaths"};
  fs::path root_ = tmp_.path();
};

TEST_F(TicketPathsTest, WatchFolderTicketReadsItsTreeAndItsResultFolder) {
  _JOB_RECORD job;
  job.file_path = P("watch/t.tik");
  job.source_folder = P("watch");
  job.out_path = P("out");
  const TicketScope scope = ScopeOfTicketJob(job, P("system"));
  ::symlink(P("other/c.doc").c_str(), P("watch/link.doc").c_str());
  // A folder link is not followed even where it leads inside the tree.
  ::symlink(P("watch/sub").c_str(), P("watch/alias").c_str());
  const struct {
    std::string path;
    bool allowed;
  } cases[] = {{P("watch/a.doc"), true},
               {P("watch/sub/b.doc"), true},
               {P("watch/alias/b.doc"), false},
               {P("watch/sub/../a.doc"), false},
               {P("out/prev.doc"), true},
               {P("other/c.doc"), false},
               {P("watch/../other/c.doc"), false},
               {P("watch/link.doc"), false},
               {"watch/a.doc", false},
               {"", false},
               {P("watchx/a.doc"), false}};
  for (const auto& c : cases) EXPECT_EQ(InputAllowed(scope, c.path), c.allowed) << c.path;
}

// The configuration may name a watch folder through a link of the
// operator's: a ticket may name its files by either path.
TEST_F(TicketPathsTest, AFolderNamedThroughALinkIsReachedByEitherPath) {
  ::symlink(P("watch").c_str(), P("configured").c_str());
  _JOB_RECORD job;
  job.file_path = P("configured/t.tik");
  job.source_folder = P("configured");
  job.out_path = P("out");
  const TicketScope scope = ScopeOfTicketJob(job, P("system"));
  EXPECT_TRUE(InputAllowed(scope, P("configured/sub/b.doc")));
  EXPECT_TRUE(InputAllowed(scope, fs::canonical(P("watch")).string() + "/sub/b.doc"));
  EXPECT_EQ(ReachInput(scope, P("other/c.doc")), InputReach::kOutside);
}

TEST_F(TicketPathsTest, ServerMadeTicketReadsItsDocumentOnly) {
  _JOB_RECORD job;
  job.file_path = g_tempTicketFolder + "x_use.tik";
  job.document_path = P("other/c.doc");
  job.out_path = P("out");
  const TicketScope scope = ScopeOfTicketJob(job, P("system"));
  EXPECT_TRUE(InputAllowed(scope, P("other/c.doc")));
  EXPECT_FALSE(InputAllowed(scope, P("other/d.doc")));
  EXPECT_FALSE(InputAllowed(scope, g_tempTicketFolder + "x_use.tik"));

  // The same ticket reloaded without its document reaches no folder of its own.
  job.document_path.clear();
  EXPECT_FALSE(InputAllowed(ScopeOfTicketJob(job, P("system")), P("other/c.doc")));
  job.file_path = P("system/x_deftik.tik");
  EXPECT_FALSE(InputAllowed(ScopeOfTicketJob(job, P("system")), P("system/x_deftik.tik")));
}

TEST_F(TicketPathsTest, ScheduledTicketReadsItsOwnFolder) {
  _JOB_RECORD job;
  job.file_path = P("other/sched.tik");
  job.out_path = P("out");
  const TicketScope scope = ScopeOfTicketJob(job, P("system"));
  EXPECT_TRUE(InputAllowed(scope, P("other/d.doc")));
  EXPECT_FALSE(InputAllowed(scope, P("watch/a.doc")));
}

TEST_F(TicketPathsTest, OutputFoldersStayBelowTheResultFolder) {
  _JOB_RECORD job;
  job.file_path = P("watch/t.tik");
  job.source_folder = P("watch");
  job.out_path = P("out") + "/";
  const TicketScope scope = ScopeOfTicketJob(job, P("system"));
  ::symlink(P("other").c_str(), P("out/escape").c_str());
  const struct {
    std::string text;
    bool allowed;
    std::string folder;
  } cases[] = {{"", true, P("out")},       {"sub/", true, P("out/sub")}, {"/abs", true, P("out") + "//abs"},
               {"..", false, ""},          {"a/../../other", false, ""}, {"a/..", false, ""},
               {"line\nbreak", false, ""}, {"escape", false, ""},        {"escape/deeper", false, ""}};
  for (const auto& c : cases) {
    std::string folder;
    EXPECT_EQ(OutputFolderInScope(scope, c.text, folder), c.allowed) << c.text;
    if (c.allowed) {
      EXPECT_EQ(folder, c.folder) << c.text;
    }
  }
  TicketScope none;
  std::string folder;
  EXPECT_FALSE(OutputFolderInScope(none, "x", folder)) << "no result folder, no output";
}

}  // namespace
