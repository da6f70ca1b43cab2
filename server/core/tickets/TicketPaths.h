#pragma once
// Where a ticket may reach. A ticket comes from outside, so the paths it
// names are held to the folders its source may use: a ticket from a watch
// folder reads files in that folder's tree or in its own result folder and
// writes below its result folder; a ticket the server wrote for one document
// reads that document; a ticket named by another ticket keeps the folders of
// the first ticket of its chain, never its own folder. Whatever it names is
// reached from a folder of the configuration without following a link
// (JobSource.h), and only when the user who dropped it, and every user who
// dropped a ticket of its chain, the first one's included, could read it
// themselves: the server's own tickets and mailed ones are trusted, unless
// a user's ticket named them. Output folders are
// tested with links followed, so a link dropped into a result folder leads
// nowhere outside it.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/files/FileBeneath.h"
#include "server/core/jobs/JobRecord.h"

struct TicketScope {
  std::vector<std::string> inputFolders;  // trees a ticket may read from, as text
  std::vector<std::string> inputFiles;    // single files it may read
  std::string resultFolder;               // R: the job's result folder, trailing "/" removed
  // Handed to the jobs it names (JobRecord.h): where its chain started, and
  // the users who dropped the tickets of the chain, this one's included.
  std::string chainFolder;
  std::vector<uid_t> chainOwners;
  // Who must be able to read what it names; none for a trusted ticket.
  std::vector<platform::FileReader> readers;
};

// The scope of a ticket job whose file is owned by `ticketOwner`. Its
// folder, in turn: none for a ticket the server wrote for one document (it
// reads that document); the chain's folder for a ticket named by a ticket;
// the job's source folder; none for the server's own tickets (in the
// temporary ticket folder or `systemDir`); the watch folder whose tree
// holds the ticket (one named by a ticket, reloaded at a start); else its
// own folder's tree (an operator's ticket, a schedule's). Every ticket may
// also read its result folder's tree. A folder of the configuration, or an
// operator's folder outside all of them, may also be named resolved.
[[nodiscard]] TicketScope ScopeOfTicketJob(const _JOB_RECORD& ticketJob, const std::string& systemDir,
                                           uid_t ticketOwner);

// Whether a ticket of `scope` may read `path`: it must lie in one of the
// scope's trees as text (or be one of its files), and be reached from its
// folder of the configuration with no link followed on the way, as every
// later step of the job reaches it again, and readable for the scope's
// readers.
enum class InputReach { kReadable, kOutside, kThroughLink, kNotPermitted, kUnreadable };
[[nodiscard]] InputReach ReachInput(const TicketScope& scope, const std::string& path);

// `path` is an absolute path of an existing file inside the scope.
[[nodiscard]] bool InputAllowed(const TicketScope& scope, const std::string& path);

// Reads the ticket `path` of at most `maxBytes` and tells who owns it. A
// ticket in a folder of the configuration is reached from there without
// following a link (JobSource.h); any other (an operator's) by its path.
std::error_code ReadTicketFile(const std::string& path, std::size_t maxBytes, std::string& text,
                               struct stat& status);

// The output folder R/<outFolder>, trailing "/" removed, in `folder`. False
// when the text climbs out of R ("..", control characters) or the folder
// would resolve outside it.
[[nodiscard]] bool OutputFolderInScope(const TicketScope& scope, const std::string& outFolder, std::string& folder);

// `path` lies in the tree of `root` (or is it), after following links.
[[nodiscard]] bool PathIsInside(const std::string& path, const std::string& root);
