// A stand-in for the conversion engine in tests. It records what the server
// gave it and then behaves as the test asks, through the environment:
//   QUORBIS_STANDIN_DIR      folder of the records (required): <pid>.args holds
//                            argv[1..] each ended by a NUL byte, <pid>.stdin
//                            the bytes read from standard input, <pid>.peers
//                            the pids of the stand-ins alive at its start
//                            (itself included), one per line; left empty
//                            when QUORBIS_STANDIN_NO_PEERS is set (the road
//                            benchmark's thousands of runs).
//   QUORBIS_STANDIN_PARTIAL  when set, a suffix: "<item 2>/<item 3><suffix>"
//                            is written before the sleep, as a result the
//                            engine had begun.
//   QUORBIS_STANDIN_UNTIL    when set, a file name: the stand-in runs until
//                            that file exists (the test ends it by making it),
//                            and then exits without the sleep below.
//   QUORBIS_STANDIN_SLEEP_MS milliseconds to run before exiting; -1 runs until killed.
//   QUORBIS_STANDIN_EXIT     the exit code (default 1).
//   QUORBIS_STANDIN_IGNORE_TERM when set, SIGTERM is ignored: only SIGKILL
//                            ends a stand-in that runs until killed.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/process/EndWithParent.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Plain reads: a stream throws when a read fails half-way, as reading the
// stat file of a stand-in that just ended does.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Written under a temporary name, so a reader never sees half a record.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::rename(tmp.c_str(), path.c_str());
}

// A live stand-in: a process that runs this same program and has not ended.
bool IsLiveStandIn(const std::string& pid, const std::string& self) {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), exe.data(), exe.size());
  if (n <= 0) return false;
  exe.resize(static_cast<std::size_t>(n));
  if (exe != self) return false;
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string LivePeers(const std::string& dir) {
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::ostringstream peers;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return "";
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const auto dot = name.find(".args");
    if (dot == std::string::npos || dot + 5 != name.size()) continue;
    const std::string pid = name.substr(0, dot);
    if (IsLiveStandIn(pid, self)) peers << pid << "\n";
  }
  ::closedir(d);
  return peers.str();
}

}  // namespace

int main(int argc, char** argv) {
  // Like the engine, the stand-in ends with the server that started it.
  (void)platform::EndWithParent(::getppid());
  if (!Env("QUORBIS_STANDIN_IGNORE_TERM").empty()) ::signal(SIGTERM, SIG_IGN);
  const std::string dir = Env("QUORBIS_STANDIN_DIR");
  if (dir.empty()) return 2;
  const std::string base = dir + "/" + std::to_string(::getpid());

  std::string args;
  for (int i = 1; i < argc; ++i) {
    args += argv[i];
    args.push_back('\0');
  }
  WriteFile(base + ".args", args);
  WriteFile(base + ".stdin", std::string(std::istreambuf_iterator<char>(std::cin), {}));
  WriteFile(base + ".peers", Env("QUORBIS_STANDIN_NO_PEERS").empty() ? LivePeers(dir) : std::string());

  const std::string partial = Env("QUORBIS_STANDIN_PARTIAL");
  if (!partial.empty() && argc > 3) WriteFile(std::string(argv[2]) + "/" + argv[3] + partial, "partial");

  const std::string exitText = Env("QUORBIS_STANDIN_EXIT");
  const int exitCode = exitText.empty() ? 1 : std::atoi(exitText.c_str());
  const std::string until = Env("QUORBIS_STANDIN_UNTIL");
  if (!until.empty()) {
    while (::access(until.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return exitCode;
  }

  const std::string sleepText = Env("QUORBIS_STANDIN_SLEEP_MS");
  const long sleepMs = sleepText.empty() ? 0 : std::strtol(sleepText.c_str(), nullptr, 10);
  if (sleepMs < 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  return exitCode;
}
