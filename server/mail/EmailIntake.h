#pragma once
// The e-mail intake: every polling pass visits each POP3 account in turn,
// fetches the waiting messages, checks their senders when authorisation is
// on, saves the attachments into the sender's folder inside the inbox folder
// and hands them to the dispatcher as jobs; then the handled messages are
// deleted and the session ends with QUIT.
//
// The thread that runs the passes (see CQuorbisServer::GenerateEmailThread)
// keeps one CEmailThreadProc for its life. It stops cooperatively: a stop
// request is looked at between accounts and between messages, and a visit
// that fetched messages always sends their DELE commands before it ends, so
// no message is handled twice or lost. A server killed before the DELE
// commands went out still knows the handled messages at its next start: each
// one's unique id is in the database, written with its jobs' waiting-list
// rows, until the mailbox no longer lists it. A message whose jobs the
// database cannot take stays in the mailbox, with nothing of it kept, and is
// handled again at a later visit.

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/core/config/ServerConfig.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/jobs/JobRecord.h"
#include "server/mail/Pop3Connection.h"

class CPop3Message;
struct SavedAttachments;

class CEmailThreadProc {
 public:
  // `busy` is raised while one mailbox's messages are fetched and deleted
  // (the thread is not replaced meanwhile); `stopRequested` says when to end.
  CEmailThreadProc(std::atomic<bool>& busy, std::function<bool()> stopRequested);

  // One polling pass over `accounts` in their order, with the inbox and
  // result folders and the authorisation flag of the loaded configuration.
  void RunPollingPass(const std::map<int, _EMAIL_ACCOUNT>& accounts);

  // The bounds of the POP3 sessions (tests use small ones).
  void SetPop3Limits(const Pop3Limits& limits) { m_limits = limits; }

 private:
  void VisitMailbox(const _EMAIL_ACCOUNT& account);
  // The messages of a mailbox whose STAT counted `count`: each handled once
  // and then deleted, by number in a sound session, by unique id through a
  // new one after a broken session.
  void ReadMailbox(CPop3Connection& connection, const _EMAIL_ACCOUNT& account, int count);
  // After a session broke: a new session deletes the messages handled in the
  // broken one, found by their unique ids (by number and size when the
  // server gives no ids). True when its QUIT was answered positively.
  bool DeleteAfterBrokenSession(const _EMAIL_ACCOUNT& account, const std::vector<std::string>& ids,
                                const std::vector<std::uint32_t>& sizes, const std::vector<int>& handled);
  // Handles message n; false when it is to stay in the mailbox.
  bool HandleMessage(CPop3Connection& connection, const _EMAIL_ACCOUNT& account, int n);
  bool HandleAttachments(const CPop3Message& message, const _EMAIL_ACCOUNT& account, const std::string& sender);
  void MakeDocumentJob(const _EMAIL_ACCOUNT& account, const std::string& sender, const std::string& senderFolder,
                       const std::string& name);
  void MakeTicketJob(const _EMAIL_ACCOUNT& account, const std::string& sender, const std::string& senderFolder,
                     const SavedAttachments& saved);
  // The jobs of the message just handled: their waiting-list rows and the
  // message's id `id` go into the database in one transaction before any
  // job is handed on, so a server ended at any point has both (the message
  // is not made jobs again) or neither (the message, still in the mailbox,
  // is handled again). False when jobs could not be recorded: none is handed
  // on, the message's files are withdrawn, and it is to stay in the mailbox.
  bool HandOverJobs(const std::string& mailbox, const std::string& id);
  // Drops the jobs of the message in hand with their ticket copies and the
  // files saved of it, so that fetched again it is saved under the same names.
  void WithdrawMessage();
  [[nodiscard]] bool StopRequested() const { return m_stopRequested && m_stopRequested(); }
  // Logs why `what` of the current mail gave no job and mails the sender the
  // reason, unless the mail came from a program.
  void AnswerSender(const std::string& sender, const std::string& reason, const std::string& what);

  // A job made of the message in hand, not yet handed on.
  struct MadeJob {
    JobPtr job;
    std::optional<WaitingListRow> row;
    std::string document;  // the attachment's name for a document job, empty for a ticket job
  };
  std::vector<MadeJob> m_madeJobs;
  // Of the message in hand: the files saved of it, and the attachments
  // refused for their names, answered once its jobs are recorded.
  std::vector<std::string> m_savedFiles;
  std::vector<std::string> m_refusedNames;
  std::atomic<bool>& m_busy;
  std::function<bool()> m_stopRequested;
  // A failed connection was logged; cleared (with a line) once one succeeds.
  bool m_bConnectFailed = false;
  // Of the message in hand: its sender, whether a person may be answered, and its subject.
  std::string m_sender;
  bool m_bAnswerable = false;
  std::string m_subject;
  Pop3Limits m_limits;
};

// The text of a mailed ticket as saved beside its documents: every reference
// "\<incoming name><" or "/<incoming name><" to an attachment saved under
// another name is changed to the saved name, and "%JTFilePath%" becomes the
// sender's folder. Names and folder are XML-escaped, as they stand in the text.
[[nodiscard]] std::string EditMailedTicket(std::string text, const std::vector<std::string>& renamedFrom,
                                           const std::vector<std::string>& renamedTo, const std::string& senderFolder);
