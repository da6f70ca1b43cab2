#include "server/core/creation/CreationFailure.h"

#include <filesystem>

#include "platform/base/Clock.h"
#include "platform/base/SystemDir.h"
#include "platform/files/FileBeneath.h"
#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "platform/smtp/SmtpClient.h"
#include "server/core/config/JobSource.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/tickets/JobPdfSettings.h"

namespace fs = std::filesystem;

namespace {

// An earlier failed document of the same name stays.
const platform::UniqueNameStyle kFailedCopyStyle{"_copy%d", 1};

void LogBoth(const std::string& line) {
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
}

std::string SafeName(const std::string& name) { return platform::MakeSafePathComponent(name, "document"); }

std::string TodayFolderName() {
  const platform::LocalTime today = platform::Clock().Local();
  return std::to_string(today.year) + "-" + std::to_string(today.month) + "-" + std::to_string(today.day);
}

// "Email/<sender>" for a mailed job, "WatchFolder/<y>-<m>-<d>" for any other.
std::string FailedFolderFor(const JobSettings& settings, const _JOB_RECORD& job, bool alwaysWatchFolder = false) {
  fs::path folder(settings.failedFolder);
  if (job.type == 1 && !alwaysWatchFolder) {
    folder /= "Email";
    folder /= platform::SenderFolderName(job.email);
  } else {
    folder /= "WatchFolder";
    folder /= TodayFolderName();
  }
  return folder.string();
}

// Moves `source` to `folder` under `stem` + `ext`; without a failed folder
// the file stays where it is rather than going to the working folder.
// False when the file is still where it was.
bool MoveIntoFailed(const JobSettings& settings, const std::string& source, const std::string& folder,
                    const std::string& stem, const std::string& ext) {
  if (settings.failedFolder.empty() || source.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string moved;
  return !platform::MoveToUniqueFile(source, folder, stem, ext, kFailedCopyStyle, moved);
}

// The job's document, reached as every step reaches it (JobSource.h).
// `problem` tells why it cannot be; a document that is simply gone needs no
// word.
platform::FileBeneath HoldDocument(const _JOB_RECORD& job, std::string& problem) {
  platform::FileBeneath held;
  const std::error_code ec = OpenJobSource(job.file_path, held);
  if (ec && ec != std::errc::no_such_file_or_directory) problem = JobSourceProblem(ec);
  return held;
}

// The settings a failure road works with: a job the server fails leaves
// its watch folder, or the next start would take it up again, so without a
// failed folder of the configuration its document goes to the installation's.
JobSettings FailureSettings() {
  JobSettings settings = CurrentJobSettings();
  if (settings.failedFolder.empty()) settings.failedFolder = InstallationFailedFolder();
  return settings;
}

// Moves the held document to `folder` under `stem` + `ext`; one that could
// not be reached stays where it is, and nothing it might lead to is touched.
// One that was reached but cannot go there is remembered among the
// unarchived sources: it waits, is never taken again, and is moved later.
// False when the document is still where it was.
bool MoveDocumentIntoFailed(const _JOB_RECORD& job, const platform::FileBeneath& held, const std::string& folder,
                            const std::string& stem, const std::string& ext) {
  if (!held.file) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string moved;
  const std::error_code error = platform::MoveBeneathToUniqueFile(held, folder, stem, ext, kFailedCopyStyle, moved);
  if (error) RememberUnarchivedSource(job.file_path, folder, stem, ext, SourceEnd::Failed, error.message());
  return !error;
}

// The line for a document that could not be reached, unless the job's own
// message already says so.
void LogProblem(const _JOB_RECORD& job, const std::string& problem, const std::string& message) {
  if (!problem.empty() && problem != message)
    LogBoth("Error: Filename=\"" + job.file_path + "\" for Creation. " + problem);
}

bool NamedBySharedMap(const std::string& path) {
  // The maps are replaced by a configuration change while jobs run.
  std::shared_lock lock(SettingsLock());
  for (const auto* shared : {&g_convTicketPaths, &g_convLimitPaths, &g_creationTicketPaths, &g_creationLimitPaths})
    for (const auto& [folder, ticket] : *shared)
      if (ticket == path) return true;
  return false;
}

// The job's ticket copy as "<output name>_<its name>" and its limitation
// ticket as "<output name>_LMT_<its name>" in the failed folder. A ticket that
// other jobs still use is copied and stays; a shared limitation ticket stays
// where it is.
void MoveJobTickets(const JobSettings& settings, const _JOB_RECORD& job) {
  if (settings.failedFolder.empty()) return;
  const std::string stem = SafeName(job.out_name);
  if (!job.ticket_copy.empty() && !NamedBySharedMap(job.ticket_copy)) {
    const fs::path ticket(job.ticket_copy);
    const std::string name = stem + "_" + ticket.stem().string();
    const std::string ext = ticket.extension().string();
    std::string done;
    if (PathsHeldByJobs().count(job.ticket_copy) != 0)
      (void)platform::CopyToUniqueFile(job.ticket_copy, settings.failedFolder, name, ext, kFailedCopyStyle, done,
                                       platform::SourceLinks::Refuse);
    else
      (void)platform::MoveToUniqueFile(job.ticket_copy, settings.failedFolder, name, ext, kFailedCopyStyle, done);
  }
  if (!job.lmtfile.empty() && !NamedBySharedMap(job.lmtfile)) {
    const fs::path ticket(job.lmtfile);
    MoveIntoFailed(settings, job.lmtfile, settings.failedFolder, stem + "_LMT_" + ticket.stem().string(),
                   ticket.extension().string());
  }
}

void WriteNote(const _JOB_RECORD& job, const std::string& text) {
  if (job.out_path.empty()) return;
  WriteJobNote(job.out_path, job.out_name + "_error.txt", "document_error.txt", text);
}

void SendFailedInform(const JobSettings& settings, const _JOB_RECORD& job) {
  platform::smtp::SmtpAccount account;
  account.server = settings.smtpServer;
  account.port = settings.smtpPort;
  account.user = settings.smtpUser;
  account.password = settings.smtpPassword;
  platform::smtp::SmtpMessage message;
  message.from = settings.smtpReturnAddress;
  message.to = {job.email};
  if (!settings.smtpCcTo.empty()) message.to.push_back(settings.smtpCcTo);
  message.subject = "Failed Inform";
  message.body = "Cannot create PDF file from your file (" + job.file_path + ")";
  if (platform::smtp::SendMail(account, message))
    LogBoth("Failed sending the \"Failed Inform\" of file \"" + job.out_name + "\" to \"" + job.email + "\"");
}

}  // namespace

namespace {

void FailJob(const _JOB_RECORD& job, const std::string& given, const std::string& reason) {
  const JobSettings settings = FailureSettings();
  DeleteJobSettingsFiles(job);
  std::string problem;
  const platform::FileBeneath document = HoldDocument(job, problem);
  // A failure without a reason of its own takes the document's: it cannot
  // be in the failed folder to be looked at.
  const std::string message = given.empty() ? problem : given;
  const bool moved = MoveDocumentIntoFailed(job, document, FailedFolderFor(settings, job), SafeName(job.out_name),
                                            platform::ExtensionOf(job.file_path));
  if (!message.empty())
    LogBoth("Error: Filename=\"" + job.file_path + "\" for Creation. " + message);
  else if (moved)
    LogBoth("Error: Filename=\"" + job.file_path + "\" for Creation, please check Failed folder " +
            settings.failedFolder);
  LogProblem(job, problem, message);
  // The operator is sent to the failed folder only when the document is there.
  if (!moved && document.file)
    LogBoth("Error: Filename=\"" + job.file_path + "\" for Creation, the failed folder " + settings.failedFolder +
            " cannot take it: it stays where it is");
  MoveJobTickets(settings, job);
  // The note in the result folder and the mail to a mailed job's sender.
  if (!message.empty())
    WriteErrorReport(nullptr, &job, message, message);
  else if (reason.empty())
    WriteErrorReport(nullptr, &job, "Creation failed diring the processing of the file", "Quorbis Failed");
  else
    WriteErrorReport(nullptr, &job, "Creation failed diring the processing of the file: " + reason, "Quorbis Failed");
}

}  // namespace

void FailCreationJob(const _JOB_RECORD& job, const std::string& message) { FailJob(job, message, ""); }

void FailReportedCreationJob(const _JOB_RECORD& job, const std::string& reason) { FailJob(job, "", reason); }

void FailUnsupportedDocument(const _JOB_RECORD& job) {
  const JobSettings settings = FailureSettings();
  DeleteJobSettingsFiles(job);
  LogBoth("Error: Filename=\"" + job.file_path + "\" for Creation. The file format is not supported");
  std::string problem;
  const platform::FileBeneath document = HoldDocument(job, problem);
  LogProblem(job, problem, "");
  MoveDocumentIntoFailed(job, document, FailedFolderFor(settings, job), SafeName(job.out_name),
                         platform::ExtensionOf(job.file_path));
  if (job.type != 1)
    WriteNote(job, "Creation failed for the file " + job.file_path + ", because we do not support this file format");
  MoveJobTickets(settings, job);
  if (job.type == 1) SendFailedInform(settings, job);
}

void FailOfficeDocument(const _JOB_RECORD& job, const std::string& lowerExt) {
  const JobSettings settings = FailureSettings();
  DeleteJobSettingsFiles(job);
  LogBoth("Error: for \"" + job.file_path + "\", No office installed!");
  std::string problem;
  const platform::FileBeneath document = HoldDocument(job, problem);
  LogProblem(job, problem, "");
  MoveDocumentIntoFailed(job, document, FailedFolderFor(settings, job, true), SafeName(job.out_name), "." + lowerExt);
  DeleteJobTicketCopy(job.jtfile, job.ticket_copy);
}
