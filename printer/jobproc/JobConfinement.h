#pragma once
// What a print job may touch. Every value of the announcement comes from
// win.ini, which any client of the printer can write, so none of it is
// trusted: the job takes only the announcement whose token its own title
// carries, takes it whole (and blanks it, so it serves no second job), the
// PDF path must lie in a result folder the server published, option files
// are consumed only from the server's own ticket folder, and the PDF is made
// in a private folder of the job and moved into place only when it is
// finished.
//
// The server publishes its folders in the installation's registry (HKLM,
// which only the server's account writes), below the job processor's key:
// "ResultFolders" (absolute folders, one a line) and "TicketFolder".

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace jobproc {

inline constexpr std::string_view kResultFoldersValue = "ResultFolders";
inline constexpr std::string_view kTicketFolderValue = "TicketFolder";
// The announcement's job token beside ZODUzidari, and the token of the job
// an answer in CreatorStatus belongs to.
inline constexpr std::string_view kAnnouncedJobKey = "CreatorJob";
inline constexpr std::string_view kAnsweredJobKey = "CreatorStatusJob";
inline constexpr std::size_t kOptionKeyCount = 10;

struct Confinement {
  std::vector<std::filesystem::path> resultFolders;
  std::filesystem::path ticketFolder;
};

// The folders the server published; none when it published nothing.
Confinement ReadConfinement();

struct Announcement {
  std::string output;  // ZODUzidari
  std::string jobToken;
  std::array<std::string, kOptionKeyCount> optionFiles;
};

// The print job carries the token of the announcement it was printed for in
// its title, which the port monitor passes on in this variable: the creator
// names its job with JobTitle().
inline constexpr std::string_view kJobTitleVariable = "MON_DOCNAME";
// Longer first words of a title are no token.
inline constexpr std::size_t kMaxJobToken = 64;

// The title of the print job made for the announcement with `token`: the
// token first (so no cut of a long title loses it), then a blank and the
// document's name.
inline std::string JobTitle(std::string_view token, std::string_view document) {
  return std::string(token) + " " + std::string(document);
}

// The token a print job's title carries: what stands before its first
// blank; empty when there is none.
std::string_view TitleToken(std::string_view title);

// Takes the announcement the print job carries the token of: reads
// ZODUzidari, the job token and the option keys (in `optionKeys`' order) and
// blanks them, in one locked rewrite of win.ini, so a second print job finds
// no announcement. An announcement for another job (or for none) stays as it
// is, for its own job. nullopt, with `refusal` saying why, when nothing was
// taken: none waits, it is not this job's, or win.ini cannot be read or
// written.
std::optional<Announcement> TakeAnnouncement(const std::array<std::string_view, kOptionKeyCount>& optionKeys,
                                             std::string_view carriedToken, std::string& refusal);

// Writes the reason (unless empty), the answered job's token and
// CreatorStatus in one locked rewrite.
std::error_code WriteAnswer(const std::string& status, const std::string& jobToken, const std::string& reason);

// Empty when the announced PDF path may be written, else why not: an
// absolute path without "." or ".." parts or control characters, ending in
// ".pdf", whose folder (links resolved) lies inside a published result folder.
std::string CheckOutputPath(const std::string& path, const Confinement& confinement);

// The announced PDF's folder, walked to from the published result folder
// that holds it as text, with no link followed below that folder (the
// server announces it so). Empty, with `folder` open, when it is reached;
// else why not (a folder on its way is a link or was replaced).
std::string OpenOutputFolder(const std::string& path, const Confinement& confinement, platform::UniqueFd& folder);

// Empty when the folder OpenOutputFolder gave as `held` still stands at the
// announced PDF's folder; else why not.
std::string FolderMovedSince(const std::string& path, const Confinement& confinement, const platform::UniqueFd& held);

// Empty when the option file may be read and deleted, else why not: an
// absolute path right inside the ticket folder (links resolved), naming a
// regular file or nothing, never a link.
std::string CheckOptionFile(const std::string& path, const Confinement& confinement);

// A folder only this job's account can enter, made in TEMP (else TMP, else
// /tmp), removed with everything in it at the end. TEMP, TMP and TMPDIR
// point into it while it lives, so every temporary file of the job and of
// the programs it starts lands there.
class PrivateTempFolder {
 public:
  PrivateTempFolder();
  ~PrivateTempFolder();
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  [[nodiscard]] bool Made() const { return !path_.empty(); }
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One line on standard error, control characters escaped: a refused job's
// reason.
void LogRefusal(std::string_view reason);

}  // namespace jobproc
