#include "server/core/creation/CreationStatusChannel.h"

#include "platform/base/SystemDir.h"
#include "platform/profile/IniDocument.h"
#include "platform/profile/LockedFile.h"
#include "platform/profile/Profile.h"
#include "server/core/log/ServerLog.h"

CreatorAnnouncement AnnouncementForJob(const _JOB_RECORD& job) {
  CreatorAnnouncement a;
  a.outputPdf = job.out_path + "/" + job.out_name + ".pdf";
  for (std::size_t i = 0; i < kJobPdfSectionCount; ++i)
    a.settingsFiles[i] = JobSettingsFilePath(job.out_path, job.out_name, static_cast<JobPdfSection>(i));
  return a;
}

bool AnnounceCreation(const CreatorAnnouncement& announcement) {
  bool stored = true;
  const std::error_code ec =
      platform::UpdateFileLocked(platform::WinIniPath(), [&](const std::string& current) -> std::optional<std::string> {
        platform::IniDocument doc(current);
        stored = doc.Set(kCreatorChannelSection, kCreatorOutputKey, announcement.outputPdf) &&
                 doc.Set(kCreatorChannelSection, kCreatorStatusKey, kCreatorStatusWaiting);
        for (std::size_t i = 0; stored && i < kJobPdfSectionCount; ++i)
          stored = doc.Set(kCreatorChannelSection, kCreatorSettingsKeys[i], announcement.settingsFiles[i]);
        // A reason left by an earlier job never passes for this one's.
        stored = stored && doc.Set(kCreatorChannelSection, kCreatorReasonKey, "");
        // Half an announcement is never written: the old one stays whole.
        if (!stored) return std::nullopt;
        return doc.Text();
      });
  if (!ec && stored) return true;
  const std::string line = "Error: Cannot announce the creation of \"" + announcement.outputPdf + "\" in win.ini (" +
                           (ec ? ec.message() : std::string("a path does not fit on one line")) + ")";
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
  return false;
}

std::optional<std::string> ReadCreatorStatus() {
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

std::string ReadCreatorReason() {
  // Longer than the participants write: a longer value is cut, not refused.
  constexpr std::size_t kReasonBuffer = 1024;
  return platform::WinIniGetString(kCreatorChannelSection, kCreatorReasonKey, {}, kReasonBuffer);
}

std::string CreatorStatusInWinIni(const std::string& winIniText) {
  const std::optional<std::string> value =
      platform::IniDocument(winIniText).Get(kCreatorChannelSection, kCreatorStatusKey);
  if (!value) return std::string(kCreatorStatusWaiting);
  return platform::CutToBuffer(*value, platform::kProfileBufferSize);
}

CreatorAnswer ParseCreatorStatus(std::string_view value) {
  if (value == kCreatorStatusWaiting) return {CreatorAnswer::kWaiting, {}};
  if (value.size() >= 2 && value[1] == '-' && (value[0] == '1' || value[0] == '0'))
    return {value[0] == '1' ? CreatorAnswer::kMade : CreatorAnswer::kFailed, std::string(value.substr(2))};
  return {CreatorAnswer::kNoAnswer, {}};
}
