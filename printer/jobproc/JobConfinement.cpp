/*
 * Decides whether a print job may proceed and where its files may lie, and passes announcements
 * and answers through win.ini. ReadConfinement() loads the permitted folders; CheckOutputPath()
 * and CheckOptionFile() test paths against them, and OpenOutputFolder() turns an accepted output
 * path into a held descriptor that FolderMovedSince() later compares with the path.
 * TakeAnnouncement() claims the announcement whose token the job carries, and WriteAnswer() stores
 * the outcome. The check functions return an empty string for success and otherwise the reason for
 * refusal.
 */
#include "printer/jobproc/JobConfinement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "pdfsettings/OptionIniFiles.h"
#include "platform/base/SystemDir.h"
#include "platform/files/FileBeneath.h"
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
  // For "/a/../b" the parts are "a" and then "..", which is refused; "//a" fails on its empty
  // first part. After the last part start is one past the size, which ends the loop.
  for (size_t start = 1; start <= text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Compares by path parts, not by leading text: against /srv/out, /srv/out/x gives "x" and is
// inside, while /srv/outer gives "../outer" and is not. Links are not resolved here. An empty
// result means the paths have no common base.
bool Inside(const fs::path& folder, const fs::path& allowed) {
  const fs::path rel = folder.lexically_relative(allowed);
  return !rel.empty() && *rel.begin() != "..";
}

// The folder of `path` with every link resolved; nullopt when it does not exist.
std::optional<fs::path> RealFolderOf(const std::string& path) {
  std::error_code ec;
  // Only the parent is resolved, so the file itself need not exist yet.
  const fs::path folder = fs::canonical(fs::path(path).parent_path(), ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::string LowerExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// When the key or a value is absent the matching field stays empty, and the checks refuse paths
// for an empty field instead of allowing them.
Confinement ReadConfinement() {
  Confinement confinement;
  std::error_code ec;
  const std::optional<platform::RegistryKey> key =
      platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, kJobSettingsKey, ec);
  if (!key) return confinement;
  if (const std::optional<std::string> folders = key->GetString(kResultFoldersValue)) {
    std::istringstream lines(*folders);
    for (std::string line; std::getline(lines, line);) {
      // One trailing slash is dropped, but a lone "/" stays as it is. Blank and relative lines are
      // skipped.
      if (!line.empty() && line.back() == '/' && line.size() > 1) line.pop_back();
      if (line.empty() || line.front() != '/') continue;
      // Folders are stored with links resolved, so that CheckOutputPath() compares real paths on
      // both sides. One that cannot be resolved is left out without failing the rest.
      const fs::path real = fs::canonical(line, ec);
      if (!ec) confinement.resultFolders.push_back(real);
    }
  }
  if (const std::optional<std::string> folder = key->GetString(kTicketFolderValue); folder && !folder->empty()) {
    const fs::path real = fs::canonical(*folder, ec);
    // A relative value would have been resolved against the current directory, so it is not
    // accepted.
    if (!ec && folder->front() == '/') confinement.ticketFolder = real;
  }
  return confinement;
}

// The token is what stands before the first space: "ab12 Report" gives "ab12". A title with no
// space, a leading space or a token longer than kMaxJobToken gives an empty view, which
// TakeAnnouncement() refuses. The result points into the title and must not outlive it.
std::string_view TitleToken(std::string_view title) {
  const std::size_t end = title.find(' ');
  if (end == std::string_view::npos || end == 0 || end > kMaxJobToken) return {};
  return title.substr(0, end);
}

std::optional<Announcement> TakeAnnouncement(const std::array<std::string_view, kOptionKeyCount>& optionKeys,
                                             std::string_view carriedToken, std::string& refusal) {
  Announcement taken;
  // Set beforehand, so this reason stands if the callback does not run or finds no output path.
  // The text also serves as the success flag: it is cleared only once the announcement has been
  // taken.
  refusal = "no announcement waits for this print job";
  const std::error_code ec = platform::UpdateFileLocked(
      platform::WinIniPath(),
      [&](const std::string& current) -> std::optional<std::string> {
        platform::IniDocument doc(current);
        const auto value = [&doc](std::string_view key) {
          return doc.Get(pdfsettings::kWinIniSection, key).value_or("");
        };
        if (value(kOutputKey).empty()) return std::nullopt;
        // Another job's announcement stays whole for that job.
        const std::string announced = value(kAnnouncedJobKey);
        if (announced.empty()) {
          refusal = "the waiting announcement names no print job";
          return std::nullopt;
        }
        if (carriedToken.empty()) {
          refusal = "the print job's title carries no announcement's token";
          return std::nullopt;
        }
        if (carriedToken != announced) {
          refusal = "the print job is not the one the waiting announcement is for";
          return std::nullopt;
        }
        // Reads the value before blanking it. Comparing the token and blanking the keys happen in
        // the same locked update, so two jobs cannot both claim one announcement.
        const auto take = [&](std::string_view key) {
          std::string taken = value(key);
          // Blanked present or not, as the option readers blank their keys.
          doc.Set(pdfsettings::kWinIniSection, key, "");
          return taken;
        };
        taken.output = take(kOutputKey);
        taken.jobToken = take(kAnnouncedJobKey);
        for (size_t i = 0; i < kOptionKeyCount; ++i) taken.optionFiles[i] = take(optionKeys[i]);
        refusal.clear();
        return doc.Text();
      },
      platform::MissingFile::kSkip);
  // A failed update discards what was already copied into taken, since the blanked keys may not
  // have reached the file.
  if (ec) {
    refusal = "win.ini cannot be read or written (" + ec.message() + ")";
    return std::nullopt;
  }
  if (!refusal.empty()) return std::nullopt;
  return taken;
}

std::error_code WriteAnswer(const std::string& status, const std::string& jobToken, const std::string& reason) {
  bool stored = true;
  const std::error_code ec =
      platform::UpdateFileLocked(platform::WinIniPath(), [&](const std::string& current) -> std::optional<std::string> {
        platform::IniDocument doc(current);
        // The reason and the token go first: a reader that sees the status
        // sees what goes with it.
        stored = (reason.empty() || doc.Set(pdfsettings::kWinIniSection, kReasonKey, reason)) &&
                 doc.Set(pdfsettings::kWinIniSection, kAnsweredJobKey, jobToken) &&
                 doc.Set(pdfsettings::kWinIniSection, kStatusKey, status);
        // If a value cannot be set, no new text is handed back, so a partial answer is not
        // written; the caller gets invalid_argument below.
        if (!stored) return std::nullopt;
        return doc.Text();
      });
  if (!ec && !stored) return std::make_error_code(std::errc::invalid_argument);
  return ec;
}

// The tests on the text come first, before the file system is touched. The extension ignores case,
// so A.PDF passes, but a file named just ".pdf" has no extension and is refused.
std::string CheckOutputPath(const std::string& path, const Confinement& confinement) {
  if (!IsPlainAbsolutePath(path)) return "the PDF path is not a plain absolute path";
  if (LowerExtension(path) != ".pdf") return "the PDF path does not name a .pdf file";
  if (confinement.resultFolders.empty()) return "the installation has published no result folders";
  // Links are resolved before the comparison, so a link inside a result folder that leads
  // elsewhere is judged by its target.
  const std::optional<fs::path> folder = RealFolderOf(path);
  if (!folder) return "the PDF's folder does not exist";
  for (const fs::path& allowed : confinement.resultFolders)
    if (*folder == allowed || Inside(*folder, allowed)) return {};
  return "the PDF's folder lies outside the installation's result folders";
}

// Works on the folder as written in the path, while the roots have their links resolved. A path
// that reaches a result folder through a link elsewhere can therefore pass CheckOutputPath() and
// still be refused here.
std::string OpenOutputFolder(const std::string& path, const Confinement& confinement, platform::UniqueFd& folder) {
  const std::string parent = fs::path(path).parent_path().string();
  for (const fs::path& allowed : confinement.resultFolders) {
    const std::string root = allowed.string();
    if (parent != root && !Inside(fs::path(parent), allowed)) continue;
    const std::error_code ec = platform::OpenFolderBeneath(root, parent, platform::MissingFolders::kRefuse, folder);
    if (!ec) return {};
    // The first root that contains the folder decides; a failure there is not tried again with
    // another root.
    return "the PDF's folder cannot be reached from its result folder: " + platform::BeneathProblem(ec);
  }
  return "the PDF's folder is not named from a published result folder";
}

// Opens the path afresh and compares it with the folder held since earlier. Device and inode are
// both needed, as inode numbers are unique only within one file system. A failed fstat() counts as
// a move.
std::string FolderMovedSince(const std::string& path, const Confinement& confinement, const platform::UniqueFd& held) {
  platform::UniqueFd again;
  if (const std::string why = OpenOutputFolder(path, confinement, again); !why.empty())
    return "the result folder was replaced while the PDF was made (" + why + ")";
  struct stat now {};
  struct stat was {};
  if (::fstat(again.get(), &now) != 0 || ::fstat(held.get(), &was) != 0 || now.st_dev != was.st_dev ||
      now.st_ino != was.st_ino)
    return "the result folder was moved or replaced while the PDF was made";
  return {};
}

std::string CheckOptionFile(const std::string& path, const Confinement& confinement) {
  if (!IsPlainAbsolutePath(path)) return "an option file path is not a plain absolute path";
  if (confinement.ticketFolder.empty()) return "the installation has published no ticket folder";
  const std::optional<fs::path> folder = RealFolderOf(path);
  // Unlike result folders, a subfolder does not count: the option file must lie directly in the
  // ticket folder.
  if (!folder || *folder != confinement.ticketFolder) return "an option file lies outside the server's ticket folder";
  struct stat st {};
  // lstat() looks at the name itself, so a link is refused as not regular. A file that does not
  // exist is accepted.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : "an option file cannot be examined";
  if (!S_ISREG(st.st_mode)) return "an option file is not a regular file";
  return {};
}

// Takes the first of TEMP and TMP that is an absolute path, else /tmp, and points the three
// variables at the new folder so that later users of them work inside it. setenv() must not race
// with other threads reading the environment, so create this before they start.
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
  // On failure path_ stays empty and the environment unchanged, and the destructor then removes
  // nothing.
  if (::mkdtemp(pattern.data()) == nullptr) return;  // mkdtemp makes it 0700
  path_ = pattern;
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) ::setenv(name, pattern.c_str(), 1);
}

PrivateTempFolder::~PrivateTempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Control characters are written as escapes, a line feed as \x0a, so one reason cannot spread over
// several log lines. The line is built whole and handed to a single write().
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
