/*
 * Exercises directory watching with real files in temporary folders, and wildcard matching with a
 * plain table. A typical test builds a TempTree, starts a watch with a RecordingSink as its
 * handler, changes files, and compares the short strings the sink recorded with the expected list.
 * In main-loop delivery the handler runs only while something pumps that loop, which Take does; in
 * delivery-thread mode notices arrive on another thread, so the sink guards its list with a mutex.
 * Small subclasses of the sink and the watcher bring about the rarer cases: a handler that stops
 * itself or throws, a monitor thread that is held back or breaks.
 */
#include "server/core/intake/DirectoryWatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/dirwatch/DirectoryMonitor.h"
#include "platform/eventloop/EventLoop.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kServerMask = 0x7D;  // what a watch folder asks for

// A temporary folder with a watched folder "in" and a folder "outside" it.
class TempTree {
 public:
  // Both folders sit under one temporary root, so fs::rename between them is a plain move on one
  // file system; a rename across file systems would fail.
  TempTree() {
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "outside");
  }
  [[nodiscard]] std::string In() const { return (root_ / "in").string(); }
  [[nodiscard]] fs::path operator/(const std::string& rel) const { return root_ / rel; }

 private:
  testsupport::TempDir temp_{"watcher"};
  // Initialised from temp_, so it must stay declared after it.
  const fs::path root_ = temp_.path();
};

// With empty text nothing is written, so a new file gives a creation but no modification: under
// kServerMask the table expects "+top.pdf" alone for an empty file, but "+a.pdf" and "~a.pdf" for
// one holding "data". The temporary stream closes the file before the function returns.
void Touch(const fs::path& p, const std::string& text = {}) { std::ofstream(p) << text; }

// When used on /proc/self/fd, the iterator's own open descriptor is counted too. That happens in
// the count before and in the count after, so comparing the two still holds.
std::size_t CountEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// A path ending in a slash has an empty file name, so an expected "in" also shows that the folder
// was reported without a trailing slash.
std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

// Records what the handler is told, with file names only: "+a" added, "-a"
// removed, "~a" modified, "a>b" renamed, "!in" overflow, "started in",
// "stopped in", "error in".
class RecordingSink : public CChangeSink {
 public:
  RecordingSink() = default;
  // The watches must end here, while seen and mutex still exist. A base class destructor would run
  // after they are gone, and a notice arriving then would touch destroyed members.
  ~RecordingSink() override { StopWatches(); }
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  void OnFileAdded(const std::string& p) override { Note("+" + NameOf(p)); }
  void OnFileRemoved(const std::string& p) override { Note("-" + NameOf(p)); }
  void OnFileModified(const std::string& p) override { Note("~" + NameOf(p)); }
  void OnFileRenamed(const std::string& o, const std::string& n) override { Note(NameOf(o) + ">" + NameOf(n)); }
  // The error code is dropped, so a test can tell that an error came and for which folder, but not
  // which error it was.
  void OnWatchError(unsigned, const std::string& f) override { Note("error " + NameOf(f)); }
  void OnWatchStarted(unsigned code, const std::string& f) override {
    // Off by default, so that most expected lists hold file changes only. A non-zero code gives
    // "started in failed" instead of "started in".
    if (recordStartStop) Note("started " + NameOf(f) + (code != 0 ? " failed" : ""));
  }
  void OnWatchStopped(const std::string& f) override {
    if (recordStartStop) Note("stopped " + NameOf(f));
  }
  void OnWatchOverflow(const std::string& f) override { Note("!" + NameOf(f)); }
  bool AcceptChange(int kind, const std::string& p, const std::string& n) override {
    // Without an accept function each change passes. The function and recordStartStop are read
    // without the mutex, so set them before the watch starts.
    return accept ? accept(kind, p, n) : true;
  }

  void Note(const std::string& s) {
    std::lock_guard lock(mutex);
    // The first notice fixes the expected thread, and a default id stands for "none yet". Take
    // does not reset threadSeen or mixedThreads, so they cover the sink's whole life.
    if (threadSeen == std::thread::id{}) threadSeen = std::this_thread::get_id();
    if (threadSeen != std::this_thread::get_id()) mixedThreads = true;
    seen.push_back(s);
  }
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
  // Pumps the main loop until `count` notices arrived, then a little longer
  // so that extra ones show.
  std::vector<std::string> Take(std::size_t count) {
    auto& loop = platform::MainEventLoop();
    // Too few notices do not hang a test: after ten seconds the wait gives up and the caller's
    // comparison fails on the short list. The mutex is not held while pumping, since Count and the
    // handler methods lock it themselves and it is not recursive.
    loop.RunUntil([&] { return Count() >= count; }, std::chrono::seconds(10));
    // Three times the monitor's kRenameGrace leaves room for a notice held back by that grace.
    // Take(0) passes the first wait at once, so this one alone checks that nothing more comes.
    loop.RunUntil([&] { return Count() > count; }, platform::DirectoryMonitor::kRenameGrace * 3);
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    // Emptying the list makes the next Take count from zero.
    out.swap(seen);
    return out;
  }

  bool recordStartStop = false;
  std::function<bool(int, const std::string&, const std::string&)> accept;
  std::mutex mutex;
  std::vector<std::string> seen;
  std::thread::id threadSeen;
  bool mixedThreads = false;
};

class CapturedLog {
 public:
  CapturedLog() {
    // The callback holds a pointer to this object, so the destructor has to unset it. Declare the
    // log before the watcher, so that the watcher's threads are finished by the time the log goes.
    SetWatcherLogSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~CapturedLog() { SetWatcherLogSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(MatchWildcardTest, PatternTable) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // Some rows need a star to grow after a first try fails. In "abcbd" with "a*bd" the first "b" is
  // followed by "c", so the star must take "bc" before "bd" fits; in "mississippi" the second star
  // takes "issi". A "?" needs exactly one character, so "abc" does not match "abc?".
  const Case cases[] = {
      {"abc", "a?c*", true},
      {"abcdef", "a?c*", true},
      {"axc.pdf", "a?c*", true},
      {"ab", "a?c*", false},
      {"x.tmp", "*.tmp", true},
      {"x.pdf", "*.tmp", false},
      {"x.TMP", "*.tmp", false},
      {".tmp", "*.tmp", true},
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
      {"", "?", false},
      {"abcbd", "a*bd", true},
      {"mississippi", "m*iss*ppi", true},
      {"abc", "abc?", false},
      {"a.b.c", "*.*", true},
      {"report_1.pdf", "report_?.pdf", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.match) << '"' << c.text << "\" with \"" << c.pattern << '"';
  }
  EXPECT_FALSE(MatchWildcard(nullptr, "*"));
  EXPECT_FALSE(MatchWildcard("a", nullptr));
}

struct WatchCase {
  const char* name;
  unsigned mask;
  const char* include;
  const char* exclude;
  // Runs before the watch starts, so its changes must not show up in expected; only those made by
  // action may.
  std::function<void(const TempTree&)> before;
  std::function<void(const TempTree&)> action;
  std::vector<std::string> expected;
};

TEST(DirectoryWatcherTest, ActionsReachTheHandlerInOrder) {
  auto none = [](const TempTree&) {};
  const WatchCase cases[] = {
      {"create", 1, nullptr, nullptr, none, [](const TempTree& t) { Touch(t / "in/a.pdf"); }, {"+a.pdf"}},
      {"create with the watch folders' mask",
       kServerMask,
       nullptr,
       nullptr,
       none,
       [](const TempTree& t) { Touch(t / "in/a.pdf", "data"); },
       {"+a.pdf", "~a.pdf"}},
      {"delete",
       1,
       nullptr,
       nullptr,
       [](const TempTree& t) { Touch(t / "in/a.pdf"); },
       [](const TempTree& t) { fs::remove(t / "in/a.pdf"); },
       {"-a.pdf"}},
      {"rename inside",
       1,
       nullptr,
       nullptr,
       [](const TempTree& t) { Touch(t / "in/x.tmp"); },
       [](const TempTree& t) { fs::rename(t / "in/x.tmp", t / "in/x.pdf"); },
       {"x.tmp>x.pdf"}},
      {"move in from outside",
       1,
       nullptr,
       nullptr,
       [](const TempTree& t) { Touch(t / "outside/b.pdf"); },
       [](const TempTree& t) { fs::rename(t / "outside/b.pdf", t / "in/b.pdf"); },
       {"+b.pdf"}},
      {"move out",
       1,
       nullptr,
       nullptr,
       [](const TempTree& t) { Touch(t / "in/c.pdf"); },
       [](const TempTree& t) { fs::rename(t / "in/c.pdf", t / "outside/c.pdf"); },
       {"-c.pdf"}},
      {"sub-folder and its files ignored",
       kServerMask,
       nullptr,
       nullptr,
       none,
       [](const TempTree& t) {
         // Neither the new folder nor the file inside it may give a notice. The file at the top
         // comes last, so its notice shows that the earlier changes were passed over and not
         // merely late.
         fs::create_directory(t / "in/sub");
         Touch(t / "in/sub/deep.pdf", "data");
         fs::remove(t / "in/sub/deep.pdf");
         Touch(t / "in/top.pdf");
       },
       {"+top.pdf"}},
      {"exclude *.tmp",
       1,
       nullptr,
       "*.tmp",
       none,
       [](const TempTree& t) {
         Touch(t / "in/x.tmp");
         Touch(t / "in/x.pdf");
       },
       {"+x.pdf"}},
      {"rename out of an excluded name passes",
       1,
       nullptr,
       "*.tmp",
       [](const TempTree& t) { Touch(t / "in/y.tmp"); },
       [](const TempTree& t) { fs::rename(t / "in/y.tmp", t / "in/y.pdf"); },
       {"y.tmp>y.pdf"}},
      {"include a?c*",
       1,
       "a?c*",
       nullptr,
       none,
       [](const TempTree& t) {
         // "ab" fails because the pattern needs a third character "c", and "xabc" because it does
         // not begin with "a".
         for (const char* n : {"abc", "ab", "abcdef", "axc.pdf", "xabc"}) Touch(t / "in" / n);
       },
       {"+abc", "+abcdef", "+axc.pdf"}},
      {"include list of two, exclude wins",
       1,
       "*.pdf;*.tik",
       "secret*",
       none,
       [](const TempTree& t) {
         // "secret.pdf" matches "*.pdf" in the include list but is dropped by the exclude pattern,
         // while "c.doc" matches neither include pattern.
         for (const char* n : {"a.pdf", "b.tik", "c.doc", "secret.pdf"}) Touch(t / "in" / n);
       },
       {"+a.pdf", "+b.tik"}},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    c.before(tree);
    // Declared before the watcher, so the watcher is destroyed first and its handler outlives it.
    RecordingSink sink;
    CDirectoryWatcher watcher(true, kFilterFileName);
    ASSERT_EQ(watcher.WatchDirectory(tree.In(), c.mask, &sink, false, c.include, c.exclude), 0u);
    c.action(tree);
    EXPECT_EQ(sink.Take(c.expected.size()), c.expected);
    EXPECT_FALSE(sink.mixedThreads);
    // If no notice was recorded there is no thread to compare, so the current id stands in and
    // only the list comparison above can fail.
    EXPECT_EQ(sink.threadSeen == std::thread::id{} ? std::this_thread::get_id() : sink.threadSeen,
              std::this_thread::get_id());
  }
}

TEST(DirectoryWatcherTest, StartAndStopNoticesUnlessSwitchedOff) {
  struct Case {
    int flags;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {kFilterFileName, {"started in", "+a", "stopped in"}},
      {kFilterFileName | kFilterNoStarted | kFilterNoStopped, {"+a"}},
  };
  for (const Case& c : cases) {
    TempTree tree;
    RecordingSink sink;
    sink.recordStartStop = true;
    CDirectoryWatcher watcher(true, c.flags);
    ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
    EXPECT_EQ(sink.WatchCount(), 1);
    Touch(tree / "in/a");
    // Take cannot be used for this wait: it would empty the list, and the final comparison needs
    // "started in" together with the later notices. Waiting for "+a" also keeps the stop from
    // overtaking the change.
    ASSERT_TRUE(platform::MainEventLoop().RunUntil(
        [&] {
          std::lock_guard lock(sink.mutex);
          return std::find(sink.seen.begin(), sink.seen.end(), "+a") != sink.seen.end();
        },
        std::chrono::seconds(10)));
    // The trailing slash must not matter, as both spellings name the same folder. The second call
    // returns false because the watch is already gone.
    EXPECT_TRUE(watcher.UnwatchDirectory(tree.In() + "/"));
    EXPECT_FALSE(watcher.UnwatchDirectory(tree.In()));
    EXPECT_EQ(sink.WatchCount(), 0);
    EXPECT_EQ(sink.Take(c.expected.size()), c.expected);
  }
}

TEST(DirectoryWatcherTest, WatchDirectoryErrors) {
  TempTree tree;
  Touch(tree / "in/file");
  RecordingSink sink;
  CDirectoryWatcher watcher;
  EXPECT_EQ(watcher.WatchDirectory("", 1, &sink), kWatchErrorInvalidParameter);
  EXPECT_EQ(watcher.WatchDirectory(tree.In(), 0, &sink), kWatchErrorInvalidParameter);
  EXPECT_EQ(watcher.WatchDirectory(tree.In(), 1, nullptr), kWatchErrorInvalidParameter);
  // A regular file and a missing path give the same error. The counts below confirm that a refused
  // call leaves nothing registered with the watcher or the handler.
  EXPECT_EQ(watcher.WatchDirectory((tree / "in/file").string(), 1, &sink), kWatchErrorBadPathName);
  EXPECT_EQ(watcher.WatchDirectory((tree / "missing").string(), 1, &sink), kWatchErrorBadPathName);
  EXPECT_EQ(watcher.WatchCount(), 0u);
  EXPECT_EQ(sink.WatchCount(), 0);
}

TEST(DirectoryWatcherTest, WatchingAFolderAgainReplacesTheWatch) {
  TempTree tree;
  RecordingSink first, second;
  CDirectoryWatcher watcher;
  ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &first), 0u);
  // The added slash checks that the folder is recognised as the one already watched; otherwise
  // there would be two watches and the first handler would be told as well.
  ASSERT_EQ(watcher.WatchDirectory(tree.In() + "/", 1, &second), 0u);
  EXPECT_EQ(watcher.WatchCount(), 1u);
  EXPECT_EQ(first.WatchCount(), 0);
  Touch(tree / "in/a");
  EXPECT_EQ(second.Take(1), std::vector<std::string>{"+a"});
  EXPECT_TRUE(first.Take(0).empty());
}

TEST(DirectoryWatcherTest, HandlerAcceptChangeDecides) {
  TempTree tree;
  RecordingSink sink;
  // Refuses "no.pdf" by name and any change other than an addition, so of the three changes below,
  // including the removal of "yes.pdf", only "+yes.pdf" gets through.
  sink.accept = [](int kind, const std::string& p, const std::string&) {
    return kind == kChangeAdded && NameOf(p) != "no.pdf";
  };
  {
    CDirectoryWatcher watcher;
    ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
    Touch(tree / "in/yes.pdf");
    Touch(tree / "in/no.pdf");
    fs::remove(tree / "in/yes.pdf");
    EXPECT_EQ(sink.Take(1), std::vector<std::string>{"+yes.pdf"});
  }
  // With "never ask" the handler's opinion is not sought.
  CDirectoryWatcher watcher(true, kFilterFileName | kFilterNeverAccept);
  ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
  Touch(tree / "in/no2.pdf");
  fs::remove(tree / "in/no2.pdf");
  // The accept function is still set and would refuse a removal, so the arrival of "-no2.pdf"
  // proves that it was not asked.
  EXPECT_EQ(sink.Take(2), (std::vector<std::string>{"+no2.pdf", "-no2.pdf"}));
}

// Holds the monitor thread before its first read, so the kernel's change
// queue overflows while nobody reads it.
class HeldWatcher : public CDirectoryWatcher {
 public:
  explicit HeldWatcher(std::shared_future<void> release) : release_(std::move(release)) {}
  // Ends the watches while release_ and the override that waits on it still exist; the base
  // destructor runs only after this part of the object is gone.
  ~HeldWatcher() override { UnwatchAll(); }

 protected:
  void OnThreadInitialize() override { release_.wait(); }

 private:
  std::shared_future<void> release_;
};

TEST(DirectoryWatcherTest, OverflowIsLoggedAndReportedForRescan) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 16384;
  // If the file cannot be opened, the read leaves limit at 16384.
  limitFile >> limit;
  CapturedLog log;
  TempTree tree;
  RecordingSink sink;
  std::promise<void> release;
  HeldWatcher watcher(release.get_future().share());
  ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
  // Goes 100 files past the queue's limit, for example 16484 files for a limit of 16384. Each name
  // is different because the kernel merges identical neighbouring events, and each descriptor
  // closes at the end of its statement, so they do not pile up.
  for (long n = 0; n < limit + 100; ++n) {
    const std::string path = tree.In() + "/f" + std::to_string(n);
    ASSERT_TRUE(platform::UniqueFd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)));
  }
  release.set_value();
  const std::vector<std::string> seen = sink.Take(static_cast<std::size_t>(limit));
  ASSERT_FALSE(seen.empty());
  // The kernel queues its overflow mark behind the events that still fitted, so the notice has to
  // be the last one, and there may be only one.
  EXPECT_EQ(seen.back(), "!in");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "!in"), 1);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(tree.In()), std::string::npos);
  EXPECT_NE(lines[0].find("scanned again"), std::string::npos);
  // Watching goes on after the overflow.
  Touch(tree / "in/after");
  EXPECT_EQ(sink.Take(1), std::vector<std::string>{"+after"});
}

TEST(DirectoryWatcherTest, StoppingFromTheMainThreadDeliversWhatIsQueuedFirst) {
  TempTree tree;
  RecordingSink sink;
  sink.recordStartStop = true;
  CDirectoryWatcher watcher;
  ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
  for (int n = 0; n < 200; ++n) Touch(tree / ("in/f" + std::to_string(n)));
  // Let the monitor post them without pumping the main loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Nothing has pumped the main loop so far, so this call itself must deliver the waiting notices
  // before it reports the stop. That makes 1 start, 200 files and 1 stop, 202 in all, with "+fN"
  // at index N + 1.
  EXPECT_TRUE(watcher.UnwatchDirectory(tree.In()));
  std::vector<std::string> seen;
  {
    // Copied before Take pumps the loop, so the checks see only what had been delivered when
    // UnwatchDirectory returned.
    std::lock_guard lock(sink.mutex);
    seen = sink.seen;
  }
  sink.Take(0);
  ASSERT_EQ(seen.size(), 202u);
  EXPECT_EQ(seen.front(), "started in");
  EXPECT_EQ(seen[1], "+f0");
  EXPECT_EQ(seen[200], "+f199");
  EXPECT_EQ(seen.back(), "stopped in");
  Touch(tree / "in/late");
  EXPECT_TRUE(sink.Take(0).empty());
}

// A handler that ends its own watch from inside a notice.
class SelfStoppingSink : public RecordingSink {
 public:
  void OnFileAdded(const std::string& p) override {
    RecordingSink::OnFileAdded(p);
    // The base method has recorded the notice and released the mutex by now. That matters because
    // further notices may be delivered during this call, and they need the same mutex.
    if (NameOf(p) == "stop") watcher->UnwatchHandler(this);
  }
  CDirectoryWatcher* watcher = nullptr;
};

TEST(DirectoryWatcherTest, HandlerMayStopItsOwnWatch) {
  for (bool throughWindow : {true, false}) {
    SCOPED_TRACE(throughWindow ? "main loop" : "delivery thread");
    TempTree tree;
    SelfStoppingSink sink;
    sink.recordStartStop = true;
    CDirectoryWatcher watcher(throughWindow);
    // Must be set before the watch starts, as the handler uses the pointer without a null check.
    sink.watcher = &watcher;
    ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
    Touch(tree / "in/a");
    Touch(tree / "in/stop");
    Touch(tree / "in/b");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Pumping is what delivers the notices in main-loop mode; in delivery-thread mode it merely
    // passes the time between looks at the count.
    while (watcher.WatchCount() != 0 && std::chrono::steady_clock::now() < deadline) {
      platform::MainEventLoop().RunFor(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(watcher.WatchCount(), 0u);
    // Five notices come if "+b" got through, otherwise four; in that case Take waits out its time
    // limit and returns the four.
    const auto seen = sink.Take(5);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], "started in");
    EXPECT_EQ(seen[1], "+a");
    EXPECT_EQ(seen[2], "+stop");
    // "+b" may be delivered while the stop waits for the queue, never after it.
    EXPECT_EQ(seen.back(), "stopped in");
    EXPECT_EQ(sink.mixedThreads, false);
  }
}

TEST(DirectoryWatcherTest, DeliveryThreadCallsHandlersOffTheMainThread) {
  TempTree tree;
  RecordingSink sink;
  {
    CDirectoryWatcher watcher(false);
    ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
    for (int n = 0; n < 50; ++n) Touch(tree / ("in/f" + std::to_string(n)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps instead of pumping the main loop, so the notices can arrive only if delivery does not
    // depend on that loop.
    while (sink.Count() < 50 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::lock_guard lock(sink.mutex);
  ASSERT_EQ(sink.seen.size(), 50u);
  for (int n = 0; n < 50; ++n) EXPECT_EQ(sink.seen[n], "+f" + std::to_string(n));
  EXPECT_NE(sink.threadSeen, std::this_thread::get_id());
  EXPECT_FALSE(sink.mixedThreads);
}

class ThrowingSink : public RecordingSink {
 public:
  void OnFileAdded(const std::string& p) override {
    // Throws before anything is recorded, so "bad" leaves no trace in seen and shows up only in
    // the log.
    if (NameOf(p) == "bad") throw std::runtime_error("cannot take bad");
    RecordingSink::OnFileAdded(p);
  }
};

TEST(DirectoryWatcherTest, FailingHandlerIsLoggedAndDeliveryGoesOn) {
  CapturedLog log;
  TempTree tree;
  ThrowingSink sink;
  CDirectoryWatcher watcher;
  ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
  Touch(tree / "in/bad");
  Touch(tree / "in/good");
  EXPECT_EQ(sink.Take(1), std::vector<std::string>{"+good"});
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot take bad"), std::string::npos);
}

TEST(DirectoryWatcherTest, DeletedFolderReportsAnErrorAndIsForgotten) {
  TempTree tree;
  RecordingSink sink;
  CDirectoryWatcher watcher;
  ASSERT_EQ(watcher.WatchDirectory(tree.In(), 1, &sink), 0u);
  // Works because the folder is empty; fs::remove does not delete a folder that has contents. No
  // Unwatch call follows, so the zero counts below show that the watcher dropped the watch by
  // itself.
  fs::remove(tree / "in");
  EXPECT_EQ(sink.Take(1), std::vector<std::string>{"error in"});
  EXPECT_EQ(watcher.WatchCount(), 0u);
  EXPECT_EQ(sink.WatchCount(), 0);
}

TEST(DirectoryWatcherTest, ManyStartsAndStopsLeakNoDescriptorsOrThreads) {
  TempTree tree;
  {
    // The main loop's descriptor is made once per process; make it before counting.
    platform::MainEventLoop();
  }
  const std::size_t fds = CountEntries("/proc/self/fd");
  // Linux lists one entry here for each thread of the process.
  const std::size_t tasks = CountEntries("/proc/self/task");
  // The two remainders pair both delivery modes with both ways of ending: round 0 is main loop
  // with UnwatchAll, round 1 delivery thread with destructors, round 2 main loop with destructors,
  // round 3 delivery thread with UnwatchAll.
  for (int round = 0; round < 60; ++round) {
    CDirectoryWatcher watcher(round % 2 == 0);
    RecordingSink sink;
    ASSERT_EQ(watcher.WatchDirectory(tree.In(), kServerMask, &sink), 0u);
    Touch(tree / "in/x");
    if (round % 3 == 0) watcher.UnwatchAll();
    // The rest end through the destructors: the sink's first, while still watched,
    // and it stops its watches before its own members go.
  }
  // Lets the main loop work off what the rounds left posted before descriptors and threads are
  // counted again.
  platform::MainEventLoop().RunPending();
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
  EXPECT_EQ(CountEntries("/proc/self/task"), tasks);
}

class CrashingWatcher : public CDirectoryWatcher {
 protected:
  void OnThreadInitialize() override { throw std::runtime_error("monitor broke"); }
};

TEST(DirectoryWatcherDeathTest, EscapedExceptionIsLoggedBeforeTheProcessEnds) {
  // This style runs the test program afresh for the child process instead of only forking, which
  // suits a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempTree tree;
  // The child's log goes to stderr because that is the text EXPECT_EXIT matches. If the exception
  // does not end the process, the child leaves with status 0 after ten seconds, and the test fails
  // on the exit code instead of hanging.
  EXPECT_EXIT(
      {
        SetWatcherLogSink([](const std::string& line) { std::cerr << "LOG: " << line << std::endl; });
        RecordingSink sink;
        CrashingWatcher watcher;
        watcher.WatchDirectory(tree.In(), 1, &sink);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::exit(0);
      },
      testing::ExitedWithCode(EXIT_FAILURE), "LOG: Directory watcher stopped: monitor broke");
}

}  // namespace
