#pragma once
// One print job of the virtual printer. The port monitor starts the job
// processor with the one argument "CallByMonitor" and the job's PostScript on
// standard input; the client that printed announced the PDF to make and its
// option files in win.ini [Quorbis], with a token that the job's title
// (MON_DOCNAME) carries too. The job consumes the option files, has
// Ghostscript make the PDF, finishes it with the post-processing steps and
// answers in CreatorStatus as its last act: "1-<path>" when the PDF is what
// the settings asked for, "0-<path>" otherwise. A failed answer comes with
// its reason, one line in CreatorReason, for the client to log. A job whose
// title carries no waiting announcement's token is refused and answers
// nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "printer/jobproc/JobConfinement.h"

namespace jobproc {

inline constexpr std::string_view kMonitorArgument = "CallByMonitor";
inline constexpr std::string_view kWrongStartText = "This program need to be run by Brevane PDF";
inline constexpr std::string_view kWrongStartCaption = "Corvanti";
inline constexpr std::string_view kNoConverterText = "Need PS2PDF Converter";
inline constexpr std::string_view kNoConverterCaption = "Information";
// Why the last job failed: written before its "0-" answer.
inline constexpr std::string_view kReasonKey = "CreatorReason";
inline constexpr std::size_t kReasonMax = 500;
// The exit code after a job answered "0-" (1 after the wrong-start warning).
inline constexpr int kJobFailedExit = 2;

// Where the installation keeps the job processor's own settings (HKLM).
inline constexpr std::string_view kJobSettingsKey = "Software\\Corvanti Inc\\Brevane PDF";
// Folders that merge lists may name, one absolute path a line.
inline constexpr std::string_view kMergeFoldersValue = "MergeFolders";
// Seconds Ghostscript may run before it is killed.
inline constexpr std::string_view kGhostscriptTimeoutValue = "GhostscriptTimeout";
inline constexpr std::chrono::seconds kDefaultGhostscriptTimeout{600};
// The mode of the files a job delivers (the PDF, or its page files), as the
// installation's own files get it: the set-up writes it from its umask.
// Whoever dropped the document may read the result; the print chain's own
// umask (the scheduler's, 077) would keep it to the printing user alone.
inline constexpr std::string_view kResultModeValue = "ResultFileMode";
inline constexpr uint32_t kDefaultResultMode = 0644;

struct JobSettings {
  // The folders whose files a merge list may name; none: no merge list passes.
  std::vector<std::filesystem::path> mergeFolders;
  std::chrono::milliseconds ghostscriptTimeout = kDefaultGhostscriptTimeout;
  // Where the job may write its PDF and take its option files from.
  Confinement confinement;
  // Read and write bits only; the owner always reads and writes.
  uint32_t resultMode = kDefaultResultMode;
};

// The installation's settings from the registry, defaults where unset.
JobSettings ReadJobSettings();

// True for exactly one argument, "CallByMonitor" (case counts).
bool IsMonitorCommandLine(int argc, const char* const* argv);

// The whole job, PostScript read from `input` in binary. Returns the status
// the job ends with: the CreatorStatus value it wrote, "0-<path>" when that
// could not be written, or "0-" alone for a job that found no announcement
// of its own; that one answers nothing, since the answer is another job's.
// A job that brings no data at all (a filter before the printer failed) is
// "0-<path>" and answers nothing either: the scheduler fails it, and the
// client that printed it answers with the scheduler's reason.
std::string RunPrintJob(std::FILE* input, const JobSettings& settings);

// The program: the command-line test, then the job. 0 after a job answered
// "1-", kJobFailedExit after one answered "0-", 1 after the warning.
int VexelPrnMain(int argc, const char* const* argv);

}  // namespace jobproc
