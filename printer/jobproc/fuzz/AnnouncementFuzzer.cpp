// Announced paths come from win.ini, which any client of the printer writes.
// Whatever the path, one the checks accept lies where the installation
// allows: a PDF's folder inside a result folder, an option file right in the
// ticket folder and no link, with no "." or ".." part on the way. The first
// byte picks the check; the rest follows "<root>/" in a small tree with a
// result folder, a ticket folder and links out of both. A first byte of 2
// reads the rest as a print job's title (anyone who prints sets it): the
// token taken from it is its whole first word, never more, never empty.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "printer/jobproc/JobConfinement.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path root;
  jobproc::Confinement confinement;
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "jobproc-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = fs::canonical(pattern);
    fs::create_directories(root / "results" / "sub");
    fs::create_directories(root / "tickets");
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "results" / "out");
    fs::create_symlink(root / "elsewhere" / "victim.ini", root / "tickets" / "linked.ini");
    confinement.resultFolders = {root / "results"};
    confinement.ticketFolder = root / "tickets";
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

bool Inside(const fs::path& folder, const fs::path& allowed) {
  const fs::path rel = folder.lexically_relative(allowed);
  return !rel.empty() && *rel.begin() != "..";
}

bool Plain(const std::string& path) {
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return path.find("/../") == std::string::npos && path.find("/./") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Tree tree;
  if (size == 0 || size > 4096) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] == 2) {
    const std::string_view token = jobproc::TitleToken(rest);
    if (!token.empty() && (token.size() > jobproc::kMaxJobToken || token.find(' ') != std::string_view::npos ||
                           !rest.starts_with(std::string(token) + " ")))
      __builtin_trap();
    return 0;
  }
  const std::string path = tree.root.string() + "/" + rest;
  std::error_code ec;
  if (data[0] % 2 == 0) {
    if (!jobproc::CheckOutputPath(path, tree.confinement).empty()) return 0;
    const fs::path folder = fs::canonical(fs::path(path).parent_path(), ec);
    if (ec || !Plain(path) || !(folder == tree.confinement.resultFolders[0] || Inside(folder, tree.confinement.resultFolders[0])))
      __builtin_trap();
  } else {
    if (!jobproc::CheckOptionFile(path, tree.confinement).empty()) return 0;
    const fs::path folder = fs::canonical(fs::path(path).parent_path(), ec);
    if (ec || !Plain(path) || folder != tree.confinement.ticketFolder || fs::is_symlink(path, ec)) __builtin_trap();
  }
  return 0;
}
