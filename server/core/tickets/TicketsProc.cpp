#include "server/core/tickets/TicketsProc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/base/WholeFile.h"
#include "platform/files/FileMove.h"
#include "platform/files/FileBeneath.h"
#include "server/core/config/ResultFolder.h"
#include "server/core/config/ServerConfig.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/intake/Dispatcher.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/tickets/CreationLimits.h"
#include "server/core/tickets/TicketDocuments.h"
#include "server/core/tickets/JobPdfSettings.h"
#include "server/core/tickets/TicketSectionReaders.h"
#include "platform/dailylog/DailyLogFile.h"

using platform::xml::NodeType;
using platform::xml::XmlNode;

namespace {

// A ticket is a small document; a larger file is not read.
constexpr std::size_t kTicketMax = 16u << 20;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Quoted(const std::string& value) { return "\"" + platform::EscapeControlCharacters(value) + "\""; }

// The dispatcher files only documents with an extension whose names do not
// start with ".".
bool Fileable(const _FILE_NAME_PARTS& parts) { return !parts.ext.empty() && parts.name[0] != '.'; }

std::string WithoutTrailingSlashes(std::string text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

std::size_t CountElements(XmlNode first) {
  std::size_t count = 0;
  for (; first; first = first.nextSibling())
    if (first.type() == NodeType::Element) ++count;
  return count;
}

std::shared_ptr<TicketChain> StartChain(const std::string& ticket, std::pair<dev_t, ino_t> identity,
                                        std::size_t entries) {
  auto chain = std::make_shared<TicketChain>();
  chain->first = ticket;
  chain->tickets.insert(identity);
  chain->jobs = std::max(kChainJobsFloor, kChainJobsPerEntry * entries);
  chain->jobsLeft = chain->jobs;
  return chain;
}

XmlNode FirstElement(const XmlNode& parent) {
  for (XmlNode child = parent.firstChild(); child; child = child.nextSibling())
    if (child.type() == NodeType::Element) return child;
  return {};
}

// Made as every writer of the job's results reaches it: from its output
// folder, with no link followed. Why it cannot be, empty when it is there.
std::string CreateFolder(const std::string& folder) {
  platform::UniqueFd held;
  const std::error_code ec = OpenResultFolder(folder, held);
  return ec ? ResultFolderProblem(folder, ec) : std::string();
}

// The ticket files the server made for this ticket job alone: the per-job
// ticket it wrote for a document and the job's own ticket copy. A ticket
// dropped into a folder or named by a schedule stays.
void DeleteServerMadeTickets(const _JOB_RECORD& job) {
  if (!job.document_path.empty()) ::unlink(job.file_path.c_str());
  DeleteOwnTicketCopy(job);
}

}  // namespace

CTicketsProc::CTicketsProc(std::string systemDir) : m_strSystemDir(std::move(systemDir)) {}

std::size_t CTicketsProc::RunPass() {
  std::size_t handled = 0;
  for (;;) {
    JobPtr job;
    // The ticket and its document stay held while the job is out of every
    // list, so a rescan of their folder makes no second job of them.
    CJobInProgress heldTicket;
    CJobInProgress heldDocument;
    {
      std::lock_guard lock(g_csIncoming);
      if (g_ticketJobs.empty()) break;
      job = std::move(g_ticketJobs.front());
      g_ticketJobs.pop_front();
      if (!job) continue;
      heldTicket = CJobInProgress(job->file_path);
      if (!job->document_path.empty()) heldDocument = CJobInProgress(job->document_path);
    }
    ++handled;
    int made = 0;
    try {
      made = HandleTicketJob(*job);
    } catch (const std::exception& e) {
      Refuse(*job, std::string("cannot be handled: ") + e.what());
    }
    // A ticket that made no job is dropped; the copies the server made for
    // it go with it. A ticket named by a ticket has that ticket as its copy,
    // which the naming ticket's other jobs share: it stays.
    if (made == 0 && !job->ticket_chain) DeleteServerMadeTickets(*job);
  }
  return handled;
}

bool CTicketsProc::InputUsable(const _JOB_RECORD& ticketJob, const TicketScope& scope, const std::string& in,
                               const std::string& outcome) const {
  std::string why;
  std::string note;
  switch (ReachInput(scope, in)) {
    case InputReach::kReadable:
      return true;
    case InputReach::kOutside:
      why = "lies outside the folders the ticket may use; refused";
      note = "The file lies outside the folders the ticket may use";
      break;
    case InputReach::kThroughLink:
      why = "is reached through a link, which is never followed; refused";
      note = "The file is reached through a link, which is never followed";
      break;
    case InputReach::kNotPermitted:
      why = "may not be read by the user who dropped the ticket, or a folder on its way may not be searched; refused";
      note = "The file may not be read by the user who dropped the ticket";
      break;
    case InputReach::kUnreadable:
      why = "cannot be read; " + outcome;
      note = "The file cannot be read";
      break;
  }
  Refuse(ticketJob, "input " + Quoted(in) + " " + why);
  // The document stays where it is, unread; the note in the ticket's result
  // folder tells its user why nothing came of it.
  _JOB_RECORD failed = ticketJob;
  failed.file_path = in;
  failed.out_path = scope.resultFolder;
  failed.out_name = SplitJobPath(in).stem;
  (void)WriteErrorReport(nullptr, &failed, note, "Quorbis Failed");
  return false;
}

bool CTicketsProc::ChainHasRoom(const _JOB_RECORD& ticketJob) const {
  if (m_chain->jobsLeft > 0) return true;
  Refuse(ticketJob, "the tickets from " + Quoted(m_chain->first) + " have made the " + std::to_string(m_chain->jobs) +
                        " jobs a ticket of its size may; no more jobs are made for it");
  return false;
}

void CTicketsProc::Refuse(const _JOB_RECORD& ticketJob, const std::string& why) const {
  const std::string line = "Error: Ticket=" + Quoted(ticketJob.file_path) + ", " + why;
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
}

int CTicketsProc::HandleTicketJob(const _JOB_RECORD& ticketJob) {
  std::string text;
  struct stat ticketStatus {};
  if (const std::error_code ec = ReadTicketFile(ticketJob.file_path, kTicketMax, text, ticketStatus)) {
    Refuse(ticketJob, "cannot be read: " + platform::BeneathProblem(ec) + "; no job made");
    _JOB_RECORD failed = ticketJob;
    if (failed.out_name.empty()) failed.out_name = SplitJobPath(ticketJob.file_path).stem;
    (void)WriteErrorReport(nullptr, &failed, "The ticket cannot be read: " + platform::BeneathProblem(ec),
                           "Quorbis Failed");
    return 0;
  }
  const std::pair<dev_t, ino_t> identity{ticketStatus.st_dev, ticketStatus.st_ino};
  if (ticketJob.ticket_chain && !ticketJob.ticket_chain->tickets.insert(identity).second) {
    Refuse(ticketJob, "is already on the chain of tickets from " + Quoted(ticketJob.ticket_chain->first) +
                          ", read there before (a ticket named itself, a ticket that led to it, or one named "
                          "twice); no job made");
    return 0;
  }
  // The folder is put in as it is stored, made safe for the XML around it.
  text = FillPlaceholder(text, "%JTFilePath%", EscapeXmlText(ticketJob.out_path));
  if (!m_doc.loadXML(text)) {
    Refuse(ticketJob, "is not XML; no job made");
    return 0;
  }
  const XmlNode root = m_doc.documentElement();
  const XmlNode first = root ? FirstElement(root) : XmlNode();
  if (!first) {
    Refuse(ticketJob, "holds no job; no job made");
    return 0;
  }
  const TicketScope scope = ScopeOfTicketJob(ticketJob, m_strSystemDir, ticketStatus.st_uid);
  const bool conversion = first.nodeName() == "Parameters";
  m_chain = ticketJob.ticket_chain ? ticketJob.ticket_chain
                                   : StartChain(ticketJob.file_path, identity, conversion ? 1 : CountElements(first));
  if (conversion) return ConversionTicket(ticketJob, first, scope);

  int made = 0;
  for (XmlNode element = first; element; element = element.nextSibling()) {
    if (element.type() != NodeType::Element) continue;
    if (!ChainHasRoom(ticketJob)) break;
    if (CreationJob(ticketJob, element, scope)) ++made;
  }
  return made;
}

int CTicketsProc::ConversionTicket(const _JOB_RECORD& ticketJob, const XmlNode& parameters, const TicketScope& scope) {
  std::string in;
  std::string outFolder;
  bool hasOut = false;
  for (XmlNode child = parameters.firstChild(); child; child = child.nextSibling()) {
    if (child.type() != NodeType::Element) continue;
    const std::string name = child.nodeName();
    if (name == "InFilePath") {
      in = child.text();
    } else if (name == "OutFolder") {
      outFolder = child.text();
      hasOut = true;
    }
  }
  std::string of;
  if (in.empty() || !hasOut) {
    Refuse(ticketJob, "names no InFilePath or OutFolder; no job made");
    return 0;
  }
  if (!OutputFolderInScope(scope, outFolder, of)) {
    Refuse(ticketJob, "output folder " + Quoted(outFolder) + " lies outside the result folder; refused");
    return 0;
  }
  if (!InputUsable(ticketJob, scope, in, "no job made")) return 0;
  if (const std::string why = CreateFolder(of); !why.empty()) {
    Refuse(ticketJob, "output folder " + Quoted(of) + " cannot be made (" + why + "); no job made");
    return 0;
  }
  if (!Fileable(SplitJobPath(in))) {
    Refuse(ticketJob, "input " + Quoted(in) + " is hidden or has no extension; no job made");
    return 0;
  }

  if (!ChainHasRoom(ticketJob)) return 0;
  --m_chain->jobsLeft;

  auto job = std::make_unique<_JOB_RECORD>();
  job->type = ticketJob.type;
  job->priority = ticketJob.priority;
  job->email = ticketJob.email;
  job->ticket_chain = m_chain;
  job->file_path = in;
  job->out_name = Lower(SplitJobPath(in).stem);
  job->out_path = of;
  job->jtfile = ticketJob.file_path;
  job->lmtfile = ticketJob.lmtfile;
  if (job->lmtfile.empty()) {
    const auto it = g_convLimitPaths.find(ticketJob.source_folder);
    if (it != g_convLimitPaths.end()) job->lmtfile = it->second;
  }
  job->ticket_copy = ticketJob.file_path;
  job->chain_folder = scope.chainFolder;
  job->chain_owners = scope.chainOwners;
  // A refused record is logged by the list.
  return AppendIncomingJob(std::move(job)) ? 1 : 0;
}

bool CTicketsProc::CreationJob(const _JOB_RECORD& ticketJob, const XmlNode& element, const TicketScope& scope) {
  JobPdfSettings settings;
  std::string in;
  std::string outFolder;
  std::string outName;
  bool hasOut = false;
  for (XmlNode child = element.firstChild(); child; child = child.nextSibling()) {
    if (child.type() != NodeType::Element) continue;
    const std::string name = child.nodeName();
    JobPdfSection section;
    if (name == "InFilePath") {
      in = child.text();
    } else if (name == "OutFolder") {
      outFolder = child.text();
      hasOut = true;
    } else if (name == "OutName") {
      outName = WithoutTrailingSlashes(child.text());
    } else if (SectionForElement(name, section) && SectionMarked(child)) {
      const bool read = ReadJobTicketSection(child, section, settings);
      if (!read) LogRefusedSection("Creation ticket", ticketJob.file_path, child);
      settings.Mark(section, read);
    }
  }

  std::string of;
  if (in.empty() || !hasOut) {
    Refuse(ticketJob, "a job names no InFilePath or OutFolder; no job made for it");
    return false;
  }
  if (!OutputFolderInScope(scope, outFolder, of)) {
    Refuse(ticketJob, "output folder " + Quoted(outFolder) + " lies outside the result folder; refused");
    return false;
  }
  if (!InputUsable(ticketJob, scope, in, "no job made for it")) return false;
  if (const std::string why = CreateFolder(of); !why.empty()) {
    Refuse(ticketJob, "output folder " + Quoted(of) + " cannot be made (" + why + "); no job made for it");
    return false;
  }

  const _FILE_NAME_PARTS parts = SplitJobPath(in);
  if (!Fileable(parts)) {
    Refuse(ticketJob, "input " + Quoted(in) + " is hidden or has no extension; no job made for it");
    return false;
  }
  std::string limitTicket = ticketJob.lmtfile;
  if (limitTicket.empty() && !parts.ext.empty()) {
    const auto it = g_creationLimitPaths.find(ticketJob.source_folder);
    if (it != g_creationLimitPaths.end()) limitTicket = it->second;
  }
  JobPdfSettings limits;
  const LimitLookup limited = FindCreationLimit(limitTicket, limits);
  if (limited == LimitLookup::kBroken) {
    Refuse(ticketJob,
           "limitation ticket " + Quoted(limitTicket) + " cannot be used; job for " + Quoted(in) + " refused");
    return false;
  }

  // The name from outside is one path component; one that cleans to nothing
  // takes the document's name.
  const std::string stem = platform::MakeSafePathComponent(parts.stem, "document");
  const std::string base = outName.empty() ? stem : platform::MakeSafePathComponent(outName, stem);
  // Held until the job is on the incoming list, where the next choice sees it.
  std::lock_guard names(g_csCreationNames);
  const std::string name = UniqueCreationOutputName(of, base);
  if (name.empty()) {
    Refuse(ticketJob, "no free output name for " + Quoted(base) + " in " + Quoted(of) + "; no job made for it");
    return false;
  }

  --m_chain->jobsLeft;
  auto job = std::make_unique<_JOB_RECORD>();
  job->type = ticketJob.type;
  job->priority = ticketJob.priority;
  job->email = ticketJob.email;
  job->ticket_chain = m_chain;
  job->file_path = in;
  job->out_name = name;
  job->out_path = of;
  job->ticket_copy = ticketJob.file_path;
  job->settings_files = true;
  job->chain_folder = scope.chainFolder;
  job->chain_owners = scope.chainOwners;

  if (limited == LimitLookup::kLimited) {
    // The marker tells the user that an administrator changed settings; a
    // marker that cannot be made changes nothing else.
    MakeLimitMarker(of, name);
    for (std::size_t i = 0; i < kJobPdfSectionCount; ++i) {
      const auto section = static_cast<JobPdfSection>(i);
      if (settings.Has(section) && limits.Has(section)) settings.CopySection(section, limits);
    }
  }
  if (!WriteJobSettingsFiles(*job, settings)) {
    DeleteJobSettingsFiles(*job);
    Refuse(ticketJob, "settings files for " + Quoted(in) + " cannot be written; no job made for it");
    return false;
  }
  if (!AppendIncomingJob(std::move(job))) {
    // Refused with a log line by the list, which left the record with us;
    // its files go with it.
    DeleteJobSettingsFiles(*job);
    return false;
  }
  return true;
}
