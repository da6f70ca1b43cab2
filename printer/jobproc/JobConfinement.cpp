#include "printer/jobproc/JobConfinement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <vector>

#include "pdfsettings/OptionIniFiles.h"
#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/profile/IniDocument.h"
#include "platform/profile/LockedFile.h"
#include "platform/registry/Registry.h"
#include "printer/jobproc/PrintJob.h"

namespace jobproc {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutputKey = "ZODUzidari";
constexpr std::string_view kStatusKey = "CreatorStatus";

bool HasControlCharacter(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// An absolute path without "." or ".." parts, empty parts or a trailing "/":
// what it names does not depend on how it is read.
bool IsPlainAbsolutePath(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.back() == '/' || HasControlCharacter(text)) return false;
  for (size_t start = 1; start <= text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool Inside(const fs::path& folder, const fs::path& allowed) {
  const fs::path rel = folder.lexically_relative(allowed);
  return !rel.empty() && *rel.begin() != "..";
}

// The folder of `path` with every link resolved; nullopt when it does not exist.
std::optional<fs::path> RealFolderOf(const std::string& path) {
  std::error_code ec;
  const fs::path folder = fs::canonical(fs::path(path).parent_path(), ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::string LowerExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string RandomSuffix() {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 8 % 32));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::error_code Errno() { return std::error_code(errno, std::generic_category()); }

}  // namespace

Confinement ReadConfinement() {
  Confinement confinement;
  std::error_code ec;
  const std::optional<platform::RegistryKey> key =
      platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, kJobSettingsKey, ec);
  if (!key) return confinement;
  if (const std::optional<std::string> folders = key->GetString(kResultFoldersValue)) {
    std::istringstream lines(*folders);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '/' && line.size() > 1) line.pop_back();
      if (line.empty() || line.front() != '/') continue;
      const fs::path real = fs::canonical(line, ec);
      if (!ec) confinement.resultFolders.push_back(real);
    }
  }
  if (const std::optional<std::string> folder = key->GetString(kTicketFolderValue); folder && !folder->empty()) {
    const fs::path real = fs::canonical(*folder, ec);
    if (!ec && folder->front() == '/') confinement.ticketFolder = real;
  }
  return confinement;
}

std::optional<Announcement> TakeAnnouncement(const std::array<std::string_view, kOptionKeyCount>& optionKeys) {
  Announcement taken;
  bool read = false;
  const std::error_code ec = platform::UpdateFileLocked(
      platform::WinIniPath(),
      [&](const std::string& current) -> std::optional<std::string> {
        platform::IniDocument doc(current);
        const auto take = [&doc](std::string_view key) {
          std::string value = doc.Get(pdfsettings::kWinIniSection, key).value_or("");
          // Blanked present or not, as the option readers blank their keys.
          doc.Set(pdfsettings::kWinIniSection, key, "");
          return value;
        };
        taken.output = take(kOutputKey);
        taken.jobToken = take(kAnnouncedJobKey);
        for (size_t i = 0; i < kOptionKeyCount; ++i) taken.optionFiles[i] = take(optionKeys[i]);
        read = true;
        return doc.Text();
      },
      platform::MissingFile::kSkip);
  if (ec) return std::nullopt;
  if (!read) return Announcement{};  // no win.ini: nothing announced
  return taken;
}

std::error_code WriteAnswer(const std::string& status, const std::string& jobToken) {
  return platform::UpdateFileLocked(platform::WinIniPath(), [&](const std::string& current) -> std::optional<std::string> {
    platform::IniDocument doc(current);
    // The token goes first: a reader that sees the status sees its token.
    if (!doc.Set(pdfsettings::kWinIniSection, kAnsweredJobKey, jobToken) ||
        !doc.Set(pdfsettings::kWinIniSection, kStatusKey, status))
      return std::nullopt;
    return doc.Text();
  });
}

std::string CheckOutputPath(const std::string& path, const Confinement& confinement) {
  if (!IsPlainAbsolutePath(path)) return "the PDF path is not a plain absolute path";
  if (LowerExtension(path) != ".pdf") return "the PDF path does not name a .pdf file";
  if (confinement.resultFolders.empty()) return "the installation has published no result folders";
  const std::optional<fs::path> folder = RealFolderOf(path);
  if (!folder) return "the PDF's folder does not exist";
  for (const fs::path& allowed : confinement.resultFolders)
    if (*folder == allowed || Inside(*folder, allowed)) return {};
  return "the PDF's folder lies outside the installation's result folders";
}

std::string CheckOptionFile(const std::string& path, const Confinement& confinement) {
  if (!IsPlainAbsolutePath(path)) return "an option file path is not a plain absolute path";
  if (confinement.ticketFolder.empty()) return "the installation has published no ticket folder";
  const std::optional<fs::path> folder = RealFolderOf(path);
  if (!folder || *folder != confinement.ticketFolder) return "an option file lies outside the server's ticket folder";
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : "an option file cannot be examined";
  if (!S_ISREG(st.st_mode)) return "an option file is not a regular file";
  return {};
}

PrivateTempFolder::PrivateTempFolder() {
  std::string base = "/tmp";
  for (const char* name : {"TEMP", "TMP"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value == '/') {
      base = value;
      break;
    }
  }
  std::string pattern = (fs::path(base) / "vexelPrn-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;  // mkdtemp makes it 0700
  path_ = pattern;
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) ::setenv(name, pattern.c_str(), 1);
}

PrivateTempFolder::~PrivateTempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::error_code DeliverFile(const fs::path& made, const fs::path& target) {
  const platform::UniqueFd in(::open(made.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return Errno();
  const platform::UniqueFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Errno();
  const std::string name = target.filename().string();
  std::string temp;
  platform::UniqueFd out;
  for (int attempt = 0; attempt < 16 && !out; ++attempt) {
    temp = "." + name + "." + RandomSuffix();
    out.Reset(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out && errno != EEXIST) return Errno();
  }
  if (!out) return std::make_error_code(std::errc::file_exists);
  std::error_code ec;
  std::vector<char> block(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !WriteAll(out.get(), block.data(), static_cast<size_t>(n)))) {
      ec = Errno();
      break;
    }
    if (n == 0) break;
  }
  if (!ec && ::fsync(out.get()) != 0) ec = Errno();
  if (!ec && ::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0) ec = Errno();
  if (ec) ::unlinkat(folder.get(), temp.c_str(), 0);
  return ec;
}

void LogRefusal(std::string_view reason) {
  std::string line = "ERROR: vexelPrn refused the job: ";
  for (const char c : reason) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      line += "\\x";
      line += kHex[static_cast<unsigned char>(c) >> 4];
      line += kHex[c & 15];
    } else {
      line += c;
    }
  }
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace jobproc
