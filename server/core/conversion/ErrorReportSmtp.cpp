#include "server/core/conversion/ErrorReportSmtp.h"

#include "platform/smtp/SmtpClient.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"

void SendErrorReportMail(const ErrorReportMail& mail) {
  platform::smtp::SmtpAccount account;
  account.server = g_strSmtpServer;
  account.port = g_nSmtpPort;
  account.user = g_strSmtpUser;
  account.password = g_strSmtpPassword;
  platform::smtp::SmtpMessage message;
  message.from = g_strSmtpReturnAddress;
  message.to = {mail.to};
  if (!g_strSmtpCcTo.empty()) message.to.push_back(g_strSmtpCcTo);
  message.subject = mail.subject;
  message.body = mail.body;
  const std::error_code error = platform::smtp::SendMail(account, message);
  if (!error) return;
  const std::string line = "Error: Cannot send the mail \"" + mail.subject + "\" to " + mail.to + " (" +
                           error.message() + ")";
  if (const auto log = g_pLog.Get()) log->WriteLine(line);
  if (const auto log = g_pErrorLog.Get()) log->WriteLine(line);
}
