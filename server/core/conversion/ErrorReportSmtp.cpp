/*
 * Turns the current SMTP settings and a caller's text into one message and hands it to the SMTP
 * client. SendServerMail returns the outcome as an error code and leaves logging to its caller;
 * SendErrorReportMail wraps it, logs a failure and reduces the code to a bool.
 */
#include "server/core/conversion/ErrorReportSmtp.h"

#include <algorithm>

#include "platform/smtp/SmtpClient.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"

namespace {

// A line break in an address read from a mail would add a header or an SMTP
// command; such an address never reaches the SMTP layer.
bool HoldsControlCharacter(const std::string& address) {
  // Without the cast, a platform with signed char would read byte 0xC3 as -61, below 0x20, and
  // refuse a UTF-8 address.
  return std::any_of(address.begin(), address.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::error_code SendServerMail(const std::string& to, const std::string& subject, const std::string& body,
                               const std::vector<std::string>& attachments) {
  // One local copy serves the whole mail, so server, user and password come from the same read.
  const JobSettings settings = CurrentJobSettings();
  platform::smtp::SmtpAccount account;
  account.server = settings.smtpServer;
  account.port = settings.smtpPort;
  account.user = settings.smtpUser;
  account.password = settings.smtpPassword;
  platform::smtp::SmtpMessage message;
  message.from = settings.smtpReturnAddress;
  message.to = {to};
  if (!settings.smtpCcTo.empty()) message.to.push_back(settings.smtpCcTo);
  // With no copy recipient, front and back are the same element, which is merely checked twice.
  for (const std::string* address : {&message.from, &message.to.front(), &message.to.back()})
    if (HoldsControlCharacter(*address)) return platform::smtp::SmtpError::kBadAddress;
  message.subject = subject;
  message.body = body;
  message.attachments = attachments;
  return platform::smtp::SendMail(account, message);
}

bool SendErrorReportMail(const ErrorReportMail& mail) {
  const std::error_code error = SendServerMail(mail.to, mail.subject, mail.body);
  if (!error) return true;
  const std::string line =
      "Error: Cannot send the mail \"" + mail.subject + "\" to " + mail.to + " (" + error.message() + ")";
  // A log that is absent is skipped; the caller still gets false.
  if (const auto log = g_pLog.Get()) log->WriteLine(line);
  if (const auto log = g_pErrorLog.Get()) log->WriteLine(line);
  return false;
}
