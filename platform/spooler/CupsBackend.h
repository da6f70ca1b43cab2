#pragma once
// The CUPS backend of the local spooler's printers: the scheduler starts it
// once per job with the job on standard input (or in the file of argv[6]);
// it hosts the port monitor of the printer whose queue runs it and drives
// the job through the monitor's port. Without arguments it lists its device.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::spooler {

// The exit codes the scheduler understands.
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;
inline constexpr int kBackendCancel = 5;

// A job as the scheduler describes it: argv[1] job id, argv[2] user, argv[3]
// title, argv[4] copies, argv[5] options, argv[6] the file when given.
struct BackendJob {
  uint32_t id = 0;
  std::string user, title, machine, file;
};

// nullopt for a wrong count of arguments or a job id that is not a number
// from 1 up; texts are cut to what the spooler keeps (255 bytes).
std::optional<BackendJob> ParseBackendArguments(const std::vector<std::string_view>& args);

// What the job's run means to the scheduler: the monitor's own cancel at the
// end of a job it finished is the normal end; a cancel of a failed job (its
// error status set, or before the job ended) cancels it in CUPS too; a port
// that did not open or start fails the job.
int BackendExitCode(bool started, bool ended, int cancelCount, bool errorSet);

// The whole backend; `argv` as the scheduler gave it, the device URI and the
// queue name from its environment, the installation it serves from the
// record its set-up left beside it (a URI naming another folder is refused).
int RunCupsBackend(int argc, char** argv);

}  // namespace platform::spooler
