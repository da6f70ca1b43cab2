// Drops N thousand files into a watched folder and reports how fast their
// notices reach the handler on the main thread's loop, and the watcher's
// memory at rest.
//
//   bench_dirwatch [thousands of files, default 10] [folder to work in, default $TMPDIR]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventloop/EventLoop.h"
#include "server/core/intake/DirectoryWatcher.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Measures a directory watcher in two rounds. First a writer thread creates files f0, f1 and so on
// while the main thread runs the event loop; TimingSink stores each arrival time under the index
// in the file name, and main subtracts the creation time at the same index to get latencies. Then
// main creates the same names again without running the loop and times only the draining of the
// queued notices. Memory and descriptor counts are read from /proc before watching, at rest and,
// for memory, after the burst.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The colon makes the match cover the whole key, not just the start of a longer one. atol then
  // skips the blanks and stops at the unit: "VmRSS:  5120 kB" gives 5120.
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// The iterator's own descriptor is counted too, but in both readings, so it cancels out in the
// difference.
std::size_t CountFds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The vector has its full size from the start, so recording a notice allocates nothing. A default
// time_point means that no notice came for that file.
class TimingSink : public CChangeSink {
 public:
  explicit TimingSink(std::size_t n) : delivered(n) {}
  void OnFileAdded(const std::string& path) override {
    const auto slash = path.rfind('/');
    // For "/tmp/d/f42" the last slash is at 6, so parsing starts at 8 and gives 42.
    const std::size_t index = std::strtoul(path.c_str() + slash + 2, nullptr, 10);  // "/f<index>"
    if (index < delivered.size()) delivered[index] = Clock::now();
    ++added;
  }
  void OnWatchOverflow(const std::string&) override { ++overflows; }
  std::vector<Clock::time_point> delivered;
  std::size_t added = 0;
  std::size_t overflows = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10) * 1000;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string tmpl = (base / "dirwatch-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string, and tmpl afterwards holds
  // the real folder name.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = tmpl;
  SetWatcherLogSink([](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); });

  platform::EventLoop& loop = platform::MainEventLoop();
  const long rssBefore = StatusKb("VmRSS");
  const std::size_t fdsBefore = CountFds();
  TimingSink sink(files);
  auto watcher = std::make_unique<CDirectoryWatcher>(true, kFilterFileName);
  if (unsigned err = watcher->WatchDirectory(folder.string(), 0x7D, &sink); err != 0) {
    std::fprintf(stderr, "WatchDirectory failed: %u\n", err);
    return 1;
  }
  // Runs the loop with no files arriving, so that the next two readings show the watcher idle.
  loop.RunFor(std::chrono::milliseconds(200));
  const long rssRest = StatusKb("VmRSS");
  const std::size_t fdsRest = CountFds();

  std::vector<Clock::time_point> created(files);
  // Atomic because the writer thread sets it while the main thread polls it in RunUntil.
  std::atomic<bool> done{false};
  const auto start = Clock::now();
  std::thread writer([&] {
    for (std::size_t i = 0; i < files; ++i) {
      const std::string path = (folder / ("f" + std::to_string(i))).string();
      // Taken before open, so the latency includes the creation of the file itself.
      created[i] = Clock::now();
      const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    done = true;
  });
  // After an overflow the count may never reach files, so one overflow notice also ends the wait
  // once the writer is done; otherwise 120 seconds is the limit.
  loop.RunUntil([&] { return done && (sink.added >= files || sink.overflows > 0); }, std::chrono::seconds(120));
  // Must come before created is read: the vector has no lock, and the join makes the writer's
  // entries visible here.
  writer.join();
  loop.RunFor(std::chrono::milliseconds(100));
  const auto writeEnd = *std::max_element(created.begin(), created.end());
  Clock::time_point lastDelivery = start;
  std::vector<double> latencies;
  latencies.reserve(files);
  for (std::size_t i = 0; i < files; ++i) {
    if (sink.delivered[i] == Clock::time_point{}) continue;
    latencies.push_back(Ms(sink.delivered[i] - created[i]));
    lastDelivery = std::max(lastDelivery, sink.delivered[i]);
  }
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) {
    // With 10000 latencies, p = 0.5 picks index 5000. The min keeps p = 1.0 on the last element.
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(p * latencies.size()))];
  };
  // VmHWM is the highest resident size since the process started, not just during the burst.
  const long rssPeak = StatusKb("VmHWM");
  const long rssAfter = StatusKb("VmRSS");

  std::printf("files dropped             %zu in %.1f ms (%.0f files/s)\n", files, Ms(writeEnd - start),
              files / (Ms(writeEnd - start) / 1000.0));
  std::printf("added notices delivered   %zu (overflow notices %zu)\n", sink.added, sink.overflows);
  std::printf("last notice after start   %.1f ms (%.0f notices/s end to end)\n", Ms(lastDelivery - start),
              sink.added / (Ms(lastDelivery - start) / 1000.0));
  std::printf("latency create->handler   median %.2f ms, p99 %.2f ms, max %.2f ms\n", pct(0.5), pct(0.99),
              latencies.empty() ? 0.0 : latencies.back());
  std::printf(
      "memory at rest            RSS %ld kB before watching, %ld kB watching idle (+%ld kB); "
      "descriptors +%zu\n",
      rssBefore, rssRest, rssRest - rssBefore, fdsRest - fdsBefore);
  std::printf("memory after the burst    RSS %ld kB (peak %ld kB)\n", rssAfter, rssPeak);

  // Delivery alone: the main thread drops a second batch without pumping, so
  // the notices pile up in its loop, then drains them in one go.
  for (std::size_t i = 0; i < files; ++i) fs::remove(folder / ("f" + std::to_string(i)));
  // Lets the loop deal with whatever the removals queued before the counter is reset for the
  // second round.
  loop.RunFor(std::chrono::milliseconds(200));
  sink.added = 0;
  std::fill(sink.delivered.begin(), sink.delivered.end(), Clock::time_point{});
  for (std::size_t i = 0; i < files; ++i) {
    const std::string path = (folder / ("f" + std::to_string(i))).string();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  const auto waitUntil = Clock::now() + std::chrono::seconds(60);
  // Only sleeps and never runs the loop, so the notices stay queued until RunPending; gives up
  // after 60 seconds.
  while (loop.PendingCount() < files && Clock::now() < waitUntil) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto drainStart = Clock::now();
  loop.RunPending();
  const auto drain = Clock::now() - drainStart;
  std::printf("backlog drained           %zu notices in %.1f ms (%.0f notices/s on the main loop)\n", sink.added,
              Ms(drain), sink.added / (Ms(drain) / 1000.0));

  // The watcher goes before its folder is deleted, so it does not observe the clean-up, and before
  // the sink it reports to.
  watcher.reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
