#pragma once
// Mails the server sends itself over SMTP with the settings of the loaded
// configuration: failure notices (the mailer the server installs for
// WriteErrorReport), result mails and rejection mails.

#include <string>
#include <system_error>
#include <vector>

#include "server/core/conversion/ErrorReport.h"

// One mail through the configured SMTP server (read at each send, so a
// configuration change takes effect at once): from the return address, to
// `to` and the copy recipient, AUTH LOGIN when a user or password is set, at
// the files of `attachments` attached in order. An address holding a line break or another control
// character is refused before any connection is made. Nothing is logged.
std::error_code SendServerMail(const std::string& to, const std::string& subject, const std::string& body,
                               const std::vector<std::string>& attachments = {});

// Sends `mail` with SendServerMail. A failure is written to the log and the
// error log with its reason; the password never is. True when it went out.
bool SendErrorReportMail(const ErrorReportMail& mail);
