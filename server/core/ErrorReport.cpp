/*
 * Leaves a text note beside a failed job's results and, for records of type 1, also passes the
 * message to a mailer installed at run time. WriteErrorReport takes the fields from whichever
 * record it is given; Report writes the note first and mails second. The mailer is shared between
 * threads behind a mutex.
 */
#include "server/core/ErrorReport.h"

#include <fstream>
#include <mutex>

#include "server/core/SafePathComponent.h"
#include "server/core/WorkerPool.h"

namespace {

std::mutex g_mailerMutex;
ErrorReportMailer g_mailer;

void Report(int type, const std::string& filePath, const std::string& outPath, const std::string& outName,
            const std::string& email, const std::string& message, const std::string& subject) {
  {
    // The output name came from outside: it names a file in the result folder, nothing else.
    const std::string noteName = MakeSafePathComponent(outName + "_error.txt", "document_error.txt");
    std::ofstream note(outPath + "/" + noteName, std::ios::binary | std::ios::trunc);
    if (note) note << message << " (" << filePath << "), please contact the administrator";
  }
  if (type != 1) return;
  ErrorReportMailer mailer;
  {
    std::lock_guard lock(g_mailerMutex);
    // Copied so that the call runs outside the lock: a slow mailer then holds up neither other
    // reports nor SetErrorReportMailer.
    mailer = g_mailer;
  }
  if (!mailer) return;
  try {
    mailer({email, subject, message + " (" + outName + ")"});
  } catch (...) {
    // A failed notice must not end the job's clean-up.
  }
}

}  // namespace

void SetErrorReportMailer(ErrorReportMailer mailer) {
  std::lock_guard lock(g_mailerMutex);
  g_mailer = std::move(mailer);
}

void WriteErrorReport(const _PROCESS_RECORD* process, const _JOB_RECORD* job, const std::string& message,
                      const std::string& subject) {
  // The process record wins when both are given; with neither, nothing is written.
  if (process != nullptr)
    Report(process->type, process->file_path, process->out_path, process->out_name, process->email, message,
           subject);
  else if (job != nullptr)
    Report(job->type, job->file_path, job->out_path, job->out_name, job->email, message, subject);
}
