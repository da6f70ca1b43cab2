#pragma once
// The dispatcher: the service thread that turns the incoming list into filed
// jobs. Each pass takes the entries in arrival order; an entry whose file is
// ready gets its size, its key and its place: a PDF in the small-file or
// large-file queue by the SizeBoundary setting, a job ticket in the ticket
// list, any other document in the creator queue, or, when its folder has
// creation tickets, in the ticket list as a per-job ticket. A file is taken
// only once its writer is done (IntakeSettle.h); until then it stays on the
// list and is looked at again next pass without holding up the files behind
// it. Vanished files are dropped with their ticket copies (a job a ticket
// made fails with the reason instead: its ticket found the document there),
// and so are a watch folder's files under the names upload tools write to
// (hidden ones among them), which stay where they are until renamed; a file
// of a watch folder without an extension is refused to the failed folder
// with a note. A mailed document that is hidden or has no extension is
// refused with an error mail to its sender instead, since the mail it came
// with is gone. Once a minute the due rows of the database table schedule
// become jobs.
//
// Locks: g_csIncoming only while entries are looked at, taken off or added;
// g_csQueues while a key is made and a job filed. File work on tickets and
// documents happens with neither held.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/files/FileInUse.h"
#include "server/core/intake/IntakeSettle.h"
#include "server/core/jobs/JobLock.h"
#include "server/core/jobs/JobRecord.h"
// EscapeXmlText, which the documents the intake writes use as well.
#include "server/core/tickets/TicketDocuments.h"

class CServerDatabase;

// What the dispatcher needs of the main window.
class CDispatcherHost {
 public:
  virtual ~CDispatcherHost() = default;
  // The system folder without a trailing "/": per-job default tickets go there.
  [[nodiscard]] virtual std::string DispatcherSystemDir() const = 0;
  // An unexpected exception ended the dispatcher: the window marks the server
  // failed and closes, so that the watchdog starts it again.
  virtual void OnDispatcherFailed() = 0;
};

class CDispatcher {
 public:
  // `database` is the connection the schedule is read from (the server's one
  // by default); `checks` how a file's writers are seen.
  explicit CDispatcher(CDispatcherHost& host, CServerDatabase* database = nullptr,
                       SettleChecks checks = SettleChecks::All);

  // One pass: files every incoming entry whose file is ready, then consults
  // the schedule when the clock's minute changed since the last consultation.
  void RunPass();
  // The first half of a pass. Returns how many entries left the list.
  std::size_t TakeIncomingEntries();
  // The second half; the first call always consults the table.
  void ConsultSchedule();

 private:
  // The filing steps take the job only where it is filed: when one throws,
  // the caller still holds the record and can clean up after it.
  void FileJob(JobPtr&& job);
  void FileOtherDocument(JobPtr&& job, const std::string& ext);
  void RefuseWrongTicket(JobPtr&& job, const std::string& ticket, const std::string& ext);
  // A mailed document that can be no job (hidden, no extension): the sender
  // gets the error mail with `reason`, the document goes to the sender's
  // folder under the failed folder's Email (deleted without a failed
  // folder), so nothing stays in the mail folder.
  void RefuseMailedDocument(JobPtr&& job, const std::string& reason);
  void FileTicketJob(JobPtr&& job);
  void FileInQueue(JobPtr&& job);
  // A job whose filing threw (`reason`): logged, then back on the incoming
  // list, skipped for the rest of this pass (`waiting`); after the last
  // attempt its document goes to the failed folder with an error note.
  void KeepUnfiledJob(JobPtr job, const std::string& entryPath, const std::string& reason,
                      std::unordered_set<const _JOB_RECORD*>& waiting);
  // Moves `document` into the failed folder's WatchFolder as `name` and
  // extension `ext`, never over an earlier one; nothing without a failed folder.
  static void MoveToFailedFolder(const std::string& document, const std::string& name, const std::string& ext);

  CDispatcherHost& m_host;
  CServerDatabase* m_pDatabase;
  CIntakeSettle m_settle;
  int m_nLastMinute = -1;
  // Failed filing attempts by the entry's path.
  std::unordered_map<std::string, int> m_filingFailures;
};

// The output name of a document made into a PDF in `outPath`: the first of
// `base`, base_0, base_1, ... that no existing result, limitation marker or
// settings file and no job in the incoming list, the creator queue or in
// progress (CJobInProgress) uses.
// Empty when none is free within the bound. The dispatcher names the
// documents it files and the ticket thread the jobs of creation tickets by
// this one rule, so two jobs never make the same PDF. Takes g_csQueues, then
// g_csIncoming, once to gather the queued names, and g_csIncoming for each
// name it tries.
// The caller holds g_csCreationNames from before this call until its job is
// filed where the next call sees it.
[[nodiscard]] std::string UniqueCreationOutputName(const std::string& outPath, const std::string& base);

// Chooses creation output names: held from the choice until the job that took
// the name lies in the creator queue or the incoming list, and while the
// dispatcher files a named job from its hands into the creator queue. The dispatcher and
// the ticket thread both choose; without one lock over choice and filing both
// could take one free name in the gap, and one PDF would replace the other.
// Taken before g_csQueues.
extern CJobLock g_csCreationNames;

// Fails a job a ticket made whose document is gone, or is no file, since the
// ticket was read (`state`: what the intake found): its reason in the logs
// and the job's error note. What stands in the document's place (a link, a
// pipe) is left alone, and so is the ticket.
void FailJobWithoutDocument(const _JOB_RECORD& job, platform::FileReadiness state);

// The built-in creation ticket of a document in a folder that has only a
// creation limitation ticket, with `inFilePath` as its InFilePath.
[[nodiscard]] std::string DefaultCreationTicketText(const std::string& inFilePath);
