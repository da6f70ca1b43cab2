// Where a ticket may reach: inputs in its folders' trees reached without
// following a link, outputs below its result folder.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "server/core/config/JobSource.h"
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
    g_watchFolders = {{P("watch"), P("out")}};
  }
  void TearDown() override {
    g_tempTicketFolder.clear();
    g_watchFolders.clear();
    g_strEmailInFolder.clear();
  }

  std::string P(const std::string& rel) const { return (root_ / rel).string(); }

  testsupport::TempDir tmp_{"ticketpaths"};
  fs::path root_ = tmp_.path();
};

TEST_F(TicketPathsTest, WatchFolderTicketReadsItsTreeAndItsResultFolder) {
  _JOB_RECORD job;
  job.file_path = P("watch/t.tik");
  job.source_folder = P("watch");
  job.out_path = P("out");
  const TicketScope scope = ScopeOfTicketJob(job, P("system"), ::geteuid());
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
  g_watchFolders = {{P("configured"), P("out")}};
  _JOB_RECORD job;
  job.file_path = P("configured/t.tik");
  job.source_folder = P("configured");
  job.out_path = P("out");
  const TicketScope scope = ScopeOfTicketJob(job, P("system"), ::geteuid());
  EXPECT_TRUE(InputAllowed(scope, P("configured/sub/b.doc")));
  EXPECT_TRUE(InputAllowed(scope, fs::canonical(P("watch")).string() + "/sub/b.doc"));
  EXPECT_EQ(ReachInput(scope, P("other/c.doc")), InputReach::kOutside);
}

TEST_F(TicketPathsTest, ServerMadeTicketReadsItsDocumentOnly) {
  _JOB_RECORD job;
  job.file_path = g_tempTicketFolder + "x_use.tik";
  job.document_path = P("other/c.doc");
  job.out_path = P("out");
  const TicketScope scope = ScopeOfTicketJob(job, P("system"), ::geteuid());
  EXPECT_TRUE(InputAllowed(scope, P("other/c.doc")));
  EXPECT_FALSE(InputAllowed(scope, P("other/d.doc")));
  EXPECT_FALSE(InputAllowed(scope, g_tempTicketFolder + "x_use.tik"));

  // The same ticket reloaded without its document reaches no folder of its own.
  job.document_path.clear();
  EXPECT_FALSE(InputAllowed(ScopeOfTicketJob(job, P("system"), ::geteuid()), P("other/c.doc")));
  job.file_path = P("system/x_deftik.tik");
  EXPECT_FALSE(InputAllowed(ScopeOfTicketJob(job, P("system"), ::geteuid()), P("system/x_deftik.tik")));
}

TEST_F(TicketPathsTest, ScheduledTicketReadsItsOwnFolder) {
  _JOB_RECORD job;
  job.file_path = P("other/sched.tik");
  job.out_path = P("out");
  const TicketScope scope = ScopeOfTicketJob(job, P("system"), ::geteuid());
  EXPECT_TRUE(InputAllowed(scope, P("other/d.doc")));
  EXPECT_FALSE(InputAllowed(scope, P("watch/a.doc")));
}

// A ticket named by a ticket reads within the first ticket's folder, walked
// from the folder of the configuration: never from its own folder, which its
// user may swap for a link. Reloaded at a start without its chain, it keeps
// the watch folder it lies in, or its own folder's tree as written.
TEST_F(TicketPathsTest, ATicketNamedByATicketKeepsItsChainsFolder) {
  fs::create_directories(root_ / "out/x");
  _JOB_RECORD nested;
  nested.file_path = P("watch/sub/b.tik");
  nested.chain_folder = P("watch");
  nested.out_path = P("out");
  _JOB_RECORD reloaded = nested;
  reloaded.chain_folder.clear();
  _JOB_RECORD inResults = reloaded;
  inResults.file_path = P("out/x/b.tik");
  for (const _JOB_RECORD* job : {&nested, &reloaded}) {
    const TicketScope scope = ScopeOfTicketJob(*job, P("system"), ::geteuid());
    EXPECT_EQ(scope.chainFolder, P("watch"));
    EXPECT_TRUE(InputAllowed(scope, P("watch/a.doc")));
    EXPECT_TRUE(InputAllowed(scope, P("out/prev.doc")));
  }
  const TicketScope resultScope = ScopeOfTicketJob(inResults, P("system"), ::geteuid());

  // The ticket's own folders swapped for links to a folder outside.
  fs::rename(P("watch/sub"), P("watch/away"));
  ::symlink(P("other").c_str(), P("watch/sub").c_str());
  fs::rename(P("out/x"), P("out/xaway"));
  ::symlink(P("other").c_str(), P("out/x").c_str());
  for (const _JOB_RECORD* job : {&nested, &reloaded}) {
    const TicketScope scope = ScopeOfTicketJob(*job, P("system"), ::geteuid());
    EXPECT_EQ(ReachInput(scope, P("watch/sub/c.doc")), InputReach::kThroughLink);
    EXPECT_EQ(ReachInput(scope, P("other/c.doc")), InputReach::kOutside);
  }
  for (const TicketScope& scope : {resultScope, ScopeOfTicketJob(inResults, P("system"), ::geteuid())}) {
    EXPECT_EQ(ReachInput(scope, P("out/x/c.doc")), InputReach::kThroughLink);
    EXPECT_EQ(ReachInput(scope, P("other/c.doc")), InputReach::kOutside);
  }
  // Nothing is walked from a folder the path names: outside the
  // configuration, from the top, with no link followed anywhere.
  EXPECT_EQ(JobSourceRoot(P("watch/sub/c.doc")), P("watch"));
  EXPECT_EQ(JobSourceRoot(P("other/c.doc")), "/");
}

// Whose reach a ticket keeps: its own user's and that of every user who
// dropped a ticket of its chain, handed on to what it names. The server's
// own and mailed tickets are trusted, unless a user's ticket named them.
TEST_F(TicketPathsTest, ReadersAreTheTicketsUserAndEveryUserOfItsChain) {
  g_strEmailInFolder = P("mail");
  const auto uids = [](const TicketScope& scope) {
    std::vector<uid_t> found;
    for (const platform::FileReader& reader : scope.readers) found.push_back(reader.uid);
    return found;
  };
  _JOB_RECORD dropped;
  dropped.file_path = P("watch/t.tik");
  dropped.source_folder = P("watch");
  dropped.out_path = P("out");
  TicketScope scope = ScopeOfTicketJob(dropped, P("system"), 1234);
  EXPECT_EQ(uids(scope), (std::vector<uid_t>{1234}));
  EXPECT_EQ(scope.chainOwners, (std::vector<uid_t>{1234}));

  _JOB_RECORD nested = dropped;
  nested.source_folder.clear();
  nested.file_path = P("watch/sub/b.tik");
  nested.chain_folder = P("watch");
  nested.chain_owners = {1234, 0};
  scope = ScopeOfTicketJob(nested, P("system"), 4321);
  EXPECT_EQ(uids(scope), (std::vector<uid_t>{4321, 1234, 0}));
  EXPECT_EQ(scope.chainOwners, (std::vector<uid_t>{4321, 1234, 0})) << "handed on";
  scope = ScopeOfTicketJob(nested, P("system"), 0);
  EXPECT_EQ(uids(scope), (std::vector<uid_t>{0, 1234})) << "each user once";

  _JOB_RECORD perJob = dropped;
  perJob.file_path = g_tempTicketFolder + "a_use.tik";
  perJob.document_path = P("watch/a.doc");
  _JOB_RECORD mailed = dropped;
  mailed.type = 1;
  mailed.file_path = P("mail/sender/t.tik");
  mailed.source_folder = P("mail/sender");
  _JOB_RECORD mailedNested = mailed;
  mailedNested.source_folder.clear();
  mailedNested.chain_folder = P("mail/sender");
  for (const _JOB_RECORD* trusted : {&perJob, &mailed, &mailedNested}) {
    scope = ScopeOfTicketJob(*trusted, P("system"), 1234);
    EXPECT_TRUE(scope.readers.empty()) << trusted->file_path;
    EXPECT_TRUE(scope.chainOwners.empty()) << trusted->file_path;
  }
  // A mailed job's type alone, outside the mail folder, trusts nothing, and
  // neither does the server's own folder for a ticket a user's ticket named.
  _JOB_RECORD typed = dropped;
  typed.type = 1;
  EXPECT_EQ(uids(ScopeOfTicketJob(typed, P("system"), 1234)), (std::vector<uid_t>{1234}));
  _JOB_RECORD namedByUser = dropped;
  namedByUser.source_folder.clear();
  namedByUser.file_path = g_tempTicketFolder + "b.tik";
  namedByUser.chain_folder = P("watch");
  namedByUser.chain_owners = {1234};
  EXPECT_EQ(uids(ScopeOfTicketJob(namedByUser, P("system"), 0)), (std::vector<uid_t>{0, 1234}));
}

TEST_F(TicketPathsTest, OutputFoldersStayBelowTheResultFolder) {
  _JOB_RECORD job;
  job.file_path = P("watch/t.tik");
  job.source_folder = P("watch");
  job.out_path = P("out") + "/";
  const TicketScope scope = ScopeOfTicketJob(job, P("system"), ::geteuid());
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
