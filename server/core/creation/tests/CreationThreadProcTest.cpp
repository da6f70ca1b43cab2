// The creation road end to end: jobs of the creator queue go through the
// creation pass to the stand-in creator, which consumes the announcement and
// answers as the test tells it, with Ghostscript making the PDFs.

#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/creation/PrinterScheduler.h"
#include "server/core/creation/tests/CreationTestSupport.h"
#include "server/core/tickets/CreationLimits.h"
#include "server/core/tickets/TicketsProc.h"

namespace creationtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class CreationThreadTest : public CreationFixture {
 protected:
  // The document at `source` filed again as a restart's listing files it,
  // the same file (Queue would write it anew).
  void QueueAgain(const std::string& source, const std::string& outName) {
    auto again = std::make_unique<_JOB_RECORD>();
    again->file_path = source;
    again->out_path = Out1();
    again->out_name = outName;
    std::lock_guard lock(g_csQueues);
    ASSERT_TRUE(g_creatorQueue.Add(MakeJobKey(again.get()), std::move(again)));
  }
};

TEST_F(CreationThreadTest, MadePdfIsDeliveredAndTheAnnouncementConsumed) {
  const _JOB_RECORD& job = Queue("report.txt", "text to print\n", "report");
  WriteSettings(job, {JobPdfSection::kGeneral, JobPdfSection::kSecurity});
  const std::string source = job.file_path;
  const std::string pdf = Out1() + "/report.pdf";
  StartPass();

  const CreatorRun creator = NextCreator();
  EXPECT_EQ(creator.output, pdf);
  EXPECT_EQ(fs::path(creator.document).parent_path(), fs::path(g_tempTicketFolder).parent_path())
      << "the creator prints the temporary copy";
  EXPECT_EQ(ReadFile(creator.document), "text to print\n");
  EXPECT_EQ(creator.sections, (std::set<std::string>{"PDFGeneral", "PDFSecurity"}));
  EXPECT_TRUE(g_bCreationActive.load());
  EXPECT_EQ(g_nCreating.load(), 1);
  EXPECT_EQ(g_serverState.load(), kServerCreationMode);
  // Every settings key is blanked by the reader, present or not.
  EXPECT_EQ(Channel(kCreatorOutputKey), pdf);
  EXPECT_EQ(Channel(kCreatorStatusKey), "-1");
  for (const std::string_view key : kCreatorSettingsKeys) EXPECT_EQ(Channel(key), "") << key;
  EXPECT_THAT(TempTickets(), ::testing::ElementsAre(fs::path(creator.document).filename().string()))
      << "the settings files are consumed, only the copy is left";

  Tell(creator, "pdf");
  EXPECT_TRUE(PassResult());
  EXPECT_EQ(testsupport::CaptureShell("pdfinfo " + testsupport::ShellQuote(pdf) + " | awk '/^Pages:/ {print $2}'"),
            "1\n");
  EXPECT_EQ(Channel(kCreatorStatusKey), "1-" + pdf) << "the answer stays until the next announcement";
  EXPECT_TRUE(TempTickets().empty()) << "the temporary copy goes with the job";
  EXPECT_FALSE(fs::exists(source)) << "the source left its watch folder";
  EXPECT_TRUE(fs::exists(Out1() + "/report.txt"));
  EXPECT_TRUE(LogsHave("Creating file report.pdf"));
  EXPECT_TRUE(LogsHave("Succeed Creation for report.pdf"));
  EXPECT_FALSE(g_bCreationActive.load());
  EXPECT_EQ(g_nCreating.load(), 0);
  EXPECT_EQ(JobsInProgressCount(), 0u);
}

TEST_F(CreationThreadTest, FailedAnswerMovesTheDocumentAndWritesTheErrorNote) {
  const _JOB_RECORD& job = Queue("letter.TXT", "text\n", "letter");
  WriteSettings(job, {JobPdfSection::kCompression});
  WriteFile(LimitMarkerPath(Out1(), "letter"), "");
  const std::string source = job.file_path;
  StartPass();
  const CreatorRun creator = NextCreator();
  Tell(creator, "fail Ghostscript failed (exit code 1)");
  EXPECT_TRUE(PassResult());

  // The chain's reason reaches the operator.
  const std::string reason = "Error: Filename=\"" + source + "\" for Creation: Ghostscript failed (exit code 1)";
  EXPECT_TRUE(LogsHave(reason));
  EXPECT_TRUE(ErrorLogHas(reason));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_TRUE(fs::exists(Failed(std::string(kFailedDay) + "/letter.TXT")));
  // And the user, in the note.
  EXPECT_THAT(ReadFile(Out1() + "/letter_error.txt"),
              HasSubstr("Creation failed diring the processing of the file: Ghostscript failed (exit code 1) (" +
                        source + ")"));
  const std::string line =
      "Error: Filename=\"" + source + "\" for Creation, please check Failed folder " + g_failedFolder;
  EXPECT_TRUE(LogsHave(line));
  EXPECT_TRUE(ErrorLogHas(line));
  EXPECT_FALSE(fs::exists(LimitMarkerPath(Out1(), "letter")));
  EXPECT_TRUE(TempTickets().empty());
  EXPECT_FALSE(fs::exists(Out1() + "/letter.pdf"));
}

// A ticket's result sub-folder swapped for a link to a folder of the account
// while the document is made: the error note goes nowhere through the link,
// and the log says why.
TEST_F(CreationThreadTest, AResultSubFolderSwappedForALinkGetsNoNoteThroughIt) {
  const fs::path secret = root_ / "private";
  fs::create_directories(secret);
  _JOB_RECORD& job = Queue("letter.txt", "text\n", "letter");
  job.out_path = Out1() + "/hold";
  fs::create_directories(job.out_path);
  StartPass();
  const CreatorRun creator = NextCreator();
  EXPECT_EQ(creator.output, Out1() + "/hold/letter.pdf");
  fs::rename(Out1() + "/hold", Out1() + "/away");
  fs::create_directory_symlink(secret, Out1() + "/hold");
  Tell(creator, "fail Ghostscript failed (exit code 1)");
  EXPECT_TRUE(PassResult());

  EXPECT_TRUE(fs::is_empty(secret)) << "nothing was written through the link";
  EXPECT_TRUE(fs::is_empty(Out1() + "/away"));
  const std::string line = "Error: the note \"letter_error.txt\" is not written. The result folder \"" + Out1() +
                           "/hold\" cannot take the results: a folder on its path is a link, which is never followed";
  EXPECT_TRUE(LogsHave(line)) << Logs();
  EXPECT_TRUE(ErrorLogHas(line));
  EXPECT_TRUE(fs::exists(Failed(std::string(kFailedDay) + "/letter.txt"))) << "the job failed as it would have";
}

TEST_F(CreationThreadTest, FailureWhoseDocumentCannotReachTheFailedFolderSaysWhereItStays) {
  const _JOB_RECORD& job = Queue("letter.txt", "text\n", "letter");
  const std::string source = job.file_path;
  StartPass();
  const CreatorRun creator = NextCreator();
  // The failed folder is replaced by a file while the job runs.
  fs::remove_all(root_ / "failed");
  WriteFile((root_ / "failed").string(), "not a folder");
  Tell(creator, "fail Ghostscript failed (exit code 1)");
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(LogsHave("please check Failed folder"));
  const std::string stays = "Error: Filename=\"" + source + "\" for Creation, the failed folder " + g_failedFolder +
                            " cannot take it: it stays where it is";
  EXPECT_TRUE(LogsHave(stays));
  EXPECT_TRUE(ErrorLogHas(stays));
  EXPECT_TRUE(ErrorLogHas("Error: the source \"" + source + "\" of a failed job cannot be moved"));

  // As after a restart: the list is read from its file, and the start's
  // listing files the same document again. It waits while the failed
  // folder cannot take files, and then goes there with no second creation.
  ReloadUnarchivedSources();
  ASSERT_NO_FATAL_FAILURE(QueueAgain(source, "letter"));
  StartPass();
  EXPECT_FALSE(PassResult());
  EXPECT_TRUE(fs::exists(source));
  fs::remove(root_ / "failed");
  StartPass();
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(g_creatorQueue.IsEmpty());
  EXPECT_TRUE(LogsHave("The creation of \"" + source + "\" failed already"));
  const std::string log = Logs();
  EXPECT_EQ(log.find("Creating file"), log.rfind("Creating file")) << "a second creation was started";
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(ReadFile(Failed(std::string(kFailedDay) + "/letter.txt")), "text\n");
}

// Without a failed folder of the configuration a job that timed out goes to
// the installation's: left in its watch folder, the next start would take
// it up again.
TEST_F(CreationThreadTest, TimedOutJobWithoutAFailedFolderLeavesItsWatchFolder) {
  g_failedFolder.clear();
  g_nTimeOut = 1;
  const std::string source = Queue("late.txt", "late\n", "late").file_path;
  StartPass();
  const CreatorRun silent = NextCreator();
  g_creationTiming.pollsPerMinute = 1;
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(ProcessGone(silent.pid));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(ReadFile(root_ / "system" / "Failed" / kFailedDay / "late.txt"), "late\n");
}

TEST_F(CreationThreadTest, TimeOutKillsTheCreatorAndItsLateAnswerFinishesNoOtherJob) {
  g_nTimeOut = 1;
  const _JOB_RECORD& first = Queue("first.txt", "one\n", "first");
  const std::string firstSource = first.file_path;
  const std::string firstPdf = Out1() + "/first.pdf";
  StartPass();
  const CreatorRun silent = NextCreator();
  // The minute is up at the next look.
  g_creationTiming.pollsPerMinute = 1;
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(ProcessGone(silent.pid)) << "the creator that never answered is killed";
  const std::string line =
      "Error: Filename=\"" + firstSource + "\" for Creation. TimeOut occured diring the processing of the file";
  EXPECT_TRUE(LogsHave(line));
  EXPECT_TRUE(ErrorLogHas(line));
  EXPECT_TRUE(fs::exists(Failed(std::string(kFailedDay) + "/first.txt")));
  EXPECT_THAT(ReadFile(Out1() + "/first_error.txt"), HasSubstr("TimeOut occured diring the processing of the file"));
  EXPECT_TRUE(TempTickets().empty());

  g_creationTiming.pollsPerMinute = kNever;
  const _JOB_RECORD& second = Queue("second.txt", "two\n", "second");
  const std::string secondSource = second.file_path;
  StartPass();
  const CreatorRun creator = NextCreator();
  // The first job's printer chain answers late, for the first job's PDF.
  Tell(creator, "status 1-" + firstPdf);
  ASSERT_TRUE(
      testsupport::WaitUntil([&] { return LogsHave("Creator answer \"1-" + firstPdf + "\" is not for"); }, 60s));
  EXPECT_TRUE(PassRunning()) << "the second job still waits for its own answer";
  EXPECT_TRUE(fs::exists(secondSource));
  EXPECT_THAT(Logs(), Not(HasSubstr("Succeed Creation")));

  Tell(creator, "pdf");
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(fs::exists(Out1() + "/second.pdf"));
  EXPECT_TRUE(LogsHave("Succeed Creation for second.pdf"));
  EXPECT_FALSE(fs::exists(firstPdf));
}

TEST_F(CreationThreadTest, AnAnswerWithoutTheAnnouncementsTokenIsNotTaken) {
  Queue("memo.txt", "memo\n", "memo");
  const std::string pdf = Out1() + "/memo.pdf";
  StartPass();
  const CreatorRun creator = NextCreator();
  EXPECT_EQ(Channel(kCreatorJobKey).size(), 32u) << "every announcement carries a fresh token";
  // A stray print job that took a stale announcement of the same PDF.
  Tell(creator, "foreign 0-" + pdf);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return LogsHave("Creator answer \"0-" + pdf + "\" is not for"); }, 60s));
  EXPECT_TRUE(PassRunning()) << "another job's answer ended the wait";
  Tell(creator, "pdf");
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(LogsHave("Succeed Creation for memo.pdf"));
}

TEST_F(CreationThreadTest, ValuesThatAreNoAnswerAreReadAgain) {
  Queue("notes.log", "log text\n", "notes");
  StartPass();
  const CreatorRun creator = NextCreator();
  for (const char* odd : {"", "garbage", "0-"}) {
    Tell(creator, std::string("status ") + odd);
    const std::string logged = *odd == '\0' || std::string(odd) == "garbage"
                                   ? "CreatorStatus \"" + std::string(odd) + "\" is no answer: read again"
                                   : "Creator answer \"0-\" is not for";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return LogsHave(logged); }, 60s)) << odd;
    EXPECT_TRUE(PassRunning()) << "\"" << odd << "\" ended the wait";
  }
  Tell(creator, "pdf");
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(LogsHave("Succeed Creation for notes.pdf"));
}

TEST_F(CreationThreadTest, StopKillsTheCreatorAndGivesTheJobBack) {
  const _JOB_RECORD& job = Queue("page.png", "not really a picture", "page");
  WriteSettings(job, {JobPdfSection::kDisplay});
  const std::string source = job.file_path;
  StartPass();
  const CreatorRun creator = NextCreator();
  ownStop_.Set();
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(ProcessGone(creator.pid));
  EXPECT_EQ(Inputs(g_creatorQueue), std::vector<std::string>{source}) << "queued again for the successor";
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(TempTickets().empty());
  EXPECT_FALSE(g_bCreationActive.load());
  EXPECT_EQ(JobsInProgressCount(), 0u);
}

// A creator that ends without answering fails its job as soon as it has
// ended, not at the time-out (none comes here), and the next job runs.
TEST_F(CreationThreadTest, CreatorThatEndsWithoutAnAnswerFailsItsJobAtOnce) {
  const struct {
    const char* command;
    const char* how;
  } cases[] = {
      {"exit", "exit code 0"},
      {"exit 3", "exit code 3"},
      {"crash", "signal 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const _JOB_RECORD& job = Queue("memo.txt", "text\n", "memo");
    const std::string source = job.file_path;
    StartPass();
    const CreatorRun creator = NextCreator();
    Tell(creator, c.command);
    EXPECT_TRUE(PassResult());
    const std::string reason = std::string("The creator ended without an answer (") + c.how + ")";
    const std::string line = "Error: Filename=\"" + source + "\" for Creation. " + reason;
    EXPECT_TRUE(LogsHave(line));
    EXPECT_TRUE(ErrorLogHas(line));
    EXPECT_THAT(ReadFile(Out1() + "/memo_error.txt"), HasSubstr(reason));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(TempTickets().empty());
    EXPECT_FALSE(g_bCreationActive.load());
    fs::remove(Out1() + "/memo_error.txt");
  }

  Queue("next.txt", "the next job\n", "next");
  StartPass();
  Tell(NextCreator(), "pdf");
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(LogsHave("Succeed Creation for next.pdf"));
}

TEST_F(CreationThreadTest, CreatorThatCannotStartFailsTheJobAtOnce) {
  fs::remove(platform::QuorbisDir() / "makrell");
  const std::string source = Queue("memo.txt", "text\n", "memo").file_path;
  StartPass();
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(
      ErrorLogHas("Error: Cannot start the creator program \"" + (platform::QuorbisDir() / "makrell").string() + "\""));
  EXPECT_TRUE(ErrorLogHas("Error: Filename=\"" + source + "\" for Creation. The creator program could not be started"));
  EXPECT_TRUE(fs::exists(Failed(std::string(kFailedDay) + "/memo.txt")));
  EXPECT_TRUE(TempTickets().empty());
  EXPECT_EQ(g_nCreating.load(), 0);
}

// A result folder whose free space takes long to tell (a hung network
// share) holds up only the creation pass: the queue lock stays free for
// everyone else meanwhile, the stop's waiting-list save among them.
TEST_F(CreationThreadTest, FreeSpaceIsAskedWithoutHoldingTheQueueLock) {
  fs::remove(platform::QuorbisDir() / "makrell");  // the job taken ends at once
  Queue("memo.txt", "text\n", "memo");
  struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    bool asking = false;
    bool released = false;
  };
  const auto probe = std::make_shared<Probe>();
  SetDiskSpaceProbe([probe](const std::string&) {
    std::unique_lock lock(probe->mutex);
    probe->asking = true;
    probe->changed.notify_all();
    probe->changed.wait(lock, [&] { return probe->released; });
    return std::optional<uint64_t>(100000);
  });
  StartPass();
  {
    std::unique_lock lock(probe->mutex);
    ASSERT_TRUE(probe->changed.wait_for(lock, 60s, [&] { return probe->asking; }));
  }
  {
    std::unique_lock queues(g_csQueues, std::try_to_lock);
    EXPECT_TRUE(queues.owns_lock()) << "the pass held the queue lock while it asked";
  }
  {
    std::lock_guard lock(probe->mutex);
    probe->released = true;
  }
  probe->changed.notify_all();
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(g_creatorQueue.IsEmpty());
}

// A PDF made whose source cannot leave the watch folder: the source is
// remembered, a rescan after a restart makes no second PDF of it, and it is
// archived once its folder takes it.
TEST_F(CreationThreadTest, MadePdfsSourceThatCannotBeArchivedIsNeverCreatedAgainAndIsArchivedLater) {
  g_nSourceFolder = 1;
  const fs::path processed = root_ / "processed";
  g_processedFolder = processed.string();
  // Replaced by a file: nothing can go into it.
  WriteFile(processed.string(), "not a folder");
  const _JOB_RECORD& job = Queue("q_t1.txt", "text\n", "q_t1");
  const std::string source = job.file_path;
  StartPass();
  Tell(NextCreator(), "pdf");
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(fs::exists(Out1() + "/q_t1.pdf"));
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(ErrorLogHas("Error: the source \"" + source + "\" cannot be archived"));

  // As after a restart: the list is read from its file, and the rescan of
  // the watch folder files the source again.
  ReloadUnarchivedSources();
  ASSERT_NO_FATAL_FAILURE(QueueAgain(source, "q_t1_0"));
  StartPass();
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(g_creatorQueue.IsEmpty());
  EXPECT_FALSE(fs::exists(Out1() + "/q_t1_0.pdf"));
  const std::string log = Logs();
  EXPECT_EQ(log.find("Creating file"), log.rfind("Creating file")) << "a second creation was started";
  EXPECT_TRUE(LogsHave("The PDF of \"" + source + "\" was made already: it is not created again"));
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(g_bCreationActive.load());

  // A retry while the folder still cannot take it changes nothing.
  EXPECT_EQ(RetryUnarchivedSources(), 1u);
  EXPECT_TRUE(fs::exists(source));
  fs::remove(processed);
  EXPECT_EQ(RetryUnarchivedSources(), 0u);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(ReadFile((processed / "q_t1.txt").string()), "text\n");
  EXPECT_FALSE(fs::exists(platform::QuorbisDir() / "unarchived-sources"));
  EXPECT_FALSE(IsUnarchivedSource(source));
}

// Documents that never reach a creator, each on its own road.
TEST_F(CreationThreadTest, DocumentsTheCreatorCannotTakeEndInTheFailedFolder) {
  const struct {
    const char* name;
    const char* bytes;
    bool officeAllowed;
    const char* failedAs;
    std::string logged;  // "%s" is the document's path
    const char* note;    // the error note's text, "" for none; "%s" the path
  } cases[] = {
      {"memo.txt", "", true, "memo.txt", "Error: Filename=\"%s\" for Creation. The original file is empty",
       "The original file is empty (%s), please contact the administrator"},
      {"notes.xyz", "data", true, "notes.xyz", "Error: Filename=\"%s\" for Creation. The file format is not supported",
       "Creation failed for the file %s, because we do not support this file format"},
      {"README", "data", true, "README", "Error: Filename=\"%s\" for Creation. The file format is not supported",
       "Creation failed for the file %s, because we do not support this file format"},
      {"Report.DOC", "data", false, "Report.doc", "Error: for \"%s\", No office installed!", ""},
  };
  const auto fill = [](std::string text, const std::string& path) {
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    officeAllowed_ = c.officeAllowed;
    const std::string stem = fs::path(c.name).stem().string();
    const _JOB_RECORD& job = Queue(c.name, c.bytes, stem);
    WriteSettings(job, {JobPdfSection::kGeneral});
    const std::string source = job.file_path;
    StartPass();
    EXPECT_TRUE(PassResult());
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(fs::exists(Failed(std::string(kFailedDay) + "/" + c.failedAs)));
    EXPECT_TRUE(LogsHave(fill(c.logged, source)));
    EXPECT_TRUE(ErrorLogHas(fill(c.logged, source)));
    const std::string note = Out1() + "/" + stem + "_error.txt";
    if (*c.note != '\0')
      EXPECT_EQ(ReadFile(note), fill(c.note, source));
    else
      EXPECT_FALSE(fs::exists(note));
    EXPECT_FALSE(fs::exists(JobSettingsFilePath(Out1(), stem, JobPdfSection::kGeneral)));
    EXPECT_TRUE(TempTickets().empty());
    EXPECT_FALSE(g_bCreationActive.load());
  }
  EXPECT_TRUE(fs::is_empty(Control())) << "no creator was started";
}

// A scheduler that listens on a socket of the test's own, or stops listening.
class SchedulerSocket {
 public:
  explicit SchedulerSocket(fs::path path) : path_(std::move(path)) {}
  ~SchedulerSocket() { Close(); }
  void Listen() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path_.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd_, 4), 0);
  }
  // The socket file stays, as a killed scheduler leaves it.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Documents to create wait in their queue while the installation's own
// scheduler does not answer (a server started again before it), without
// holding the conversions back, and are created once it answers; after the
// patience they go on to the creator all the same.
TEST_F(CreationThreadTest, DocumentsWaitForThePrintersSchedulerWithinABound) {
  const fs::path socketPath = root_ / "cups.sock";
  const testsupport::ScopedEnvironment kind("QUORBIS_PRINTER_SCHEDULER", "private");
  const testsupport::ScopedEnvironment server("CUPS_SERVER", socketPath.string());
  SchedulerSocket scheduler(socketPath);

  const std::string source = Queue("memo.txt", "text\n", "memo").file_path;
  for (int pass = 0; pass < 2; ++pass) {
    StartPass();
    EXPECT_FALSE(PassResult()) << "no job is taken while the scheduler is silent";
  }
  EXPECT_TRUE(fs::is_empty(Control())) << "no creator was started";
  EXPECT_EQ(g_serverState.load(), kServerIdle) << "the conversions are not held back";
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(Out1() + "/memo_error.txt"));
  const std::string logs = Logs();
  const auto waits = logs.find("does not answer: the documents to create wait for it");
  EXPECT_NE(waits, std::string::npos);
  EXPECT_EQ(logs.find("does not answer", waits + 1), std::string::npos) << "said once";

  scheduler.Listen();
  StartPass();
  Tell(NextCreator(), "pdf");
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(LogsHave("Succeed Creation for memo.pdf"));
  EXPECT_TRUE(LogsHave("The printer's CUPS scheduler answers"));

  // Silent for longer than the patience: the document goes to the creator,
  // whose reason fails it.
  scheduler.Close();
  Queue("late.txt", "text\n", "late");
  StartPass();
  EXPECT_FALSE(PassResult());
  clock_.Advance(kSchedulerPatience + 1s);
  StartPass();
  const CreatorRun creator = NextCreator();
  Tell(creator, "fail the printer \"Brevane PDF\" is not installed in CUPS or CUPS cannot be reached");
  EXPECT_TRUE(PassResult());
  EXPECT_TRUE(ErrorLogHas("has not answered for 5 minutes: the documents to create are tried without it"));
  EXPECT_TRUE(fs::exists(Out1() + "/late_error.txt"));
}

// When the pass takes a job and when it leaves the queue alone.
TEST_F(CreationThreadTest, ModeAlternationDecidesWhetherAJobIsTaken) {
  const struct {
    const char* name;
    int state;
    bool paused, smallQueued, smallActive, largeActive, lowDisk;
    bool taken;
    int stateAfter;
  } cases[] = {
      {"idle", kServerIdle, false, false, false, false, false, true, kServerCreationMode},
      {"conversion mode with empty queues", kServerConversionMode, false, false, false, false, false, true,
       kServerCreationMode},
      {"conversion mode with a queued PDF", kServerConversionMode, false, true, false, false, false, false,
       kServerConversionMode},
      {"a small conversion runs", kServerIdle, false, false, true, false, false, false, kServerCreationMode},
      {"a large conversion runs", kServerCreationMode, false, false, false, true, false, false, kServerCreationMode},
      {"paused", kServerIdle, true, false, false, false, false, false, kServerIdle},
      {"pausing or exiting", kServerPausing, false, false, false, false, false, false, kServerPausing},
      {"result folder short of disk", kServerIdle, false, false, false, false, true, false, kServerCreationMode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearJobs();
    // An unsupported document: a job taken ends without a creator.
    Queue("odd.xyz", "data", "odd");
    if (c.smallQueued) {
      std::lock_guard lock(g_csQueues);
      auto pdf = std::make_unique<_JOB_RECORD>();
      pdf->file_path = In1() + "/queued.pdf";
      EXPECT_TRUE(g_smallQueue.Add(1, std::move(pdf)));
    }
    g_serverState = c.state;
    g_bPaused = c.paused;
    g_bSmallActive = c.smallActive;
    g_bLargeActive = c.largeActive;
    SetDiskSpaceProbe([&c](const std::string&) { return std::optional<uint64_t>(c.lowDisk ? 10 : 100000); });

    StartPass();
    EXPECT_EQ(PassResult(), c.taken);
    EXPECT_EQ(g_creatorQueue.IsEmpty(), c.taken);
    EXPECT_EQ(g_serverState.load(), c.stateAfter);
    g_bPaused = false;
    g_bSmallActive = false;
    g_bLargeActive = false;
    g_bLowDisk = false;
  }
}

}  // namespace
}  // namespace creationtest

namespace creationtest {
namespace {

// A document a ticket named below its watch folder is reached again, without
// following a link, at every step. A folder on its way swapped for a link to
// a private folder of the account (before the copy; after the copy, before
// the move) fails the job with its reason, and the private file stays unread
// and in place.
class CreationSourceRaceTest : public CreationFixture {
 protected:
  static constexpr char kSecret[] = "the account's secret\n";
  static constexpr char kDocument[] = "the user's own text\n";

  void MakeFolders() {
    fs::remove(In1() + "/hold1");
    fs::remove_all(In1() + "/away");
    fs::remove_all(Out1());
    fs::create_directories(Out1());
    testsupport::WriteFileMakingFolders(In1() + "/hold1/doc.txt", kDocument);
    testsupport::WriteFileMakingFolders(privateFolder_ / "doc.txt", kSecret);
    fs::permissions(privateFolder_ / "doc.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(privateFolder_, fs::perms::owner_all);
  }
  // A creation ticket dropped into watch folder 1 names the document below
  // it; the ticket pass checks it and the dispatcher files its job into the
  // creator queue. `limited`: the folder has a creation limitation ticket.
  void QueueTicketJob(bool limited) {
    g_creationLimitPaths.clear();
    if (limited) {
      g_creationLimitPaths[In1()] = Ticket("limit.tik", "<Quorbis><Tickets>" + std::string(kCompression) +
                                                            "</Tickets></Quorbis>");
    }
    LoadCreationLimits();
    const std::string ticket = In1() + "/doc.tik";
    WriteFile(ticket, "<Quorbis><Tickets><InFilePath>" + In1() + "/hold1/doc.txt</InFilePath><OutFolder/>" +
                          kCompression + "</Tickets></Quorbis>");
    CTicketsProc tickets((root_ / "system").string());
    ASSERT_EQ(tickets.HandleTicketJob(*MakeWatchFolderJob(ticket, 0)), 1);
    ASSERT_EQ(fs::exists(LimitMarkerPath(Out1(), "doc")), limited);
    // The process clock an hour ahead: the document the test just wrote has
    // been quiet long enough for the dispatcher to take it.
    clock_.Set(platform::ToLocalTime(std::chrono::system_clock::now() + std::chrono::hours(1)));
    for (int pass = 0; pass < 120 && g_creatorQueue.Count() == 0; ++pass) {
      dispatcher_.RunPass();
      clock_.Advance(std::chrono::seconds(1));
    }
    ASSERT_EQ(g_creatorQueue.Count(), 1u);
  }
  static constexpr char kCompression[] = "<PDFCompression Mark=\"1\"><CompressText>1</CompressText></PDFCompression>";
  void SwapHoldForLink() {
    fs::rename(In1() + "/hold1", In1() + "/away");
    fs::create_directory_symlink(privateFolder_, In1() + "/hold1");
  }
  // Nothing outside the private folder holds its file's text, and the file
  // is where it was, as it was.
  void ExpectSecretUnreadAndInPlace() {
    EXPECT_EQ(ReadFile(privateFolder_ / "doc.txt"), kSecret);
    EXPECT_EQ(fs::status(privateFolder_ / "doc.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == privateFolder_) it.disable_recursion_pending();
      if (it->is_symlink() || !it->is_regular_file()) continue;
      EXPECT_EQ(ReadFile(it->path()).find(kSecret), std::string::npos) << it->path();
    }
  }

  fs::path privateFolder_ = root_ / "private";
};

TEST_F(CreationSourceRaceTest, AFolderSwappedForALinkFailsTheJobAndReachesNothingBehindIt) {
  const struct {
    const char* when;
    const char* answer;  // nullptr: swapped before the copy, no creator runs
    bool limited;
  } cases[] = {
      {"before the copy", nullptr, false},
      {"before the copy, limited", nullptr, true},
      {"after the copy, the PDF made", "pdf", false},
      {"after the copy, the creation failed, limited", "fail Ghostscript failed (exit code 1)", true},
  };
  g_processedFolder = (root_ / "processed").string();
  // Moved beside the result, moved to the processed folder, deleted.
  for (const int sourceFolder : {0, 1, 2}) {
    g_nSourceFolder = sourceFolder;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.when) + ", SourceFolder " + std::to_string(g_nSourceFolder));
      MakeFolders();
      const std::string source = In1() + "/hold1/doc.txt";
      QueueTicketJob(c.limited);
      if (c.answer == nullptr) {
        SwapHoldForLink();
        StartPass();
      } else {
        StartPass();
        const CreatorRun creator = NextCreator();
        EXPECT_EQ(ReadFile(creator.document), kDocument);
        SwapHoldForLink();
        Tell(creator, c.answer);
      }
      EXPECT_TRUE(PassResult());

      const std::string reason = "Error: Filename=\"" + source +
                                 "\" for Creation. The original file cannot be reached: a folder on its path or the "
                                 "file itself is a link, which is never followed";
      EXPECT_TRUE(LogsHave(reason));
      EXPECT_TRUE(ErrorLogHas(reason));
      EXPECT_THAT(ReadFile(Out1() + "/doc_error.txt"), HasSubstr("a link, which is never followed"));
      EXPECT_FALSE(fs::exists(Out1() + "/doc.pdf")) << "the job failed";
      EXPECT_FALSE(fs::exists(LimitMarkerPath(Out1(), "doc")));
      EXPECT_FALSE(fs::exists(JobSettingsFilePath(Out1(), "doc", JobPdfSection::kCompression)));
      EXPECT_EQ(ReadFile(In1() + "/away/doc.txt"), kDocument) << "the user's document stays where it was";
      ExpectSecretUnreadAndInPlace();
      EXPECT_TRUE(TempTickets().empty());
    }
  }
  g_nSourceFolder = 0;
  g_processedFolder.clear();
  g_creationLimitPaths.clear();
  ClearCreationLimits();
  EXPECT_EQ(JobsInProgressCount(), 0u);
}

}  // namespace
}  // namespace creationtest
