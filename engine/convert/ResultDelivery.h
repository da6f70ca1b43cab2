#pragma once

#include "engine/convert/ConversionLog.h"
#include "engine/convert/JobItems.h"
#include "platform/base/UniqueFd.h"

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

// Moves `source` to `target`. A file already at the target is never
// replaced: the first free name of {stem}_copy{n}{extension} (n from 1) is
// taken instead. keepSource copies; noCopy deletes the source without a copy.
// Nothing happens when source and target are the same text. On a failure the
// source stays where it was.
std::error_code MoveFileUnique(const std::string& source, const std::string& target, bool noCopy, bool keepSource);

// As MoveFileUnique (never keeping the source) for a job's input: it is
// reached from "/" with no link followed on its path (FileBeneath.h), and
// only what that walk holds is moved or deleted; ELOOP when a folder on the
// way or the file is a link.
std::error_code MoveInputUnique(const std::string& source, const std::string& target, bool noCopy);

// folder joined with the file-name part of path.
std::string JoinFolderAndFileName(const std::string& folder, const std::string& path);
// "{folder}/{prefix}_{file name of path}".
std::string MakePrefixedTargetPath(const std::string& folder, const std::string& path, const std::string& prefix);

// How long delivery waits; tests shorten them.
struct S_PDF_DeliveryTiming {
  // Longest wait for a result file before its mail gives up: the server's
  // default job time-out, after which the server ends the engine anyway.
  std::chrono::milliseconds resultWait = std::chrono::minutes(20);
  std::chrono::milliseconds poll = std::chrono::milliseconds(200);
  std::chrono::milliseconds retryPause = std::chrono::seconds(2);
};

// The last phase of a job: a delivered result, or the failure road.
class CResultDelivery {
 public:
  CResultDelivery(const S_PDF_JobItems& items, const S_PDF_JobPaths& paths, CConversionLog& log, CConversionLog& errors,
                  const S_PDF_DeliveryTiming& timing);

  // Mails the result of a mailed job, then moves the source and the job
  // ticket. 1 when the result was delivered; 0 when its mail failed (the
  // result is then kept under ResendEmail and the sender told).
  // A mailed job whose result file does not appear within the wait takes
  // the failure road with notePrefix.
  int DeliverResult(const std::string& resultPath, const std::string& notePrefix);

  // Files a failed job: the source (and the job ticket, unless keepTicket
  // or the shared default ticket) under the failed-files folder, an error
  // note beside the results of a watch-folder job, a failure mail to the
  // sender of a mailed job. Returns the exit code 0.
  int ReportConversionFailure(const std::string& reason, const std::string& notePrefix, bool keepTicket);

  // The result folder (item 2), walked to from "/" with no link followed and
  // made where missing, held from the first call on: every result, picture
  // and error note of the job is written in what this walk holds, never
  // through the path again. An error code when it cannot be reached.
  std::error_code OpenResultFolder();
  // The held folder as a path the writers can use ("/proc/self/fd/N"): its
  // names resolve in the held folder whatever becomes of the path.
  [[nodiscard]] std::string HeldResultFolderPath() const;
  // The result folder still stands where the job found it; else why not.
  [[nodiscard]] std::string ResultFolderMoved() const;

 private:
  std::error_code SendMail(const std::vector<std::string>& to, const std::string& subject, const std::string& body,
                           const std::string& attachment);
  std::vector<std::string> SenderAndCopy() const;
  bool WaitForFile(const std::string& path) const;
  bool MailResult(const std::string& resultPath);
  void KeepUnsentResult(const std::string& resultPath, long long sizeMb);
  std::string SenderFolder(const char* kind) const;
  // False (with the reason in the error log) when the file could not go.
  bool MoveLogged(const std::string& source, const std::string& target, bool noCopy, bool keepSource);

  const S_PDF_JobItems& m_items;
  const S_PDF_JobPaths& m_paths;
  CConversionLog& m_log;
  CConversionLog& m_errors;
  S_PDF_DeliveryTiming m_timing;
  platform::UniqueFd m_resultFolder;
  std::error_code m_resultFolderError;
  bool m_resultFolderWalked = false;
};
