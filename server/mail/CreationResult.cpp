#include "server/mail/CreationResult.h"

#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/FileBeneath.h"
#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/config/JobSource.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/ErrorReportSmtp.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/log/ServerLog.h"
#include "server/core/tickets/JobPdfSettings.h"
#include "server/mail/MimeAttachments.h"

namespace {

constexpr char kLimitedText[] = "Some settings have been limited by administrator in your PDF files!";
constexpr char kMissingPdfText[] = "Creation failed diring the processing of the file";

std::mutex g_settingsMutex;
CreationResultWait g_wait;
CreationFailureHandler g_failureHandler;

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

void LogBoth(const std::string& line) {
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
}

// More page files than any document split by page has; the count stops there.
constexpr int kMaxPageFiles = 100000;

// "<folder>/<name>_page<n>.pdf", as the job processor names the pages of a
// document split by page.
std::string PageFile(const _JOB_RECORD& job, int page) {
  return platform::JoinPath(job.out_path, job.out_name + "_page" + std::to_string(page) + ".pdf");
}

// What the creation made: the PDF itself, or for a document split by page
// (the PDF gone, its pages kept) the page files from the first on, as many
// as follow one another. Empty when neither is there.
std::vector<std::string> MadeFiles(const _JOB_RECORD& job, const std::string& pdf) {
  if (platform::PathExists(pdf)) return {pdf};
  std::vector<std::string> pages;
  for (int page = 1; page <= kMaxPageFiles; ++page) {
    std::string path = PageFile(job, page);
    if (!platform::PathExists(path)) break;
    pages.push_back(std::move(path));
  }
  return pages;
}

std::vector<std::string> WaitForMadeFiles(const _JOB_RECORD& job, const std::string& pdf) {
  CreationResultWait wait;
  {
    std::lock_guard lock(g_settingsMutex);
    wait = g_wait;
  }
  for (int test = 0; test < wait.tests; ++test) {
    std::vector<std::string> made = MadeFiles(job, pdf);
    if (!made.empty()) return made;
    if (test + 1 < wait.tests) std::this_thread::sleep_for(wait.pause);
  }
  return {};
}

// Fails the job through the creation road's handling (`message` its reason,
// empty for none); without one, `line` goes to the logs and the job gets its
// error note and, when mailed, its error mail.
void FailJob(const _JOB_RECORD& job, const std::string& message, const std::string& line, const std::string& text,
             const std::string& subject) {
  CreationFailureHandler handler;
  {
    std::lock_guard lock(g_settingsMutex);
    handler = g_failureHandler;
  }
  if (handler) {
    handler(job, message);
    return;
  }
  LogBoth(line);
  (void)WriteErrorReport(nullptr, &job, text, subject);
}

void FailMissingPdf(const _JOB_RECORD& job) {
  FailJob(job, "",
          "Error: Filename=" + Quoted(job.file_path) + " for Creation, the PDF " + Quoted(job.out_name + ".pdf") +
              " was not made",
          kMissingPdfText, "Quorbis Failed");
}

// Moves `path` into `folder` as stem + ext, under a new name when that one is
// taken; a file that cannot be moved stays where it is. False then.
bool Archive(const std::string& path, const std::string& folder, const std::string& stem, const std::string& ext) {
  std::string finalPath;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (const std::error_code error = platform::MoveToUniqueFile(path, folder, stem, ext, {}, finalPath)) {
    LogBoth("Error: Cannot move " + Quoted(path) + " to " + Quoted(folder) + " (" + error.message() + ")");
    return false;
  }
  return true;
}

// The held document into `folder`, as Archive; one that was gone before it
// could be held is reported as a move that failed. False then.
bool ArchiveHeld(const platform::FileBeneath& held, const std::error_code& reach, const std::string& path,
                 const std::string& folder, const std::string& stem, const std::string& ext) {
  std::string finalPath;
  std::error_code error = reach;
  if (!error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    error = platform::MoveBeneathToUniqueFile(held, folder, stem, ext, {}, finalPath);
  }
  if (error) LogBoth("Error: Cannot move " + Quoted(path) + " to " + Quoted(folder) + " (" + error.message() + ")");
  return !error;
}

// The document is put away through what the walk to it holds (JobSource.h),
// never through its path again.
void DisposeOfSource(const JobSettings& settings, const _JOB_RECORD& job, const platform::FileBeneath& source,
                     const std::error_code& reach) {
  const std::string name = job.file_path.substr(job.file_path.rfind('/') + 1);
  const std::string ext = SplitFileExtension(name).second;
  // A source left in its watch folder beside a made result is remembered, so
  // that no rescan or restart makes its result again, and archived later.
  if (settings.sourceFolder == 2) {
    if (!reach) {
      const std::error_code removed = platform::RemoveBeneath(source);
      if (removed && removed != std::errc::no_such_file_or_directory)
        RememberUnarchivedSource(job.file_path, "", "", "");
    }
  } else {
    const std::string folder = settings.sourceFolder == 0 ? job.out_path : settings.processedFolder;
    const std::string stem = platform::MakeSafePathComponent(job.out_name, "document");
    if (!ArchiveHeld(source, reach, job.file_path, folder, stem, ext) && !reach)
      RememberUnarchivedSource(job.file_path, folder, stem, ext);
  }
  if (job.ticket_copy.empty()) return;
  if (settings.sourceFolder == 2) {
    ::unlink(job.ticket_copy.c_str());
    return;
  }
  const auto [copyStem, copyExt] = SplitFileExtension(job.ticket_copy.substr(job.ticket_copy.rfind('/') + 1));
  Archive(job.ticket_copy, settings.processedFolder,
          platform::MakeSafePathComponent(job.out_name + "_" + copyStem, "ticket"), copyExt);
}

// One mail carries every file the creation made.
void MailResult(const JobSettings& settings, const _JOB_RECORD& job, const std::vector<std::string>& made,
                bool limited) {
  g_pLog->WriteLine("Sending creation result to " + Quoted(job.email) + " ");
  if (!SendServerMail(job.email, settings.smtpSubject, limited ? kLimitedText : "", made)) {
    g_pLog->WriteLine("Succeed sending the creation result of file " + Quoted(job.out_name) + " to " +
                      Quoted(job.email));
    return;
  }
  // Without a failed folder the PDF waits where it was made: a folder
  // joined to an empty one would lie below the server's working folder.
  const std::string folder = settings.failedFolder.empty()
                                 ? job.out_path
                                 : platform::JoinPath(platform::JoinPath(settings.failedFolder, "ResendEmail"),
                                                      platform::SenderFolderName(job.email));
  LogBoth("Failed sending the creation result of file " + Quoted(job.out_name) + " to " + Quoted(job.email) +
          ", please check folder " + Quoted(folder));
  if (!settings.failedFolder.empty()) {
    for (const std::string& file : made) {
      const std::string name = file.substr(file.rfind('/') + 1);
      Archive(file, folder, platform::MakeSafePathComponent(name.substr(0, name.size() - 4), "document"), ".pdf");
    }
  }
  const std::string note = "Failed, when we were sending the result file of file (" + job.out_name +
                           "),maybe the attachment size is too big or somethingelse exception! Please contact the "
                           "administrator to get your result file!";
  if (SendServerMail(job.email, "Failed Inform", note))
    LogBoth("Failed sending the \"Failed Inform\" of file " + Quoted(job.out_name) + " to " + Quoted(job.email));
}

}  // namespace

void SetCreationResultWait(const CreationResultWait& wait) {
  std::lock_guard lock(g_settingsMutex);
  g_wait = wait;
}

void SetCreationFailureHandler(CreationFailureHandler handler) {
  std::lock_guard lock(g_settingsMutex);
  g_failureHandler = std::move(handler);
}

void SendCreationResult(const _JOB_RECORD& job) {
  const JobSettings settings = CurrentJobSettings();
  const std::string marker = LimitMarkerPath(job.out_path, job.out_name);
  const bool limited = platform::PathExists(marker);
  DeleteJobSettingsFiles(job);  // the ten settings files and the marker
  const std::string pdf = platform::JoinPath(job.out_path, job.out_name + ".pdf");
  const std::vector<std::string> made = WaitForMadeFiles(job, pdf);
  if (made.empty()) {
    if (job.type == 1) LogBoth("Failed sending the creation result to " + Quoted(job.email));
    FailMissingPdf(job);
    return;
  }
  platform::FileBeneath source;
  const std::error_code reach = OpenJobSource(job.file_path, source);
  if (reach && reach != std::errc::no_such_file_or_directory) {
    // The document cannot be put away without following a link: the job
    // fails, and what it made goes with it.
    for (const std::string& file : made) ::unlink(file.c_str());
    const std::string problem = JobSourceProblem(reach);
    FailJob(job, problem, "Error: Filename=" + Quoted(job.file_path) + " for Creation. " + problem, problem, problem);
    return;
  }
  g_pLog->WriteLine("Succeed Creation for " + job.out_name + ".pdf");
  if (made.front() != pdf)
    g_pLog->WriteLine("Split " + job.out_name + ".pdf into " + std::to_string(made.size()) + " page files");
  DisposeOfSource(settings, job, source, reach);
  if (job.type != 1) {
    if (limited) WriteJobNote(job.out_path, job.out_name + "_Notice.txt", "document_Notice.txt", kLimitedText);
    return;
  }
  MailResult(settings, job, made, limited);
}
