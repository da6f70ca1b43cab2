#pragma once
// Starts the job processor as the port monitor starts it, for the tests that
// drive whole print jobs: the PostScript on its standard input, its standard
// error appended to `errors`, `environment` added to the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace jobproc::testing {

// Waits for the end (generously, only so a hung job fails the test); the
// exit code, -1 when it did not start or end.
inline int RunJobProcessor(const std::string& program, const std::string& postScript,
                           const std::vector<std::string>& args, std::vector<std::string> environment,
                           const std::filesystem::path& errors) {
  // Through a shell only to keep the job processor's standard error.
  std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>>\"$VEXELPRN_ERRORS\"", program};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  platform::ProcessStart start("/bin/sh", shellArgs);
  start.stdinData = postScript;
  environment.push_back("VEXELPRN_ERRORS=" + errors.string());
  start.environment = std::move(environment);
  std::error_code ec;
  platform::Process job = platform::Process::Start(start, ec);
  EXPECT_TRUE(job) << ec.message();
  if (!job) return -1;
  if (!job.WaitFor(std::chrono::minutes(3))) {
    (void)job.Kill();
    job.Wait();
    ADD_FAILURE() << "vexelPrn did not end";
  }
  return job.ExitCode().value_or(-1);
}

}  // namespace jobproc::testing
