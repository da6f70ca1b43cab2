// An engine that runs when its server is killed ends with it: a restarted
// server never finds an orphan still working on the document it starts again.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/base/UniqueFd.h"
#include "platform/process/Process.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stand-in's pid, once it has made its start record.
pid_t StartedStandIn(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.ends_with(".args")) return std::stoi(name.substr(0, name.size() - 5));
  }
  return 0;
}

// Waits (bounded, for a hung test only) until `pid`, which is not our child,
// has ended.
bool Ends(pid_t pid) {
  const platform::UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd) return errno == ESRCH;
  pollfd ready{fd.get(), POLLIN, 0};
  return ::poll(&ready, 1, 20000) == 1;
}

TEST(StandInEngineTest, EngineStillRunningWhenItsServerIsKilledEndsWithIt) {
  const testsupport::TempDir dir("standin-orphan");
  // A shell stands in for the server: it starts the engine and waits for it.
  platform::ProcessStart start("/bin/sh", {"-c", "\"$0\" & wait", QUORBIS_STANDIN_ENGINE});
  start.environment = {"QUORBIS_STANDIN_DIR=" + dir.path().string(), "QUORBIS_STANDIN_SLEEP_MS=-1"};
  std::error_code ec;
  platform::Process server = platform::Process::Start(start, ec);
  ASSERT_TRUE(server) << ec.message();
  pid_t engine = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (engine = StartedStandIn(dir.path())) != 0; }, 20s));

  ASSERT_FALSE(server.Kill());
  server.Wait();
  const bool ended = Ends(engine);
  if (!ended) ::kill(engine, SIGKILL);
  EXPECT_TRUE(ended) << "the engine went on after its server was killed";
}

}  // namespace
