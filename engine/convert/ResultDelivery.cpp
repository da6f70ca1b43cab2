/*
 * Brings a job to its end: mails the result of a mailed job, then moves, copies or deletes the
 * source and the job ticket. DeliverResult handles a finished conversion; if mailing fails,
 * MailResult hands over to KeepUnsentResult, and if the result never appears,
 * ReportConversionFailure takes over. The class moves files through MoveLogged, which logs a
 * failure and returns false, so one failed move does not stop the steps after it. The result
 * folder is opened once and its descriptor kept, so the error note and the path helpers refer to
 * the same folder.
 */
#include "engine/convert/ResultDelivery.h"

#include "engine/convert/ResultArchive.h"

#include "platform/base/Clock.h"
#include "platform/files/FileBeneath.h"
#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "platform/smtp/SmtpClient.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr char kUnknownSender[] = "unknown_sender";
// A file never replaces one already at its target: it takes the next copy number.
const platform::UniqueNameStyle kCopyStyle{"_copy%d", 1};

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Without a slash the folder is empty, not "."; "/a.pdf" keeps "/" as its folder.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Stem and extension of a file name, split at its last "." (a leading dot
// belongs to the stem).
void SplitName(const std::string& name, std::string& stem, std::string& extension) {
  // The extension keeps its dot: "a.b.pdf" splits into "a.b" and ".pdf", so a copy number can go
  // between the two.
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    stem = name;
    extension.clear();
    return;
  }
  stem = name.substr(0, dot);
  extension = name.substr(dot);
}

// The error is dropped here because a folder that could not be made shows up as a failure of the
// move into it.
void MakeFolder(const std::string& folder) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
}

}  // namespace

std::error_code MoveFileUnique(const std::string& source, const std::string& target, bool noCopy, bool keepSource) {
  // Equal paths count as done before `noCopy` is looked at. Without this the file would meet
  // itself at its target and be given a copy number.
  if (source == target) {
    return {};
  }
  if (noCopy) {
    // With both flags set nothing happens and the call succeeds: this is how the shared default
    // ticket survives a job in delete mode.
    if (keepSource || ::unlink(source.c_str()) == 0) {
      return {};
    }
    return {errno, std::generic_category()};
  }
  const std::string folder = FolderPart(target);
  std::string stem;
  std::string extension;
  SplitName(FileNamePart(target), stem, extension);
  std::string finalPath;
  return keepSource ? platform::CopyToUniqueFile(source, folder, stem, extension, kCopyStyle, finalPath)
                    : platform::MoveToUniqueFile(source, folder, stem, extension, kCopyStyle, finalPath);
}

// Like MoveFileUnique, but for the job's input: the file is first opened by a walk from "/", and
// the removal or move then works on what is held instead of on the path. There is no way to keep
// the source here, so MoveLogged's `keepSource` has no effect for the input.
std::error_code MoveInputUnique(const std::string& source, const std::string& target, bool noCopy) {
  if (source == target) {
    return {};
  }
  platform::FileBeneath held;
  if (const std::error_code ec = platform::OpenBeneath("/", source, held)) {
    return ec;
  }
  if (noCopy) {
    return platform::RemoveBeneath(held);
  }
  std::string stem;
  std::string extension;
  SplitName(FileNamePart(target), stem, extension);
  std::string finalPath;
  return platform::MoveBeneathToUniqueFile(held, FolderPart(target), stem, extension, kCopyStyle, finalPath);
}

std::string JoinFolderAndFileName(const std::string& folder, const std::string& path) {
  return platform::JoinPath(folder, FileNamePart(path));
}

// Folder "/p/2024-3-5/", path "/t/job.tik" and prefix "report" give "/p/2024-3-5/report_job.tik".
// The prefix ties a ticket to its job, since tickets of different jobs may share a file name.
std::string MakePrefixedTargetPath(const std::string& folder, const std::string& path, const std::string& prefix) {
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  return trimmed + "/" + prefix + "_" + FileNamePart(path);
}

CResultDelivery::CResultDelivery(const S_PDF_JobItems& items, const S_PDF_JobPaths& paths, CConversionLog& log,
                                 CConversionLog& errors, const S_PDF_DeliveryTiming& timing)
    : m_items(items), m_paths(paths), m_log(log), m_errors(errors), m_timing(timing) {}

bool CResultDelivery::MoveLogged(const std::string& source, const std::string& target, bool noCopy, bool keepSource) {
  // A folder item the server left empty must not send files to the
  // engine's working folder or the file-system root. Deleting needs no
  // target: without a processed folder the source still goes.
  if (!noCopy && (target.empty() || target.front() != '/')) {
    m_errors.Write("Error: Filename=\"" + source + "\", no folder to move it to");
    return false;
  }
  if (!noCopy) {
    MakeFolder(FolderPart(target));
  }
  // The job's input is reached again as the job first reached it, from "/"
  // with no link followed: a folder on its path swapped for a link since
  // then leads nowhere, and nothing it points at is moved or deleted.
  const std::error_code ec = source == m_items.inputPath ? MoveInputUnique(source, target, noCopy)
                                                         : MoveFileUnique(source, target, noCopy, keepSource);
  if (ec) {
    m_errors.Write("Error: Filename=\"" + source + "\", cannot move it to " + target + " (" + ec.message() + ")");
    return false;
  }
  return true;
}

// Gives "{failed}/{kind}/{sender}" and creates it on the way. The address is text from the command
// line, so it is reduced to one path component first; a "/" in it must not lead to another folder.
std::string CResultDelivery::SenderFolder(const char* kind) const {
  const std::string folder = platform::JoinPath(platform::JoinPath(m_items.failedFolder, kind),
                                                platform::MakeSafePathComponent(m_items.address, kUnknownSender));
  MakeFolder(folder);
  return folder;
}

// The copy address becomes an ordinary recipient; an empty one is left out so that no blank
// recipient reaches the mail client.
std::vector<std::string> CResultDelivery::SenderAndCopy() const {
  std::vector<std::string> to{m_items.address};
  if (!m_items.ccAddress.empty()) {
    to.push_back(m_items.ccAddress);
  }
  return to;
}

// Returns an error code, so a false value means the mail went out: callers test `!SendMail(...)`
// for success. An empty `attachment` sends the text alone.
std::error_code CResultDelivery::SendMail(const std::vector<std::string>& to, const std::string& subject,
                                          const std::string& body, const std::string& attachment) {
  platform::smtp::SmtpAccount account;
  account.server = m_items.smtpServer;
  account.port = m_items.smtpPort;
  account.user = m_items.smtpUser;
  account.password = m_items.smtpPassword;
  platform::smtp::SmtpMessage message;
  message.from = m_items.fromAddress;
  message.to = to;
  message.subject = subject;
  message.body = body;
  if (!attachment.empty()) message.attachments = {attachment};
  return platform::smtp::SendMail(account, message);
}

bool CResultDelivery::WaitForFile(const std::string& path) const {
  // The steady clock keeps the wait the same length when the system time is changed.
  const auto deadline = platform::Clock().SteadyNow() + m_timing.resultWait;
  for (;;) {
    std::error_code ec;
    // The file is looked for before the deadline is tested, so even a wait of zero gets one look,
    // and the last sleep is followed by another.
    if (fs::is_regular_file(path, ec)) {
      return true;
    }
    if (platform::Clock().SteadyNow() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(m_timing.poll);
  }
}

// Returns 1 for a delivered result and 0 for a failure. Mailing comes before the moves because a
// failed mailing sends source and ticket to the failed folders instead. A failed move after
// delivery is logged but still returns 1, since the result has already been delivered.
int CResultDelivery::DeliverResult(const std::string& resultPath, const std::string& notePrefix) {
  if (m_items.IsMailJob()) {
    const std::string resultName = FileNamePart(resultPath);
    if (!WaitForFile(resultPath)) {
      m_errors.Write("Error: Filename=\"" + resultName + "\", the conversion result was not found");
      return ReportConversionFailure("", notePrefix, false);
    }
    if (!MailResult(resultPath)) {
      // KeepUnsentResult has already dealt with the source and the ticket, so the moves below must
      // not run.
      return 0;
    }
  }
  const bool deleteMode = m_items.DeleteMode();
  MoveLogged(m_items.inputPath, m_paths.sourceTarget, deleteMode, false);
  // A missing ticket is passed over silently; without the test, the move would log an error for
  // it. The default ticket is copied rather than moved, as other jobs need it.
  if (!m_paths.jobTicketPath.empty() && platform::PathExists(m_paths.jobTicketPath)) {
    MoveLogged(m_paths.jobTicketPath,
               MakePrefixedTargetPath(m_paths.datedProcessedFolder, m_paths.jobTicketPath, m_paths.outputName),
               deleteMode, m_paths.defaultTicket);
  }
  return 1;
}

bool CResultDelivery::MailResult(const std::string& htmlOrResultPath) {
  // An HTML page travels with its pictures, as one archive of page and folder.
  std::string resultPath = htmlOrResultPath;
  std::string archive;
  // The comparison is case-sensitive and wants at least one character before the ending; other
  // results are attached as they are.
  const bool html = resultPath.size() > 5 && resultPath.compare(resultPath.size() - 5, 5, ".html") == 0;
  if (html) {
    if (const std::error_code ec = WriteHtmlResultArchive(resultPath, archive)) {
      m_errors.Write("Error: Filename=\"" + FileNamePart(resultPath) + "\", cannot pack the page with its pictures (" +
                     ec.message() + "), the page is sent alone");
    } else {
      resultPath = archive;
    }
  }
  const std::string resultName = FileNamePart(resultPath);
  // -1 stands for a size that could not be read; KeepUnsentResult relies on it.
  long long sizeMb = -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    m_log.Write("Sending conversion result \"" + resultName + "\" to \"" + m_items.address + "\"" +
                (attempt == 0 ? " ..." : " again..."));
    std::error_code sizeError;
    const auto bytes = fs::file_size(resultPath, sizeError);
    if (!sizeError) {
      // Whole decimal megabytes, rounded down: 9,999,999 bytes count as 9 and get a second try,
      // 10,000,000 count as 10 and do not.
      sizeMb = static_cast<long long>(bytes / 1000000);
    }
    if (!SendMail(SenderAndCopy(), m_items.subject, "", resultPath)) {
      m_log.Write("Succeed sending the conversion result " + resultName + " to \"" + m_items.address + "\"");
      // The page and its folder stay in the result folder; the archive was only the mail's.
      if (!archive.empty()) ::unlink(archive.c_str());
      return true;
    }
    // A large result failed for its size more likely than by chance: no second try.
    if (attempt > 0 || sizeMb >= 10) {
      break;
    }
    // Reached after the first attempt alone, so there is one pause at most.
    std::this_thread::sleep_for(m_timing.retryPause);
  }
  // For a packed page this is the archive, so the ZIP goes to the resend folder while the page and
  // its pictures stay in the result folder.
  KeepUnsentResult(resultPath, sizeMb);
  return false;
}

// Parks the files of a job whose mail failed twice, or once for a large result: the result under
// ResendEmail, the ticket directly in the failed folder, the source under Email. Then it logs the
// failure and tries to notify the sender.
void CResultDelivery::KeepUnsentResult(const std::string& resultPath, long long sizeMb) {
  const std::string resultName = FileNamePart(resultPath);
  const std::string resend = SenderFolder("ResendEmail");
  MoveLogged(resultPath, platform::JoinPath(resend, resultName), false, false);
  if (!m_paths.jobTicketPath.empty() && platform::PathExists(m_paths.jobTicketPath)) {
    MoveLogged(m_paths.jobTicketPath, JoinFolderAndFileName(m_items.failedFolder, m_paths.jobTicketPath), false,
               m_paths.defaultTicket);
  }
  // The source joins the sender's failed files, where the operator finds
  // it beside the unsent result; left in the inbox it would be lost.
  MoveLogged(m_items.inputPath, platform::JoinPath(SenderFolder("Email"), m_paths.outputName + ".pdf"), false, false);
  const std::string line = "Error: Filename=\"" + resultName +
                           "\", cannot send email out (the result has been placed to the ResendEmail folder " + resend +
                           ")";
  m_log.Write(line);
  m_errors.Write(line);
  // The size was never read, so the result itself could not be examined; the notice is left out.
  if (sizeMb < 0) {
    return;
  }
  std::string body = "Could not send the result (" + resultName + ").  Please contact the administrator.";
  // Below one megabyte size is no likely cause and is not mentioned; 1,500,000 bytes are reported
  // as 1 MB.
  if (sizeMb >= 1) {
    body += "\nThe possible reason - the converted file is too big (" + std::to_string(sizeMb) + " MB)";
  }
  // Goes to the sender without the copy address and without the attachment, so it can pass where
  // the large mail did not. If it fails too, that is only logged.
  if (const std::error_code ec = SendMail({m_items.address}, "Cannot send the result back", body, "")) {
    m_errors.Write("Error: Filename=\"" + resultName + "\", cannot send the notice (" + ec.message() + ")");
  }
}

// Walks to the result folder on the first call, making missing folders, and remembers the outcome.
// Later calls return the same success or error without a new walk, so a path changed in between
// cannot lead to a different folder.
std::error_code CResultDelivery::OpenResultFolder() {
  if (!m_resultFolderWalked) {
    m_resultFolderWalked = true;
    // The walk starts at "/", so an empty or relative path is refused rather than read as one
    // below the root.
    m_resultFolderError = m_items.resultFolder.empty() || m_items.resultFolder.front() != '/'
                              ? std::make_error_code(std::errc::invalid_argument)
                              : platform::OpenFolderBeneath("/", m_items.resultFolder,
                                                            platform::MissingFolders::kMake, m_resultFolder);
  }
  return m_resultFolderError;
}

// A path that reaches the held folder through its descriptor, whatever has become of its name. It
// works within this process while the descriptor is open, and is empty until OpenResultFolder has
// succeeded.
std::string CResultDelivery::HeldResultFolderPath() const {
  return m_resultFolder ? "/proc/self/fd/" + std::to_string(m_resultFolder.get()) : std::string();
}

// Empty text means that the path still leads to the held folder, or that none is held; otherwise
// the text describes the problem.
std::string CResultDelivery::ResultFolderMoved() const {
  if (!m_resultFolder) return {};
  const std::error_code ec = platform::FolderStillBeneath("/", m_items.resultFolder, m_resultFolder);
  if (!ec) return {};
  return "the result folder " + m_items.resultFolder + " was moved or replaced during the conversion (" +
         platform::BeneathProblem(ec) + ")";
}

// Returns 0 on each path, so a caller can pass it on as the exit code. The note or mail carries
// `reason`; `keepTicket` leaves the ticket in place and files a copy.
int CResultDelivery::ReportConversionFailure(const std::string& reason, const std::string& notePrefix,
                                             bool keepTicket) {
  const std::string checkFailed =
      "Error: Filename=\"" + m_items.inputPath + "\", please check Failed folder " + m_items.failedFolder;
  if (m_items.failedFolder.empty()) {
    m_log.Write(checkFailed);
    return 0;  // no failed-files folder: the files stay where they are
  }
  const std::string dated =
      DatedFolder(platform::JoinPath(m_items.failedFolder, "WatchFolder"), platform::Clock().Local());
  // Made for mailed jobs too: their source goes to the sender's folder, but their ticket is filed
  // here.
  MakeFolder(dated);
  const std::string& name = m_paths.outputName;
  std::string sourceTarget;
  if (m_items.IsMailJob()) {
    sourceTarget = platform::JoinPath(SenderFolder("Email"), name + ".pdf");
  } else {
    sourceTarget = platform::JoinPath(dated, name + ".pdf");
    const std::string note = notePrefix + " Conversion failed for the file " + m_items.inputPath +
                             (reason.empty() ? ", please contact the administrator!" : ", " + reason);
    // The note goes where the results would have gone, as they would have:
    // into the held result folder, never through a link on its path.
    std::string noteName;
    if (const std::error_code ec = OpenResultFolder()) {
      m_errors.Write("Error: Filename=\"" + m_items.inputPath + "\", the error note cannot be written: the result folder " +
                     m_items.resultFolder + " cannot be reached (" + platform::BeneathProblem(ec) + ")");
    } else {
      // Written relative to the held descriptor, so the folder's path is not resolved again. For
      // the output name "report" the note is "report_error.txt", or a numbered name if that is
      // taken.
      platform::WriteUniqueFileIn(m_resultFolder.get(), name + "_error", ".txt", {"_%d", 1}, note, noteName);
    }
  }
  // The operator is sent to the failed folder only when the source is there.
  if (MoveLogged(m_items.inputPath, sourceTarget, false, false)) {
    m_log.Write(checkFailed);
  } else {
    const std::string line = "Error: Filename=\"" + m_items.inputPath + "\", the failed folder " +
                             m_items.failedFolder + " cannot take it: it stays where it is";
    m_log.Write(line);
    m_errors.Write(line);
  }
  // The ticket is filed even if the source could not be moved.
  if (!m_paths.jobTicketPath.empty() && platform::PathExists(m_paths.jobTicketPath)) {
    MoveLogged(m_paths.jobTicketPath, MakePrefixedTargetPath(dated, m_paths.jobTicketPath, name), false,
               keepTicket || m_paths.defaultTicket);
  }
  if (m_items.IsMailJob()) {
    const std::string body = "Sorry, we cannot convert your pdf file (" + name + "). " + reason;
    if (const std::error_code ec = SendMail(SenderAndCopy(), "Quorbis Conversion failed", body, "")) {
      m_errors.Write("Error: Filename=\"" + m_items.inputPath + "\", cannot send the failure mail (" + ec.message() +
                     ")");
    }
  }
  return 0;
}
