#pragma once
// How the server starts the conversion engine for one PDF job: the program in
// the program folder, 18 items as separate arguments, the SMTP password on
// standard input, and the exit code read back.
//
// Items, in order: 1 input PDF, 2 result folder, 3 output name, 4 sender
// address, 5 job type, 6 log folder, 7 failed-files folder, 8 SMTP server,
// 9 SMTP copy recipient, 10 SMTP return address, 11 SMTP subject,
// 12 processed folder, 13 job ticket, 14 limitation ticket, 15 "out",
// "processed" or "delete", 16 SMTP user, 17 always empty (the password
// travels on standard input), 18 SMTP port. Every item is passed as it is:
// no separator is added, so "/" and blanks inside a path are safe.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process/Process.h"
#include "server/core/jobs/JobRecord.h"

inline constexpr int kConverterItemCount = 18;
// File name of the engine inside the program folder.
inline constexpr char kConverterProgramName[] = "pexmora";

// Item 15 for a SourceFolder setting: 1 "processed", 2 "delete", anything
// else "out" (the source stays beside its result).
const char* SourceFolderItem(int sourceFolder);

struct ConverterCommandLine {
  std::string program;             // the engine's path
  std::vector<std::string> items;  // the 18 items, argv[1] to argv[18]
  std::string smtpPassword;        // for standard input, of the same settings as the items
};

// Item 1 for a job's document: the path with its folder of the configuration
// (JobSourceRoot) resolved, so that the engine's own walk to it, which follows
// no link anywhere, reaches the document and nothing a user put in its way.
std::string EngineInputPath(const std::string& filePath);

// The engine in the program folder "TarnwellQuorbis" of the system folder.
std::filesystem::path ConverterProgramPath();

// The command line for `job` from the running configuration's settings;
// `logPath` is item 6 (trailing "/" removed).
ConverterCommandLine BuildConverterCommandLine(const _JOB_RECORD& job, const std::string& logPath);

// Starts the engine with `line` and writes `password` to its standard input,
// which is then closed, so the engine reads it to its end at once. The
// password is never put in the arguments or the environment. An empty handle
// and `ec` when the engine could not be started.
// The engine runs under the address-space limit EngineMemoryLimitBytes gives,
// passed in kEngineMemoryLimitVariable.
platform::Process StartConverter(const ConverterCommandLine& line, const std::string& password, std::error_code& ec);

// The smallest automatic engine memory limit: room for the engine's libraries,
// OCR and the largest pictures a page may hold.
inline constexpr int kMinEngineMemoryMB = 1536;
inline constexpr const char* kEngineMemoryLimitVariable = "QUORBIS_ENGINE_MEMORY_LIMIT";
// The address space each engine may map (EngineMemoryLimit, or its automatic
// share of physicalBytes among NumOfThread engines); none when the setting is
// below 0.
[[nodiscard]] std::optional<std::uint64_t> EngineMemoryLimitBytes(std::uint64_t physicalBytes);
// The machine's physical memory in bytes (0 when it cannot be read).
[[nodiscard]] std::uint64_t PhysicalMemoryBytes();

// Waits, in steps of the poll interval, until the engine has ended (it was
// waited for or killed before) and returns its exit code: 1 after a delivered
// result, 0 after a failure; a process ended by a signal gives 0. The server
// does not judge it further.
int ReadConverterExitCode(platform::Process& process);
