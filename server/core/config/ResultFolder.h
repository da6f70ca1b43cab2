#pragma once
// Where a job's results, error notes and picture folders are written. A
// result folder may lie below an output folder that users write into (a
// ticket's OutFolder names a sub-folder of its watch folder's output folder),
// where any part can be renamed and replaced by a link at any moment. So
// every writer walks down from the output folder of the configuration with no
// link followed, making the missing parts as it goes
// (platform/files/FileBeneath.h), and writes through the descriptor that walk
// holds, never through the path again.

#include <string>
#include <system_error>
#include <vector>

#include "platform/base/UniqueFd.h"

// The output folders of the running configuration: the default result
// folder, each watch folder's output folder and the mailed results' folder,
// each once, as written (without a trailing "/").
[[nodiscard]] std::vector<std::string> ConfiguredResultFolders();

// The folder the walk to the result folder `outPath` starts from: of the
// output folders that hold `outPath` as text (as written or resolved), the
// one nearest the top; `outPath` itself when none does (a job stored under
// an earlier configuration, a schedule row the operator wrote).
[[nodiscard]] std::string ResultFolderRoot(const std::string& outPath);

// `outPath` with its output folder resolved (the links the operator chose
// followed) and the rest as written: the form handed to the engine and the
// printer chain, which walk it again from "/" with no link followed.
[[nodiscard]] std::string ResultPathForPeers(const std::string& outPath);

// Opens the result folder `outPath` from ResultFolderRoot(outPath), making
// what is missing. ELOOP when a part below the output folder is a link,
// ENOTDIR when it is no folder.
std::error_code OpenResultFolder(const std::string& outPath, platform::UniqueFd& folder);

// Why the result folder `outPath` cannot take the job's files, as a sentence
// for the log and the error note; empty when it can. A part below the output
// folder that is a link, no folder, or cannot be written is the job's own
// problem; the output folder itself is looked at by CheckJobFolders.
[[nodiscard]] std::string ResultSubFolderProblem(const std::string& outPath);

// The sentence for a result folder that could not be opened.
[[nodiscard]] std::string ResultFolderProblem(const std::string& outPath, const std::error_code& ec);
