#include "server/core/tickets/TicketPaths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"
#include "platform/files/FileBeneath.h"
#include "server/core/config/JobSource.h"
#include "server/core/config/ServerConfig.h"

namespace fs = std::filesystem;

namespace {

fs::path Resolved(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return {};
  return resolved;
}

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

bool ClimbsUp(const std::string& relative) {
  for (const fs::path& part : fs::path(relative))
    if (part == "..") return true;
  return false;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool PathIsInside(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty() || path[0] != '/' || root[0] != '/') return false;
  const fs::path p = Resolved(path);
  const fs::path r = Resolved(root);
  if (p.empty() || r.empty()) return false;
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    // A trailing "/" of the root reads as an empty last part.
    if (ri->empty()) continue;
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

namespace {

// The watch folder whose tree holds `path` as text; empty when none does.
std::string WatchFolderHolding(const std::string& path) {
  std::shared_lock lock(SettingsLock());
  for (const _WATCH_FOLDER& watch : g_watchFolders)
    if (PathTextBelow(watch.in, path)) return platform::StripTrailingSeparators(watch.in);
  return {};
}

// The folder a ticket's chain reaches within (ScopeOfTicketJob);
// `serverMade` tells a ticket the server wrote itself.
std::string ChainFolderOf(const _JOB_RECORD& ticketJob, const std::string& systemDir, bool& serverMade) {
  serverMade = !ticketJob.document_path.empty();
  if (serverMade) return {};
  if (!ticketJob.chain_folder.empty()) return ticketJob.chain_folder;
  if (!ticketJob.source_folder.empty()) return ticketJob.source_folder;
  // Only a ticket that came from no folder and no ticket can be one of the
  // server's own in its folders (reloaded without its document).
  serverMade = (!g_tempTicketFolder.empty() && PathIsInside(ticketJob.file_path, g_tempTicketFolder)) ||
               (!systemDir.empty() && PathIsInside(ticketJob.file_path, systemDir));
  if (serverMade) return {};
  std::string watch = WatchFolderHolding(ticketJob.file_path);
  return watch.empty() ? FolderOf(ticketJob.file_path) : watch;
}

// `folder` as text, and resolved where the operator chose it: a folder of
// the configuration, or one outside all of them. A folder below one of them
// is taken as written only: users may have put a link anywhere on its way.
void AddTree(std::vector<std::string>& trees, const std::string& folder) {
  if (folder.empty()) return;
  trees.push_back(folder);
  if (!IsConfiguredFolder(folder) && !ConfiguredRootOf(folder).empty()) return;
  const fs::path resolved = Resolved(folder);
  if (!resolved.empty() && resolved.string() != folder) trees.push_back(resolved.string());
}

}  // namespace

TicketScope ScopeOfTicketJob(const _JOB_RECORD& ticketJob, const std::string& systemDir, uid_t ticketOwner) {
  TicketScope scope;
  scope.resultFolder = platform::StripTrailingSeparators(ticketJob.out_path);
  bool serverMade = false;
  scope.chainFolder = ChainFolderOf(ticketJob, systemDir, serverMade);
  AddTree(scope.inputFolders, scope.chainFolder);
  if (!ticketJob.document_path.empty()) scope.inputFiles.push_back(ticketJob.document_path);
  AddTree(scope.inputFolders, scope.resultFolder);
  // The server saved a mailed ticket itself, in the sender's own folder.
  const bool mailed = ticketJob.type == 1 && PathTextBelow(g_strEmailInFolder, scope.chainFolder);
  // A ticket a user's ticket named is that user's, wherever it lies.
  if ((serverMade || mailed) && ticketJob.chain_owners.empty()) return scope;
  scope.chainOwners = {ticketOwner};
  for (const uid_t owner : ticketJob.chain_owners)
    if (std::find(scope.chainOwners.begin(), scope.chainOwners.end(), owner) == scope.chainOwners.end())
      scope.chainOwners.push_back(owner);
  for (const uid_t owner : scope.chainOwners) scope.readers.push_back(platform::ReaderOfUser(owner));
  return scope;
}

InputReach ReachInput(const TicketScope& scope, const std::string& path) {
  if (path.empty() || path[0] != '/' || ClimbsUp(path)) return InputReach::kOutside;
  const bool named = std::find(scope.inputFiles.begin(), scope.inputFiles.end(), path) != scope.inputFiles.end();
  const bool below = std::any_of(scope.inputFolders.begin(), scope.inputFolders.end(),
                                 [&](const std::string& folder) { return PathTextBelow(folder, path); });
  if (!named && !below) return InputReach::kOutside;
  // Walked from its folder of the configuration, never from one of the
  // scope's own: those may lie below folders users replace.
  platform::FileBeneath held;
  const std::error_code ec = OpenJobSource(path, held, scope.readers);
  if (!ec) return InputReach::kReadable;
  if (ec == std::errc::too_many_symbolic_link_levels) return InputReach::kThroughLink;
  if (ec == std::errc::operation_not_permitted) return InputReach::kNotPermitted;
  return InputReach::kUnreadable;
}

bool InputAllowed(const TicketScope& scope, const std::string& path) {
  return ReachInput(scope, path) == InputReach::kReadable;
}

std::error_code ReadTicketFile(const std::string& path, std::size_t maxBytes, std::string& text,
                               struct stat& status) {
  text.clear();
  platform::FileBeneath held;
  platform::UniqueFd byPath;
  int fd = -1;
  if (!ConfiguredRootOf(path).empty()) {
    if (const std::error_code ec = OpenJobSource(path, held)) return ec;
    fd = held.file.get();
  } else {
    byPath = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!byPath) return platform::ErrnoCode();
    fd = byPath.get();
  }
  return platform::ReadRegularDescriptor(fd, text, status, maxBytes);
}

bool OutputFolderInScope(const TicketScope& scope, const std::string& outFolder, std::string& folder) {
  if (scope.resultFolder.empty() || HasControl(outFolder) || ClimbsUp(outFolder)) return false;
  folder = platform::StripTrailingSeparators(scope.resultFolder + "/" + outFolder);
  return PathIsInside(folder, scope.resultFolder);
}
