#include "server/core/conversion/UnarchivedSources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/SystemDir.h"
#include "platform/files/FileBeneath.h"
#include "platform/files/FileMove.h"
#include "server/core/config/JobSource.h"
#include "server/core/log/ServerLog.h"

namespace {

constexpr char kListName[] = "unarchived-sources";
// The list is the server's own file; these bound what a damaged one costs.
constexpr std::size_t kMaxListBytes = 16u << 20;
constexpr std::size_t kMaxEntries = 100000;
constexpr std::size_t kFields = 8;
// A ninth field tells a failed source; a list written before there were
// failed sources in it has eight.
constexpr char kFailedMark[] = "failed";

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct Entry {
  FileIdentity id;
  std::string path;
  std::string folder;
  std::string stem;
  std::string ext;
  SourceEnd end = SourceEnd::Processed;
};

// The names every failed document takes beside an earlier one of its name.
const platform::UniqueNameStyle kFailedCopyStyle{"_copy%d", 1};

std::mutex g_mutex;
// The file the entries were read from; empty until first use.
std::string g_loadedFrom;
std::vector<Entry> g_entries;

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

void LogBoth(const std::string& line) {
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
}

// A field as its length, ":" and its bytes: paths may hold any byte but NUL.
void AppendField(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// The field at `at`, which moves past it; nullopt when the text is damaged.
std::optional<std::string> ReadField(const std::string& text, std::size_t& at) {
  const std::size_t colon = text.find(':', at);
  if (colon == std::string::npos || colon == at || colon - at > 9) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = at; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  if (length > text.size() - colon - 1) return std::nullopt;
  at = colon + 1 + length;
  return text.substr(colon + 1, length);
}

template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  if (text.empty() || text.size() > 20) return false;
  try {
    std::size_t used = 0;
    if constexpr (std::is_signed_v<T>)
      value = static_cast<T>(std::stoll(text, &used));
    else
      value = static_cast<T>(std::stoull(text, &used));
    return used == text.size();
  } catch (...) {
    return false;
  }
}

std::string ListPath() { return (platform::QuorbisDir() / kListName).string(); }

// Under g_mutex: the entries of the list file, read once per file.
void LoadLocked() {
  const std::string path = ListPath();
  if (g_loadedFrom == path) return;
  g_loadedFrom = path;
  g_entries.clear();
  std::string bytes;
  if (platform::ReadRegularFile(path, bytes, kMaxListBytes)) return;
  // Each entry is its fields followed by a line end. A damaged entry ends the
  // reading: what came before it stays known.
  std::size_t at = 0;
  while (at < bytes.size() && g_entries.size() < kMaxEntries) {
    std::vector<std::string> f;
    for (std::size_t i = 0; i < kFields; ++i) {
      std::optional<std::string> field = ReadField(bytes, at);
      if (!field) return;
      f.push_back(std::move(*field));
    }
    SourceEnd end = SourceEnd::Processed;
    if (at < bytes.size() && bytes[at] != '\n') {
      const std::optional<std::string> mark = ReadField(bytes, at);
      if (!mark) return;
      if (*mark == kFailedMark) end = SourceEnd::Failed;
    }
    if (at >= bytes.size() || bytes[at] != '\n') return;
    ++at;
    Entry e;
    e.end = end;
    if (!ParseNumber(f[0], e.id.device) || !ParseNumber(f[1], e.id.inode) || !ParseNumber(f[2], e.id.size) ||
        !ParseNumber(f[3], e.id.mtimeNs) || f[4].empty())
      continue;
    e.path = f[4];
    e.folder = f[5];
    e.stem = f[6];
    e.ext = f[7];
    g_entries.push_back(std::move(e));
  }
}

// Under g_mutex: writes the list whole, or removes it when it is empty.
void SaveLocked() {
  const std::string path = ListPath();
  if (g_entries.empty()) {
    ::unlink(path.c_str());
    return;
  }
  std::string text;
  for (const Entry& e : g_entries) {
    for (const std::string& field : {std::to_string(e.id.device), std::to_string(e.id.inode), std::to_string(e.id.size),
                                     std::to_string(e.id.mtimeNs), e.path, e.folder, e.stem, e.ext})
      AppendField(text, field);
    if (e.end == SourceEnd::Failed) AppendField(text, kFailedMark);
    text += '\n';
  }
  if (const std::error_code ec = platform::ReplaceFileContents(path, text))
    LogBoth("Error: the list of sources that wait to be archived cannot be saved to " + path + " (" + ec.message() +
            "); a restart would not know them");
}

// Moves or deletes one source; true when it is gone from its place.
// The source is reached as every step of a job reaches it, never through a
// folder that became a link since it was remembered.
bool Archive(const Entry& e) {
  platform::FileBeneath held;
  if (const std::error_code ec = OpenJobSource(e.path, held)) return ec == std::errc::no_such_file_or_directory;
  if (e.folder.empty()) {
    const std::error_code ec = platform::RemoveBeneath(held);
    return !ec || ec == std::errc::no_such_file_or_directory;
  }
  std::error_code ec;
  std::filesystem::create_directories(e.folder, ec);
  std::string finalPath;
  const platform::UniqueNameStyle style = e.end == SourceEnd::Failed ? kFailedCopyStyle : platform::UniqueNameStyle{};
  if (platform::MoveBeneathToUniqueFile(held, e.folder, e.stem, e.ext, style, finalPath)) return false;
  g_pLog->WriteLine("The source \"" + e.path + "\" has been archived to \"" + finalPath + "\"");
  return true;
}

}  // namespace

void RememberUnarchivedSource(const std::string& source, const std::string& folder, const std::string& stem,
                              const std::string& ext, SourceEnd end, const std::string& reason) {
  const std::optional<FileIdentity> id = IdentityOf(source);
  if (!id) return;
  const std::string why = reason.empty() ? "" : " (" + reason + ")";
  if (end == SourceEnd::Failed)
    LogBoth("Error: the source \"" + source + "\" of a failed job cannot be moved to \"" + folder + "\"" + why +
            ": it stays where it is, is not taken again, and is moved as soon as it can be");
  else
    LogBoth("Error: the source \"" + source + "\" cannot be archived" +
            (folder.empty() ? "" : " to \"" + folder + "\"") + why +
            " although its result is made: it stays where it is, is not converted again, and is archived as soon "
            "as it can be");
  std::lock_guard lock(g_mutex);
  LoadLocked();
  std::erase_if(g_entries, [&](const Entry& e) { return e.path == source; });
  if (g_entries.size() >= kMaxEntries) g_entries.erase(g_entries.begin());
  g_entries.push_back(Entry{*id, source, folder, stem, ext, end});
  SaveLocked();
}

std::optional<SourceEnd> UnarchivedSourceEnd(const std::string& path) {
  std::lock_guard lock(g_mutex);
  LoadLocked();
  for (const Entry& e : g_entries) {
    if (e.path != path) continue;
    const std::optional<FileIdentity> id = IdentityOf(path);
    if (id && *id == e.id) return e.end;
    return std::nullopt;
  }
  return std::nullopt;
}

bool RetryIfUnarchivedSource(const std::string& path) {
  if (!IsUnarchivedSource(path)) return false;
  (void)RetryUnarchivedSources();
  return true;
}

std::size_t RetryUnarchivedSources() {
  std::lock_guard lock(g_mutex);
  LoadLocked();
  if (g_entries.empty()) return 0;
  const std::size_t before = g_entries.size();
  std::erase_if(g_entries, [](const Entry& e) {
    const std::optional<FileIdentity> id = IdentityOf(e.path);
    // Gone or replaced: whoever took it away, there is nothing left to archive.
    if (!id || !(*id == e.id)) return true;
    return Archive(e);
  });
  if (g_entries.size() != before) SaveLocked();
  return g_entries.size();
}

void ReloadUnarchivedSources() {
  std::lock_guard lock(g_mutex);
  g_loadedFrom.clear();
  g_entries.clear();
}
