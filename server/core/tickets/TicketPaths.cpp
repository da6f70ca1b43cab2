#include "server/core/tickets/TicketPaths.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/base/SystemDir.h"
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

TicketScope ScopeOfTicketJob(const _JOB_RECORD& ticketJob, const std::string& systemDir) {
  TicketScope scope;
  scope.resultFolder = platform::StripTrailingSeparators(ticketJob.out_path);
  if (!ticketJob.source_folder.empty()) scope.inputFolders.push_back(ticketJob.source_folder);
  if (!ticketJob.document_path.empty()) scope.inputFiles.push_back(ticketJob.document_path);
  if (ticketJob.source_folder.empty() && ticketJob.document_path.empty()) {
    const std::string own = FolderOf(ticketJob.file_path);
    const bool serverMade = (!g_tempTicketFolder.empty() && PathIsInside(ticketJob.file_path, g_tempTicketFolder)) ||
                            (!systemDir.empty() && PathIsInside(ticketJob.file_path, systemDir));
    if (!own.empty() && !serverMade) scope.inputFolders.push_back(own);
  }
  if (!scope.resultFolder.empty()) scope.inputFolders.push_back(scope.resultFolder);
  return scope;
}

InputReach ReachInput(const TicketScope& scope, const std::string& path) {
  if (path.empty() || path[0] != '/' || ClimbsUp(path)) return InputReach::kOutside;
  // Each folder the input may lie in, as written and as resolved (the
  // configuration may name a folder through a link of the operator's).
  std::vector<std::string> roots;
  for (const std::string& file : scope.inputFiles)
    if (file == path) roots.push_back(FolderOf(file));
  for (const std::string& folder : scope.inputFolders) {
    if (PathTextBelow(folder, path)) roots.push_back(folder);
    const fs::path resolved = Resolved(folder);
    if (!resolved.empty() && PathTextBelow(resolved.string(), path)) roots.push_back(resolved.string());
  }
  if (roots.empty()) return InputReach::kOutside;
  InputReach reach = InputReach::kUnreadable;
  for (const std::string& root : roots) {
    platform::FileBeneath held;
    const std::error_code ec = platform::OpenBeneath(root, path, held);
    if (!ec) return InputReach::kReadable;
    if (ec == std::errc::too_many_symbolic_link_levels) reach = InputReach::kThroughLink;
  }
  return reach;
}

bool InputAllowed(const TicketScope& scope, const std::string& path) {
  return ReachInput(scope, path) == InputReach::kReadable;
}

bool OutputFolderInScope(const TicketScope& scope, const std::string& outFolder, std::string& folder) {
  if (scope.resultFolder.empty() || HasControl(outFolder) || ClimbsUp(outFolder)) return false;
  folder = platform::StripTrailingSeparators(scope.resultFolder + "/" + outFolder);
  return PathIsInside(folder, scope.resultFolder);
}
