/*
 * Carries one creation job at a time to the printer side through a section of win.ini and reads
 * the answer back. A job becomes an announcement in memory, which is then stored as a single
 * locked edit; the creation thread polls for the reply and parses its status text. Announcing
 * resets the status and the answered token, so it has to come before the creator program starts.
 * Separately, the folders the printer side may use are published in the registry.
 */
#include "server/core/creation/CreationStatusChannel.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "platform/base/SystemDir.h"
#include "platform/profile/IniDocument.h"
#include "platform/profile/LockedFile.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "server/core/config/ResultFolder.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"

namespace {

// 128 random bits in hex; should the kernel give none, a value no earlier
// announcement of this process had (so the announcement still has a token
// of its own, only a guessable one).
std::string NewJobToken() {
  unsigned char bytes[16] = {};
  // A short read counts as a failure too: the fallback then overwrites all 16 bytes, so no partly
  // filled token is used.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned long long> counter{0};
    const unsigned long long parts[2] = {
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()),
        (static_cast<unsigned long long>(::getpid()) << 32) ^ ++counter};
    // Spreads the two 64-bit parts over the bytes, lowest byte first: i = 9 takes parts[1] shifted
    // right by 8.
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(parts[i / 8] >> (i % 8 * 8));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // Each byte gives two digits, high half first, so 0xAF becomes "af" and the token is always 32
  // characters long.
  for (const unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace

// Each call draws a new token, so the caller must wait with the same object it announced:
// TakeCreatorAnswer compares both its path and its token with the reply.
CreatorAnnouncement AnnouncementForJob(const _JOB_RECORD& job) {
  CreatorAnnouncement a;
  // The printer chain walks to the folder again from the resolved output
  // folder, with no link followed below it.
  a.outputPdf = ResultPathForPeers(job.out_path) + "/" + job.out_name + ".pdf";
  a.jobToken = NewJobToken();
  for (std::size_t i = 0; i < kJobPdfSectionCount; ++i)
    a.settingsFiles[i] = JobSettingsFilePath(job.out_path, job.out_name, static_cast<JobPdfSection>(i));
  return a;
}

bool AnnounceCreation(const CreatorAnnouncement& announcement) {
  // Stays true when the edit is never run; the error code alone then reports the failure.
  bool stored = true;
  const std::error_code ec =
      platform::UpdateFileLocked(platform::WinIniPath(), [&](const std::string& current) -> std::optional<std::string> {
        platform::IniDocument doc(current);
        // The first refused value stops the chain. The edits touch only the parsed copy, so giving
        // up here leaves the file as it was.
        stored = doc.Set(kCreatorChannelSection, kCreatorOutputKey, announcement.outputPdf) &&
                 doc.Set(kCreatorChannelSection, kCreatorJobKey, announcement.jobToken) &&
                 doc.Set(kCreatorChannelSection, kCreatorStatusJobKey, "") &&
                 doc.Set(kCreatorChannelSection, kCreatorStatusKey, kCreatorStatusWaiting);
        for (std::size_t i = 0; stored && i < kJobPdfSectionCount; ++i)
          stored = doc.Set(kCreatorChannelSection, kCreatorSettingsKeys[i], announcement.settingsFiles[i]);
        // A reason left by an earlier job never passes for this one's.
        stored = stored && doc.Set(kCreatorChannelSection, kCreatorReasonKey, "");
        // Half an announcement is never written: the old one stays whole.
        if (!stored) return std::nullopt;
        return doc.Text();
      });
  // Both are needed: an edit that declines to write is not itself an error, so a refused value
  // shows only in the flag.
  if (!ec && stored) return true;
  const std::string line = "Error: Cannot announce the creation of \"" + announcement.outputPdf + "\" in win.ini (" +
                           (ec ? ec.message() : std::string("a path does not fit on one line")) + ")";
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
  return false;
}

std::optional<std::string> ReadCreatorStatus() {
  // This default is what the caller gets when win.ini is missing and the edit is skipped.
  std::string value(kCreatorStatusWaiting);
  // The edit only looks: it runs under the writers' lock and writes nothing.
  const std::error_code ec = platform::UpdateFileLocked(
      platform::WinIniPath(),
      [&](const std::string& current) -> std::optional<std::string> {
        value = CreatorStatusInWinIni(current);
        return std::nullopt;
      },
      platform::MissingFile::kSkip);
  if (ec) return std::nullopt;
  return value;
}

std::optional<CreatorReply> ReadCreatorReply() {
  CreatorReply reply{std::string(kCreatorStatusWaiting), {}};
  const std::error_code ec = platform::UpdateFileLocked(
      platform::WinIniPath(),
      [&](const std::string& current) -> std::optional<std::string> {
        // Status and token come from the same text under one lock; two separate reads could pair
        // one job's status with another's token.
        reply.status = CreatorStatusInWinIni(current);
        reply.jobToken = platform::CutToBuffer(
            platform::IniDocument(current).Get(kCreatorChannelSection, kCreatorStatusJobKey).value_or(""),
            platform::kProfileBufferSize);
        return std::nullopt;
      },
      platform::MissingFile::kSkip);
  if (ec) return std::nullopt;
  return reply;
}

std::string ReadCreatorReason() {
  // Longer than the participants write: a longer value is cut, not refused.
  constexpr std::size_t kReasonBuffer = 1024;
  // This is a separate read after the reply, which works because the reason is written before the
  // answer.
  return platform::WinIniGetString(kCreatorChannelSection, kCreatorReasonKey, {}, kReasonBuffer);
}

std::string CreatorStatusInWinIni(const std::string& winIniText) {
  const std::optional<std::string> value =
      platform::IniDocument(winIniText).Get(kCreatorChannelSection, kCreatorStatusKey);
  // Only a missing key means waiting. A key that is present but empty goes on as "", which
  // ParseCreatorStatus reports as kNoAnswer.
  if (!value) return std::string(kCreatorStatusWaiting);
  return platform::CutToBuffer(*value, platform::kProfileBufferSize);
}

CreatorAnswer ParseCreatorStatus(std::string_view value) {
  if (value == kCreatorStatusWaiting) return {CreatorAnswer::kWaiting, {}};
  // The size test guards the index. "1-/out/a.pdf" gives kMade with "/out/a.pdf", and a bare "0-"
  // gives kFailed with an empty path.
  if (value.size() >= 2 && value[1] == '-' && (value[0] == '1' || value[0] == '0'))
    return {value[0] == '1' ? CreatorAnswer::kMade : CreatorAnswer::kFailed, std::string(value.substr(2))};
  return {CreatorAnswer::kNoAnswer, {}};
}

bool PublishCreationFolders() {
  constexpr std::string_view kJobProcessorKey = "Software\\Corvanti Inc\\Brevane PDF";
  std::string folders;
  // Builds one list with a folder per line, skipping empty and relative ones: "/srv/pdf/" adds
  // "/srv/pdf" and a newline.
  const auto add = [&folders](const std::string& folder) {
    if (!folder.empty() && folder.front() == '/') folders += platform::StripTrailingSeparators(folder) + "\n";
  };
  for (const std::string& folder : ConfiguredResultFolders()) add(folder);
  std::error_code ec;
  const std::optional<platform::RegistryKey> key =
      platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, kJobProcessorKey, ec);
  if (key) ec = key->SetString("ResultFolders", folders);
  // Runs only if the first value was stored, so the error logged below is the first one met.
  if (key && !ec) ec = key->SetString("TicketFolder", platform::StripTrailingSeparators(g_tempTicketFolder));
  if (!ec) return true;
  g_pLog->WriteLine("Error: Cannot publish the result folders to the printer (" + ec.message() + ")");
  return false;
}
