#pragma once
// Where a ticket may reach. A ticket comes from outside, so the paths it
// names are held to the folders its source may use: a ticket from a watch
// folder reads files in that folder's tree or in its own result folder and
// writes below its result folder; a ticket the server wrote for one document
// reads that document. Symbolic links are followed before the test, so a
// link dropped into a watch folder reaches nothing outside it.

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

// `path` is an absolute path of an existing file inside the scope.
[[nodiscard]] bool InputAllowed(const TicketScope& scope, const std::string& path);

// The output folder R/<outFolder>, trailing "/" removed, in `folder`. False
// when the text climbs out of R ("..", control characters) or the folder
// would resolve outside it.
[[nodiscard]] bool OutputFolderInScope(const TicketScope& scope, const std::string& outFolder, std::string& folder);

// `path` lies in the tree of `root` (or is it), after following links.
[[nodiscard]] bool PathIsInside(const std::string& path, const std::string& root);
