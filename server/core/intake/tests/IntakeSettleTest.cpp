// Files written into a watch folder by other programs, step by step: the
// dispatcher must take each only once its writer is done. The writers are
// other processes (another account when the tests run as root, as in a shared
// drop folder); the test says when each writes its next part, and the
// process clock is a fake one the test moves, so nothing waits for time.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/UniqueFd.h"
#include "server/core/intake/IntakeSettle.h"
#include "server/core/intake/tests/DispatchTestSupport.h"
#include "server/core/run/WaitingList.h"

#include <gmock/gmock.h>

namespace dispatchtest {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The account the writers run as when the tests run as root.
constexpr uid_t kOtherAccount = 65534;

// Another process that writes `parts` into `path`, one part each time the test
// calls Next(), holding the file open from its first part until Finish().
class StepWriter {
 public:
  StepWriter(const std::string& path, std::vector<std::string> parts) : parts_(std::move(parts)) {
    // A socket, not a pipe: a writer that ended early must fail the test, not
    // end it with SIGPIPE.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(channel[0]);
      const int test = channel[1];
      if (::geteuid() == 0 && (::setresgid(kOtherAccount, kOtherAccount, kOtherAccount) != 0 ||
                               ::setresuid(kOtherAccount, kOtherAccount, kOtherAccount) != 0))
        ::_exit(3);
      int fd = -1;
      char command;
      for (const std::string& part : parts_) {
        if (::read(test, &command, 1) != 1) ::_exit(4);
        if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0 || ::write(fd, part.data(), part.size()) != static_cast<ssize_t>(part.size())) ::_exit(5);
        if (::write(test, "k", 1) != 1) ::_exit(6);
      }
      if (::read(test, &command, 1) != 1) ::_exit(4);
      if (fd >= 0) ::close(fd);
      ::_exit(0);
    }
    ::close(channel[1]);
    channel_ = channel[0];
  }
  ~StepWriter() {
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (channel_ >= 0) ::close(channel_);
  }
  StepWriter(const StepWriter&) = delete;
  StepWriter& operator=(const StepWriter&) = delete;

  // Lets the writer write its next part; true once it has.
  bool Next() {
    char answer;
    return pid_ > 0 && ::send(channel_, "n", 1, MSG_NOSIGNAL) == 1 && ::read(channel_, &answer, 1) == 1;
  }
  // Lets the writer close the file and end; true when it ended well.
  bool Finish() {
    int status = 0;
    finished_ = true;
    const bool told = pid_ > 0 && ::send(channel_, "n", 1, MSG_NOSIGNAL) == 1;
    return pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && told && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 private:
  std::vector<std::string> parts_;
  pid_t pid_ = -1;
  int channel_ = -1;
  bool finished_ = false;
};

const std::string kVersionOne = "%PDF-1.4\n1 0 obj (VERSION ONE DRAFT) endobj\ntrailer <<>>\n%%EOF\n";
const std::string kUpdate = "1 0 obj (VERSION TWO FINAL SIGNED) endobj\ntrailer <<>>\n%%EOF\r\n";

struct WriterCase {
  const char* name;
  const char* file;
  std::vector<std::string> parts;
};

const WriterCase kWriterCases[] = {
    // An incremental update: the first version is a whole PDF on its own.
    {"IncrementalUpdate", "signed.pdf", {kVersionOne, kUpdate}},
    // A copy that stops half-way for a while.
    {"PdfPausedMidFile", "half.pdf", {"%PDF-1.4\n1 0 obj (first half", ") endobj\ntrailer <<>>\n%%EOF\n"}},
    {"TextPausedMidFile", "notes.txt", {"the first half of the notes", " and the second half\n"}},
};

struct SettleCase {
  WriterCase writer;
  SettleChecks checks;
};
void PrintTo(const SettleCase& c, std::ostream* out) {
  *out << c.writer.name << (c.checks == SettleChecks::All ? "" : " seen as another account");
}

class SettleFixture : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    // The writers' account must reach the watch folder and write there.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(In1(), fs::perms::all);
    // The clock starts now: the files below are new.
    clock_.Set(platform::ToLocalTime(std::chrono::system_clock::now()));
  }

  std::vector<std::string> Filed() const {
    std::lock_guard lock(g_csQueues);
    std::vector<std::string> paths = Inputs(g_smallQueue);
    for (const std::string& path : Inputs(g_largeQueue)) paths.push_back(path);
    for (const std::string& path : Inputs(g_creatorQueue)) paths.push_back(path);
    return paths;
  }
  std::uint64_t FiledSize() const {
    std::lock_guard lock(g_csQueues);
    const _JOB_RECORD* job = g_smallQueue.IsEmpty() ? g_creatorQueue.PeekFirst() : g_smallQueue.PeekFirst();
    return job ? job->file_size : 0;
  }

  // A server that starts `after` the last change of `path`: its watchers,
  // the start's listing of the watch folders and its dispatcher.
  std::unique_ptr<CDispatcher> StartAfter(const std::string& path, std::chrono::seconds after, SettleChecks checks) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    const std::chrono::system_clock::time_point changed{std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec))};
    clock_.Set(platform::ToLocalTime(changed + after));
    Watch();
    EXPECT_EQ(LoadWaitingList({3, 0}, db_), 1);
    return std::make_unique<CDispatcher>(*this, &db_, checks);
  }
};

class IntakeSettleTest : public SettleFixture, public ::testing::WithParamInterface<SettleCase> {};

// However long the writer pauses while it holds the file, the file waits;
// once the writer is done it is filed with its whole content and nothing
// failed.
TEST_P(IntakeSettleTest, FileIsTakenOnlyOnceItsWriterIsDone) {
  const WriterCase& c = GetParam().writer;
  CDispatcher dispatcher(*this, &db_, GetParam().checks);
  Watch();
  const std::string path = In1() + "/" + c.file;
  StepWriter writer(path, c.parts);
  ASSERT_TRUE(writer.Next());
  ASSERT_TRUE(PumpUntilIncoming(1));

  std::string whole;
  for (std::size_t part = 0; part < c.parts.size(); ++part) {
    whole += c.parts[part];
    if (part > 0) {
      ASSERT_TRUE(writer.Next());
    }
    // The writer pauses far longer than any settle time: 20 minutes, as a
    // program waiting for its user may.
    for (int pass = 0; pass < 40; ++pass) {
      clock_.Advance(30s);
      dispatcher.RunPass();
      ASSERT_THAT(Filed(), IsEmpty()) << "taken after part " << part + 1 << ", pass " << pass + 1;
    }
  }
  ASSERT_TRUE(writer.Finish());
  for (int pass = 0; pass < 30 && Filed().empty(); ++pass) {
    clock_.Advance(5s);
    dispatcher.RunPass();
  }
  ASSERT_EQ(Filed(), std::vector<std::string>{path});
  EXPECT_EQ(FiledSize(), whole.size());
  EXPECT_EQ(ReadFile(path), whole);
  EXPECT_EQ(Logs().find("Error"), std::string::npos) << Logs();
}

std::vector<SettleCase> AllSettleCases() {
  std::vector<SettleCase> cases;
  for (const WriterCase& writer : kWriterCases) {
    for (const SettleChecks checks : {SettleChecks::All, SettleChecks::Unprivileged}) cases.push_back({writer, checks});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, IntakeSettleTest, ::testing::ValuesIn(AllSettleCases()),
                         [](const ::testing::TestParamInfo<SettleCase>& info) {
                           return std::string(info.param.writer.name) +
                                  (info.param.checks == SettleChecks::All ? "" : "SeenAsAnotherAccount");
                         });

// A server that starts (again) saw none of the writers of the files it
// finds: its change notices begin with it, and another account's writer is
// hidden from it. So no file counts as quiet from before the start: a file
// changed shortly before it may have a writer pausing with it open and waits
// as long as an idle writer is trusted, unless the server can see for itself
// that nobody holds it; one changed long before waits the usual settle time.
// Both counted from the start's first look.
struct StartCase {
  const char* name;
  SettleChecks checks;
  std::chrono::seconds changedBeforeStart;
  std::chrono::seconds wait;
};
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class SettleAtStartTest : public SettleFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SettleAtStartTest, NoFileIsQuietFromBeforeTheStart) {
  const StartCase& c = GetParam();
  if (c.checks == SettleChecks::All && !LeasesWork(root_)) GTEST_SKIP() << "no leases on " << root_;
  const std::string path = In1() + "/report.txt";
  StepWriter writer(path, {"the whole report\n"});
  ASSERT_TRUE(writer.Next());
  ASSERT_TRUE(writer.Finish());
  const std::unique_ptr<CDispatcher> dispatcher = StartAfter(path, c.changedBeforeStart, c.checks);
  ASSERT_THAT(IncomingInputs(), ElementsAre(path));

  dispatcher->RunPass();
  EXPECT_THAT(Filed(), IsEmpty()) << "taken at the start's first look";
  clock_.Advance(c.wait - 1s);
  dispatcher->RunPass();
  EXPECT_THAT(Filed(), IsEmpty()) << "taken before it was quiet long enough after the start";
  clock_.Advance(1s);
  dispatcher->RunPass();
  EXPECT_THAT(Filed(), ElementsAre(path));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SettleAtStartTest,
    ::testing::Values(StartCase{"ChangedShortlyBefore", SettleChecks::Unprivileged, 60s,
                                std::chrono::duration_cast<std::chrono::seconds>(CIntakeSettle::kWriterSilence)},
                      StartCase{"ChangedLongBefore", SettleChecks::Unprivileged, 2h, CIntakeSettle::kMinSettle},
                      // The server may take a lease on it: nobody holds it open.
                      StartCase{"ChangedShortlyBeforeSeenFree", SettleChecks::All, 60s, CIntakeSettle::kMinSettle}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// A writer that wrote a third of a text file and pauses with it open while
// the server is killed and started again: the new server waits for it, and
// takes the file whole once it is done.
TEST_F(SettleFixture, WriterPausingAcrossARestartIsWaitedFor) {
  const std::string path = In1() + "/notes.txt";
  const std::vector<std::string> parts = {"the first third of the notes, ", "and the other two thirds of them\n"};
  StepWriter writer(path, parts);
  ASSERT_TRUE(writer.Next());
  const std::unique_ptr<CDispatcher> dispatcher = StartAfter(path, 10s, SettleChecks::Unprivileged);
  for (int pass = 0; pass < 40; ++pass) {
    clock_.Advance(30s);
    dispatcher->RunPass();
    ASSERT_THAT(Filed(), IsEmpty()) << "taken half-written " << (pass + 1) * 30 << " s after the start";
  }
  ASSERT_TRUE(writer.Next());
  ASSERT_TRUE(writer.Finish());
  for (int pass = 0; pass < 30 && Filed().empty(); ++pass) {
    clock_.Advance(5s);
    dispatcher->RunPass();
  }
  ASSERT_THAT(Filed(), ElementsAre(path));
  EXPECT_EQ(FiledSize(), parts[0].size() + parts[1].size());
}

// The end of a PDF being written is no end: an incremental update written
// half-way ends in the first version's marker followed by the update's bytes.
TEST(IntakeSettleEndMarkerTest, OnlyAMarkerAtTheEndCounts) {
  const struct {
    std::string tail;
    bool ends;
  } cases[] = {
      {kVersionOne, true},
      {kVersionOne + kUpdate, true},
      {"%PDF-1.4\n%%EOF \r\n\t\f" + std::string(1, '\0'), true},
      {kVersionOne + "1 0 obj (VERSION TWO", false},
      {"%PDF-1.4\n%%EO", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EndsWithEofMarker(c.tail), c.ends) << c.tail;
}

// Another process's descriptor open for writing is seen; one open only for
// reading (this process's own here) is not; a budget too small for all the
// descriptors says the scan is incomplete.
TEST(IntakeSettleOpenWritersTest, ScanFindsWritersOnly) {
  testsupport::TempDir tmp("open-writers");
  fs::permissions(tmp.path(), fs::perms::all);
  const std::string written = (tmp.path() / "written").string();
  const std::string read = (tmp.path() / "read").string();
  WriteFile(read, "r");
  struct stat readStat {};
  ASSERT_EQ(::stat(read.c_str(), &readStat), 0);
  platform::UniqueFd reader(::open(read.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reader);
  StepWriter writer(written, {"w"});
  ASSERT_TRUE(writer.Next());
  struct stat writtenStat {};
  ASSERT_EQ(::stat(written.c_str(), &writtenStat), 0);

  // Room for every descriptor of a busy machine.
  constexpr std::size_t kAll = std::size_t{1} << 24;
  const OpenWriters seen = ScanOpenWriters(kAll);
  EXPECT_TRUE(seen.complete);
  EXPECT_EQ(seen.files.count({writtenStat.st_dev, writtenStat.st_ino}), 1u);
  EXPECT_EQ(seen.files.count({readStat.st_dev, readStat.st_ino}), 0u);
  EXPECT_FALSE(ScanOpenWriters(1).complete);

  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(ScanOpenWriters(kAll).files.count({writtenStat.st_dev, writtenStat.st_ino}), 0u);
}

}  // namespace
}  // namespace dispatchtest
