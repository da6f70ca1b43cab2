#pragma once
// The ticket thread's work: every job whose input is a job ticket (a ".tik"
// dropped into a watch folder, a scheduled ticket, or a per-job ticket the
// dispatcher wrote for a document) becomes the jobs the ticket describes.
//
// A conversion ticket (its root's first element is Parameters) names one
// PDF, which keeps the ticket as its job ticket. A creation ticket holds one
// job description per element under its root: document, output folder,
// optional output name and settings sections. Each creation job gets an
// output name no existing result, settings file or queued job uses, its
// settings limited by its folder's limitation ticket, one settings file per
// section its ticket carries, and goes back to the incoming list, where the
// dispatcher files it like any new file.
//
// A ticket may name tickets, and they tickets in turn: a chain that starts at
// the ticket that came from outside. A ticket already read on its chain (one
// that names itself, a ticket that led to it, one named twice; under any
// path: tickets are told apart by the file read) is refused, and the whole
// chain makes at most kChainJobsPerEntry jobs for each job description of its
// first ticket, and never fewer than kChainJobsFloor. So one dropped file
// costs work in proportion to the tickets its user wrote, never more.
//
// Everything a ticket names is held to the ticket's scope (TicketPaths.h).
// Every ticket or job description that makes no job leaves a log line saying
// why. While a ticket is worked on, its input counts as held by a job, so a
// rescan of its folder makes no second job of it.
//
// Locks: g_csIncoming to take a ticket job and to look up limits; g_csQueues
// then g_csIncoming to look at the queued output names. No lock is held
// while a file is read or written.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/xml/XmlDocument.h"
#include "server/core/jobs/JobRecord.h"
#include "server/core/tickets/TicketPaths.h"

// The chain of tickets one ticket from outside leads to; the jobs made on it
// share it (_JOB_RECORD::ticket_chain). Touched by the ticket thread alone.
struct TicketChain {
  std::string first;                          // the first ticket's path, for the log
  std::set<std::pair<dev_t, ino_t>> tickets;  // every ticket read on the chain
  std::size_t jobs = 0;                       // the jobs the chain may make
  std::size_t jobsLeft = 0;
};

// A ticket whose own descriptions all name tickets of its size may still
// make all their jobs; a small one may name a few tickets of ordinary size.
inline constexpr std::size_t kChainJobsPerEntry = 4;
inline constexpr std::size_t kChainJobsFloor = 64;

class CTicketsProc {
 public:
  // `systemDir`: where the dispatcher writes the per-job default tickets.
  explicit CTicketsProc(std::string systemDir);

  // Handles every ticket job waiting in g_ticketJobs; returns how many.
  std::size_t RunPass();
  // Handles one ticket job; returns the number of jobs handed to the
  // incoming list.
  int HandleTicketJob(const _JOB_RECORD& ticketJob);

 private:
  int ConversionTicket(const _JOB_RECORD& ticketJob, const platform::xml::XmlNode& parameters,
                       const TicketScope& scope);
  bool CreationJob(const _JOB_RECORD& ticketJob, const platform::xml::XmlNode& element, const TicketScope& scope);
  // The input may be read (ReachInput); otherwise its refusal is logged,
  // ending with `outcome`.
  bool InputUsable(const _JOB_RECORD& ticketJob, const TicketScope& scope, const std::string& in,
                   const std::string& outcome) const;
  // Log line for a ticket or job description that makes no job.
  void Refuse(const _JOB_RECORD& ticketJob, const std::string& why) const;
  // The chain of the ticket in hand may make one more job; otherwise the
  // ticket's refusal is logged.
  bool ChainHasRoom(const _JOB_RECORD& ticketJob) const;

  std::string m_strSystemDir;
  std::shared_ptr<TicketChain> m_chain;  // the chain of the ticket in hand
  platform::xml::XmlDocument m_doc;
};
