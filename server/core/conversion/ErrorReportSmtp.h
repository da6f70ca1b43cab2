#pragma once
// The failure mail sent over SMTP with the server's settings, the mailer the
// server installs for WriteErrorReport.

#include "server/core/conversion/ErrorReport.h"

// Sends `mail` through the configured SMTP server (read at each send, so a
// configuration change takes effect at once): from the return address, to
// the sender and the copy recipient. A failure is written to the log and the
// error log with its reason; the password never is.
void SendErrorReportMail(const ErrorReportMail& mail);
