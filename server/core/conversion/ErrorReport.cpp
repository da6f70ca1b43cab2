#include "server/core/conversion/ErrorReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/base/UniqueFd.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/conversion/WorkerPool.h"

namespace {

std::mutex g_mailerMutex;
ErrorReportMailer g_mailer;

// Replaces a regular file's content only. The result folder is shared with
// the users: a link planted under the note's name must not carry the text to
// another file, and a FIFO must not hold the job up.
void WriteNote(const std::string& path, const std::string& text) {
  const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) == 0) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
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
