#include <gmock/gmock.h>

#include <algorithm>

#include "server/core/intake/tests/DispatchTestSupport.h"
#include "platform/dailylog/DailyLogFile.h"
#include "server/core/log/LogView.h"

namespace dispatchtest {
namespace {

using ::testing::ElementsAre;

struct RecordCase {
  const char* folder;  // "in1", "in2" or "elsewhere"
  const char* name;
  const char* outName;
  const char* jobTicket;    // "conv", "creation", "self" or ""
  const char* limitTicket;  // "convLimit", "creationLimit" or ""
  const char* result;       // "out1", "out2" or "default"
};

class WatchFolderRecordTest : public DispatchFixture, public ::testing::WithParamInterface<RecordCase> {};

// Tickets by extension (compared without case), the result folder by the
// file's folder, the output name from the file name only.
TEST_P(WatchFolderRecordTest, NewFileBecomesARecord) {
  const RecordCase& c = GetParam();
  const std::map<std::string, std::string> tickets = {{"conv", "/t/conv.tik"},
                                                      {"creation", "/t/creation.tik"},
                                                      {"convLimit", "/t/conv.tikl"},
                                                      {"creationLimit", "/t/creation.tikl"}};
  for (const std::string& in : {In1(), In2()}) {
    g_convTicketPaths[in] = tickets.at("conv");
    g_convLimitPaths[in] = tickets.at("convLimit");
    g_creationTicketPaths[in] = tickets.at("creation");
    g_creationLimitPaths[in] = tickets.at("creationLimit");
  }
  const std::string folder = (root_ / c.folder).string();
  const std::string path = folder + "/" + c.name;
  const JobPtr job = MakeWatchFolderJob(path, 7);

  EXPECT_EQ(job->type, 0);
  EXPECT_EQ(job->priority, 7);
  EXPECT_EQ(job->file_path, path);
  EXPECT_EQ(job->source_folder, folder);
  EXPECT_EQ(job->out_name, c.outName);
  const std::string jobTicket = c.jobTicket == std::string("self") ? path : *c.jobTicket ? tickets.at(c.jobTicket) : "";
  const std::string limitTicket = *c.limitTicket ? tickets.at(c.limitTicket) : "";
  if (std::string(c.folder) == "elsewhere") {
    EXPECT_EQ(job->jtfile, c.jobTicket == std::string("self") ? path : "");
    EXPECT_EQ(job->lmtfile, "");
  } else {
    EXPECT_EQ(job->jtfile, jobTicket);
    EXPECT_EQ(job->lmtfile, limitTicket);
  }
  const std::string result = c.result == std::string("default") ? g_defaultResultFolder : (root_ / c.result).string();
  EXPECT_EQ(job->out_path, result);
  EXPECT_TRUE(job->email.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Records, WatchFolderRecordTest,
    ::testing::Values(RecordCase{"in1", "Report.PDF", "Report", "conv", "convLimit", "out1"},
                      RecordCase{"in2", "Report.DOC", "Report", "creation", "creationLimit", "out2"},
                      RecordCase{"in1", "Tickets.TIK", "Tickets", "self", "", "out1"},
                      RecordCase{"in1", "archive.tar.gz", "archive.tar", "creation", "creationLimit", "out1"},
                      RecordCase{"in1", "README", "README", "creation", "creationLimit", "out1"},
                      RecordCase{"in1", ".profile", ".profile", "creation", "creationLimit", "out1"},
                      RecordCase{"elsewhere", "a.pdf", "a", "", "", "default"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(DispatchFixture, ExtensionComesFromTheFileNameNeverTheFolder) {
  const auto parts = SplitJobPath("/srv/in.pdf/report");
  EXPECT_EQ(parts.folder, "/srv/in.pdf");
  EXPECT_EQ(parts.name, "report");
  EXPECT_EQ(parts.stem, "report");
  EXPECT_EQ(parts.ext, "");
  fs::create_directories(root_ / "in.pdf");
  WriteFile(root_ / "in.pdf" / "report", "x");
  auto job = MakeWatchFolderJob((root_ / "in.pdf" / "report").string(), 0);
  ASSERT_TRUE(AppendIncomingJob(std::move(job)));
  dispatcher_.RunPass();
  EXPECT_TRUE(IncomingInputs().empty());
  EXPECT_TRUE(g_smallQueue.IsEmpty() && g_largeQueue.IsEmpty() && g_creatorQueue.IsEmpty());
}

TEST_F(DispatchFixture, TicketCopyNamesFollowTheTicketAndTheWholeFileName) {
  EXPECT_EQ(TicketCopyBaseName("/srv/Tickets/Word.tik", "Report.DOC"), "_srv_tickets_wordReport.DOC");
  EXPECT_EQ(TicketCopyBaseName("C:\\T\\x.TIKD", "a.doc"), "c__t_xa.doc");
  EXPECT_EQ(TicketCopyBaseName(".tik", "a.doc"), ".tika.doc") << "a \".tik\" at the start is not cut";
  // A long name still fits a file name and keeps the document's name whole.
  const std::string longName(200, 'n');
  const std::string base = TicketCopyBaseName("/" + std::string(300, 't') + "/ü.tik", longName + ".doc");
  EXPECT_LE(base.size() + std::string("_99_use.tik").size(), 255u);
  EXPECT_EQ(base.substr(base.size() - longName.size() - 4), longName + ".doc");
  EXPECT_EQ(TicketCopyBaseName("/t/w.tik", "a.doc", 40), "_t_wa.doc");
  EXPECT_LE(TicketCopyBaseName("/tickets/word.tik", "a.doc", 30).size(), 30u - 16u);
}

// Two folders with one ticket and a document of one name each: every job
// keeps its own copy, which is removed with its record only.
TEST_F(DispatchFixture, TicketCopiesOfTwoFoldersNeverCollide) {
  const std::string ticket = Ticket("word.tik", "<Quorbis/>");
  g_creationTicketPaths[In1()] = ticket;
  g_creationTicketPaths[In2()] = ticket;
  Watch();
  const std::string first = Drop(In1(), "same.doc");
  Drop(In2(), "same.doc");
  EXPECT_EQ(TempTickets().size(), 2u);
  {
    std::lock_guard lock(g_csIncoming);
    ASSERT_EQ(g_incomingJobs.size(), 2u);
    EXPECT_NE(g_incomingJobs[0]->ticket_copy, g_incomingJobs[1]->ticket_copy);
    for (const JobPtr& job : g_incomingJobs) {
      EXPECT_EQ(job->jtfile, job->ticket_copy);
      EXPECT_EQ(ReadFile(job->ticket_copy), "<Quorbis/>");
      // A ticket may hold the PDF's passwords.
      EXPECT_EQ(fs::status(job->ticket_copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(g_incomingJobs[0]->priority, 3);
    EXPECT_EQ(g_incomingJobs[1]->priority, 0);
  }
  fs::remove(first);
  ASSERT_TRUE(PumpUntilIncoming(1));
  EXPECT_EQ(TempTickets().size(), 1u);
}

TEST_F(DispatchFixture, MissingTicketOrTicketFolderStillGivesAJob) {
  const std::string missing = (root_ / "tickets" / "missing.tik").string();
  g_creationTicketPaths[In1()] = missing;
  Watch();
  const std::string doc = Drop(In1(), "a.doc");
  {
    std::lock_guard lock(g_csIncoming);
    ASSERT_EQ(g_incomingJobs.size(), 1u);
    EXPECT_EQ(g_incomingJobs[0]->jtfile, "");
    EXPECT_EQ(g_incomingJobs[0]->ticket_copy, "");
  }
  EXPECT_NE(Logs().find("Cannot copy the job ticket \"" + missing + "\" for \"" + doc + "\""), std::string::npos)
      << Logs();
  // The job goes on with the default settings: no failed job.
  EXPECT_EQ(CountFailedJobs(Logs()), 0) << Logs();
}

// A job whose ticket copy failed names no copy, so the copy a later job
// makes under the same name is that job's alone: the first job's clean-up
// leaves it.
TEST_F(DispatchFixture, FailedAndSucceededTicketCopiesNeverShareAName) {
  const std::string ticket = (root_ / "tickets" / "word.tik").string();
  _JOB_RECORD failed;
  failed.file_path = In1() + "/same.doc";
  failed.jtfile = ticket;
  MakeTicketCopy(failed);
  Ticket("word.tik", "<Quorbis/>");
  _JOB_RECORD copied;
  copied.file_path = In2() + "/same.doc";
  copied.jtfile = ticket;
  MakeTicketCopy(copied);
  ASSERT_FALSE(copied.ticket_copy.empty());
  EXPECT_NE(failed.ticket_copy, copied.ticket_copy);
  DeleteOwnTicketCopy(failed);
  EXPECT_EQ(ReadFile(copied.ticket_copy), "<Quorbis/>");
}

TEST_F(DispatchFixture, UnwatchableFolderIsLoggedAndTheOthersWatched) {
  const std::string missing = (root_ / "missing").string();
  g_watchFolders = {{missing, Out1()}, {In2(), Out2()}};
  ASSERT_TRUE(watchers_.StartFolderWatchers({5, 9}));
  ASSERT_EQ(watchers_.pChangeHandler.size(), 2u);
  EXPECT_EQ(watchers_.pChangeHandler[1]->priority, 9);
  const std::string path = Drop(In2(), "b.pdf");
  {
    std::lock_guard lock(g_csIncoming);
    ASSERT_EQ(g_incomingJobs.size(), 1u);
    EXPECT_EQ(g_incomingJobs[0]->file_path, path);
    EXPECT_EQ(g_incomingJobs[0]->priority, 9);
    EXPECT_EQ(g_incomingJobs[0]->out_path, Out2());
  }
  const std::string line = "Error: Cannot watch the folder \"" + missing + "\" (no such folder)";
  const std::string logs = Logs();
  // Once in the log and once in the error log.
  const auto first = logs.find(line);
  ASSERT_NE(first, std::string::npos) << logs;
  EXPECT_NE(logs.find(line, first + 1), std::string::npos) << logs;
}

// The kernel allows a user 128 watcher instances by default: one per folder
// left every folder past that unwatched without a word.
TEST_F(DispatchFixture, MoreWatchFoldersThanTheKernelAllowsWatcherInstancesAreAllWatched) {
  g_watchFolders.clear();
  for (int i = 0; i < 130; ++i) {
    const std::string in = (root_ / ("many" + std::to_string(i))).string();
    fs::create_directories(in);
    g_watchFolders.push_back({in, Out1()});
  }
  ASSERT_TRUE(watchers_.StartFolderWatchers({}));
  const std::string path = Drop(g_watchFolders.back().in, "last.pdf");
  EXPECT_EQ(IncomingInputs(), std::vector<std::string>{path});
  EXPECT_EQ(Logs().find("Cannot watch"), std::string::npos);
}

// After lost notices the folder is read again: files no list or queue holds
// become jobs, the others are not doubled.
TEST_F(DispatchFixture, LostNoticesAreMadeUpByReadingTheFolderAgain) {
  Watch();
  Drop(In1(), "filed.pdf");
  Drop(In1(), "filed.doc");
  dispatcher_.RunPass();
  ASSERT_EQ(g_smallQueue.Count(), 1u);
  ASSERT_EQ(g_creatorQueue.Count(), 1u);
  const std::string listed = Drop(In1(), "listed.pdf");
  watchers_.DeleteFolderWatchers();  // notices of what follows are lost
  WriteFile(In1() + "/lost1.pdf", "%PDF");
  WriteFile(In1() + "/lost2.doc", "doc");
  fs::create_directories(In1() + "/sub.pdf");

  CWatchFolderHandler handler(4);
  handler.OnWatchOverflow(In1());
  auto inputs = IncomingInputs();
  std::sort(inputs.begin(), inputs.end());
  EXPECT_THAT(inputs, ElementsAre(listed, In1() + "/lost1.pdf", In1() + "/lost2.doc"));
  EXPECT_EQ(g_smallQueue.Count(), 1u);
  EXPECT_EQ(g_creatorQueue.Count(), 1u);
}

// A watch folder whose watch is lost is said so at once in the error log;
// once a folder of its name is back, the next re-check watches it again and
// takes what lies in it as a start does, and later files come by the watch.
// The other folders are served all along.
struct LostFolderCase {
  const char* name;
  void (*lose)(const fs::path& folder);
};
class LostWatchFolderTest : public DispatchFixture, public ::testing::WithParamInterface<LostFolderCase> {};

TEST_P(LostWatchFolderTest, IsLoggedAndWatchedAgainOnceBack) {
  Watch();
  GetParam().lose(In1());
  const std::string line = "Error: The watch folder \"" + In1() + "\" is no longer watched";
  const auto errorLog = [&] {
    return ReadFile(platform::DailyLogFileName((root_ / "logs").string(), platform::DailyLogKind::Error,
                                               platform::Clock().Local()));
  };
  ASSERT_TRUE(PumpUntil([&] { return errorLog().find(line) != std::string::npos; })) << Logs();
  const std::string other = Drop(In2(), "other.pdf");
  EXPECT_EQ(watchers_.RewatchLostFolders(), 0) << "not back yet";

  fs::create_directories(In1());
  const std::string early = In1() + "/early.pdf";
  WriteFile(early, "%PDF-1.4\n");
  EXPECT_EQ(watchers_.RewatchLostFolders(), 1);
  EXPECT_EQ(watchers_.RewatchLostFolders(), 0) << "watched already";
  const std::string later = Drop(In1(), "later.pdf");
  platform::MainEventLoop().RunFor(std::chrono::milliseconds(20));
  EXPECT_THAT(IncomingInputs(), ElementsAre(other, early, later));
  dispatcher_.RunPass();
  EXPECT_EQ(g_smallQueue.Count(), 3u);
  EXPECT_THAT(IncomingInputs(), ::testing::IsEmpty());
  EXPECT_EQ(Logs().find("Cannot watch"), std::string::npos) << Logs();
}

const LostFolderCase kLostFolderCases[] = {
    {"Deleted", [](const fs::path& folder) { fs::remove_all(folder); }},
    {"MovedAway", [](const fs::path& folder) { fs::rename(folder, folder.string() + "-moved"); }},
};
INSTANTIATE_TEST_SUITE_P(Lost, LostWatchFolderTest, ::testing::ValuesIn(kLostFolderCases),
                         [](const ::testing::TestParamInfo<LostFolderCase>& info) { return info.param.name; });

TEST_F(DispatchFixture, FolderExistsOnlyForFolders) {
  WriteFile(root_ / "plain", "x");
  EXPECT_TRUE(FolderExists(In1().c_str()));
  EXPECT_TRUE(FolderExists((root_ / "results").string().append("/").c_str()));
  EXPECT_FALSE(FolderExists((root_ / "plain").c_str()));
  EXPECT_FALSE(FolderExists((root_ / "missing").c_str()));
  EXPECT_FALSE(FolderExists(""));
  EXPECT_FALSE(FolderExists(nullptr));
}

}  // namespace
}  // namespace dispatchtest
