/*
 * Finds the output folder a result path belongs to and opens the path from there. FindRoot is the
 * shared step: it yields the matching folder in two forms, one to start the walk from and a
 * resolved one for the path given to peers. ResultSubFolderProblem carries out the same opening as
 * a trial, so asking whether a sub-folder can take results may create it.
 */
#include "server/core/config/ResultFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "platform/base/SystemDir.h"
#include "platform/files/FileBeneath.h"
#include "server/core/config/JobSource.h"
#include "server/core/config/ServerConfig.h"

std::vector<std::string> ConfiguredResultFolders() {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    const std::string plain = platform::StripTrailingSeparators(folder);
    // Empty and relative settings are dropped, since the walks start from an absolute folder.
    if (plain.empty() || plain.front() != '/') return;
    if (std::find(folders.begin(), folders.end(), plain) == folders.end()) folders.push_back(plain);
  };
  std::shared_lock lock(SettingsLock());
  add(g_defaultResultFolder);
  for (const _WATCH_FOLDER& watch : g_watchFolders) add(watch.out);
  add(g_strEmailOutFolder);
  return folders;
}

namespace {

// The output folder holding `outPath` as written (`root`) and its resolved
// form (`resolved`); both `outPath` itself when none does.
void FindRoot(const std::string& outPath, std::string& root, std::string& resolved) {
  const std::string plain = platform::StripTrailingSeparators(outPath);
  root.clear();
  resolved.clear();
  for (const std::string& folder : ConfiguredResultFolders()) {
    std::error_code ec;
    const std::string real = std::filesystem::canonical(folder, ec).string();
    for (const std::string& spelling : {folder, ec ? std::string() : real}) {
      // Unlike PathTextBelow alone, this also accepts the output folder itself.
      if (spelling.empty() || (spelling != plain && !PathTextBelow(spelling, plain))) continue;
      if (!root.empty() && spelling.size() >= root.size()) continue;
      root = spelling;
      // Set to the resolved form whichever spelling matched, so ResultPathForPeers need not know
      // which one it was.
      resolved = ec ? folder : real;
    }
  }
  if (root.empty()) {
    root = plain;
    std::error_code ec;
    resolved = std::filesystem::canonical(plain, ec).string();
    if (ec || resolved.empty()) resolved = plain;
  }
}

}  // namespace

std::string ResultFolderRoot(const std::string& outPath) {
  std::string root, resolved;
  FindRoot(outPath, root, resolved);
  return root;
}

std::string ResultPathForPeers(const std::string& outPath) {
  if (outPath.empty()) return outPath;
  std::string root, resolved;
  FindRoot(outPath, root, resolved);
  const std::string plain = platform::StripTrailingSeparators(outPath);
  // Swaps the matched root for its resolved form: with "/out" resolving to "/mnt/r", "/out/a/b"
  // becomes "/mnt/r/a/b". The min keeps substr from throwing if the root is longer than the path.
  return platform::StripTrailingSeparators(resolved) + plain.substr(std::min(plain.size(), root.size()));
}

std::error_code OpenResultFolder(const std::string& outPath, platform::UniqueFd& folder) {
  const std::string plain = platform::StripTrailingSeparators(outPath);
  if (plain.empty() || plain.front() != '/') return std::make_error_code(std::errc::invalid_argument);
  const std::string root = ResultFolderRoot(plain);
  // The output folder itself is the operator's: made as CheckJobFolders
  // makes it, with the links of its path followed.
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  return platform::OpenFolderBeneath(root, plain, platform::MissingFolders::kMake, folder);
}

std::string ResultFolderProblem(const std::string& outPath, const std::error_code& ec) {
  std::string why;
  // The generic permission code is the one ResultSubFolderProblem makes from its write test; a
  // permission error of the system category keeps its own message, as it may come from another
  // step of the walk.
  if (ec == std::errc::too_many_symbolic_link_levels)
    why = "a folder on its path is a link, which is never followed";
  else if (ec == std::errc::not_a_directory)
    why = "a part of its path is no folder";
  else if (ec == std::errc::permission_denied && ec.category() == std::generic_category())
    why = "it may not be written";
  else
    why = ec.message();
  return "The result folder \"" + outPath + "\" cannot take the results: " + why;
}

std::string ResultSubFolderProblem(const std::string& outPath) {
  const std::string plain = platform::StripTrailingSeparators(outPath);
  // An output folder, and likewise a path outside all of them, is its own root and passes here
  // without being opened.
  if (plain.empty() || plain == ResultFolderRoot(plain)) return {};
  platform::UniqueFd folder;
  if (const std::error_code ec = OpenResultFolder(plain, folder)) return ResultFolderProblem(outPath, ec);
  // Asked with the server's own rights, as its writers and the engine use them.
  if (::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    return ResultFolderProblem(outPath, std::make_error_code(std::errc::permission_denied));
  return {};
}
