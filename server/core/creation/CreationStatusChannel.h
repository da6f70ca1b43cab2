#pragma once
// The creator status channel: the section [Quorbis] of win.ini, where the
// creation thread announces the one PDF the virtual printer is to make next
// and the settings files that go with it, and where the printer chain (or
// the Office library, or any other client of the printer) answers in
// CreatorStatus with "1-<path>" (made) or "0-<path>" (failed). "-1" means
// that an announced job has no answer yet.
//
// Every read and write goes through the profile layer under its lock, and
// the whole announcement is one locked rewrite, so a reader in another
// process sees either the previous announcement or all of the new one.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/tickets/JobPdfSettings.h"

inline constexpr std::string_view kCreatorChannelSection = "Quorbis";
inline constexpr std::string_view kCreatorOutputKey = "ZODUzidari";
inline constexpr std::string_view kCreatorStatusKey = "CreatorStatus";
inline constexpr std::string_view kCreatorStatusWaiting = "-1";
// The token of the announced job, and the token of the job CreatorStatus
// answers: an answer counts only for the announcement it carries the token of.
inline constexpr std::string_view kCreatorJobKey = "CreatorJob";
inline constexpr std::string_view kCreatorStatusJobKey = "CreatorStatusJob";
// Why a job failed, one line, written by the participant that answers "0-"
// before its answer; emptied by each announcement.
inline constexpr std::string_view kCreatorReasonKey = "CreatorReason";

// The keys of the ten settings files, in the order they are announced; the
// same order as JobPdfSection, so key i carries the file of section i.
inline constexpr std::array<std::string_view, kJobPdfSectionCount> kCreatorSettingsKeys = {
    "PDFGeneral",   "PDFSecurity",    "PageSetup",        "FileOptions",    "FontOptions",
    "ColorOptions", "DisplayOptions", "PDFOtherSettings", "PDFCompression", "WatermarkOptions",
};

// One announcement: the PDF to make and the path of each settings file,
// whether or not the file exists (a reader that finds none keeps its
// defaults).
struct CreatorAnnouncement {
  std::string outputPdf;
  std::string jobToken;  // new and unguessable for every announcement
  std::array<std::string, kJobPdfSectionCount> settingsFiles;
};

// The announcement of a creation job: its PDF "<out_path>/<out_name>.pdf",
// a fresh token and its ten settings files.
[[nodiscard]] CreatorAnnouncement AnnouncementForJob(const _JOB_RECORD& job);

// Writes ZODUzidari, the job token, CreatorStatus "-1" (with no answered
// token), then the ten settings keys in their order, and an empty
// CreatorReason, as one locked rewrite of win.ini. False, with a line in the
// log and the error log, when win.ini could not be written.
bool AnnounceCreation(const CreatorAnnouncement& announcement);

// The value of CreatorStatus ("-1" when the key or win.ini is missing), read
// under the profile layer's lock and cut to what a 260-character buffer
// holds, as every participant reads it. nullopt when win.ini exists but
// cannot be read.
[[nodiscard]] std::optional<std::string> ReadCreatorStatus();
// CreatorStatus as above with the token of the job it answers ("" when none).
struct CreatorReply {
  std::string status;
  std::string jobToken;
};
[[nodiscard]] std::optional<CreatorReply> ReadCreatorReply();
// The same on the text of a win.ini.
[[nodiscard]] std::string CreatorStatusInWinIni(const std::string& winIniText);

// The reason written with the last failed answer ("" when none), cut to
// what one log line holds.
[[nodiscard]] std::string ReadCreatorReason();

// What a CreatorStatus value says.
struct CreatorAnswer {
  enum Kind {
    kWaiting,   // "-1": no answer yet
    kMade,      // "1-" and the path of the PDF made
    kFailed,    // "0-" and the path of the PDF that failed (may be empty)
    kNoAnswer,  // anything else, an empty value included: not an answer, read again
  };
  Kind kind = kNoAnswer;
  std::string path;
};
[[nodiscard]] CreatorAnswer ParseCreatorStatus(std::string_view value);

// Publishes, for the printer chain, the folders its PDFs may be written to
// (the default result folder, every watch folder's result folder, the mail
// result folder) and the ticket folder its option files may be taken from,
// in the installation's registry, which only the server's account writes.
// The job processor refuses every other path a client of the printer
// announces. False, with a line in the log, when they could not be written.
bool PublishCreationFolders();
