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
// Everything a ticket names is held to the ticket's scope (TicketPaths.h).
// Every ticket or job description that makes no job leaves a log line saying
// why. While a ticket is worked on, its input counts as held by a job, so a
// rescan of its folder makes no second job of it.
//
// Locks: g_csIncoming to take a ticket job and to look up limits; g_csQueues
// then g_csIncoming to look at the queued output names. No lock is held
// while a file is read or written.

#include <string>

#include "platform/xml/XmlDocument.h"
#include "server/core/jobs/JobRecord.h"
#include "server/core/tickets/TicketPaths.h"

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

  std::string m_strSystemDir;
  platform::xml::XmlDocument m_doc;
};
