/*
 * Runs real file operations in a temporary tree and compares the changes the monitor reports,
 * written as short strings, with the expected list. Recorder gathers those strings on the monitor
 * thread and hands them to the test thread under a mutex. HeldWatch blocks the monitor thread
 * inside a sink, so that a test can fill the kernel's queue first. Where a test uses a Recorder,
 * it is declared before the monitor and so outlives the sink that points to it.
 */
#include "platform/dirwatch/DirectoryMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using platform::DirChange;
using platform::DirChangeKind;
using platform::DirectoryMonitor;

namespace {

// "+a" added, "-a" removed, "~a" modified, "a>b" renamed, "!" overflow, "x" watch lost;
// paths relative to the test's root folder.
std::string Describe(const DirChange& c, const std::string& root) {
  auto rel = [&](const std::string& p) {
    // The slash is part of the comparison: with root "/tmp/t", "/tmp/t/in/a" becomes "in/a", but
    // "/tmp/t2/a" stays whole.
    return p.compare(0, root.size() + 1, root + "/") == 0 ? p.substr(root.size() + 1) : p;
  };
  switch (c.kind) {
    case DirChangeKind::Added:
      return "+" + rel(c.path);
    case DirChangeKind::Removed:
      return "-" + rel(c.path);
    case DirChangeKind::Modified:
      return "~" + rel(c.path);
    case DirChangeKind::Renamed:
      return rel(c.path) + ">" + rel(c.newPath);
    case DirChangeKind::Overflow:
      return "!" + rel(c.path);
    case DirChangeKind::WatchLost:
      return "x" + rel(c.path);
  }
  return "?";
}

class Recorder {
 public:
  explicit Recorder(std::string root) : root_(std::move(root)) {}
  DirectoryMonitor::Sink Sink() {
    // The sink keeps a pointer to this recorder, so the recorder must live as long as the watch.
    return [this](const DirChange& c) {
      std::lock_guard lock(mutex_);
      seen_.push_back(Describe(c, root_));
      cv_.notify_all();
    };
  }
  // Waits for `count` changes, then a little longer so that extra ones show.
  // The first wait only keeps a lost change from hanging the run: a sanitizer
  // build on a busy machine takes many seconds to hand over a full queue.
  std::vector<std::string> Take(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::minutes(5), [&] { return seen_.size() >= count; });
    // Three times the 20 ms rename grace gives 60 ms, long enough for a half rename that expires
    // late to show up as an extra change. With a count of 0 the first wait returns at once and
    // this one alone checks for silence.
    cv_.wait_for(lock, DirectoryMonitor::kRenameGrace * 3, [&] { return seen_.size() > count; });
    std::vector<std::string> out;
    // The swap empties the list, so the next Take counts only changes that came after this one.
    out.swap(seen_);
    return out;
  }

 private:
  std::string root_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
};

// A temporary folder with a watched folder "in" and a folder "outside" it.
class TempTree {
 public:
  TempTree() {
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "outside");
  }
  [[nodiscard]] std::string Root() const { return root_.string(); }
  [[nodiscard]] std::string In() const { return (root_ / "in").string(); }
  [[nodiscard]] fs::path operator/(const std::string& rel) const { return root_ / rel; }

 private:
  // Must stay above root_, whose initializer reads temp_.path().
  testsupport::TempDir temp_{"dirwatch"};
  const fs::path root_ = temp_.path();
};

// The temporary stream closes at the end of the statement, so the file exists and its text is
// written when Touch returns.
void Touch(const fs::path& p, const std::string& text = {}) { std::ofstream(p) << text; }

// While it counts /proc/self/fd, the iterator's own descriptor is in the list too. It is there in
// each count, so comparing two counts cancels it out.
std::size_t CountEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Watches "in" with a sink that holds the monitor thread at its first change
// (the creation of "in/first") until Release(), so the kernel's queue fills
// while nobody reads it.
class HeldWatch {
 public:
  HeldWatch(const TempTree& tree, Recorder& recorder) : released_(release_.get_future().share()) {
    auto inner = recorder.Sink();
    const auto error = monitor_.Watch(
        tree.In(), platform::kWatchFileName, false,
        [this, inner](const platform::DirChange& c) {
          // Only the sink touches first_ once the watch runs. It must be cleared here because a
          // second set_value on held_ would throw.
          if (first_) {
            first_ = false;
            held_.set_value();
            released_.wait();
          }
          inner(c);
        },
        id_);
    EXPECT_FALSE(error);
    Touch(tree / "in/first");
    // Nothing more may happen in the folder until the monitor is held:
    // whatever it read before would leave room in the kernel's queue.
    held_.get_future().wait();
  }
  // A test that stops early at a failed ASSERT never reaches its own Release; without this call
  // the monitor thread would still be blocked in the sink while monitor_ is destroyed.
  ~HeldWatch() { Release(); }
  void Release() {
    // Both the test and the destructor call Release, and a promise accepts only one value.
    if (!releasedOnce_) {
      releasedOnce_ = true;
      release_.set_value();
    }
  }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
  // Declared after release_, because its initializer takes the future from that promise.
  std::shared_future<void> released_;
  bool first_ = true;
  bool releasedOnce_ = false;
  int id_ = 0;
  // Last member, so it is destroyed first, while the promises and flags its sink uses still exist.
  platform::DirectoryMonitor monitor_;
};

// One row of the table below. The length of `expected` also tells the test how many changes to
// wait for.
struct ActionCase {
  const char* name;
  unsigned mask;
  bool subtree;
  std::function<void(const TempTree&)> before;  // done before the watch starts
  std::function<void(const TempTree&)> action;
  std::vector<std::string> expected;
};

// Each row gets its own tree, recorder and monitor, so no event or half rename of one row can leak
// into the next.
TEST(DirectoryMonitorTest, ActionsBecomeChangesInOrder) {
  using namespace platform;
  auto none = [](const TempTree&) {};
  const ActionCase cases[] = {
      {"create", kWatchFileName, false, none, [](const TempTree& t) { Touch(t / "in/a.pdf"); }, {"+in/a.pdf"}},
      {"delete",
       kWatchFileName,
       false,
       [](const TempTree& t) { Touch(t / "in/a.pdf"); },
       [](const TempTree& t) { fs::remove(t / "in/a.pdf"); },
       {"-in/a.pdf"}},
      {"rename inside",
       kWatchFileName,
       false,
       [](const TempTree& t) { Touch(t / "in/x.tmp"); },
       [](const TempTree& t) { fs::rename(t / "in/x.tmp", t / "in/x.pdf"); },
       {"in/x.tmp>in/x.pdf"}},
      {"move in from outside",
       kWatchFileName,
       false,
       [](const TempTree& t) { Touch(t / "outside/b.pdf"); },
       [](const TempTree& t) { fs::rename(t / "outside/b.pdf", t / "in/b.pdf"); },
       {"+in/b.pdf"}},
      {"move out",
       kWatchFileName,
       false,
       [](const TempTree& t) { Touch(t / "in/c.pdf"); },
       [](const TempTree& t) { fs::rename(t / "in/c.pdf", t / "outside/c.pdf"); },
       {"-in/c.pdf"}},
      {"sequence keeps order",
       kWatchFileName,
       false,
       none,
       [](const TempTree& t) {
         // The delete follows the rename directly, so a rename that was held back too long would
         // show up after "-in/2" and break the expected order.
         Touch(t / "in/1");
         Touch(t / "in/2");
         fs::rename(t / "in/1", t / "in/3");
         fs::remove(t / "in/2");
       },
       {"+in/1", "+in/2", "in/1>in/3", "-in/2"}},
      {"sub-folder ignored without subtree",
       kWatchFileName,
       false,
       none,
       [](const TempTree& t) {
         // The new folder goes unreported because the mask lacks kWatchDirName, and deep.pdf
         // because the watch has no subtree; top.pdf alone remains.
         fs::create_directory(t / "in/sub");
         Touch(t / "in/sub/deep.pdf");
         Touch(t / "in/top.pdf");
       },
       {"+in/top.pdf"}},
      {"folders reported only when asked",
       kWatchFileName | kWatchDirName,
       false,
       none,
       [](const TempTree& t) { fs::create_directory(t / "in/sub"); },
       {"+in/sub"}},
      {"sub-folder contents with subtree",
       kWatchFileName,
       true,
       [](const TempTree& t) { fs::create_directories(t / "in/old/deeper"); },
       [](const TempTree& t) {
         // The folder rename itself is not reported without kWatchDirName, yet the monitor has to
         // follow it: y.pdf lies in "deeper", a level below the renamed folder, and must still
         // come with the new path.
         Touch(t / "in/old/deeper/x.pdf");
         fs::rename(t / "in/old", t / "in/new");
         Touch(t / "in/new/deeper/y.pdf");
       },
       {"+in/old/deeper/x.pdf", "+in/new/deeper/y.pdf"}},
      {"modified once per write run",
       kWatchSize,
       false,
       [](const TempTree& t) { Touch(t / "in/m.pdf"); },
       [](const TempTree& t) { std::ofstream(t / "in/m.pdf", std::ios::app) << "more"; },
       {"~in/m.pdf"}},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    // Runs before Watch, so that the preparation causes no changes of its own.
    c.before(tree);
    Recorder recorder(tree.Root());
    DirectoryMonitor monitor;
    int id = 0;
    ASSERT_FALSE(monitor.Watch(tree.In(), c.mask, c.subtree, recorder.Sink(), id));
    c.action(tree);
    EXPECT_EQ(recorder.Take(c.expected.size()), c.expected);
  }
}

TEST(DirectoryMonitorTest, NewSubFolderIsFollowedWithSubtree) {
  using namespace platform;
  TempTree tree;
  Recorder recorder(tree.Root());
  DirectoryMonitor monitor;
  int id = 0;
  ASSERT_FALSE(monitor.Watch(tree.In(), kWatchFileName | kWatchDirName, true, recorder.Sink(), id));
  fs::create_directory(tree / "in/sub");
  // Waiting here lets the monitor take in the new folder before files appear inside it.
  ASSERT_EQ(recorder.Take(1), std::vector<std::string>{"+in/sub"});
  Touch(tree / "in/sub/a.pdf");
  fs::rename(tree / "in/sub/a.pdf", tree / "in/sub/b.pdf");
  EXPECT_EQ(recorder.Take(2), (std::vector<std::string>{"+in/sub/a.pdf", "in/sub/a.pdf>in/sub/b.pdf"}));
  // A folder moved out takes its watches with it.
  fs::rename(tree / "in/sub", tree / "outside/sub");
  EXPECT_EQ(recorder.Take(1), std::vector<std::string>{"-in/sub"});
  Touch(tree / "outside/sub/c.pdf");
  // Expects silence for the whole extra wait, which shows that the moved folder no longer reports
  // under its old path.
  EXPECT_EQ(recorder.Take(0), std::vector<std::string>{});
}

TEST(DirectoryMonitorTest, MoveBetweenTwoWatchedFoldersIsRemovedThereAddedHere) {
  using namespace platform;
  TempTree tree;
  Recorder recorder(tree.Root());
  DirectoryMonitor monitor;
  int a = 0, b = 0;
  // Both watches feed one recorder, so the order of changes across the two folders is checked too.
  ASSERT_FALSE(monitor.Watch(tree.In(), kWatchFileName, false, recorder.Sink(), a));
  ASSERT_FALSE(monitor.Watch((tree / "outside").string(), kWatchFileName, false, recorder.Sink(), b));
  Touch(tree / "in/a.pdf");
  ASSERT_EQ(recorder.Take(1), std::vector<std::string>{"+in/a.pdf"});
  // The halves belong to two different watches, so the move is expected as a removal followed by
  // an addition, not as a rename.
  fs::rename(tree / "in/a.pdf", tree / "outside/a.pdf");
  EXPECT_EQ(recorder.Take(2), (std::vector<std::string>{"-in/a.pdf", "+outside/a.pdf"}));
  // After Unwatch the folder reports nothing more.
  EXPECT_TRUE(monitor.Unwatch(a));
  EXPECT_FALSE(monitor.Unwatch(a));
  // Created before b.pdf on purpose: if the ended watch still reported, "+in/late.pdf" would join
  // the list and the comparison would fail.
  Touch(tree / "in/late.pdf");
  Touch(tree / "outside/b.pdf");
  EXPECT_EQ(recorder.Take(1), std::vector<std::string>{"+outside/b.pdf"});
}

TEST(DirectoryMonitorTest, QueueOverflowIsReportedAndWatchingGoesOn) {
  using namespace platform;
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  // Used when the limit file cannot be opened, since the extraction then leaves the variable
  // alone.
  long limit = 16384;
  limitFile >> limit;

  TempTree tree;
  Recorder recorder(tree.Root());
  HeldWatch held(tree, recorder);
  // Creates 100 files more than the queue can hold, so it overflows whatever the system's limit
  // is.
  for (long n = 0; n < limit + 100; ++n) {
    const std::string path = tree.In() + "/f" + std::to_string(n);
    // The temporary closes each file at once; keeping thousands open could hit the process's
    // descriptor limit.
    ASSERT_TRUE(platform::UniqueFd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)));
  }
  held.Release();
  std::vector<std::string> seen = recorder.Take(static_cast<std::size_t>(limit) + 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "+in/first");
  // The kernel queues a single overflow record behind the events that still fitted and drops what
  // follows, so the report comes last and once.
  EXPECT_EQ(seen.back(), "!in");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "!in"), 1);
  Touch(tree / "in/after");
  EXPECT_EQ(recorder.Take(1), std::vector<std::string>{"+in/after"});
}

TEST(DirectoryMonitorTest, RenameSplitAcrossTwoReadsIsPairedOnce) {
  using namespace platform;
  TempTree tree;
  // Created before the watch starts, so its creation takes no room in the queue counted below.
  Touch(tree / "in/r0000");
  Recorder recorder(tree.Root());
  HeldWatch held(tree, recorder);
  // Names of five characters make every event 32 bytes, so 2,047 creations
  // and the rename's first half fill one 64 KiB read exactly and its second
  // half comes with the next read.
  constexpr int kCreates = 2047;
  // A record is a 16-byte header plus the name and its zero padded to 16 bytes, and 65536 / 32 =
  // 2048 records, which is 2047 creations and one rename half.
  for (int n = 0; n < kCreates; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", n);
    Touch(tree / "in" / name);
  }
  fs::rename(tree / "in/r0000", tree / "in/s0000");
  held.Release();
  const std::vector<std::string> seen = recorder.Take(kCreates + 2);
  // "+in/first", 2047 creations and one rename make 2049. An unpaired rename would arrive as a
  // removal and an addition, one change too many.
  ASSERT_EQ(seen.size(), std::size_t{kCreates + 2});
  // Index 0 holds "+in/first", so file number n sits at n + 1 and f2046 at 2047.
  EXPECT_EQ(seen[kCreates], "+in/f2046");
  EXPECT_EQ(seen.back(), "in/r0000>in/s0000");
}

TEST(DirectoryMonitorTest, DeletedFolderEndsItsWatch) {
  using namespace platform;
  TempTree tree;
  Recorder recorder(tree.Root());
  DirectoryMonitor monitor;
  int id = 0;
  ASSERT_FALSE(monitor.Watch(tree.In(), kWatchFileName, false, recorder.Sink(), id));
  fs::remove(tree / "in");
  // The change carries the watched folder's own path, so "x" and "in" make "xin".
  EXPECT_EQ(recorder.Take(1), std::vector<std::string>{"xin"});
  EXPECT_EQ(monitor.WatchCount(), 0u);
}

TEST(DirectoryMonitorTest, WatchRefusesWhatIsNoFolder) {
  using namespace platform;
  TempTree tree;
  Touch(tree / "in/file");
  DirectoryMonitor monitor;
  int id = 0;
  auto sink = [](const DirChange&) {};
  // Error codes compare equal only if their categories match too, so the monitor has to report
  // errno values in the generic category.
  EXPECT_EQ(monitor.Watch((tree / "missing").string(), kWatchFileName, false, sink, id),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(monitor.Watch((tree / "in/file").string(), kWatchFileName, false, sink, id),
            std::make_error_code(std::errc::not_a_directory));
  EXPECT_EQ(monitor.Watch("", kWatchFileName, false, sink, id), std::make_error_code(std::errc::invalid_argument));
  // A refused Watch must leave no entry behind.
  EXPECT_EQ(monitor.WatchCount(), 0u);
}

TEST(DirectoryMonitorTest, StartingAndStoppingLeaksNoDescriptorsOrThreads) {
  using namespace platform;
  TempTree tree;
  const std::size_t fds = CountEntries("/proc/self/fd");
  const std::size_t tasks = CountEntries("/proc/self/task");
  // Even rounds end the watch first, odd rounds destroy the monitor with its watch still active,
  // so both ways of stopping are covered. A hundred rounds make even an occasional leak visible in
  // the counts.
  for (int round = 0; round < 100; ++round) {
    DirectoryMonitor monitor;
    int id = 0;
    ASSERT_FALSE(monitor.Watch(
        tree.In(), kWatchFileName, true, [](const DirChange&) {}, id));
    if (round % 2 == 0) monitor.Unwatch(id);
  }
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
  EXPECT_EQ(CountEntries("/proc/self/task"), tasks);
}

}  // namespace
