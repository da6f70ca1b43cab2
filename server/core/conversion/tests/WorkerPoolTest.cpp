// The pool, the checks before a start, outside names made into folder names,
// and which tickets a worker may delete.

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <stdexcept>

#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/ResourceChecks.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "platform/base/SystemDir.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/conversion/tests/WorkersTestSupport.h"

namespace {

using namespace workerstest;

TEST(WorkerPoolTest, BusyWorkersAreKeyedByJobSoJobsWithTheSameInputKeepTheirWorkers) {
  CWorkerPool pool;
  _JOB_RECORD job;
  job.file_path = "/in/same.pdf";
  const auto first = MakeProcessRecord(job);
  const auto second = MakeProcessRecord(job);
  EXPECT_EQ(pool.AssignJob(*first), nullptr);  // no worker yet

  pool.AddIdle(std::make_unique<CWaitingThread>(pool));
  pool.AddIdle(std::make_unique<CWaitingThread>(pool));
  CWaitingThread* a = pool.AssignJob(*first);
  CWaitingThread* b = pool.AssignJob(*second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.AssignJob(*MakeProcessRecord(job)), nullptr);
  EXPECT_EQ(pool.GetBusyCount(), 2);

  pool.Release(first->job_id);
  pool.Release(first->job_id);  // a second release changes nothing
  EXPECT_EQ(pool.GetBusyCount(), 1);
  EXPECT_EQ(pool.GetIdleCount(), 1);
  pool.Release(second->job_id);
  EXPECT_EQ(pool.GetIdleCount(), 2);
  EXPECT_EQ(pool.GetWorkerCount(), 2);
  pool.Shutdown();
  EXPECT_EQ(pool.GetWorkerCount(), 0);
}

TEST(ResourceChecksTest, PageFileShareCountsMemoryAndSwapTogether) {
  struct Case {
    const char* name;
    std::optional<MemoryStatus> status;
    bool enough;
  };
  const std::vector<Case> cases = {
      {"no swap, 30% free", MemoryStatus{1000, 300, 0, 0}, true},
      {"no swap, 20% free is not above a fifth", MemoryStatus{1000, 200, 0, 0}, false},
      {"no swap, 10% free", MemoryStatus{1000, 100, 0, 0}, false},
      {"memory short, swap makes up", MemoryStatus{1000, 100, 1000, 400}, true},
      {"both short", MemoryStatus{1000, 100, 1000, 200}, false},
      {"unknown", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SetMemoryProbe([&] { return c.status; });
    EXPECT_EQ(CheckPageFileSpace(), c.enough) << c.name;
  }
  SetMemoryProbe(nullptr);
  EXPECT_TRUE(SystemMemoryStatus().has_value());
}

TEST(ResourceChecksTest, MemInfoTextIsRead) {
  const auto status = ParseMemInfo(
      "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n"
      "SwapTotal:             0 kB\nSwapFree:              0 kB\n");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->memTotal, 16000000u);
  EXPECT_EQ(status->memAvailable, 8000000u);
  EXPECT_EQ(status->swapTotal, 0u);
  EXPECT_FALSE(ParseMemInfo("SwapTotal: 5 kB\n"));
  EXPECT_FALSE(ParseMemInfo("MemTotal: lots\nMemAvailable: 5 kB\n"));
}

TEST(ResourceChecksTest, DiskFloorIsFiveHundredMegabytes) {
  Installation inst;
  const std::vector<std::pair<std::optional<uint64_t>, bool>> cases = {
      {499, false}, {500, true}, {0, false}, {std::nullopt, true}, {uint64_t(1) << 40, true}};
  for (const auto& c : cases) {
    const std::optional<uint64_t> freeMB = c.first;
    SetDiskSpaceProbe([freeMB](const std::string&) { return freeMB; });
    EXPECT_EQ(CheckDiskSpace("/any"), c.second) << (freeMB ? std::to_string(*freeMB) : "unknown");
  }
  // The real probe answers for a folder that does not exist yet from its ancestor.
  EXPECT_TRUE(SystemFreeDiskMB((inst.Root() / "not" / "yet").string()).has_value());
  EXPECT_FALSE(SystemFreeDiskMB("").has_value());
}

// Rights of another account on this thread only, so that root (as tests run
// in CI) meets a read-only folder as the server's own account does.
class ScopedFileUser {
 public:
  explicit ScopedFileUser(const fs::path& owned) {
    if (::geteuid() != 0) return;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(owned, ec))
      (void)::lchown(entry.path().c_str(), kNobody, kNobody);
    (void)::lchown(owned.c_str(), kNobody, kNobody);
    (void)::setfsgid(kNobody);
    (void)::setfsuid(kNobody);
    active_ = true;
  }
  ~ScopedFileUser() {
    if (!active_) return;
    (void)::setfsuid(0);
    (void)::setfsgid(0);
  }
  ScopedFileUser(const ScopedFileUser&) = delete;
  ScopedFileUser& operator=(const ScopedFileUser&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool active_ = false;
};

TEST(ResourceChecksTest, FolderThatCannotTakeFilesIsToldAndAMissingOneIsMadeAgain) {
  Installation inst;
  const fs::path base = inst.Root() / "shared";
  fs::create_directories(base / "writable");
  fs::create_directories(base / "read-only");
  fs::create_directories(base / "below read-only");
  WriteFileMakingFolders(base / "a file", "x");
  struct Case {
    const char* name;
    fs::path folder;
    bool make;
    std::string problem;  // empty: can take files
  };
  const std::vector<Case> cases = {
      {"writable", base / "writable", true, ""},
      {"read-only", base / "read-only", true, "Permission denied"},
      {"a file", base / "a file", true, "it is not a folder"},
      {"missing, made again", base / "writable" / "new" / "deeper", true, ""},
      {"missing, not to be made", base / "writable" / "absent", false, "No such file or directory"},
      {"missing below a file", base / "a file" / "sub", true, "missing, and it cannot be made again"},
      {"missing below a read-only folder", base / "read-only" / "sub", true, "missing, and it cannot be made again"},
  };
  fs::permissions(base / "read-only", fs::perms(0555));
  // The other account passes through the test's own folder to its share.
  fs::permissions(inst.Root(), fs::perms::others_exec, fs::perm_options::add);
  {
    ScopedFileUser other(base);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string problem = FolderWriteProblem(c.folder.string(), c.make);
      if (c.problem.empty())
        EXPECT_EQ(problem, "");
      else
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
  EXPECT_TRUE(fs::is_directory(base / "writable" / "new" / "deeper"));
  EXPECT_FALSE(fs::exists(base / "writable" / "absent"));
}

TEST(UnarchivedSourcesTest, ListOutlivesARestartAndKnowsASourceOnlyWhileItIsTheSameFile) {
  Installation inst;
  ReloadUnarchivedSources();
  const fs::path in = inst.Root() / "watch";
  const fs::path processed = inst.Root() / "processed";
  // Names may hold any byte a file name can: line ends, colons, digits.
  // A failed job's source goes under the failed documents' names.
  const std::vector<std::string> names = {"plain.txt", "two\nlines:9:.txt", "failed.txt", "replaced.txt",
                                          "deleted.txt"};
  for (const std::string& name : names) {
    WriteFileMakingFolders(in / name, "text of " + name);
    RememberUnarchivedSource((in / name).string(), name == "deleted.txt" ? "" : processed.string(), "stem", ".txt",
                             name == "failed.txt" ? SourceEnd::Failed : SourceEnd::Processed);
  }
  // As after a restart; the replaced one is another file of the same name now.
  ReloadUnarchivedSources();
  fs::remove(in / "replaced.txt");
  WriteFileMakingFolders(in / "replaced.txt", "a new document");
  EXPECT_TRUE(IsUnarchivedSource((in / "plain.txt").string()));
  EXPECT_TRUE(IsUnarchivedSource((in / "two\nlines:9:.txt").string()));
  EXPECT_FALSE(IsUnarchivedSource((in / "replaced.txt").string()));
  EXPECT_FALSE(IsUnarchivedSource((in / "elsewhere.txt").string()));
  EXPECT_EQ(UnarchivedSourceEnd((in / "plain.txt").string()), SourceEnd::Processed);
  EXPECT_EQ(UnarchivedSourceEnd((in / "failed.txt").string()), SourceEnd::Failed);

  // A damaged tail costs only the entries in it.
  const fs::path list = platform::QuorbisDir() / "unarchived-sources";
  std::string bytes = ReadFile(list);
  bytes.resize(bytes.size() - 3);
  WriteFileMakingFolders(list, bytes);
  ReloadUnarchivedSources();
  EXPECT_TRUE(IsUnarchivedSource((in / "plain.txt").string()));
  EXPECT_FALSE(IsUnarchivedSource((in / "deleted.txt").string()));
  RememberUnarchivedSource((in / "deleted.txt").string(), "", "", "");

  // The processed folder is a file still: the three to be moved wait; the
  // one to be deleted goes, and the replaced one is forgotten, not touched.
  WriteFileMakingFolders(processed, "not a folder");
  EXPECT_EQ(RetryUnarchivedSources(), 3u);
  EXPECT_FALSE(fs::exists(in / "deleted.txt"));
  EXPECT_EQ(ReadFile(in / "replaced.txt"), "a new document");
  fs::remove(processed);
  EXPECT_EQ(RetryUnarchivedSources(), 0u);
  EXPECT_EQ(ReadFile(processed / "stem.txt"), "text of plain.txt");
  EXPECT_EQ(ReadFile(processed / "stem_0.txt"), "text of two\nlines:9:.txt");
  EXPECT_EQ(ReadFile(processed / "stem_copy1.txt"), "text of failed.txt");
  EXPECT_FALSE(fs::exists(list));
}

TEST(SafePathComponentTest, OutsideNamesBecomeOneComponent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"john@example.test", "john@example.test"},
      {"../../etc", ".._.._etc"},
      {"..", "unknown_sender"},
      {".", "unknown_sender"},
      {"", "unknown_sender"},
      {"a/b\\c", "a_b_c"},
      {std::string("x\ny\0z", 5) + "\x7f", "x_y_z_"},
      {"Jörg <j@x>", "Jörg <j@x>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::SenderFolderName(in), out) << in;
  // Cut to a file-name length without splitting a character.
  std::string mixed = "a";
  for (int i = 0; i < 200; ++i) mixed += "\xC3\xA9";
  const std::string cut = platform::SenderFolderName(mixed);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.size() % 2, 1u);  // "a" plus whole two-byte characters
}

TEST(JobTicketCopyTest, OnlyTheJobsOwnCopyIsDeleted) {
  Installation inst;
  const fs::path folderTicket = inst.Root() / "tickets" / "folder.tik";
  const fs::path ownCopy = inst.TempTickets() / "c__x_use.tik";
  const fs::path reloadedCopy = inst.TempTickets() / "reloaded_use.tik";
  const fs::path sharedInTemp = inst.TempTickets() / "mailbox.tikd";
  for (const fs::path& p : {folderTicket, ownCopy, reloadedCopy, sharedInTemp}) WriteFileMakingFolders(p, "<Quorbis/>");
  g_convTicketPaths["/in"] = sharedInTemp.string();

  struct Case {
    fs::path jtfile;
    std::string ticketCopy;
    bool deleted;
  };
  const std::vector<Case> cases = {
      {folderTicket, "", false},          // a folder's ticket
      {sharedInTemp, "", false},          // named by a folder or mailbox
      {ownCopy, ownCopy.string(), true},  // the job's copy
      {reloadedCopy, "", true},           // a reloaded job's copy
  };
  for (const Case& c : cases) {
    DeleteJobTicketCopy(c.jtfile.string(), c.ticketCopy);
    EXPECT_EQ(!fs::exists(c.jtfile), c.deleted) << c.jtfile;
  }
  DeleteJobTicketCopy("", "");  // no ticket: nothing to do
}

// A failed job's document goes to the dated failed folder; a link put in
// place of the input, or of a folder on its path below its watch folder (a
// ticket named it there), is not read through, and without a failed folder
// the document goes to the installation's, never into the working folder.
TEST(ArchiveSourceFileTest, OnlyTheJobsOwnDocumentGoesAndOnlyIntoTheFailedFolder) {
  struct Case {
    const char* name;
    bool withFailedFolder;
    bool inputIsLink;
    bool archived;
    bool folderIsLink = false;
  };
  const std::vector<Case> cases = {
      {"document", true, false, true},
      {"input swapped for a link", true, true, false},
      {"no failed folder", false, false, true},
      {"folder on its path swapped for a link", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    g_watchFolders = {{(inst.Root() / "in").string(), (inst.Root() / "out").string()}};
    const fs::path secret = inst.Root() / "private" / (c.folderIsLink ? "report.pdf" : "secret.pdf");
    WriteFileMakingFolders(secret, "not the job's");
    const fs::path input = inst.Root() / "in" / (c.folderIsLink ? "hold1/report.pdf" : "report.pdf");
    fs::create_directories(inst.Root() / "in");
    if (c.folderIsLink)
      fs::create_directory_symlink(secret.parent_path(), input.parent_path());
    else if (c.inputIsLink)
      fs::create_symlink(secret, input);
    else
      WriteFileMakingFolders(input, "the job's document");
    if (!c.withFailedFolder) {
      fs::remove_all(inst.Failed());
      g_failedFolder.clear();
    }
    // A relative folder would land in the working folder: an empty one here.
    const testsupport::TempDir work("archive-cwd");
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    _JOB_RECORD job;
    job.file_path = input.string();
    job.out_name = "report";
    ArchiveSourceFile(job);
    fs::current_path(before);

    EXPECT_TRUE(fs::is_empty(work.path()));
    const fs::path failedDay =
        c.withFailedFolder ? inst.DatedFailed() : inst.Root() / "system" / "Failed" / "WatchFolder" / "2026-3-5";
    EXPECT_EQ(fs::exists(failedDay / "report.pdf"), c.archived);
    if (c.archived) {
      EXPECT_EQ(ReadFile(failedDay / "report.pdf"), "the job's document");
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(input)), !c.archived);
    EXPECT_EQ(ReadFile(secret), "not the job's");
    g_watchFolders.clear();
  }
}

}  // namespace

namespace {

TEST(ErrorReportTest, NoteStaysInTheResultFolderAndOnlyMailedJobsMailTheirSender) {
  using namespace workerstest;
  Installation inst;
  std::vector<ErrorReportMail> mails;
  SetErrorReportMailer([&](const ErrorReportMail& m) {
    mails.push_back(m);
    return true;
  });
  const fs::path out = inst.Root() / "results";
  fs::create_directories(out);
  _JOB_RECORD watch;
  watch.file_path = "/in/a b.pdf";
  watch.out_path = out.string();
  watch.out_name = "a b";
  EXPECT_TRUE(WriteErrorReport(nullptr, &watch, "Something failed", "Subject"));
  EXPECT_EQ(ReadFile(out / "a b_error.txt"), "Something failed (/in/a b.pdf), please contact the administrator");
  EXPECT_TRUE(mails.empty());

  _JOB_RECORD mailed = watch;
  mailed.type = 1;
  mailed.email = "who@example.test";
  mailed.out_name = "../escape";
  auto record = MakeProcessRecord(mailed);
  EXPECT_TRUE(WriteErrorReport(record.get(), nullptr, "Other failure", "Quorbis TimeOut"));
  EXPECT_TRUE(fs::exists(out / ".._escape_error.txt"));
  EXPECT_FALSE(fs::exists(inst.Root() / "escape_error.txt"));
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].to, "who@example.test");
  EXPECT_EQ(mails[0].subject, "Quorbis TimeOut");
  EXPECT_EQ(mails[0].body, "Other failure (../escape)");

  // A mail that does not go out is the one failure the caller hears of; the
  // note is written all the same.
  fs::remove(out / ".._escape_error.txt");
  SetErrorReportMailer([](const ErrorReportMail&) { return false; });
  EXPECT_FALSE(WriteErrorReport(nullptr, &mailed, "Other failure", "Quorbis TimeOut"));
  SetErrorReportMailer([](const ErrorReportMail&) -> bool { throw std::runtime_error("no connection"); });
  EXPECT_FALSE(WriteErrorReport(nullptr, &mailed, "Other failure", "Quorbis TimeOut"));
  EXPECT_TRUE(fs::exists(out / ".._escape_error.txt"));
}

// The result folder is shared with the users: a link or FIFO planted under a
// note's name neither redirects the note nor holds the job up.
TEST(ErrorReportTest, NoteNeverGoesThroughALinkOrIntoAFifo) {
  using namespace workerstest;
  Installation inst;
  const fs::path out = inst.Root() / "results";
  fs::create_directories(out);
  const fs::path victim = inst.Root() / "victim.txt";
  WriteFileMakingFolders(victim, "someone else's file");
  fs::create_symlink(victim, out / "linked_error.txt");
  ASSERT_EQ(::mkfifo((out / "piped_error.txt").c_str(), 0600), 0);

  _JOB_RECORD job;
  job.file_path = "/in/linked.pdf";
  job.out_path = out.string();
  for (const char* name : {"linked", "piped"}) {
    SCOPED_TRACE(name);
    job.out_name = name;
    WriteErrorReport(nullptr, &job, "Something failed", "Subject");
  }
  EXPECT_EQ(ReadFile(victim), "someone else's file");
  EXPECT_TRUE(fs::is_symlink(out / "linked_error.txt"));
  EXPECT_TRUE(fs::is_fifo(out / "piped_error.txt"));
}

TEST(ErrorReportTest, NoteThatFindsNoRoomLeavesNoEmptyFileAndKeepsTheOldNote) {
  using namespace workerstest;
  Installation inst;
  const fs::path out = inst.Root() / "results";
  fs::create_directories(out);
  WriteFileMakingFolders(out / "old_error.txt", "the note of an earlier run");
  _JOB_RECORD job;
  job.file_path = "/in/full.pdf";
  job.out_path = out.string();
  {
    // Not one byte more may be written: a full disk, for this process.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    for (const char* name : {"new", "old"}) {
      job.out_name = name;
      WriteErrorReport(nullptr, &job, "Something failed", "Subject");
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  EXPECT_FALSE(fs::exists(out / "new_error.txt"));
  EXPECT_EQ(ReadFile(out / "old_error.txt"), "the note of an earlier run");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"old_error.txt"});
}

}  // namespace
