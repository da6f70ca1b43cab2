#include "server/core/conversion/ErrorReport.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/conversion/WorkerPool.h"

namespace {

std::mutex g_mailerMutex;
ErrorReportMailer g_mailer;

// Replaces a regular file's content only, and only with the whole text: a
// disk too full for it leaves the note that was there (or none), never an
// empty one. The result folder is shared with the users: a link planted
// under the note's name must not carry the text to another file, and a FIFO
// must not hold the job up, so anything but a regular file is left alone.
void WriteNote(const std::string& path, const std::string& text) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
  (void)platform::ReplaceFileContents(path, text);
}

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
  // The output name came from outside: it names a file in the result folder, nothing else.
  WriteNote(folder + "/" + platform::MakeSafePathComponent(name, fallback), text);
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
