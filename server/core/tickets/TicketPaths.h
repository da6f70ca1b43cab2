#pragma once
// Where a ticket may reach. A ticket comes from outside, so the paths it
// names are held to the folders its source may use: a ticket from a watch
// folder reads files in that folder's tree or in its own result folder and
// writes below its result folder; a ticket the server wrote for one document
// reads that document. An input is reached from its folder without following
// a link; output folders are tested with links followed, so a link dropped
// into a result folder leads nowhere outside it.

#include <string>
#include <vector>

#include "server/core/jobs/JobRecord.h"

struct TicketScope {
  std::vector<std::string> inputFolders;  // trees a ticket may read from
  std::vector<std::string> inputFiles;    // single files it may read
  std::string resultFolder;               // R: the job's result folder, trailing "/" removed
};

// The scope of a ticket job. Its sources, in turn: the job's source folder;
// the document the server wrote the ticket for; a ticket placed by the
// operator (a schedule's) that is none of the server's own per-job tickets
// (in the temporary ticket folder or `systemDir`) may read its own folder's
// tree; and every ticket may read its result folder's tree.
[[nodiscard]] TicketScope ScopeOfTicketJob(const _JOB_RECORD& ticketJob, const std::string& systemDir);

// Whether a ticket of `scope` may read `path`: it must lie in one of the
// scope's trees as text (or be one of its files), and the file is reached
// from that folder with no link followed on the way (JobSource.h), as every
// later step of the job reaches it again.
enum class InputReach { kReadable, kOutside, kThroughLink, kUnreadable };
[[nodiscard]] InputReach ReachInput(const TicketScope& scope, const std::string& path);

// `path` is an absolute path of an existing file inside the scope.
[[nodiscard]] bool InputAllowed(const TicketScope& scope, const std::string& path);

// The output folder R/<outFolder>, trailing "/" removed, in `folder`. False
// when the text climbs out of R ("..", control characters) or the folder
// would resolve outside it.
[[nodiscard]] bool OutputFolderInScope(const TicketScope& scope, const std::string& outFolder, std::string& folder);

// `path` lies in the tree of `root` (or is it), after following links.
[[nodiscard]] bool PathIsInside(const std::string& path, const std::string& root);
