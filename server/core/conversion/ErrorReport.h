#pragma once
// The failure note of a job the server had to end, and the mail that tells a
// mailed job's sender.

#include <functional>
#include <string>

#include "server/core/jobs/JobRecord.h"

struct _PROCESS_RECORD;

// One failure mail to a sender; the mail service sends it with the server's
// SMTP settings (server, port, user and password when either is set, return
// address, copy recipient).
struct ErrorReportMail {
  std::string to;
  std::string subject;
  std::string body;
};
using ErrorReportMailer = std::function<void(const ErrorReportMail&)>;
// The mail service installs its sender here; without one no mail goes out.
// Errors of the mailer are its own: WriteErrorReport never reports them.
void SetErrorReportMailer(ErrorReportMailer mailer);

// Writes "<result folder>/<output name>_error.txt" holding
// "<message> (<input path>), please contact the administrator" (created or
// truncated; skipped when it cannot be created), and for a mailed job (type
// 1) mails the sender with `subject` and "<message> (<output name>)". Exactly
// one of `process` and `job` is given.
void WriteErrorReport(const _PROCESS_RECORD* process, const _JOB_RECORD* job, const std::string& message,
                      const std::string& subject);
