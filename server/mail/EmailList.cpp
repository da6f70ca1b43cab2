/*
 * Keeps the allowed and rejected mail senders in one shared list, g_senderList, and decides from
 * it whether a sender is accepted. LoadEmailAuthorization fills the list from an XML file under
 * the system folder, CheckSender looks senders up and adds unknown ones as rejected, and
 * SaveEmailAuthorization writes the list back. The list's mutex is held for one operation at a
 * time, so parsing, file writes and mail run outside it. A save does nothing until a load has read
 * the file or found that there is none.
 */
#include "server/mail/EmailList.h"

#include <utility>

#include "platform/files/FileMove.h"
#include "platform/xml/XmlDocument.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/conversion/ErrorReportSmtp.h"
#include "server/core/intake/Dispatcher.h"
#include "server/core/log/ServerLog.h"

CEmailList g_senderList;

namespace {

constexpr char kRejectionSubject[] = "Tarnwell Quorbis: Your account is not authorized";
constexpr char kRejectionBody[] =
    "Sorry, based on the Administrator settings, your email address is not authorized! Please contact administrator!";
// A sender list is a few thousand addresses at most; a bigger file is no list.
constexpr std::size_t kMaxDocumentBytes = 16u << 20;

void AppendItem(std::string& run, const std::string& entry) {
  run += "\r\n\t\t<Email>";
  run += EscapeXmlText(entry);
  run += "</Email>";
}

}  // namespace

// A key already present keeps its status, and the result is then false.
bool CEmailList::Insert(const std::string& key, const std::string& status) {
  std::lock_guard lock(m_mutex);
  return m_entries.emplace(key, status).second;
}

std::optional<std::string> CEmailList::Find(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) return std::nullopt;
  return it->second;
}

CEmailList::Entries CEmailList::Snapshot() const {
  std::lock_guard lock(m_mutex);
  return m_entries;
}

// The entries and the loaded flag change under one lock, so no reader sees the new list with the
// old flag.
void CEmailList::ReplaceLoaded(Entries entries) {
  std::lock_guard lock(m_mutex);
  m_entries = std::move(entries);
  m_bLoaded = true;
}

bool CEmailList::WasLoaded() const {
  std::lock_guard lock(m_mutex);
  return m_bLoaded;
}

void CEmailList::Clear() {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
  m_bLoaded = false;
}

std::string BuildEmailAuthXml(const CEmailList::Entries& entries) {
  std::vector<std::string> allowed;
  std::vector<std::string> rejected;
  // Any status other than kSenderAllowed counts as rejected.
  for (const auto& [key, status] : entries) (status == kSenderAllowed ? allowed : rejected).push_back(key);
  return BuildEmailAuthXml(allowed, rejected);
}

std::string BuildEmailAuthXml(const std::vector<std::string>& allowedList, const std::vector<std::string>& rejectedList) {
  std::string allowed;
  std::string rejected;
  for (const std::string& entry : allowedList) AppendItem(allowed, entry);
  for (const std::string& entry : rejectedList) AppendItem(rejected, entry);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Quorbis>\r\n\t<Allowed>" + allowed +
         "\r\n\t</Allowed>\r\n\t<Rejected>" + rejected + "\r\n\t</Rejected>\r\n</Quorbis>";
}

bool ParseEmailAuthXml(std::string_view text, CEmailList::Entries& entries) {
  std::vector<EmailAuthItem> items;
  if (!ParseEmailAuthItems(text, items)) return false;
  // The first mention of an address wins: one that stands in both lists gets the status of the
  // list that comes first in the document.
  for (auto& [list, entry] : items) entries.emplace(std::move(entry), std::move(list));
  return true;
}

bool ParseEmailAuthItems(std::string_view text, std::vector<EmailAuthItem>& items) {
  platform::xml::XmlDocument document;
  if (!document.loadXML(text)) return false;
  const platform::xml::XmlNode root = document.documentElement();
  if (!root) return false;
  for (platform::xml::XmlNode list = root.firstChild(); list; list = list.nextSibling()) {
    if (list.type() != platform::xml::NodeType::Element) continue;
    const std::string name = list.nodeName();
    // Elements with other names are skipped, so they are gone from the file after the next save.
    if (name != kSenderAllowed && name != kSenderRejected) continue;
    for (platform::xml::XmlNode item = list.firstChild(); item; item = item.nextSibling())
      items.emplace_back(name, item.text());
  }
  return true;
}

std::string EmailAuthorizationPath(const std::string& systemDir) {
  return platform::JoinPath(platform::JoinPath(systemDir, ConfigFolder), "EmailAuthorization");
}

void LoadEmailAuthorization(const std::string& systemDir) {
  const std::string path = EmailAuthorizationPath(systemDir);
  CEmailList::Entries entries;
  std::string text;
  const std::error_code readError = platform::ReadRegularFile(path, text, kMaxDocumentBytes);
  // A missing file counts as a loaded, empty list, which lets the next save create it.
  if (readError == std::errc::no_such_file_or_directory) {
    g_senderList.ReplaceLoaded({});
    return;
  }
  if (readError || !ParseEmailAuthXml(text, entries)) {
    // The operator's stored lists stay on disk as they are: the list in
    // memory is empty and counts as never loaded, so no save writes it.
    g_senderList.Clear();
    const std::string reason = readError ? readError.message() : "it is not a well-formed document";
    if (const auto log = g_pErrorLog.Get())
      log->WriteLine("The sender lists in " + path + " cannot be read (" + reason +
                     "); every sender counts as unknown and the file is left unchanged");
    return;
  }
  g_senderList.ReplaceLoaded(std::move(entries));
}

void SaveEmailAuthorization(const std::string& systemDir) {
  if (!g_senderList.WasLoaded()) return;
  const std::error_code error =
      platform::ReplaceFileContents(EmailAuthorizationPath(systemDir), BuildEmailAuthXml(g_senderList.Snapshot()));
  (void)error;  // the list stays in memory and is written at the next save
}

bool CheckSender(const std::string& sender) {
  std::string domainKey;
  if (const auto at = sender.find('@'); at != std::string::npos && at > 0) domainKey = "*" + sender.substr(at);
  bool allowed = false;
  if (const auto domain = g_senderList.Find(domainKey)) {
    allowed = *domain == kSenderAllowed;
  } else if (const auto own = g_senderList.Find(sender)) {
    allowed = *own == kSenderAllowed;
  } else {
    // Recorded as rejected, the sender shows up in the file at the next save.
    g_senderList.Insert(sender, kSenderRejected);
  }
  if (allowed) return true;
  (void)SendServerMail(sender, kRejectionSubject, kRejectionBody);
  return false;
}
