#include "server/mail/EmailIntake.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include "platform/files/FileMove.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/intake/Dispatcher.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/mail/AttachmentSave.h"
#include "server/mail/EmailList.h"
#include "server/mail/MailLogText.h"
#include "server/mail/MailHeader.h"
#include "server/mail/MimeAttachments.h"
#include "server/mail/MimeNames.h"
#include "server/mail/Pop3Connection.h"
#include "server/mail/Pop3Message.h"

namespace {

void Log(const std::string& line) { g_pLog->WriteLine(line); }

bool MakeFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Replaces each occurrence of `from` that stands as a file name in a path
// (after a separator, before the closing tag); the search goes on as many
// characters after the occurrence as the new name is long.
void ReplaceReferences(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    const bool afterSeparator = at > 0 && (text[at - 1] == '\\' || text[at - 1] == '/');
    const std::size_t end = at + from.size();
    if (afterSeparator && end < text.size() && text[end] == '<') text.replace(at, from.size(), to);
    at += std::max<std::size_t>(to.size(), 1);
  }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

std::string AccountName(const _EMAIL_ACCOUNT& account) { return EscapeLogValue(account.server); }

constexpr char kRefusalSubject[] = "Quorbis Failed";

// A mail no person wrote (a bounce, an auto-reply, a list's mail, or one of
// this server's own) gets no answer: two such programs would mail each other
// for ever.
bool IsAutomaticMail(const CPop3Message& message, const std::string& sender) {
  if (sender.empty() || sender.find('@') == std::string::npos) return true;
  const std::string submitted = AsciiLower(message.GetHeaderValue("Auto-Submitted"));
  if (!submitted.empty() && submitted.rfind("no", 0) != 0) return true;
  const std::string precedence = AsciiLower(message.GetHeaderValue("Precedence"));
  if (precedence == "bulk" || precedence == "junk" || precedence == "list") return true;
  if (!message.GetHeaderValue("X-Autoreply").empty() || !message.GetHeaderValue("X-Autorespond").empty()) return true;
  if (message.GetHeaderValue("Return-Path") == "<>") return true;
  const std::string local = AsciiLower(sender.substr(0, sender.find('@')));
  if (local == "mailer-daemon" || local == "postmaster") return true;
  return AsciiLower(sender) == AsciiLower(ExtractAddress(g_strSmtpReturnAddress));
}

}  // namespace

// Tells the sender why (part of) a mail gave no job, unless the mail came
// from a program. The mail is deleted all the same: it would fare no better
// on the next pass.
void CEmailThreadProc::AnswerSender(const std::string& sender, const std::string& reason, const std::string& what) {
  const std::string line = "Error: Mail from " + EscapeLogValue(sender) + ": " + reason + " (" + EscapeLogValue(what) + ")";
  Log(line);
  if (const auto errorLog = g_pErrorLog.Get()) errorLog->WriteLine(line);
  if (!m_bAnswerable) return;
  if (!SendSenderMail({sender, kRefusalSubject, reason + " (" + what + ")"}))
    Log("Error: Cannot send the mail \"" + std::string(kRefusalSubject) + "\" to " + EscapeLogValue(sender));
}


std::string EditMailedTicket(std::string text, const std::vector<std::string>& renamedFrom,
                             const std::vector<std::string>& renamedTo, const std::string& senderFolder) {
  for (std::size_t i = 0; i < renamedFrom.size() && i < renamedTo.size(); ++i)
    ReplaceReferences(text, EscapeXmlText(renamedFrom[i]), EscapeXmlText(renamedTo[i]));
  ReplaceAll(text, "%JTFilePath%", EscapeXmlText(senderFolder));
  return text;
}

CEmailThreadProc::CEmailThreadProc(std::atomic<bool>& busy, std::function<bool()> stopRequested)
    : m_busy(busy), m_stopRequested(std::move(stopRequested)) {}

void CEmailThreadProc::RunPollingPass(const std::map<int, _EMAIL_ACCOUNT>& accounts) {
  m_busy = false;
  for (const auto& [index, account] : accounts) {
    if (StopRequested()) return;
    try {
      VisitMailbox(account);
    } catch (const std::exception& e) {
      // The visit's connection has ended with QUIT; its messages stay for the next pass.
      Log("Error: Email POP3 server(" + AccountName(account) + ") visit abandoned: " + EscapeLogValue(e.what()));
    }
    m_busy = false;
  }
}

void CEmailThreadProc::VisitMailbox(const _EMAIL_ACCOUNT& account) {
  CPop3Connection connection;
  if (!connection.Connect(account.server, account.account, account.password, account.port)) {
    if (!m_bConnectFailed)
      Log("Error: Cannot connect to Email POP3 server(" + AccountName(account) + "), will try later");
    m_bConnectFailed = true;
    return;
  }
  if (m_bConnectFailed) Log("Email POP3 server(" + AccountName(account) + ") is working now!");
  m_bConnectFailed = false;
  if (!connection.Noop()) {
    Log("Noop Email POP3 Server Error, will try later!");
    connection.Disconnect();
    return;
  }
  int count = 0;
  std::int64_t size = 0;
  if (!connection.Stat(count, size)) {
    Log("Statistics Email Error, will try later!");
    connection.Disconnect();
    return;
  }
  if (count > 0) {
    m_busy = true;
    std::set<int> keep;
    for (int n = 1; n <= count; ++n) {
      // Messages not yet fetched when a stop comes stay for the next run.
      if (StopRequested() || !HandleMessage(connection, account, n)) keep.insert(n);
    }
    for (int n = 1; n <= count; ++n)
      if (keep.count(n) == 0 && !connection.Delete(n)) Log("Delete email " + std::to_string(n) + " Error");
    m_busy = false;
  }
  if (!connection.Disconnect()) Log("Disconnect Error");
}

bool CEmailThreadProc::HandleMessage(CPop3Connection& connection, const _EMAIL_ACCOUNT& account, int n) {
  CPop3Message message;
  try {
    std::uint32_t size = 0;
    if (!connection.GetMessageSize(n, size)) {
      Log("GetMessageSize(email " + std::to_string(n) + ") Error, will try later!");
      return false;
    }
    if (!connection.Retrieve(n, message)) {
      Log("Retrieve email " + std::to_string(n) + " Error, will try later");
      return false;
    }
  } catch (const std::invalid_argument&) {
    // STAT counted a message that LIST did not: it stays for the next pass.
    Log("Retrieve email " + std::to_string(n) + " Error, will try later");
    return false;
  }
  g_pLog->AddReceivedEmails(1);
  const std::string sender = ExtractAddress(message.GetReplyAddress());
  if (g_bSenderAuth && !CheckSender(sender)) return true;
  m_bAnswerable = !IsAutomaticMail(message, sender);
  // The subject only names the mail in an answer: a long one is cut at a character.
  m_subject = DecodeEncodedWords(message.GetHeaderValue("Subject"));
  if (m_subject.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(m_subject[cut]) & 0xC0) == 0x80) --cut;
    m_subject.resize(cut);
  }
  return HandleAttachments(message, account, sender);
}

bool CEmailThreadProc::HandleAttachments(const CPop3Message& message, const _EMAIL_ACCOUNT& account,
                                         const std::string& sender) {
  CAttachmentTable table;
  int count = 0;
  if (!ParseMimeParts(table, message, count) || count == 0) {
    AnswerSender(sender, "No document to convert was found in the mail", m_subject.empty() ? "no subject" : m_subject);
    return true;
  }
  const std::string senderFolder = SenderMailFolder(g_strEmailInFolder, sender);
  if (!MakeFolder(senderFolder)) {
    // Without its folder the mail's files would be lost: the mail waits in the mailbox.
    Log("Error: Cannot create the folder \"" + EscapeLogValue(senderFolder) + "\" for mail from " +
        EscapeLogValue(sender) + ", will try later");
    return false;
  }
  const SavedAttachments saved = SaveMessageAttachments(table, count, account.account, sender, senderFolder,
                                                        SenderMailFolder(g_strEmailOutFolder, sender));
  if (saved.failed > 0) {
    // Part of the mail could not be kept (a full disk): the mail stays in
    // the mailbox and comes again whole, so nothing of it is lost or made
    // into a job twice.
    for (const std::string& name : saved.all) ::unlink(platform::JoinPath(senderFolder, name).c_str());
    Log("Error: Mail from " + EscapeLogValue(sender) + " could not be saved whole, will try later");
    return false;
  }
  for (const std::string& name : saved.refused)
    AnswerSender(sender, "The file name is too long for the server's folders", name);
  if (saved.ticket.empty()) {
    for (const std::string& name : saved.documents) MakeDocumentJob(account, sender, senderFolder, name);
  } else {
    MakeTicketJob(account, sender, senderFolder, saved);
  }
  return true;
}

void CEmailThreadProc::MakeDocumentJob(const _EMAIL_ACCOUNT& account, const std::string& sender,
                                       const std::string& senderFolder, const std::string& name) {
  const auto [stem, dotExt] = SplitFileExtension(name);
  const bool conversion = Lower(dotExt) == ".pdf";
  const std::string resultFolder = SenderMailFolder(g_strEmailOutFolder, sender);
  MakeFolder(resultFolder);

  auto job = std::make_unique<_JOB_RECORD>();
  job->type = 1;
  job->priority = 0;
  job->file_size = 0;
  job->file_path = platform::JoinPath(senderFolder, name);
  job->source_folder = senderFolder;
  job->out_name = stem;
  job->out_path = resultFolder;
  job->email = sender;
  job->jtfile = conversion ? account.convTicket : account.creationTicket;
  job->lmtfile = conversion ? account.convLimitTicket : account.creationLimitTicket;
  // The job's own copy, under a name no other job holds, so two senders'
  // documents of one name never share (or delete) one copy.
  MakeTicketCopy(*job);
  const _JOB_RECORD copy = *job;
  if (!AppendIncomingJob(std::move(job))) {
    // Its mail is about to be deleted: the file goes, and the sender hears why.
    DeleteOwnTicketCopy(copy);
    ::unlink(copy.file_path.c_str());
    AnswerSender(sender, "The server could not take the file", name);
  }
}

void CEmailThreadProc::MakeTicketJob(const _EMAIL_ACCOUNT& account, const std::string& sender,
                                     const std::string& senderFolder, const SavedAttachments& saved) {
  const std::string ticketPath = platform::JoinPath(senderFolder, saved.ticket);
  std::string text;
  if (!platform::ReadRegularFile(ticketPath, text)) {
    const std::string edited = EditMailedTicket(text, saved.renamedFrom, saved.renamedTo, senderFolder);
    if (edited != text) (void)platform::ReplaceFileContents(ticketPath, edited);
  }
  const std::string resultFolder = SenderMailFolder(g_strEmailOutFolder, sender);
  MakeFolder(resultFolder);

  auto job = std::make_unique<_JOB_RECORD>();
  job->type = 1;
  job->priority = 0;
  job->file_size = 0;
  job->file_path = ticketPath;
  job->jtfile = ticketPath;
  job->out_name = Lower(saved.ticket.substr(0, saved.ticket.rfind('.')));
  job->out_path = resultFolder;
  job->email = sender;
  job->lmtfile = account.creationLimitTicket;
  // The ticket may reach only the files of its sender's folder.
  job->source_folder = senderFolder;
  if (FindOverlongJobPath(*job) == nullptr) {
    WaitingListRow row;
    {
      std::lock_guard lock(g_csQueues);
      row.unique_key = MakeJobKey(job.get());
    }
    row.file_path = job->file_path;
    row.email = job->email;
    row.out_path = job->out_path;
    row.out_name = job->out_name;
    row.file_size = job->file_size;
    row.priority = job->priority;
    row.type = job->type;
    row.jtfile = job->jtfile;
    row.lmtfile = job->lmtfile;
    (void)InsertWaitingListRow(row);  // the job is queued all the same
  }
  (void)AppendIncomingJob(std::move(job));
}
