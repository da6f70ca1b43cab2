/*
 * Decides from which configured folder a document's path is walked, and opens the document from
 * there. ConfiguredFolders copies the folder settings under a shared lock, so that links are
 * resolved only after the lock is released. ConfiguredRootOf picks among the matches,
 * JobSourceRoot adds the fallback, and OpenJobSource hands that start to platform::OpenBeneath.
 */
#include "server/core/config/JobSource.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/base/SystemDir.h"
#include "server/core/config/ServerConfig.h"

bool PathTextBelow(const std::string& folder, const std::string& path) {
  const std::string root = platform::StripTrailingSeparators(folder);
  if (root.empty() || root[0] != '/') return false;
  if (root == "/") return path.size() > 1 && path[0] == '/';
  // The separator test keeps siblings out: for root "/in", "/in/a.pdf" passes while "/input/a.pdf"
  // fails at index 3. The folder itself, even written "/in/", is not below itself.
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

namespace {

std::vector<std::string> ConfiguredFolders() {
  std::vector<std::string> folders;
  std::shared_lock lock(SettingsLock());
  for (const _WATCH_FOLDER& watch : g_watchFolders) {
    folders.push_back(watch.in);
    folders.push_back(watch.out);
  }
  folders.push_back(g_defaultResultFolder);
  folders.push_back(g_strEmailInFolder);
  folders.push_back(g_strEmailOutFolder);
  folders.push_back(g_tempTicketFolder);
  return folders;
}

}  // namespace

std::string ConfiguredRootOf(const std::string& path) {
  std::string best;
  for (const std::string& folder : ConfiguredFolders()) {
    if (folder.empty()) continue;
    std::error_code ec;
    const std::string resolved = std::filesystem::canonical(folder, ec).string();
    // A folder that cannot be resolved leaves an empty second spelling, which never matches.
    for (const std::string& root : {folder, ec ? std::string() : resolved}) {
      if (!PathTextBelow(root, path)) continue;
      const std::string stripped = platform::StripTrailingSeparators(root);
      // All matches lie on the same path, so the shorter one is nearer the top: for "/w/a/x.pdf"
      // with "/w" and "/w/a" configured, "/w" wins.
      if (best.empty() || stripped.size() < best.size()) best = stripped;
    }
  }
  return best;
}

bool IsConfiguredFolder(const std::string& folder) {
  const std::string stripped = platform::StripTrailingSeparators(folder);
  if (stripped.empty()) return false;
  for (const std::string& configured : ConfiguredFolders())
    if (!configured.empty() && platform::StripTrailingSeparators(configured) == stripped) return true;
  return false;
}

std::string JobSourceRoot(const std::string& path) {
  std::string root = ConfiguredRootOf(path);
  return root.empty() ? std::string("/") : root;
}

std::error_code OpenJobSource(const std::string& path, platform::FileBeneath& held,
                              std::span<const platform::FileReader> readers) {
  return platform::OpenBeneath(JobSourceRoot(path), path, held, readers);
}

std::string JobSourceProblem(const std::error_code& ec) {
  return "The original file cannot be reached: " + platform::BeneathProblem(ec);
}
