/*
 * Keeps a table of limitation tickets by path and answers lookups from it. The configuration load
 * and a lookup that misses both go through ReadLimit, which reads the file, parses it and turns
 * any failure into a stored entry. File reading and logging happen before this code takes
 * g_csIncoming, so the lock covers just the table accesses.
 */
#include "server/core/tickets/CreationLimits.h"

#include <mutex>

#include "platform/files/FileMove.h"
#include "platform/xml/XmlDocument.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/tickets/TicketSectionReaders.h"
#include "platform/dailylog/DailyLogFile.h"

using platform::xml::NodeType;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;

std::map<std::string, CreationLimit> g_creationLimits;

namespace {

// A limitation ticket is a small document; anything near this is not one.
constexpr std::size_t kLimitTicketMax = 4u << 20;

// A failed read still returns an entry, with usable false. The caller stores it, so later lookups
// of that path get kBroken without another read and log line until the table is rebuilt or
// cleared.
CreationLimit ReadLimit(const std::string& path) {
  CreationLimit limit;
  std::string why;
  limit.usable = ReadCreationLimitTicket(path, limit.sections, why);
  if (!limit.usable) {
    const std::string line = "Error: Creation limitation ticket \"" + platform::EscapeControlCharacters(path) +
                             "\" cannot be used (" + why + "); jobs it limits are refused";
    g_pLog->WriteLine(line);
    g_pErrorLog->WriteLine(line);
  }
  return limit;
}

}  // namespace

bool ReadCreationLimitTicket(const std::string& path, JobPdfSettings& limits, std::string& why) {
  std::string text;
  // The helper's result tests true on failure, the opposite of this function's own.
  if (platform::ReadRegularFile(path, text, kLimitTicketMax)) {
    why = "cannot be read";
    return false;
  }
  return ReadCreationLimitText(text, limits, why, [&path](const XmlNode& section) {
    LogRefusedSection("Creation limitation ticket", path, section);
  });
}

bool ReadCreationLimitText(const std::string& text, JobPdfSettings& limits, std::string& why,
                           const std::function<void(const XmlNode&)>& refused) {
  XmlDocument doc;
  if (!doc.loadXML(text)) {
    why = "not XML";
    return false;
  }
  const XmlNode root = doc.documentElement();
  if (!root) {
    why = "no root element";
    return false;
  }
  // Only the root's first element holds the limits.
  XmlNode tickets;
  for (XmlNode child = root.firstChild(); child && !tickets; child = child.nextSibling())
    if (child.type() == NodeType::Element) tickets = child;
  if (!tickets) {
    why = "no ticket element";
    return false;
  }
  // Unknown elements, kOtherSettings and unmarked sections are passed over without calling
  // refused. A ticket in which nothing is imposed still returns true and so counts as usable.
  for (XmlNode child = tickets.firstChild(); child; child = child.nextSibling()) {
    if (child.type() != NodeType::Element) continue;
    JobPdfSection section;
    if (!SectionForElement(child.nodeName(), section) || section == JobPdfSection::kOtherSettings) continue;
    if (!SectionMarked(child)) continue;
    // A fresh object for each section, so whatever a refused section had already filled in does
    // not reach limits.
    JobPdfSettings read;
    if (!ReadJobTicketSection(child, section, read)) {
      if (refused) refused(child);
      continue;
    }
    // The whole section is replaced, so when a section occurs twice the later usable one wins.
    limits.CopySection(section, read);
    limits.Mark(section, true);
  }
  return true;
}

void LoadCreationLimits() {
  std::map<std::string, CreationLimit> table;
  for (const auto& [key, path] : g_creationLimitPaths) {
    if (path.empty() || table.count(path) != 0) continue;
    table.emplace(path, ReadLimit(path));
  }
  std::lock_guard lock(g_csIncoming);
  g_creationLimits = std::move(table);
}

void ClearCreationLimits() {
  std::lock_guard lock(g_csIncoming);
  g_creationLimits.clear();
}

// The limits argument is written only when kLimited is returned.
LimitLookup FindCreationLimit(const std::string& path, JobPdfSettings& limits) {
  if (path.empty()) return LimitLookup::kNotLimited;
  {
    std::lock_guard lock(g_csIncoming);
    const auto it = g_creationLimits.find(path);
    if (it != g_creationLimits.end()) {
      if (!it->second.usable) return LimitLookup::kBroken;
      limits = it->second.sections;
      return LimitLookup::kLimited;
    }
  }
  CreationLimit read = ReadLimit(path);
  std::lock_guard lock(g_csIncoming);
  // Another thread may have added the same path while the file was being read. In that case
  // emplace keeps the existing entry, and the answer below comes from it, not from this thread's
  // own read.
  const auto [it, added] = g_creationLimits.emplace(path, std::move(read));
  if (!it->second.usable) return LimitLookup::kBroken;
  limits = it->second.sections;
  return LimitLookup::kLimited;
}
