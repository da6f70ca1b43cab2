// Drops N small PDFs into a watched folder at once and reports how fast the
// watch-folder handler lists them and the dispatcher keys and files them.
//
//   bench_dispatch [files, default 10000] [lease|stable, default lease] [folder to work in, default $TMPDIR]
//
// "stable" sees the files as the server sees another account's: by their
// change notices and settle time alone. Either way a file is taken only once
// it stayed the same for the settle time, so the drop to all filed takes at
// least that long; the dispatcher's work is the figure to compare.
//
// The dispatcher's passes run back to back here; the server's dispatcher
// thread (DispatcherLoop) starts a pass as soon as the incoming list changes.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/eventloop/EventLoop.h"
#include "server/core/intake/Dispatcher.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/intake/WatchFolderHandler.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class Host : public CDispatcherHost {
 public:
  explicit Host(std::string system) : system_(std::move(system)) {}
  std::string DispatcherSystemDir() const override { return system_; }
  void OnDispatcherFailed() override { std::fprintf(stderr, "dispatcher failed\n"); }

 private:
  std::string system_;
};

std::size_t Listed() {
  std::lock_guard lock(g_csIncoming);
  return g_incomingJobs.size();
}

std::size_t Filed() {
  std::lock_guard lock(g_csQueues);
  return g_smallQueue.Count() + g_largeQueue.Count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const bool stable = argc > 2 && std::strcmp(argv[2], "stable") == 0;
  const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  std::string tmpl = (base / "bench-dispatch-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = tmpl;
  for (const char* sub : {"in", "out", "results/TempTickets", "system"}) fs::create_directories(root / sub);
  g_watchFolders = {{(root / "in").string(), (root / "out").string()}};
  g_nWatchFolderCount = 1;
  g_defaultResultFolder = (root / "results").string() + "/";
  g_tempTicketFolder = g_defaultResultFolder + "TempTickets/";
  g_nSizeBoundary = 1;
  std::size_t watcherLines = 0;
  SetWatcherLogSink([&](const std::string& line) {
    ++watcherLines;
    std::fprintf(stderr, "watcher: %s\n", line.c_str());
  });

  auto& loop = platform::MainEventLoop();
  CFolderWatchers watchers;
  watchers.StartFolderWatchers({0});
  Host host((root / "system").string());
  CDispatcher dispatcher(host, nullptr, stable ? SettleChecks::Unprivileged : SettleChecks::All);

  const std::string body = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
  const auto start = Clock::now();
  for (std::size_t i = 0; i < files; ++i) {
    std::ofstream(root / "in" / ("f" + std::to_string(i) + ".pdf"), std::ios::binary) << body;
  }
  const auto dropped = Clock::now();

  Clock::duration dispatching{};
  std::size_t passes = 0;
  auto lastListed = dropped;
  const auto deadline = dropped + std::chrono::seconds(120);
  while (Filed() < files && Clock::now() < deadline) {
    const std::size_t before = Listed();
    loop.RunFor(std::chrono::milliseconds(5));
    if (Listed() != before) lastListed = Clock::now();
    const auto passStart = Clock::now();
    dispatcher.TakeIncomingEntries();
    dispatching += Clock::now() - passStart;
    ++passes;
  }
  const auto end = Clock::now();
  const std::size_t filed = Filed();

  std::printf("files dropped:        %zu (%s in-use test)\n", files, stable ? "notices-only" : "lease");
  std::printf("filed:                %zu in %zu dispatcher passes\n", filed, passes);
  std::printf("writing the files:    %.3f s\n", Seconds(dropped - start));
  std::printf("drop to all filed:    %.3f s  (%.0f files/s)\n", Seconds(end - start),
              static_cast<double>(filed) / Seconds(end - start));
  std::printf("last file listed at:  %.3f s after the drop ended\n", Seconds(lastListed - dropped));
  std::printf("dispatcher work:      %.3f s  (%.0f files/s)\n", Seconds(dispatching),
              static_cast<double>(filed) / Seconds(dispatching));
  std::printf("watcher log lines:    %zu\n", watcherLines);

  watchers.DeleteFolderWatchers();
  loop.RunPending();
  SetWatcherLogSink(nullptr);
  fs::remove_all(root);
  return filed == files ? 0 : 2;
}
