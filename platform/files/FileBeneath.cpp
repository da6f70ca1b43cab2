#include "platform/files/FileBeneath.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

namespace platform {

namespace {

std::error_code Code(std::errc e) { return std::make_error_code(e); }

// The components of `path` below `root`, compared as text: nothing is
// resolved, so a ".." that would climb back out is refused, not followed.
std::error_code ComponentsBelow(std::string_view root, std::string_view path, std::vector<std::string>& parts) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty() || root.front() != '/' || path.empty() || path.front() != '/') return Code(std::errc::permission_denied);
  const bool rootIsSlash = root == "/";
  if (!rootIsSlash && (path.substr(0, root.size()) != root || path.size() <= root.size() || path[root.size()] != '/'))
    return Code(std::errc::permission_denied);
  std::string_view rest = path.substr(rootIsSlash ? 0 : root.size());
  parts.clear();
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return Code(std::errc::permission_denied);
    parts.emplace_back(part);
  }
  if (parts.empty()) return Code(std::errc::invalid_argument);
  return {};
}

// The parts of a folder `path` below `root`; none when it is `root` itself.
std::error_code FolderComponentsBelow(std::string_view root, std::string_view path, std::vector<std::string>& parts) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  parts.clear();
  if (!root.empty() && root == path && root.front() == '/') return {};
  return ComponentsBelow(root, path, parts);
}

// ELOOP for a link under `name` in `folder`, else `fallback`.
std::error_code LinkOr(int folder, const std::string& name, std::error_code fallback) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return Code(std::errc::too_many_symbolic_link_levels);
  return fallback;
}

// The held name still stands for the held file: a move or removal that
// follows acts on the user's file, not on whatever was put in its place.
std::error_code StillHeld(const FileBeneath& held) {
  if (!held.folder || !held.file) return Code(std::errc::bad_file_descriptor);
  struct stat named {};
  struct stat open {};
  if (::fstatat(held.folder.get(), held.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoCode();
  if (::fstat(held.file.get(), &open) != 0) return ErrnoCode();
  if (named.st_dev != open.st_dev || named.st_ino != open.st_ino) return Code(std::errc::no_such_file_or_directory);
  return {};
}

// EPERM unless every reader may use what `fd` holds as `want` asks.
std::error_code ReadersMay(int fd, std::span<const FileReader> readers, int want) {
  if (readers.empty()) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ErrnoCode();
  for (const FileReader& reader : readers)
    if (!ReaderMay(reader, st, want)) return Code(std::errc::operation_not_permitted);
  return {};
}

}  // namespace

FileReader ReaderOfUser(uid_t uid) {
  FileReader reader;
  reader.uid = uid;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return reader;
  // A user in more groups than first room is made for is told how many.
  int count = 32;
  for (int tries = 0; tries < 4; ++tries) {
    reader.groups.assign(static_cast<std::size_t>(count), 0);
    int got = count;
    if (::getgrouplist(entry.pw_name, entry.pw_gid, reader.groups.data(), &got) >= 0) {
      reader.groups.resize(static_cast<std::size_t>(got));
      return reader;
    }
    count = std::max(got, count * 2);
  }
  reader.groups = {entry.pw_gid};
  return reader;
}

bool ReaderMay(const FileReader& reader, const struct stat& st, int want) {
  if (reader.uid == 0) return true;
  const mode_t read = (want & R_OK) ? S_IROTH : 0;
  const mode_t search = (want & X_OK) ? S_IXOTH : 0;
  const mode_t others = read | search;
  if (st.st_uid == reader.uid) return ((st.st_mode >> 6) & others) == others;
  if (std::find(reader.groups.begin(), reader.groups.end(), st.st_gid) != reader.groups.end())
    return ((st.st_mode >> 3) & others) == others;
  return (st.st_mode & others) == others;
}

std::error_code OpenBeneath(const std::string& root, const std::string& path, FileBeneath& out,
                            std::span<const FileReader> readers) {
  out = FileBeneath();
  std::vector<std::string> parts;
  if (auto ec = ComponentsBelow(root, path, parts)) return ec;
  UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return ErrnoCode();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // An O_PATH open of a link with O_NOFOLLOW would give the link itself;
    // O_DIRECTORY refuses it, and the reason is told apart afterwards.
    UniqueFd next(::openat(folder.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return FolderStepProblem(folder.get(), parts[i], errno);
    if (auto ec = ReadersMay(next.get(), readers, X_OK)) return ec;
    folder = std::move(next);
  }
  const std::string& name = parts.back();
  // Looked at before it is opened: opening a device can have effects of its own.
  struct stat named {};
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoCode();
  if (S_ISLNK(named.st_mode)) return Code(std::errc::too_many_symbolic_link_levels);
  if (!S_ISREG(named.st_mode)) return Code(std::errc::invalid_argument);
  UniqueFd file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return LinkOr(folder.get(), name, ErrnoCode());
  struct stat open {};
  if (::fstat(file.get(), &open) != 0) return ErrnoCode();
  // Swapped between the look and the open.
  if (!S_ISREG(open.st_mode) || open.st_dev != named.st_dev || open.st_ino != named.st_ino)
    return Code(std::errc::invalid_argument);
  if (auto ec = ReadersMay(file.get(), readers, R_OK)) return ec;
  out.folder = std::move(folder);
  out.name = name;
  out.file = std::move(file);
  out.path = path;
  return {};
}

std::error_code OpenFolderBeneath(const std::string& root, const std::string& path, MissingFolders missing,
                                  UniqueFd& out) {
  out = UniqueFd();
  std::vector<std::string> parts;
  if (auto ec = FolderComponentsBelow(root, path, parts)) return ec;
  UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return ErrnoCode();
  for (const std::string& part : parts) {
    UniqueFd next(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next && errno == ENOENT && missing == MissingFolders::kMake) {
      // Made by another at the same moment is as good as made here; what
      // stands there is then opened like any part, never followed.
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return ErrnoCode();
      next.Reset(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next) return FolderStepProblem(folder.get(), part, errno);
    folder = std::move(next);
  }
  out = std::move(folder);
  return {};
}

std::error_code FolderStillBeneath(const std::string& root, const std::string& path, const UniqueFd& held) {
  if (!held) return Code(std::errc::bad_file_descriptor);
  UniqueFd again;
  if (auto ec = OpenFolderBeneath(root, path, MissingFolders::kRefuse, again)) return ec;
  struct stat now {};
  struct stat was {};
  if (::fstat(again.get(), &now) != 0 || ::fstat(held.get(), &was) != 0) return ErrnoCode();
  if (now.st_dev != was.st_dev || now.st_ino != was.st_ino) return Code(std::errc::no_such_file_or_directory);
  return {};
}

std::error_code CopyBeneathToUniqueFile(const FileBeneath& held, const std::string& folder, const std::string& stem,
                                        const std::string& ext, const UniqueNameStyle& style, std::string& finalPath,
                                        std::optional<mode_t> mode) {
  if (!held.file) return Code(std::errc::bad_file_descriptor);
  return CopyDescriptorToUniqueFile(held.file.get(), folder, stem, ext, style, finalPath, mode);
}

std::error_code MoveBeneathToUniqueFile(const FileBeneath& held, const std::string& folder, const std::string& stem,
                                        const std::string& ext, const UniqueNameStyle& style, std::string& finalPath) {
  if (auto ec = StillHeld(held)) return ec;
  return MoveAtToUniqueFile(held.folder.get(), held.name, held.file.get(), folder, stem, ext, style, finalPath);
}

std::error_code RemoveBeneath(const FileBeneath& held) {
  if (auto ec = StillHeld(held)) return ec;
  if (::unlinkat(held.folder.get(), held.name.c_str(), 0) != 0) return ErrnoCode();
  return {};
}

std::error_code FolderStepProblem(int folder, const std::string& name, int openError) {
  if (openError != ENOTDIR) return LinkOr(folder, name, ErrnoCode(openError));
  // The open fails alike on a link and on a file, and what stands there now
  // tells which, unless the name changed after the open: a folder there now
  // means a link was put in its place and taken away again (a file never
  // becomes a folder under one name), and a link it was, whatever a user
  // swapping it back and forth shows next.
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoCode();
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return Code(std::errc::too_many_symbolic_link_levels);
  return Code(std::errc::not_a_directory);
}

std::string BeneathProblem(const std::error_code& ec) {
  if (ec == std::errc::too_many_symbolic_link_levels)
    return "a folder on its path or the file itself is a link, which is never followed";
  if (ec == std::errc::permission_denied) return "it does not lie below its folder, or may not be read";
  if (ec == std::errc::invalid_argument) return "it is no regular file";
  if (ec == std::errc::not_a_directory) return "a part of its path is no folder";
  if (ec == std::errc::operation_not_permitted)
    return "the user it is reached for may not read it, or may not search a folder on its path";
  if (ec == std::errc::no_such_file_or_directory) return "it was removed or replaced meanwhile";
  return ec.message();
}

}  // namespace platform
