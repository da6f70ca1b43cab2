#include "server/mail/EmailIntake.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include <unistd.h>

#include "platform/files/FileMove.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/intake/Dispatcher.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/tickets/TicketDocuments.h"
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

// A sender's folders hold their mail's documents and results: unlike a watch
// folder, no other local user may read them.
bool MakeFolder(const std::string& folder) { return !platform::MakePrivateFolder(folder); }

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

// What a visit left unfinished, by message unique id, for the next visit of
// the same mailbox. Process-wide, so a replaced e-mail thread knows it too.
struct MailboxMemory {
  // Handled (their jobs made) but not known deleted: the next visit deletes
  // them without handling them again. Those whose jobs reached the
  // database are kept there as well, for the next process.
  std::set<std::string> handled;
  // Their retrieval broke a session by their size: they stay in the mailbox
  // and are not fetched again.
  std::set<std::string> oversize;
};

std::mutex g_memoryMutex;
std::map<std::string, MailboxMemory> g_mailboxMemory;

std::string MailboxKey(const _EMAIL_ACCOUNT& account) {
  return account.account + "@" + account.server + ":" + std::to_string(account.port);
}

// The memory of the mailbox, this process's and the database's, kept to the
// ids it still lists; the database forgets the others.
MailboxMemory RecallMailbox(const std::string& key, const std::vector<std::string>& ids) {
  MailboxMemory memory;
  {
    std::lock_guard lock(g_memoryMutex);
    const auto it = g_mailboxMemory.find(key);
    if (it != g_mailboxMemory.end()) memory = it->second;
  }
  const std::set<std::string> listed(ids.begin(), ids.end());
  std::erase_if(memory.handled, [&](const std::string& id) { return listed.count(id) == 0; });
  std::erase_if(memory.oversize, [&](const std::string& id) { return listed.count(id) == 0; });
  // Without ids nothing can be matched: a mailbox that gives none has none
  // recorded, and those of a mailbox found empty go at a later visit.
  if (ids.empty()) return memory;
  std::set<std::string> recorded;
  std::set<std::string> lost;
  if (!ReadHandledMail(key, recorded, g_database, &lost)) return memory;
  // A message one of whose jobs went missing without ending is handled again.
  for (const std::string& id : lost) memory.handled.erase(id);
  std::set<std::string> gone;
  for (const std::string& id : recorded) (listed.count(id) != 0 ? memory.handled : gone).insert(id);
  (void)ForgetHandledMail(key, gone);
  return memory;
}

void RememberMailbox(const std::string& key, const MailboxMemory& memory) {
  std::lock_guard lock(g_memoryMutex);
  if (memory.handled.empty() && memory.oversize.empty())
    g_mailboxMemory.erase(key);
  else
    g_mailboxMemory[key] = memory;
}

std::string NumberList(const std::vector<int>& numbers) {
  std::string text;
  for (const int n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text;
}

// The mailed job's row in the waiting list, written (with its message's id)
// before the job is handed on and its mail deleted: a server that ends
// without its stop finds the job at its next start, while the mail is gone
// from the mailbox. None for a job the incoming list will refuse.
std::optional<WaitingListRow> MailedJobRow(const _JOB_RECORD& job) {
  if (FindOverlongJobPath(job) != nullptr) return std::nullopt;  // refused when appended, with its line
  std::int64_t key = 0;
  {
    std::lock_guard lock(g_csQueues);
    key = MakeJobKey(&job);
  }
  return WaitingListRowOf(job, key);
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
  return FillPlaceholder(text, "%JTFilePath%", EscapeXmlText(senderFolder));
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
  CPop3Connection connection(m_limits);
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
    ReadMailbox(connection, account, count);
    m_busy = false;
    return;  // the session has ended there
  }
  if (!connection.Disconnect()) Log("Disconnect Error");
}

void CEmailThreadProc::ReadMailbox(CPop3Connection& connection, const _EMAIL_ACCOUNT& account, int count) {
  // The listing is what the visit works from: a STAT count the listing does
  // not back names no message that could be fetched.
  if (!connection.List()) {
    Log("GetMessageSize(email 1) Error, will try later!");
    if (!connection.Disconnect()) Log("Disconnect Error");
    return;
  }
  const std::vector<std::uint32_t> sizes = connection.ListedSizes();
  const int listed =
      static_cast<int>(std::min<std::size_t>(sizes.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
  if (count > listed)
    Log("Statistics Email counted " + std::to_string(count) + " messages, the listing " + std::to_string(listed) +
        ": only the listed ones are read");
  const int last = std::min(count, listed);

  // Unique ids let a later session find the messages this one handled; a
  // server without them leaves the numbers alone to go by.
  std::vector<std::string> ids;
  if (!connection.Uidl(ids) || ids.size() != sizes.size()) ids.clear();
  if (connection.IsBroken()) {
    Log("GetMessageSize(email 1) Error, will try later!");
    connection.Disconnect();
    return;
  }
  const std::string key = MailboxKey(account);
  MailboxMemory memory = RecallMailbox(key, ids);
  const auto idOf = [&ids](int n) { return ids.empty() ? std::string() : ids[static_cast<std::size_t>(n) - 1]; };

  std::vector<int> handled;
  std::vector<int> oversize;
  for (int n = 1; n <= last; ++n) {
    // Messages not yet fetched when a stop comes stay for the next run.
    if (StopRequested()) break;
    const std::string id = idOf(n);
    if (!id.empty() && memory.handled.count(id) != 0) {
      // Its jobs were made in an earlier visit that could not delete it.
      handled.push_back(n);
      continue;
    }
    // Refused by its listed size before a byte of it is fetched: fetched,
    // it would break the session and everything handled before it with it.
    if (sizes[static_cast<std::size_t>(n) - 1] > connection.MaxMessageSize() ||
        (!id.empty() && memory.oversize.count(id) != 0)) {
      oversize.push_back(n);
      continue;
    }
    bool done = false;
    try {
      done = HandleMessage(connection, account, n);
    } catch (const std::exception& e) {
      // This message stays, and no job of it is handed on; those handled
      // before it are still deleted.
      WithdrawMessage();
      Log("Error: Email POP3 server(" + AccountName(account) + ") email " + std::to_string(n) +
          " could not be handled, will try later: " + EscapeLogValue(e.what()));
      break;
    }
    if (done && !HandOverJobs(key, id)) {
      // The database keeps no job now: the messages after it stay as well,
      // rather than each being fetched and saved for nothing.
      break;
    }
    if (done) {
      handled.push_back(n);
      if (!id.empty()) memory.handled.insert(id);
    } else {
      WithdrawMessage();  // the message stays: none of its jobs may run
      if (connection.WasTooLong() && !id.empty()) memory.oversize.insert(id);
    }
    if (connection.IsBroken()) break;
  }
  if (!oversize.empty())
    Log("Email " + NumberList(oversize) + " of Email POP3 server(" + AccountName(account) + ") is larger than the " +
        std::to_string(connection.MaxMessageSize()) + " bytes a message may have; it stays in the mailbox");

  bool deleted = false;
  if (!connection.IsBroken()) {
    for (const int n : handled)
      if (!connection.Delete(n)) Log("Delete email " + std::to_string(n) + " Error");
    // The server removes the messages only when it answers QUIT.
    deleted = connection.Disconnect();
    if (!deleted) Log("Disconnect Error");
  } else {
    connection.Disconnect();
    if (!handled.empty()) {
      Log("Email POP3 server(" + AccountName(account) +
          ") session broke; the handled messages are deleted in a new session");
      deleted = DeleteAfterBrokenSession(account, ids, sizes, handled);
    }
  }
  if (deleted) {
    // Gone from the mailbox: nothing can bring them back.
    std::set<std::string> gone;
    for (const int n : handled) {
      const std::string id = idOf(n);
      if (id.empty()) continue;
      memory.handled.erase(id);
      gone.insert(id);
    }
    (void)ForgetHandledMail(key, gone);
  }
  RememberMailbox(key, memory);
}

bool CEmailThreadProc::DeleteAfterBrokenSession(const _EMAIL_ACCOUNT& account, const std::vector<std::string>& ids,
                                                const std::vector<std::uint32_t>& sizes,
                                                const std::vector<int>& handled) {
  CPop3Connection again(m_limits);
  if (!again.Connect(account.server, account.account, account.password, account.port)) return false;
  if (!again.List()) {
    again.Disconnect();
    return false;
  }
  const std::vector<std::uint32_t> nowSizes = again.ListedSizes();
  std::vector<std::string> nowIds;
  if (!ids.empty() && (!again.Uidl(nowIds) || nowIds.size() != nowSizes.size())) {
    // The ids cannot be matched: the next visit deletes them by the memory.
    again.Disconnect();
    return false;
  }
  for (const int n : handled) {
    std::size_t now = 0;  // 1-based; 0 when the message is not found
    if (!ids.empty()) {
      const auto it = std::find(nowIds.begin(), nowIds.end(), ids[static_cast<std::size_t>(n) - 1]);
      if (it != nowIds.end()) now = static_cast<std::size_t>(it - nowIds.begin()) + 1;
    } else if (static_cast<std::size_t>(n) <= nowSizes.size() &&
               nowSizes[static_cast<std::size_t>(n) - 1] == sizes[static_cast<std::size_t>(n) - 1]) {
      // Without ids a message keeps its number while no one else deletes:
      // the same number with the same size is taken for the same message.
      now = static_cast<std::size_t>(n);
    }
    if (now != 0 && !again.Delete(static_cast<int>(now))) Log("Delete email " + std::to_string(n) + " Error");
  }
  const bool quit = again.Disconnect();
  if (!quit) Log("Disconnect Error");
  return quit;
}

bool CEmailThreadProc::HandleMessage(CPop3Connection& connection, const _EMAIL_ACCOUNT& account, int n) {
  m_madeJobs.clear();
  m_savedFiles.clear();
  m_refusedNames.clear();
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
  m_sender = sender;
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
  for (const std::string& name : saved.all) m_savedFiles.push_back(platform::JoinPath(senderFolder, name));
  // Answered once the mail's jobs are recorded: a mail that stays in the
  // mailbox is answered when it is handled again.
  m_refusedNames = saved.refused;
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
  std::optional<WaitingListRow> row = MailedJobRow(*job);
  m_madeJobs.push_back({std::move(job), std::move(row), name});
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
  std::optional<WaitingListRow> row = MailedJobRow(*job);
  m_madeJobs.push_back({std::move(job), std::move(row), std::string()});
}

bool CEmailThreadProc::HandOverJobs(const std::string& mailbox, const std::string& id) {
  std::vector<WaitingListRow> rows;
  for (const MadeJob& made : m_madeJobs)
    if (made.row) rows.push_back(*made.row);
  // A mail is deleted only once its jobs are recorded: queued without their
  // rows they would live in this process alone, and a server ended before
  // they ran would lose them with the mail gone. A mail that made no job to
  // keep has nothing to lose.
  if (!RecordHandledMail(mailbox, id, rows) && !rows.empty()) {
    std::string names;
    for (const MadeJob& made : m_madeJobs) {
      const std::string& path = made.job->file_path;
      names += (names.empty() ? "" : ", ") +
               EscapeLogValue(made.document.empty() ? path.substr(path.rfind('/') + 1) : made.document);
    }
    const std::string line = "Error: Mail from " + EscapeLogValue(m_sender) + " (" + names +
                             ") cannot be recorded in the database; it stays in the mailbox and is fetched again "
                             "at a later check";
    Log(line);
    if (const auto errorLog = g_pErrorLog.Get()) errorLog->WriteLine(line);
    WithdrawMessage();
    return false;
  }
  for (const std::string& name : m_refusedNames)
    AnswerSender(m_sender, "The file name is too long for the server's folders", name);
  m_refusedNames.clear();
  m_savedFiles.clear();
  std::vector<MadeJob> made = std::move(m_madeJobs);
  m_madeJobs.clear();
  for (MadeJob& job : made) {
    const _JOB_RECORD copy = *job.job;
    if (AppendIncomingJob(std::move(job.job))) continue;
    if (job.row) (void)DeleteWaitingListRowsOf(copy.file_path);
    if (job.document.empty()) continue;
    // Its mail is about to be deleted: the file goes, and the sender hears why.
    DeleteOwnTicketCopy(copy);
    ::unlink(copy.file_path.c_str());
    AnswerSender(copy.email, "The server could not take the file", job.document);
  }
  return true;
}

void CEmailThreadProc::WithdrawMessage() {
  // The message comes again whole: what it left would make its files be
  // saved a second time under other names.
  for (const MadeJob& made : m_madeJobs) DeleteOwnTicketCopy(*made.job);
  for (const std::string& path : m_savedFiles) ::unlink(path.c_str());
  m_madeJobs.clear();
  m_savedFiles.clear();
  m_refusedNames.clear();
}
