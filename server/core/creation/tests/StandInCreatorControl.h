#pragma once
// The test's side of the stand-in creator (StandInCreator.cpp): finding a
// run that has read its announcement and telling it what to answer.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"

namespace creationtest {

namespace fs = std::filesystem;

// What one run of the stand-in creator reported at its start.
struct CreatorRun {
  int pid = 0;
  std::string document;            // the path it was started with
  std::string output;              // ZODUzidari as it read it
  std::set<std::string> sections;  // the settings keys whose files it took
};

// The next run of the stand-in creator reporting in `control` that is not in
// `seen`, once it has read the announcement; `pump` runs between looks.
inline CreatorRun NextCreatorRun(const fs::path& control, std::set<int>& seen, const std::function<void()>& pump = {}) {
  CreatorRun run;
  const bool started = testsupport::WaitUntil(
      [&] {
        for (const auto& e : fs::directory_iterator(control)) {
          if (e.path().extension() != ".started") continue;
          const int pid = std::stoi(e.path().stem().string());
          if (seen.count(pid) != 0) continue;
          seen.insert(pid);
          run.pid = pid;
          std::istringstream in(testsupport::ReadFile(e.path()));
          std::getline(in, run.document);
          std::getline(in, run.output);
          for (std::string line; std::getline(in, line);) run.sections.insert(line);
          return true;
        }
        return false;
      },
      std::chrono::seconds(60), pump);
  EXPECT_TRUE(started) << "no creator started";
  return run;
}

// Writes one command line to the stand-in's FIFO.
inline void TellCreator(const fs::path& control, const CreatorRun& run, const std::string& command) {
  const std::string fifo = (control / (std::to_string(run.pid) + ".cmd")).string();
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << "the stand-in is not listening";
  const std::string line = command + "\n";
  EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
}

}  // namespace creationtest
