#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/xml/XmlDocument.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/intake/tests/DispatchTestSupport.h"
#include "server/core/log/LogView.h"
#include "server/core/run/WaitingList.h"
#include "server/core/run/ServiceThreads.h"

#include <gmock/gmock.h>

namespace dispatchtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> Names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
  return names;
}

// The InFilePath a ticket names, read back the way the ticket thread reads it.
std::string InFilePathOf(const std::string& ticketPath) {
  platform::xml::XmlDocument doc;
  if (!doc.load(ticketPath)) return "<not XML>";
  return doc.documentElement().firstChild().childElement("InFilePath").text();
}

using DispatcherTest = DispatchFixture;

// A PDF still being written must not hold up the files behind it, and is
// filed once its writer is done. Runs on the server's own dispatcher thread.
TEST_F(DispatcherTest, HeldOpenPdfWaitsWhileLaterFilesAreFiled) {
  if (!LeasesWork(root_)) GTEST_SKIP() << "no write leases on " << root_;
  Watch();
  const std::string slow = In1() + "/slow.pdf";
  platform::UniqueFd writer(::open(slow.c_str(), O_WRONLY | O_CREAT, 0644));
  ASSERT_TRUE(writer);
  ASSERT_EQ(::write(writer.get(), "%PDF", 4), 4);
  ASSERT_TRUE(PumpUntilIncoming(1));
  Drop(In1(), "later.pdf");
  Drop(In2(), "later.doc");

  // A file that stays on the list is looked at again after the pause between
  // passes; shortened here so that several passes run while the writer holds it.
  g_conversionTiming.stopWait = std::chrono::milliseconds(5);
  g_conversionTiming.passSleep = std::chrono::milliseconds(5);
  g_hStopEvent.Reset();
  std::thread thread(
      [&] { RunServiceLoop(DispatcherLoop([&] { dispatcher_.RunPass(); }, nullptr, [&] { OnDispatcherFailed(); })); });

  const auto filed = [] {
    std::lock_guard lock(g_csQueues);
    return Inputs(g_smallQueue);
  };
  const auto created = [] {
    std::lock_guard lock(g_csQueues);
    return g_creatorQueue.Count();
  };
  ASSERT_TRUE(PumpUntil([&] { return filed().size() == 1 && created() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // several passes
  EXPECT_THAT(Names(filed()), ElementsAre("later.pdf"));
  EXPECT_THAT(Names(IncomingInputs()), ElementsAre("slow.pdf"));

  ASSERT_EQ(::write(writer.get(), "-1.4\n", 5), 5);
  writer.Reset();
  EXPECT_TRUE(PumpUntil([&] { return filed().size() == 2; }));
  RequestServiceStop();
  thread.join();
  g_hStopEvent.Reset();
  g_conversionTiming = ConversionTiming{};
  EXPECT_FALSE(failed_);
  EXPECT_THAT(IncomingInputs(), IsEmpty());
  std::lock_guard lock(g_csQueues);
  ASSERT_EQ(g_smallQueue.Count(), 2u);
  const _JOB_RECORD* last = nullptr;
  for (const auto& [key, job] : g_smallQueue) last = job.get();
  EXPECT_EQ(last->file_path, slow) << "filed after the earlier files, with its final size";
  EXPECT_EQ(last->file_size, 9u);
  EXPECT_EQ(last->priority, 3);
}

TEST_F(DispatcherTest, HiddenFilesAreIgnoredAndStay) {
  g_creationTicketPaths[In1()] =
      Ticket("word.tik", "<Quorbis><Job><InFilePath>%FilePath%</InFilePath></Job></Quorbis>");
  Watch();
  const std::string hidden = Drop(In1(), ".~lock.report.doc");
  const std::string hiddenPdf = Drop(In1(), ".hidden.pdf");
  ASSERT_EQ(TempTickets().size(), 1u);
  dispatcher_.RunPass();
  EXPECT_THAT(IncomingInputs(), IsEmpty());
  EXPECT_TRUE(g_creatorQueue.IsEmpty() && g_smallQueue.IsEmpty() && g_largeQueue.IsEmpty() && g_ticketJobs.empty());
  EXPECT_TRUE(fs::exists(hidden));
  EXPECT_TRUE(fs::exists(hiddenPdf));
  EXPECT_THAT(TempTickets(), IsEmpty()) << "the hidden document's ticket copy goes";
}

// Removed before the dispatcher came to it: whether the watcher's notice
// arrives first or the dispatcher finds the file gone, no job and no ticket
// copy remain.
TEST_F(DispatcherTest, FileRemovedBeforeDispatchLeavesNothing) {
  g_creationTicketPaths[In1()] = Ticket("word.tik", "<Quorbis/>");
  Watch();
  const std::string noticed = Drop(In1(), "noticed.doc");
  const std::string unnoticed = Drop(In1(), "unnoticed.doc");
  ASSERT_EQ(TempTickets().size(), 2u);

  fs::remove(noticed);
  ASSERT_TRUE(PumpUntilIncoming(1));
  EXPECT_THAT(Names(IncomingInputs()), ElementsAre("unnoticed.doc"));
  EXPECT_EQ(TempTickets().size(), 1u);

  fs::remove(unnoticed);  // the dispatcher runs before its notice is handled
  dispatcher_.RunPass();
  platform::MainEventLoop().RunFor(std::chrono::milliseconds(50));
  EXPECT_THAT(IncomingInputs(), IsEmpty());
  EXPECT_THAT(TempTickets(), IsEmpty());
  EXPECT_TRUE(g_creatorQueue.IsEmpty() && g_ticketJobs.empty());
}

TEST_F(DispatcherTest, SameStemDifferentExtensionsKeepTheirOwnTicketCopies) {
  const std::string ticket = Ticket("office.tik", "<Quorbis><Job><InFilePath>%FilePath%</InFilePath></Job></Quorbis>");
  g_creationTicketPaths[In1()] = ticket;
  Watch();
  const std::string doc = Drop(In1(), "a.doc");
  const std::string xls = Drop(In1(), "a.xls");
  const auto copies = TempTickets();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_NE(copies[0], copies[1]);

  fs::remove(doc);
  ASSERT_TRUE(PumpUntilIncoming(1));
  ASSERT_EQ(TempTickets().size(), 1u) << "removing a.doc took only its own copy";
  EXPECT_NE(TempTickets()[0].find("a.xls"), std::string::npos);

  dispatcher_.RunPass();
  ASSERT_EQ(g_ticketJobs.size(), 1u);
  const _JOB_RECORD& job = *g_ticketJobs.front();
  EXPECT_EQ(job.file_path, g_tempTicketFolder + TempTickets()[0]);
  EXPECT_EQ(job.ticket_copy, job.file_path);
  EXPECT_EQ(InFilePathOf(job.file_path), xls);
  EXPECT_EQ(ReadFile(ticket), "<Quorbis><Job><InFilePath>%FilePath%</InFilePath></Job></Quorbis>")
      << "folder's ticket kept";
}

// The document's path is put in for every "%FilePath%" in one pass over the
// folder's ticket: a ticket full of them is filled in like any other.
TEST_F(DispatcherTest, AFolderTicketFullOfFilePathIsFilledInWhole) {
  constexpr std::size_t kTokens = 200000;
  std::string filler;
  for (std::size_t i = 0; i < kTokens; ++i) filler += "%FilePath%;";
  g_creationTicketPaths[In1()] = Ticket(
      "full.tik", "<Quorbis><Job><InFilePath>%FilePath%</InFilePath><Note>" + filler + "</Note></Job></Quorbis>");
  Watch();
  const std::string doc = Drop(In1(), "full.doc");
  dispatcher_.RunPass();
  ASSERT_EQ(g_ticketJobs.size(), 1u);
  const std::string& ticket = g_ticketJobs.front()->file_path;
  EXPECT_EQ(InFilePathOf(ticket), doc);
  std::string expected;
  for (std::size_t i = 0; i < kTokens; ++i) expected += doc + ";";
  EXPECT_EQ(ReadFile(ticket),
            "<Quorbis><Job><InFilePath>" + doc + "</InFilePath><Note>" + expected + "</Note></Job></Quorbis>");
}

TEST_F(DispatcherTest, WrongDefaultTicketSendsTheDocumentToTheFailedFolder) {
  const std::string ticket =
      Ticket("conv.tik", "<?xml version=\"1.0\"?><Quorbis><Parameters><InFilePath/></Parameters></Quorbis>");
  g_creationTicketPaths[In1()] = ticket;
  fs::create_directories(root_ / "failed" / "WatchFolder");
  WriteFile(root_ / "failed" / "WatchFolder" / "a.doc", "earlier failure");
  Watch();
  const std::string doc = Drop(In1(), "a.doc", "this document");
  dispatcher_.RunPass();

  EXPECT_NE(Logs().find("Error: Filename=\"" + doc + "\", Wrong Default Job Ticket"), std::string::npos) << Logs();
  EXPECT_FALSE(fs::exists(doc));
  EXPECT_EQ(ReadFile(root_ / "failed" / "WatchFolder" / "a.doc"), "earlier failure");
  EXPECT_EQ(ReadFile(root_ / "failed" / "WatchFolder" / "a_copy1.doc"), "this document");
  EXPECT_THAT(TempTickets(), IsEmpty()) << "the job's copy of the ticket is deleted";
  EXPECT_TRUE(fs::exists(ticket)) << "the folder's own ticket stays";
  EXPECT_TRUE(g_creatorQueue.IsEmpty() && g_ticketJobs.empty());
}

// With nowhere to put it the document stays in its folder.
TEST_F(DispatcherTest, WrongDefaultTicketKeepsTheDocumentWhenTheFailedFolderCannotTakeIt) {
  g_creationTicketPaths[In1()] = Ticket("conv.tik", " <Parameters></Parameters>");
  WriteFile(root_ / "blocker", "a file where a folder should be");
  g_failedFolder = (root_ / "blocker").string();
  Watch();
  const std::string doc = Drop(In1(), "b.doc", "keep me");
  dispatcher_.RunPass();
  EXPECT_NE(Logs().find("Wrong Default Job Ticket"), std::string::npos);
  EXPECT_EQ(ReadFile(doc), "keep me");
}

TEST_F(DispatcherTest, OutputNameSkipsResultsAlreadyThere) {
  WriteFile(root_ / "out1" / "report.pdf", "1");
  WriteFile(root_ / "out1" / "report_0.pdf", "2");
  Watch();
  Drop(In1(), "report.doc");
  dispatcher_.RunPass();
  ASSERT_EQ(g_creatorQueue.Count(), 1u);
  const _JOB_RECORD* job = g_creatorQueue.PeekFirst();
  EXPECT_EQ(job->out_name, "report_1");
  EXPECT_EQ(job->out_path, Out1());
}

// Documents of one stem dropped together would each become "<stem>.pdf", and
// the later result would replace the earlier one: a name a queued job holds
// is as taken as a result already there, as for the jobs of creation tickets.
TEST_F(DispatcherTest, SameStemDocumentsDroppedTogetherGetAnOutputNameEach) {
  Watch();
  Drop(In1(), "memo.txt");
  Drop(In1(), "memo.doc");
  dispatcher_.RunPass();
  // One filed in a later pass finds both names held by queued jobs.
  Drop(In1(), "memo.rtf");
  dispatcher_.RunPass();
  std::vector<std::string> names;
  for (const auto& [key, job] : g_creatorQueue) names.push_back(job->out_name);
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("memo", "memo_0", "memo_1"));
  // A job taken to be made keeps its name until its PDF is there.
  {
    JobPtr making = g_creatorQueue.TakeFirst();
    ASSERT_TRUE(making);
    const CJobInProgress held(*making);
    Drop(In1(), "memo.odt");
    dispatcher_.RunPass();
    std::vector<std::string> now;
    for (const auto& [key, job] : g_creatorQueue) now.push_back(job->out_name);
    EXPECT_THAT(now, ::testing::Not(::testing::Contains(making->out_name)));
    EXPECT_EQ(now.size(), 3u);
  }
  // The same stem in another result folder is another name.
  Drop(In2(), "memo.txt");
  dispatcher_.RunPass();
  std::vector<std::string> inOut2;
  for (const auto& [key, job] : g_creatorQueue)
    if (job->out_path == Out2()) inOut2.push_back(job->out_name);
  EXPECT_THAT(inOut2, ElementsAre("memo"));
}

TEST_F(DispatcherTest, TempFileRenamedToItsFinalNameBecomesOnePdfJob) {
  Watch();
  Drop(In1(), "x.tmp", "%PDF-1.4\n");
  ASSERT_THAT(Names(IncomingInputs()), ElementsAre("x.tmp"));
  fs::rename(In1() + "/x.tmp", In1() + "/x.pdf");
  ASSERT_TRUE(PumpUntil([] { return Names(IncomingInputs()) == std::vector<std::string>{"x.pdf"}; }));
  dispatcher_.RunPass();
  EXPECT_EQ(g_smallQueue.Count(), 1u);
  EXPECT_EQ(g_smallQueue.PeekFirst()->file_path, In1() + "/x.pdf");
  EXPECT_TRUE(g_creatorQueue.IsEmpty() && g_largeQueue.IsEmpty() && g_ticketJobs.empty());
  EXPECT_THAT(IncomingInputs(), IsEmpty());
}

// Moved in from a folder nobody watches: a new file like any other.
TEST_F(DispatcherTest, FileRenamedIntoAWatchFolderBecomesAJob) {
  Watch();
  fs::create_directories(root_ / "staging");
  WriteFile(root_ / "staging" / "moved.pdf", "%PDF-1.4\n");
  fs::rename(root_ / "staging" / "moved.pdf", In1() + "/moved.pdf");
  ASSERT_TRUE(PumpUntilIncoming(1));
  dispatcher_.RunPass();
  EXPECT_THAT(Inputs(g_smallQueue), ElementsAre(In1() + "/moved.pdf"));
}

// A pause that ended in a change is remembered: the file then waits twice
// that pause. Here the change is seen 4 s after the file's first look, so it
// waits 8 s after that change, not the 5 s a file seen changing only once does.
TEST_F(DispatcherTest, FileWaitsForQuietThatGrowsWithItsWritersPauses) {
  CDispatcher dispatcher(*this, &db_, SettleChecks::Unprivileged);
  Watch();
  const std::string kPdf = "%PDF-1.4\n%%EOF\n";
  const std::string settled = Drop(In1(), "settled.pdf", kPdf);
  const std::string growing = Drop(In1(), "growing.pdf", kPdf);
  clock_.Set(platform::ToLocalTime(std::chrono::system_clock::now()));
  dispatcher.RunPass();
  EXPECT_THAT(Inputs(g_smallQueue), IsEmpty()) << "just written";

  clock_.Advance(std::chrono::seconds(4));
  WriteFile(growing, kPdf + kPdf);
  dispatcher.RunPass();
  EXPECT_THAT(Inputs(g_smallQueue), IsEmpty()) << "settled.pdf has been quiet for 4 s only";

  clock_.Advance(std::chrono::seconds(2));
  dispatcher.RunPass();
  EXPECT_THAT(Inputs(g_smallQueue), ElementsAre(settled));
  EXPECT_THAT(IncomingInputs(), ElementsAre(growing));

  clock_.Advance(std::chrono::seconds(5));
  dispatcher.RunPass();
  EXPECT_THAT(IncomingInputs(), ElementsAre(growing)) << "quiet 7 s after a pause of 4 s";
  clock_.Advance(std::chrono::seconds(2));
  dispatcher.RunPass();
  EXPECT_THAT(Inputs(g_smallQueue), ElementsAre(settled, growing));
  EXPECT_EQ(g_smallQueue.PeekFirst()->file_size + kPdf.size(), (++g_smallQueue.begin())->second->file_size);
}

// A PDF that never gets its end marker (cut off, damaged) is not kept for
// ever: after two quiet minutes it goes to the engine, which says what is
// wrong with it.
TEST_F(DispatcherTest, PdfWithoutItsEndMarkerWaitsThenGoesToTheEngine) {
  CDispatcher dispatcher(*this, &db_, SettleChecks::Unprivileged);
  Watch();
  const std::string cut = Drop(In1(), "cut.pdf", "%PDF-1.4\n1 0 obj <<");
  clock_.Set(platform::ToLocalTime(std::chrono::system_clock::now()));
  dispatcher.RunPass();  // the first look: the dispatcher started after the file was written
  for (int minute = 0; minute < 2; ++minute) {
    clock_.Advance(std::chrono::seconds(59));
    dispatcher.RunPass();
    EXPECT_THAT(IncomingInputs(), ElementsAre(cut)) << "after " << minute + 1 << " minutes";
  }
  clock_.Advance(std::chrono::seconds(3));
  dispatcher.RunPass();
  EXPECT_THAT(Inputs(g_smallQueue), ElementsAre(cut));
}

// Upload tools write under a name of their own and rename the file when it
// is whole. The file under such a name is left where it is, with no job, no
// failure and no ticket copy, so the tool's rename works; the renamed file is
// the job.
TEST_F(DispatcherTest, UploadNamesAreLeftAloneUntilRenamed) {
  g_creationTicketPaths[In1()] = Ticket("word.tik", "<Quorbis><Job><InFilePath>%FilePath%</InFilePath></Job></Quorbis>");
  Watch();
  const std::vector<std::pair<std::string, std::string>> uploads = {
      {"a.pdf.filepart", "a.pdf"}, {"b.pdf.part", "b.pdf"}, {"c.doc.crdownload", "c.doc"},
      {"d.PDF.TMP", "d.pdf"},      {".e.pdf.x1Y2z3", "e.pdf"}, {"~$f.docx", "f.docx"}};
  for (const auto& [writing, final] : uploads) Drop(In1(), writing, "%PDF-1.4\n%%EOF\n");
  dispatcher_.RunPass();
  EXPECT_THAT(IncomingInputs(), IsEmpty());
  EXPECT_TRUE(g_creatorQueue.IsEmpty() && g_smallQueue.IsEmpty() && g_ticketJobs.empty());
  EXPECT_THAT(TempTickets(), IsEmpty());
  EXPECT_TRUE(fs::is_empty(root_ / "failed")) << "nothing refused";
  for (const auto& [writing, final] : uploads) {
    ASSERT_TRUE(fs::exists(In1() + "/" + writing)) << writing;
    fs::rename(In1() + "/" + writing, In1() + "/" + final);
  }
  ASSERT_TRUE(PumpUntilIncoming(uploads.size()));
  dispatcher_.RunPass();
  EXPECT_THAT(Names(Inputs(g_smallQueue)), ::testing::UnorderedElementsAre("a.pdf", "b.pdf", "d.pdf", "e.pdf"));
  EXPECT_THAT(Names(Inputs(g_ticketJobs)), ::testing::SizeIs(2)) << "c.doc and f.docx with the folder's ticket";
}

// A file of a watch folder without an extension cannot become any kind of
// job: it is refused to the failed folder with a note, not left to sit.
TEST_F(DispatcherTest, FileWithoutAnExtensionIsRefusedWithANote) {
  Watch();
  const std::string bare = Drop(In1(), "README", "plain words");
  dispatcher_.RunPass();
  EXPECT_FALSE(fs::exists(bare));
  EXPECT_EQ(ReadFile(root_ / "failed" / "WatchFolder" / "README"), "plain words");
  EXPECT_NE(ReadFile(root_ / "out1" / "README_error.txt").find("has no extension"), std::string::npos);
  EXPECT_NE(Logs().find("Error: Filename=\"" + bare + "\", The file has no extension"), std::string::npos) << Logs();
  EXPECT_TRUE(g_creatorQueue.IsEmpty() && g_smallQueue.IsEmpty() && g_ticketJobs.empty());
}

// A file without an extension that the failed folder cannot take is refused
// once: one failed-job line and one note. It waits in its folder, met again
// (the next start's listing) it is refused no second time, and it goes once
// the folder takes it.
TEST_F(DispatcherTest, RefusedFileTheFailedFolderCannotTakeWaitsWithItsOneNote) {
  // The list of waiting sources is the installation's, kept in its system folder.
  struct SystemDirOfTheTest {
    explicit SystemDirOfTheTest(const fs::path& dir) {
      if (const char* value = std::getenv("QUORBIS_SYSTEM_DIR")) old = value;
      ::setenv("QUORBIS_SYSTEM_DIR", dir.c_str(), 1);
    }
    ~SystemDirOfTheTest() {
      if (old)
        ::setenv("QUORBIS_SYSTEM_DIR", old->c_str(), 1);
      else
        ::unsetenv("QUORBIS_SYSTEM_DIR");
      ReloadUnarchivedSources();
    }
    std::optional<std::string> old;
  } systemDir(root_ / "system");
  fs::create_directories(platform::QuorbisDir());
  ReloadUnarchivedSources();
  const fs::path refused = root_ / "failed" / "WatchFolder";
  WriteFile(refused, "not a folder");
  Watch();
  const std::string bare = Drop(In1(), "README", "plain words");
  dispatcher_.RunPass();
  EXPECT_EQ(ReadFile(bare), "plain words");
  const fs::path note = root_ / "out1" / "README_error.txt";
  EXPECT_NE(ReadFile(note).find("has no extension"), std::string::npos);
  WriteFile(note, "read by its user");
  const std::string line = "Error: Filename=\"" + bare + "\", The file has no extension";
  const auto lines = [&] {
    const std::string logs = Logs();
    std::size_t n = 0;
    for (auto at = logs.find(line); at != std::string::npos; at = logs.find(line, at + 1)) ++n;
    return n;
  };
  const std::size_t linesOfTheRefusal = lines();

  // As after a restart: the list is read from its file, and the start's
  // listing finds the file again.
  ReloadUnarchivedSources();
  ASSERT_EQ(LoadWaitingList({3, 0}, db_), 1);
  ASSERT_TRUE(PumpUntil([&] {
    dispatcher_.RunPass();
    return IncomingInputs().empty();
  }));
  EXPECT_EQ(ReadFile(note), "read by its user");
  EXPECT_EQ(lines(), linesOfTheRefusal) << Logs();
  EXPECT_EQ(ReadFile(bare), "plain words");

  fs::remove(refused);
  EXPECT_EQ(RetryUnarchivedSources(), 0u);
  EXPECT_EQ(ReadFile(refused / "README"), "plain words");
  EXPECT_FALSE(fs::exists(bare));
}

// A path longer than a record holds never becomes a job and leaves no copy.
// The file cannot run, so it is refused like any such job: it leaves the
// watch folder for the failed folder under a name that fits, with its note.
// A file that waited through a stop is refused by the start's listing alike.
TEST_F(DispatcherTest, OverlongPathIsRefusedToTheFailedFolderWithItsNote) {
  g_creationTicketPaths[In1()] = Ticket("word.tik", "<Quorbis/>");
  std::string stem;
  for (int i = 0; i < 124; ++i) stem += "\xC3\xA9";  // a name cut anywhere must not split one
  const std::string waited = In1() + "/" + stem + "w.doc";
  WriteFile(waited, "w");
  ASSERT_EQ(LoadWaitingList({3, 0}, db_), 0);
  Watch();
  const std::string dropped = In1() + "/" + stem + ".doc";
  ASSERT_GT(dropped.size(), kJobPathMax);
  WriteFile(dropped, "x");
  ASSERT_TRUE(PumpUntil([&] { return !fs::exists(dropped); })) << Logs();
  EXPECT_NE(Logs().find("too long"), std::string::npos);
  EXPECT_THAT(IncomingInputs(), IsEmpty());
  EXPECT_THAT(TempTickets(), IsEmpty());
  EXPECT_FALSE(fs::exists(waited));

  std::vector<fs::path> failed;
  for (const auto& entry : fs::directory_iterator(fs::path(g_failedFolder) / "WatchFolder"))
    failed.push_back(entry.path());
  ASSERT_EQ(failed.size(), 2u);
  std::vector<std::string> contents;
  for (const fs::path& path : failed) {
    EXPECT_LE(path.string().size(), kJobPathMax) << path;
    EXPECT_EQ(path.extension(), ".doc");
    const std::string name = path.filename().string();
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '\xC3') {
        EXPECT_TRUE(i + 1 < name.size() && name[i + 1] == '\xA9') << name;
        ++i;
      } else {
        EXPECT_NE(name[i], '\xA9') << name;
      }
    }
    contents.push_back(ReadFile(path));
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"w", "x"}));
  std::vector<std::string> notes;
  for (const auto& entry : fs::directory_iterator(Out1()))
    if (entry.path().string().ends_with("_error.txt")) notes.push_back(ReadFile(entry.path()));
  ASSERT_EQ(notes.size(), 1u);  // both cut to the same name: the later note stands
  EXPECT_NE(notes[0].find("The path of the file is too long ("), std::string::npos) << notes[0];
}

struct FilingCase {
  const char* name;
  int sizeBoundary;
  std::size_t bytes;
  const char* where;  // "small", "large", "tickets", "creator"
};

class DispatcherFilingTest : public DispatchFixture, public ::testing::WithParamInterface<FilingCase> {};

TEST_P(DispatcherFilingTest, FilesByKindAndSize) {
  const FilingCase& c = GetParam();
  g_nSizeBoundary = c.sizeBoundary;
  Watch();
  const std::string path = Drop(In2(), c.name, std::string(c.bytes, 'x'));
  dispatcher_.RunPass();
  std::map<std::string, std::vector<std::string>> found = {{"small", Inputs(g_smallQueue)},
                                                           {"large", Inputs(g_largeQueue)},
                                                           {"tickets", Inputs(g_ticketJobs)},
                                                           {"creator", Inputs(g_creatorQueue)}};
  for (const auto& [where, inputs] : found) {
    if (where == c.where) {
      EXPECT_THAT(inputs, ElementsAre(path)) << where;
    } else {
      EXPECT_THAT(inputs, IsEmpty()) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DispatcherFilingTest,
                         ::testing::Values(FilingCase{"small.pdf", 1, 1048575, "small"},
                                           FilingCase{"edge.PDF", 1, 1048576, "large"},
                                           FilingCase{"any.pdf", 0, 10, "large"},
                                           FilingCase{"job.TIK", 1, 0, "tickets"},
                                           FilingCase{"letter.doc", 1, 10, "creator"}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name + "_" + std::to_string(info.param.sizeBoundary);
                         });

// A PDF of 4 GB and more is a large file: its size must not wrap to the few
// bytes above a multiple of 4 GB. The file is sparse, so it costs no disk.
TEST_F(DispatcherTest, PdfOfFourGigabytesOrMoreIsFiledLarge) {
  Watch();
  const std::string path = Drop(In1(), "huge.pdf");
  fs::resize_file(path, (std::uintmax_t{1} << 32) + 10);
  dispatcher_.RunPass();
  EXPECT_THAT(Inputs(g_largeQueue), ElementsAre(path));
  EXPECT_THAT(Inputs(g_smallQueue), IsEmpty());
}

TEST_F(DispatcherTest, OnlyALimitationTicketGivesEachDocumentItsOwnDefaultTicket) {
  const std::string limit = Ticket("limit.tikl", "<Quorbis/>");
  g_creationLimitPaths[In1()] = limit;
  g_creationLimitPaths[In2()] = limit;
  Watch();
  // Same name in two folders, and a name that is markup in XML.
  const std::string first = Drop(In1(), "Tom & <Jerry>.doc");
  const std::string second = Drop(In2(), "Tom & <Jerry>.doc");
  dispatcher_.RunPass();

  ASSERT_EQ(g_ticketJobs.size(), 2u);
  std::set<std::string> tickets;
  for (const JobPtr& job : g_ticketJobs) {
    tickets.insert(job->file_path);
    EXPECT_EQ(fs::path(job->file_path).parent_path(), root_ / "system");
    EXPECT_EQ(job->lmtfile, limit);
    EXPECT_TRUE(job->jtfile.empty());
    EXPECT_TRUE(job->out_name.empty());
  }
  ASSERT_EQ(tickets.size(), 2u) << "no job takes another's ticket";
  EXPECT_EQ(InFilePathOf(g_ticketJobs[0]->file_path), first);
  EXPECT_EQ(InFilePathOf(g_ticketJobs[1]->file_path), second);
  EXPECT_EQ(fs::path(g_ticketJobs[0]->file_path).filename(), "Tom & <Jerry>_deftik.tik");
  for (const JobPtr& job : g_ticketJobs)
    EXPECT_EQ(fs::status(job->file_path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a filled-in ticket may hold the PDF's passwords";

  platform::xml::XmlDocument doc;
  ASSERT_TRUE(doc.load(g_ticketJobs[0]->file_path));
  const auto tickets0 = doc.documentElement().childElement("Tickets");
  EXPECT_EQ(tickets0.selectSingleNode("PageSetup/PaperW").text(), "8.50");
  EXPECT_EQ(tickets0.selectSingleNode("Security/BIT128").getAttribute("Mark"), "0");
  EXPECT_EQ(tickets0.selectSingleNode("WatermarkOptions/TextValue_FontSize").text(), "72");
}

// A clock that fails as often as the test says, then works: filing a PDF,
// whose key is made from the time, throws; the log lines after it are written.
// Fails the next `failures` readings after the next `passing` ones. A
// dispatcher pass reads the time once before it looks at the files, then once
// for each job it files. The time is an hour ahead, so the files the tests
// drop have been quiet long enough to be taken.
class FailingClock final : public platform::IClock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    if (passing > 0) {
      --passing;
    } else if (failures > 0) {
      --failures;
      throw std::runtime_error("clock failure");
    }
    return at_;
  }
  std::chrono::steady_clock::time_point SteadyNow() const override { return std::chrono::steady_clock::now(); }
  mutable std::atomic<int> passing{0};
  mutable std::atomic<int> failures{0};

 private:
  const std::chrono::system_clock::time_point at_ = std::chrono::system_clock::now() + std::chrono::hours(1);
};

// An entry the dispatcher cannot file keeps its job: the reason is logged and
// the job waits on the list for the next pass. One that fails pass after pass
// goes to the failed folder with an error note, taking the ticket copy made
// for it alone; the folder's ticket, which every job of the folder shares,
// stays.
TEST_F(DispatcherTest, EntryThatCannotBeFiledIsKeptThenFailedWithANote) {
  const std::string shared = Ticket("conversion.tik", "<Quorbis/>");
  g_convTicketPaths[In1()] = shared;
  Watch();
  const std::string pdf = Drop(In1(), "a.pdf");
  const std::string retried = Drop(In1(), "b.pdf");
  ASSERT_EQ(TempTickets().size(), 2u);
  // Until it is given up the job has no outcome: only the last attempt
  // writes the failure line the Unsuccessful counter counts.
  const std::string retry = "Cannot file the job of \"" + pdf + "\" (clock failure); it is tried again";
  const std::string line = "Error: Filename=\"" + pdf + "\", Cannot file the job (clock failure)";
  {
    FailingClock clock;
    platform::ScopedClock scoped(clock);
    // The first entry fails, the second is filed; the failed one is not
    // tried again in the same pass.
    clock.passing = 1;
    clock.failures = 1;
    dispatcher_.TakeIncomingEntries();
    EXPECT_THAT(IncomingInputs(), ElementsAre(pdf));
    EXPECT_EQ(g_smallQueue.Count(), 1u);
    EXPECT_NE(Logs().find(retry), std::string::npos) << Logs();
    EXPECT_EQ(CountFailedJobs(Logs()), 0) << Logs();
    for (int pass = 0; pass < 2; ++pass) {
      clock.passing = 1;
      clock.failures = 1;
      dispatcher_.TakeIncomingEntries();
    }
  }
  EXPECT_THAT(IncomingInputs(), IsEmpty());
  EXPECT_EQ(g_smallQueue.Count(), 1u);
  EXPECT_NE(Logs().find(line), std::string::npos) << Logs();
  EXPECT_EQ(CountFailedJobs(Logs()), 1) << Logs();
  EXPECT_EQ(TempTickets().size(), 1u) << "the filed job keeps its copy, the failed one's is gone";
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(ReadFile(root_ / "failed" / "WatchFolder" / "a.pdf"), "%PDF-1.4\n");
  EXPECT_TRUE(fs::exists(fs::path(Out1()) / "a_error.txt"));
  EXPECT_TRUE(fs::exists(retried));
  EXPECT_EQ(JobsInProgressCount(), 0u);
  EXPECT_FALSE(failed_);
}

// A mailed file that can be no job (no extension, hidden) is answered, since
// its mail is gone: the sender gets the error mail with the reason and the
// file joins the sender's failed files, so the mail folder is left empty. A
// watch folder's file without an extension goes to the failed folder.
TEST_F(DispatcherTest, MailedFileWithoutExtensionOrHiddenIsAnsweredAndLeavesTheMailFolder) {
  std::vector<ErrorReportMail> mails;
  SetErrorReportMailer([&](const ErrorReportMail& mail) {
    mails.push_back(mail);
    return true;
  });
  const fs::path mailFolder = root_ / "mail" / "ann@example.org";
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {"scan", "The file has no extension, so its type cannot be told"},
      {".profile", "The file name begins with a dot, so the file is hidden"},
  };
  for (const auto& c : cases) {
    testsupport::WriteFileMakingFolders(mailFolder / c.name, "bytes of " + c.name);
    auto job = std::make_unique<_JOB_RECORD>();
    job->type = 1;
    job->file_path = (mailFolder / c.name).string();
    job->source_folder = mailFolder.string();
    job->out_name = c.name;
    job->out_path = Out1();
    job->email = "ann@example.org";
    ASSERT_TRUE(AppendIncomingJob(std::move(job)));
  }
  const std::string watched = (root_ / "in1" / "noext").string();
  WriteFile(watched, "x");
  auto folderJob = std::make_unique<_JOB_RECORD>();
  folderJob->file_path = watched;
  ASSERT_TRUE(AppendIncomingJob(std::move(folderJob)));

  dispatcher_.TakeIncomingEntries();
  SetErrorReportMailer(nullptr);

  ASSERT_EQ(mails.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(mails[i].to, "ann@example.org");
    EXPECT_EQ(mails[i].subject, "Quorbis Failed");
    EXPECT_EQ(mails[i].body, cases[i].reason + " (" + cases[i].name + ")");
    EXPECT_EQ(ReadFile(root_ / "failed" / "Email" / "ann@example.org" / cases[i].name), "bytes of " + cases[i].name);
    EXPECT_NE(Logs().find(cases[i].reason), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(mailFolder));
  EXPECT_FALSE(fs::exists(watched));
  EXPECT_EQ(ReadFile(root_ / "failed" / "WatchFolder" / "noext"), "x");
  EXPECT_EQ(g_smallQueue.Count() + g_largeQueue.Count() + g_creatorQueue.Count(), 0u);
}

// A scheduled job whose row is already deleted is kept the same way when its
// filing fails once: the next pass files it.
TEST_F(DispatcherTest, ScheduledJobWhoseFilingFailsOnceIsFiledNextPass) {
  const std::string pdf = (root_ / "in1" / "scheduled.pdf").string();
  WriteFile(pdf, "%PDF-1.4\n");
  auto job = std::make_unique<_JOB_RECORD>();
  job->file_path = pdf;
  job->out_name = "scheduled";
  job->out_path = Out1();
  ASSERT_TRUE(AppendIncomingJob(std::move(job)));
  FailingClock clock;
  platform::ScopedClock scoped(clock);
  clock.passing = 1;
  clock.failures = 1;
  dispatcher_.TakeIncomingEntries();
  EXPECT_THAT(IncomingInputs(), ElementsAre(pdf));
  dispatcher_.TakeIncomingEntries();
  EXPECT_THAT(IncomingInputs(), IsEmpty());
  EXPECT_EQ(g_smallQueue.Count(), 1u);
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_EQ(CountFailedJobs(Logs()), 0) << "a job filed in the end did not fail: " << Logs();
}

// A document the dispatcher has in hand, or has filed as a job of its own
// ticket, is held by that job: lost notices make its folder be read again,
// and that gives it no second job. Once its job is gone it is new again.
TEST_F(DispatcherTest, RescanPassesOverDocumentsInHandOrFiledAsTicketJobs) {
  g_creationLimitPaths[In1()] = Ticket("limit.tikl", "<Quorbis/>");
  g_creationTicketPaths[In2()] =
      Ticket("creation.tik", "<Quorbis><Job><InFilePath>%FilePath%</InFilePath></Job></Quorbis>");
  // Asked for the system folder while a document is being filed, this host
  // reads both watch folders again right then: once, as a doubled document
  // would be filed again and ask again.
  struct RescanningHost : CDispatcherHost {
    std::string dir;
    std::vector<std::string> folders;
    mutable std::vector<std::string> doubled;
    mutable bool rescanned = false;
    std::string DispatcherSystemDir() const override {
      if (std::exchange(rescanned, true)) return dir;
      CWatchFolderHandler handler;
      for (const std::string& folder : folders) handler.OnWatchOverflow(folder);
      const std::vector<std::string> inputs = IncomingInputs();
      doubled.insert(doubled.end(), inputs.begin(), inputs.end());
      return dir;
    }
    void OnDispatcherFailed() override {}
  } host;
  host.dir = DispatcherSystemDir();
  host.folders = {In1(), In2()};
  CDispatcher dispatcher(host, &db_);
  Watch();
  const std::string letter = Drop(In1(), "letter.doc");
  const std::string memo = Drop(In2(), "memo.doc");
  // The dispatcher started after the files were written: they are quiet
  // from its first look on.
  dispatcher.RunPass();
  ASSERT_EQ(g_ticketJobs.size(), 0u);
  clock_.Advance(CIntakeSettle::kMinSettle);
  dispatcher.RunPass();
  ASSERT_EQ(g_ticketJobs.size(), 2u);
  EXPECT_THAT(host.doubled, IsEmpty()) << "a document in the dispatcher's hand got a second job";
  EXPECT_EQ(JobsInProgressCount(), 0u);

  watchers_.DeleteFolderWatchers();
  CWatchFolderHandler handler;
  for (const std::string& folder : host.folders) handler.OnWatchOverflow(folder);
  EXPECT_THAT(IncomingInputs(), IsEmpty()) << "a document whose ticket job waits got a second job";

  {
    std::lock_guard lock(g_csIncoming);
    g_ticketJobs.clear();
  }
  for (const std::string& folder : host.folders) handler.OnWatchOverflow(folder);
  EXPECT_THAT(IncomingInputs(), ElementsAre(letter, memo));
}

// A schedule row's ticket is shared by every run of it: the job's filled-in
// ticket is a file of its own and the shared one stays as it was.
TEST_F(DispatcherTest, DueScheduleRowsBecomeJobsOnceAMinute) {
  const std::string doc = (root_ / "in2" / "Quarterly.DOC").string();
  WriteFile(doc, "document");
  const std::string shared = "<Quorbis><Job><InFilePath>%FilePath%</InFilePath></Job></Quorbis>";
  const std::string ticket = Ticket("scheduled.tik", shared);
  const auto insert = [&](const std::string& path, const std::string& when) {
    ASSERT_TRUE(db_.ExecuteSQL(
        "INSERT INTO schedule (file_path, begin_time, out_path, type, email, jtfile, lmtfile) VALUES (?,?,?,?,?,?,?)",
        {path, when, Out2(), std::int64_t{1}, "ops@example.org", ticket, ""}));
  };
  insert(doc, "2030-06-01 10:15:30");
  insert(In2() + "/later.doc", "2030-06-01 11:00:00");

  platform::FakeClock clock(platform::LocalTime{2030, 6, 1, 10, 15, 10, 6, 0});
  platform::ScopedClock scoped(clock);
  dispatcher_.RunPass();  // the first pass always consults: nothing is due yet
  EXPECT_THAT(IncomingInputs(), IsEmpty());

  clock.Set(platform::LocalTime{2030, 6, 1, 10, 16, 5, 6, 0});
  dispatcher_.ConsultSchedule();
  ASSERT_THAT(IncomingInputs(), ElementsAre(doc));
  {
    std::lock_guard lock(g_csIncoming);
    const _JOB_RECORD& job = *g_incomingJobs.front();
    EXPECT_EQ(job.type, 1);
    EXPECT_EQ(job.priority, 0);
    EXPECT_EQ(job.out_name, "quarterly");
    EXPECT_EQ(job.out_path, Out2());
    EXPECT_EQ(job.email, "ops@example.org");
    EXPECT_EQ(job.jtfile, ticket);
    EXPECT_TRUE(job.source_folder.empty() && job.ticket_copy.empty());
  }
  std::vector<ScheduleRow> left;
  ASSERT_TRUE(TakeDueScheduleRows("2099-01-01 00:00:00", left, db_));
  ASSERT_EQ(left.size(), 1u) << "the due row was deleted, the later one stayed";
  EXPECT_EQ(left[0].begin_time, "2030-06-01 11:00:00");
  insert(doc, "2030-06-01 10:16:00");

  dispatcher_.RunPass();  // same minute: the table is not read again
  ASSERT_EQ(g_ticketJobs.size(), 1u);
  EXPECT_EQ(ReadFile(ticket), shared);
  const std::string filled = g_ticketJobs.front()->file_path;
  EXPECT_NE(filled, ticket);
  EXPECT_EQ(InFilePathOf(filled), doc);
  EXPECT_THAT(IncomingInputs(), IsEmpty());

  clock.Set(platform::LocalTime{2030, 6, 1, 10, 17, 0, 6, 0});
  dispatcher_.ConsultSchedule();
  EXPECT_THAT(IncomingInputs(), ElementsAre(doc));
}

TEST(DispatcherTicketTextTest, EscapesEveryMarkupCharacter) {
  EXPECT_EQ(EscapeXmlText("a&b<c>d\"e'f/ü"), "a&amp;b&lt;c&gt;d&quot;e&apos;f/ü");
  const std::string path = "/in/]]> & <!-- 'x' \"y\".doc";
  platform::xml::XmlDocument doc;
  ASSERT_TRUE(doc.loadXML(DefaultCreationTicketText(path))) << doc.parseError();
  EXPECT_EQ(doc.documentElement().nodeName(), "Quorbis");
  EXPECT_EQ(doc.documentElement().selectSingleNode("Tickets/InFilePath").text(), path);
  EXPECT_EQ(doc.documentElement().selectSingleNode("Tickets/OutFolder").text(), "");
}

}  // namespace
}  // namespace dispatchtest
