// The creator program against a private CUPS scheduler: started as the
// creation thread starts it, it prints the document into the virtual
// printer's queue (here a PostScript queue writing its jobs into a file) and
// ends when the job has; every failure ends it non-zero, and a failure the
// printer chain can no longer answer is answered "0-<path>" in CreatorStatus.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pdfsettings/tests/PrintQueueTestSupport.h"
#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "printer/jobproc/JobConfinement.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class MakrellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printtest::UsePrintPeer(tmp_ / "home")) << "no private cupsd: run through ctest (fixture print_cupsd)";
    ASSERT_TRUE(printtest::AddFileQueue(kQueue, "Brevane PDF", job_));
    // The announcement the creation thread made before starting us.
    fs::create_directories(system_);
    testsupport::WriteFile(system_ / "win.ini",
                           "[Quorbis]\r\nZODUzidari=" + pdf_.string() + "\r\nCreatorJob=" + kToken +
                               "\r\nCreatorStatus=-1\r\n");
  }
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
  std::string Channel(const char* key) const {
    return platform::ProfileGetString(system_ / "win.ini", "Quorbis", key, "missing");
  }
  void TearDown() override { printtest::RemoveQueue(kQueue); }

  // Runs makrell on `args` to its end; its exit code.
  int Run(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    platform::ProcessStart start(QUORBIS_MAKRELL, args);
    start.environment = {"QUORBIS_SYSTEM_DIR=" + system_.string(), "XDG_CACHE_HOME=" + (tmp_ / "cache").string()};
    start.environment.insert(start.environment.end(), environment.begin(), environment.end());
    std::error_code ec;
    platform::Process makrell = platform::Process::Start(start, ec);
    EXPECT_TRUE(makrell) << ec.message();
    if (!makrell) return -1;
    // Bounded only so a hung program fails the test instead of hanging it.
    if (!makrell.WaitFor(std::chrono::minutes(8))) {
      (void)makrell.Kill();
      makrell.Wait();
      ADD_FAILURE() << "makrell did not end";
      return -1;
    }
    return makrell.ExitCode().value_or(-1);
  }
  std::string CreatorStatus() const {
    return platform::ProfileGetString(system_ / "win.ini", "Quorbis", "CreatorStatus");
  }

  static constexpr const char* kQueue = "Brevane_PDF";
  testsupport::TempDir tmp_{"makrell"};
  const fs::path system_ = tmp_ / "system";
  const fs::path job_ = tmp_ / "jobs" / "job.ps";
  const fs::path pdf_ = tmp_ / "results" / "report.pdf";
};

TEST_F(MakrellTest, PrintsTextPicturesAndOfficeDocumentsIntoTheQueue) {
  enum Check { kText, kRed };
  struct Case {
    const char* name;
    fs::path (*make)(const fs::path&, const std::string&, const std::string&);
    Check check;
  };
  const Case cases[] = {
      {"harbour.txt", printtest::MakeTextDocument, kText},
      {"harbour.png", [](const fs::path& f, const std::string& n, const std::string&) {
         return printtest::MakeRedPicture(f, n);
       }, kRed},
      {"harbour.odt", printtest::MakeOfficeDocument, kText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(job_);
    const fs::path doc = c.make(tmp_ / "in", c.name, "Harbour master report\n");
    ASSERT_FALSE(doc.empty()) << "the document could not be made";
    ASSERT_EQ(Run({doc.string()}), 0);
    // The job has ended when makrell has: the queue's file is whole.
    if (c.check == kText) {
      EXPECT_NE(printtest::PageText(job_).find("Harbour master report"), std::string::npos);
    } else {
      const std::vector<double> ink = printtest::PageInk(job_);
      ASSERT_EQ(ink.size(), 4U);
      EXPECT_LT(ink[0], 0.01);  // red: no cyan,
      EXPECT_GT(ink[1], 0.01);  // magenta and yellow
      EXPECT_GT(ink[2], 0.01);
    }
    // The answer is the printer chain's, not ours.
    EXPECT_EQ(CreatorStatus(), "-1");
    EXPECT_TRUE(printtest::ActiveJobs(kQueue).empty());
  }
}

// Word and Excel documents go through the Office library: their links,
// notes and bookmarks ride in the print job as pdfmarks, so the PDF made of
// the job has them on the right pages. The fixtures are made here by
// LibreOffice from flat documents (the Excel one with its extension in
// capitals), and no pdfmark file stays behind.
TEST_F(MakrellTest, OfficeDocumentsKeepTheirLinksNotesAndBookmarks) {
  const fs::path fixtures = fs::path(QUORBIS_SOURCE_DIR_DEFAULT) / "office" / "tests" / "fixtures";
  struct Case {
    const char* flat;
    const char* format;
    const char* name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"harbour.fodt", "doc", "harbour.doc",
       {"1 Link http://example.org/harbour", "1 Text Check the moorings", "outline Harbour 2"}},
      {"tides.fods", "xls", "TIDES.XLS", {"1 Link http://example.org/tides", "1 Text High water"}},
  };
  const fs::path in = tmp_ / "in";
  const fs::path temp = tmp_ / "temp";
  fs::create_directories(in);
  fs::create_directories(temp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(job_);
    ASSERT_EQ(testsupport::RunShell("cd " + testsupport::ShellQuote(in.string()) +
                                    " && soffice -env:UserInstallation=file://" +
                                    testsupport::ShellQuote((tmp_ / "convert").string()) + " --headless --convert-to " +
                                    c.format + " " + testsupport::ShellQuote((fixtures / c.flat).string()) +
                                    " >/dev/null 2>&1"),
              0);
    const fs::path document = in / c.name;
    fs::rename(in / (fs::path(c.flat).stem().string() + "." + c.format), document);
    ASSERT_EQ(Run({document.string()}, {"TMPDIR=" + temp.string()}), 0);
    const fs::path pdf = tmp_ / "job.pdf";
    ASSERT_EQ(testsupport::RunShell("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -o " +
                                    testsupport::ShellQuote(pdf.string()) + " " +
                                    testsupport::ShellQuote(job_.string()) + " >/dev/null 2>&1"),
              0);
    const std::string found = testsupport::CaptureShell(
        "/usr/bin/python3 " + testsupport::ShellQuote((fixtures / "read_marks.py").string()) + " " +
        testsupport::ShellQuote(pdf.string()) + " 2>&1");
    for (const std::string& line : c.expected) EXPECT_NE(found.find(line + "\n"), std::string::npos) << found;
    EXPECT_EQ(CreatorStatus(), "-1");
    for (const auto& left : fs::directory_iterator(temp))
      ADD_FAILURE() << left.path() << " stayed behind: the pdfmark file and the print's files are removed";
  }
}

TEST_F(MakrellTest, EveryFailureEndsNonZeroAndAnswersWhatNobodyElseCan) {
  const fs::path text = printtest::MakeTextDocument(tmp_ / "in", "note.txt", "Note\n");
  const fs::path tool = printtest::MakeTextDocument(tmp_ / "in", "tool.exe", "MZ");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    bool answered;  // CreatorStatus "0-<pdf>" afterwards
  };
  const Case cases[] = {
      {"no document", {}, 2, false},
      {"two documents", {text.string(), text.string()}, 2, false},
      {"an unknown option", {"--fast", text.string()}, 2, false},
      {"a bound that is no number", {"--job-timeout=soon", text.string()}, 2, false},
      {"a type nothing prints", {tool.string()}, 4, true},
      {"a document that is not there", {(tmp_ / "in" / "gone.txt").string()}, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "CreatorStatus", "-1");
    platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "ZODUzidari", pdf_.string());
    platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "CreatorJob", kToken);
    platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "CreatorStatusJob", "");
    EXPECT_EQ(Run(c.args), c.exitCode);
    EXPECT_EQ(CreatorStatus(), c.answered ? "0-" + pdf_.string() : "-1");
    // The failure answers for the announced job and takes the announcement,
    // so no late print job makes its PDF.
    EXPECT_EQ(Channel("CreatorStatusJob"), c.answered ? kToken : "");
    EXPECT_EQ(Channel("ZODUzidari"), c.answered ? "" : pdf_.string());
  }
  // With no announcement to print for, the printer would refuse the job:
  // none is made, and nothing is answered.
  platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "CreatorStatus", "-1");
  platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "ZODUzidari", "");
  platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "CreatorJob", "");
  EXPECT_EQ(Run({text.string()}), 4);
  EXPECT_EQ(CreatorStatus(), "-1");
  EXPECT_FALSE(fs::exists(job_));
}

TEST_F(MakrellTest, AMissingVirtualPrinterFailsAndAnAnswerGivenStays) {
  printtest::RemoveQueue(kQueue);
  const fs::path text = printtest::MakeTextDocument(tmp_ / "in", "note.txt", "Note\n");
  EXPECT_EQ(Run({text.string()}), 3);
  EXPECT_EQ(CreatorStatus(), "0-" + pdf_.string());
  // An answer the chain gave this job is never overwritten.
  platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "CreatorStatus", "1-" + pdf_.string());
  platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "CreatorStatusJob", kToken);
  platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "ZODUzidari", pdf_.string());
  platform::ProfileWriteString(system_ / "win.ini", "Quorbis", "CreatorJob", kToken);
  EXPECT_EQ(Run({text.string()}), 3);
  EXPECT_EQ(CreatorStatus(), "1-" + pdf_.string());
}

TEST_F(MakrellTest, AJobThatCannotFinishIsCancelledAtTheBound) {
  // A stopped queue holds every job: only the bound ends the wait.
  ASSERT_TRUE(printtest::StopQueue(kQueue));
  const fs::path text = printtest::MakeTextDocument(tmp_ / "in", "held.txt", "Held\n");
  EXPECT_EQ(Run({"--job-timeout=1", text.string()}), 5);
  EXPECT_TRUE(printtest::ActiveJobs(kQueue).empty());
  EXPECT_EQ(CreatorStatus(), "0-" + pdf_.string());
}

// Text named as a picture: CUPS's picture filter fails on it and the
// scheduler stops the job, which would then stay active, taking one of its
// few job places, until someone cancels it. makrell fails with the reason
// CUPS gave and cancels its job, so the queue is empty afterwards.
TEST_F(MakrellTest, AJobAFilterStoppedIsCancelledAndFailsWithCupsReason) {
  const fs::path bad = printtest::MakeTextDocument(tmp_ / "in", "photo.png", "Not a picture at all\n");
  EXPECT_EQ(Run({bad.string()}), 5);
  EXPECT_TRUE(printtest::ActiveJobs(kQueue).empty());
  EXPECT_EQ(CreatorStatus(), "0-" + pdf_.string());
  const std::string reason = Channel("CreatorReason");
  EXPECT_NE(reason.find("the print job was"), std::string::npos) << reason;
  // The scheduler's own words beyond the job's state.
  EXPECT_NE(reason.find(": ", reason.find("the print job was")), std::string::npos) << reason;
}

// A creator killed while its job waited leaves that job in the queue (a
// filter stopped it, or it was held). The next creator cancels every job of
// its account the queue still holds before it prints its own.
TEST_F(MakrellTest, JobsLeftBehindAreCancelledWhenTheNextCreatorStarts) {
  const fs::path bad = printtest::MakeTextDocument(tmp_ / "in", "photo.png", "Not a picture at all\n");
  const fs::path held = printtest::MakeTextDocument(tmp_ / "in", "held.txt", "Held for ever\n");
  const auto submit = [](const fs::path& document, const char* format, const char* hold) {
    cups_option_t* options = nullptr;
    int count = cupsAddOption("document-format", format, 0, &options);
    if (hold != nullptr) count = cupsAddOption("job-hold-until", hold, count, &options);
    const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, kQueue, document.c_str(), "left behind", count, options);
    cupsFreeOptions(count, options);
    return id;
  };
  ASSERT_NE(submit(bad, "image/png", nullptr), 0) << cupsLastErrorString();
  ASSERT_NE(submit(held, "text/plain", "indefinite"), 0) << cupsLastErrorString();
  // Bounded only so a lost job fails the test instead of hanging it: the
  // stopped job has ended its filters, the held one waits.
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ACTIVE);
        int settled = 0;
        for (int i = 0; i < n; ++i) settled += jobs[i].state == IPP_JSTATE_STOPPED || jobs[i].state == IPP_JSTATE_HELD;
        cupsFreeJobs(n, jobs);
        return settled == 2;
      },
      std::chrono::minutes(5), {}, std::chrono::milliseconds(50)));

  const fs::path text = printtest::MakeTextDocument(tmp_ / "in", "note.txt", "Harbour master report\n");
  ASSERT_EQ(Run({text.string()}), 0);
  EXPECT_TRUE(printtest::ActiveJobs(kQueue).empty());
  EXPECT_NE(printtest::PageText(job_).find("Harbour master report"), std::string::npos);
}

// The titles of the queue's jobs that have not ended.
std::vector<std::string> ActiveTitles(const char* queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ACTIVE);
  std::vector<std::string> titles;
  for (int i = 0; i < count; ++i) titles.emplace_back(jobs[i].title != nullptr ? jobs[i].title : "");
  cupsFreeJobs(count, jobs);
  return titles;
}

// Asked to end while its job waits in a stopped queue, makrell cancels the
// job, answers and ends with everything in its group; whoever asks (the
// server at a time-out or a stop, or the end of the server itself) leaves no
// queued job and no process behind. The job carries the announcement's
// token in its title; the answer is makrell's unless the chain gave one for
// this announcement, and another job's announcement is never touched.
TEST_F(MakrellTest, AskedToEndCancelsItsJobAndEndsItsGroup) {
  ASSERT_TRUE(printtest::StopQueue(kQueue));
  const fs::path text = printtest::MakeTextDocument(tmp_ / "in", "held.txt", "Held\n");
  struct Case {
    const char* what;
    // What the channel holds by the time makrell is asked to end.
    std::string output, waitingJob, status, answeredJob;
    bool answered;  // makrell answers "0-<pdf>" for its job
  };
  const std::string other = (tmp_ / "results" / "other.pdf").string();
  const Case cases[] = {
      {"the announcement still waits", pdf_.string(), kToken, "-1", "", true},
      {"the chain took it and could not answer", "", "", "-1", "", true},
      {"the chain answered it", "", "", "1-" + pdf_.string(), kToken, false},
      {"another job's announcement waits", other, "fedcba9876543210fedcba9876543210", "-1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WriteFile(system_ / "win.ini", "[Quorbis]\r\nZODUzidari=" + pdf_.string() + "\r\nCreatorJob=" + kToken +
                                                    "\r\nCreatorStatus=-1\r\nCreatorStatusJob=\r\n");
    platform::ProcessStart start(QUORBIS_MAKRELL, {text.string()});
    start.environment = {"QUORBIS_SYSTEM_DIR=" + system_.string(), "XDG_CACHE_HOME=" + (tmp_ / "cache").string()};
    start.ownProcessGroup = true;
    std::error_code ec;
    platform::Process makrell = platform::Process::Start(start, ec);
    ASSERT_TRUE(makrell) << ec.message();
    // Bounded only so a lost job fails the test instead of hanging it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !printtest::ActiveJobs(kQueue).empty(); },
                                       std::chrono::minutes(5), {}, std::chrono::milliseconds(50)));
    EXPECT_EQ(ActiveTitles(kQueue), std::vector<std::string>{jobproc::JobTitle(kToken, "held.txt")});
    for (const auto& [key, value] : {std::pair<const char*, std::string>{"ZODUzidari", c.output},
                                     {"CreatorJob", c.waitingJob},
                                     {"CreatorStatus", c.status},
                                     {"CreatorStatusJob", c.answeredJob}})
      platform::ProfileWriteString(system_ / "win.ini", "Quorbis", key, value);
    EXPECT_FALSE(makrell.SignalGroup(SIGTERM));
    ASSERT_TRUE(makrell.WaitFor(std::chrono::minutes(1)));
    EXPECT_EQ(makrell.ExitCode(), 6);
    EXPECT_TRUE(printtest::ActiveJobs(kQueue).empty());
    EXPECT_EQ(CreatorStatus(), c.answered ? "0-" + pdf_.string() : c.status);
    EXPECT_EQ(Channel("CreatorStatusJob"), c.answered ? std::string(kToken) : c.answeredJob);
    EXPECT_EQ(Channel("ZODUzidari"), c.answered ? "" : c.output);
    EXPECT_EQ(Channel("CreatorJob"), c.answered ? "" : c.waitingJob);
    EXPECT_EQ(makrell.SignalGroup(0), std::errc::no_such_process) << "a process of its group lives on";
  }
}

}  // namespace
