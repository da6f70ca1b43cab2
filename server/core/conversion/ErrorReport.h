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
// True when the mail went out.
using ErrorReportMailer = std::function<bool(const ErrorReportMail&)>;
// The mail service installs its sender here; without one no mail goes out.
void SetErrorReportMailer(ErrorReportMailer mailer);

// Writes `text` as the whole content of `name` (made one safe path component,
// `fallback` when nothing of it is left) in `folder`: created or truncated,
// only ever a regular file, never through a link. Skipped when it cannot be
// opened.
void WriteJobNote(const std::string& folder, const std::string& name, const std::string& fallback,
                  const std::string& text);

// Sends `mail` through the installed mailer. False when none is installed,
// or the mail could not go out.
bool SendSenderMail(const ErrorReportMail& mail);

// Writes "<result folder>/<output name>_error.txt" holding
// "<message> (<input path>), please contact the administrator" (created or
// truncated; skipped when it cannot be created), and for a mailed job (type
// 1) mails the sender with `subject` and "<message> (<output name>)". Exactly
// one of `process` and `job` is given. False only when the mail to the
// sender could not go out (a mailer that throws counts as failed).
bool WriteErrorReport(const _PROCESS_RECORD* process, const _JOB_RECORD* job, const std::string& message,
                      const std::string& subject);
