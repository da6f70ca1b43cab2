#include "server/core/conversion/ErrorReport.h"

#include <mutex>

#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/config/ResultFolder.h"
#include "server/core/conversion/WorkerPool.h"
#include "server/core/log/ServerLog.h"

namespace {

std::mutex g_mailerMutex;
ErrorReportMailer g_mailer;

bool Report(int type, const std::string& filePath, const std::string& outPath, const std::string& outName,
            const std::string& email, const std::string& message, const std::string& subject) {
  WriteJobNote(outPath, outName + "_error.txt", "document_error.txt",
               message + " (" + filePath + "), please contact the administrator");
  if (type != 1) return true;
  {
    std::lock_guard lock(g_mailerMutex);
    if (!g_mailer) return true;
  }
  return SendSenderMail({email, subject, message + " (" + outName + ")"});
}

}  // namespace

void WriteJobNote(const std::string& folder, const std::string& name, const std::string& fallback,
                  const std::string& text) {
  // The result folder may lie below a folder users write into: it is
  // reached with no link followed, and the note written through what that
  // walk holds. Only ever a regular file's content is replaced, and only with
  // the whole text: a link planted under the note's name must not carry the
  // text to another file, a FIFO must not hold the job up, and a disk too
  // full for it leaves the note that was there (or none), never an empty one.
  platform::UniqueFd held;
  if (const std::error_code ec = OpenResultFolder(folder, held)) {
    const std::string line = "Error: the note \"" + name + "\" is not written. " + ResultFolderProblem(folder, ec);
    g_pLog->WriteLine(line);
    g_pErrorLog->WriteLine(line);
    return;
  }
  // The output name came from outside: it names a file in the result folder, nothing else.
  (void)platform::ReplaceFileContentsIn(held.get(), platform::MakeSafePathComponent(name, fallback), text);
}

bool SendSenderMail(const ErrorReportMail& mail) {
  ErrorReportMailer mailer;
  {
    std::lock_guard lock(g_mailerMutex);
    mailer = g_mailer;
  }
  if (!mailer) return false;
  try {
    return mailer(mail);
  } catch (...) {
    // A failed notice must not end the caller's clean-up.
    return false;
  }
}

void SetErrorReportMailer(ErrorReportMailer mailer) {
  std::lock_guard lock(g_mailerMutex);
  g_mailer = std::move(mailer);
}

bool WriteErrorReport(const _PROCESS_RECORD* process, const _JOB_RECORD* job, const std::string& message,
                      const std::string& subject) {
  if (process != nullptr)
    return Report(process->type, process->file_path, process->out_path, process->out_name, process->email, message,
                  subject);
  if (job != nullptr)
    return Report(job->type, job->file_path, job->out_path, job->out_name, job->email, message, subject);
  return true;
}
