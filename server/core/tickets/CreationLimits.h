#pragma once
// Creation limitation tickets: the settings an administrator imposes on every
// PDF made for a watch folder or a mailbox. Every configuration load reads
// the tickets named in g_creationLimitPaths once; the ticket thread looks a
// job's ticket up and replaces the job's own sections by the imposed ones.
//
// A ticket that cannot be read or parsed is kept as unusable, with a log
// line: the jobs it should limit are refused rather than run without the
// administrator's limits. A marked section that cannot be used is left out
// with an error-log line of its own.
//
// g_creationLimits is guarded by g_csIncoming: the load fills a new table
// without the lock and swaps it in under it; lookups copy what they need
// under it.

#include <functional>
#include <map>
#include <string>

#include "server/core/tickets/JobPdfSettings.h"

namespace platform::xml {
class XmlNode;
}

struct CreationLimit {
  bool usable = false;
  // The limited sections: a flag set for each section marked to be used and
  // read whole. Merge, split and stitch settings are never limited.
  JobPdfSettings sections;
};

extern std::map<std::string, CreationLimit> g_creationLimits;

// Reads one limitation ticket: the root's first child element and its
// marked sections. False with `why` set when the file cannot be read or is
// not a ticket. A marked section its reader refuses (a Security section one
// of whose BIT128, PasswdOpen, PasswdChange has no Mark) is not imposed, and
// the error log gets one line naming the ticket and the section.
bool ReadCreationLimitTicket(const std::string& path, JobPdfSettings& limits, std::string& why);
// The same, from the ticket's text; `refused` (when given) is called with
// each marked section element left out that way, and nothing is logged.
bool ReadCreationLimitText(const std::string& text, JobPdfSettings& limits, std::string& why,
                           const std::function<void(const platform::xml::XmlNode&)>& refused = {});

// Rebuilds g_creationLimits from every ticket g_creationLimitPaths names
// (each path once, however many folders name it).
void LoadCreationLimits();
void ClearCreationLimits();

enum class LimitLookup { kNotLimited, kLimited, kBroken };
// The limitation of a job whose limitation ticket is `path` ("" for none).
// A ticket the load did not see (one a schedule names) is read now, without
// the lock held, and kept for the next job.
LimitLookup FindCreationLimit(const std::string& path, JobPdfSettings& limits);
