/*
 * Turns the configuration document's XML into a ServerConfigDocument and back, and carries that
 * text from and to disk. Loading runs from LoadServerConfigXml through ReadServerConfigXml into
 * the section readers; saving composes the text with BuildServerConfigXml and its section
 * builders, then passes it to SaveServerConfigText. Passwords are plain in the structures and
 * sealed in the text, and one that cannot be opened travels in a field of its own so that a save
 * does not lose it. Builders that can fail clear their output first and fill it only on success,
 * so a caller never gets half a document.
 */
#include "server/core/config/ServerConfigXml.h"

#include "platform/base/DecimalText.h"
#include "platform/base/WholeFile.h"
#include "platform/files/FileMove.h"
#include "platform/protect/Protect.h"
#include "platform/xml/XmlDocument.h"

#include <optional>

using platform::xml::NodeType;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;

namespace {

// Esc is for element text and Attr for values written between double quotes, where a bare quote
// would end the attribute early.
std::string Esc(const std::string& text) { return EscapeConfigText(text, false); }
std::string Attr(const std::string& text) { return EscapeConfigText(text, true); }

// Seals a password for the document; an empty one stays empty, and one this
// machine could not open is written back as it was stored.
std::error_code StoredPassword(const std::string& plain, const std::string& unreadable, std::string& stored) {
  stored.clear();
  // A plain password wins over the kept one, so entering a new password replaces the unreadable
  // one. With both empty, the element is written empty.
  if (plain.empty()) {
    stored = unreadable;
    return {};
  }
  return platform::protect::ProtectValue(plain, stored);
}

// Protected and older plain passwords alike; a protected one this machine
// cannot open reads as empty and is kept aside in `unreadable`.
void ReadPassword(const std::string& stored, std::string& plain, std::string& unreadable) {
  plain.clear();
  unreadable.clear();
  // The result tests true on failure. Clearing plain again keeps anything a failed attempt left
  // there from passing as the password.
  if (platform::protect::UnprotectValue(stored, plain)) {
    plain.clear();
    unreadable = stored;
  }
}

int ReadInt(const std::string& text) { return platform::DecimalToInt(text); }

// Sets `value` from the child element `name` when there is one.
bool ChildInto(const XmlNode& parent, const char* name, std::string& value) {
  // An absent child leaves value untouched, while a present but empty one overwrites it. Defaults
  // and inherited values rely on that difference.
  const XmlNode child = parent.childElement(name);
  if (!child) return false;
  value = child.text();
  return true;
}

void ReadWatchFolderSection(const XmlNode& section, ServerConfigDocument& config) {
  const auto count = section.getAttribute("count");
  // The count only opens the section; the rows come from the source elements themselves, so
  // count="1" with three sources gives three rows. Without a count of at least 1 everything is
  // skipped, defaultoutfolder included.
  if (!count || ReadInt(*count) < 1) return;
  if (const auto defaultOut = section.getAttribute("defaultoutfolder")) config.defaultOutFolder = *defaultOut;
  // A child missing from a source keeps the previous source's value.
  ServerConfigWatchRow row;
  for (const XmlNode& source : section.childNodes()) {
    // The first child that is not a source element ends the list; sources after it are not read.
    if (source.type() != NodeType::Element || source.nodeName() != "source") break;
    // Priority is not inherited: a source without it gets "0", whatever the one before had. If the
    // first source has Out "/out" and the second has no Out element, the second row also gets
    // "/out".
    row.priority = source.getAttribute("Priority").value_or("0");
    ChildInto(source, "In", row.in);
    ChildInto(source, "Out", row.out);
    ChildInto(source, "JTfile4Convertor", row.convTicket);
    ChildInto(source, "Limit4Convertor", row.convLimit);
    ChildInto(source, "JTfile4Creator", row.creationTicket);
    ChildInto(source, "Limit4Creator", row.creationLimit);
    // Stores a copy, so row keeps its values for the next source.
    config.watchFolders.push_back(row);
  }
}

}  // namespace

ServerConfigAccount ReadConfigAccount(const XmlNode& setting) {
  // Starts afresh for each setting, so unlike a watch row an account inherits nothing from the one
  // before it.
  ServerConfigAccount account;
  account.auth = setting.getAttribute("auth").value_or("");
  ChildInto(setting, "Domain", account.domain);
  ChildInto(setting, "UserName", account.user);
  std::string stored;
  ChildInto(setting, "Password", stored);
  ReadPassword(stored, account.password, account.unreadablePassword);
  ChildInto(setting, "Port", account.port);
  ChildInto(setting, "JTfile4Convertor", account.convTicket);
  ChildInto(setting, "Limit4Convertor", account.convLimit);
  ChildInto(setting, "JTfile4Creator", account.creationTicket);
  ChildInto(setting, "Limit4Creator", account.creationLimit);
  return account;
}

namespace {

// Elements that are missing leave the values already in email, so the structure's defaults hold
// for whatever the document omits.
void ReadSmtp(const XmlNode& smtp, ServerConfigEmail& email) {
  if (const auto ccto = smtp.getAttribute("ccto")) email.smtpCcTo = *ccto;
  ChildInto(smtp, "Domain", email.smtpServer);
  ChildInto(smtp, "UserName", email.smtpUser);
  std::string stored;
  // Read only when the element exists; otherwise an empty stored text would replace the password
  // and its kept unreadable form.
  if (ChildInto(smtp, "Password", stored)) ReadPassword(stored, email.smtpPassword, email.smtpUnreadablePassword);
  std::string port;
  if (ChildInto(smtp, "Port", port)) email.smtpPort = ReadInt(port);
  ChildInto(smtp, "Subject", email.smtpSubject);
  ChildInto(smtp, "ReturnAddress", email.smtpReturnAddress);
}

void ReadEmailSection(const XmlNode& section, ServerConfigEmail& email) {
  const auto check = section.getAttribute("check");
  // Without the check attribute the whole section is ignored and email keeps its defaults,
  // accounts included.
  if (!check) return;
  email.check = ReadInt(*check);
  email.inFolder = section.getAttribute("Infolder").value_or("");
  email.outFolder = section.getAttribute("Outfolder").value_or("");
  for (const XmlNode& child : section.childNodes()) {
    // Other node kinds are passed over here, where the watch-folder reader would stop.
    if (child.type() != NodeType::Element) continue;
    const std::string name = child.nodeName();
    if (name == "POP3") {
      // A missing Time reads as 10 and a missing Auth as 0. Should POP3 occur twice, the later
      // element sets both numbers, while the accounts of both are collected.
      email.pop3Time = ReadInt(child.getAttribute("Time").value_or("10"));
      email.pop3Auth = ReadInt(child.getAttribute("Auth").value_or("0"));
      // An account without a server is kept as well: dropping it would lose
      // it at the next save.
      for (const XmlNode& setting : child.childNodes())
        if (setting.type() == NodeType::Element) email.accounts.push_back(ReadConfigAccount(setting));
    } else if (name == "SMTP") {
      ReadSmtp(child, email);
    }
  }
}

}  // namespace

std::string EscapeConfigText(const std::string& text, bool attribute) {
  return platform::xml::EscapeText(text, attribute ? platform::xml::Quotes::kDouble : platform::xml::Quotes::kKeep);
}

std::string BuildWatchFolderSection(const std::string& defaultOutFolder,
                                    const std::vector<ServerConfigWatchRow>& rows) {
  // The count must match the rows at least in being above 0, since the reader skips a section with
  // count="0".
  std::string text = "<WatchFolder count=\"" + std::to_string(rows.size()) + "\" defaultoutfolder=\"" +
                     Attr(defaultOutFolder) + "\">\r\n";
  for (const ServerConfigWatchRow& row : rows) {
    text += "\t\t\t <source Priority=\"" + Attr(row.priority) + "\">\r\n";
    // All six children are written even when empty. Leaving out an empty Limit4Convertor, say,
    // would make the reader give this row the limit of the row before it.
    text += "\t\t\t <In>" + Esc(row.in) + "</In>\r\n";
    text += "\t\t\t <Out>" + Esc(row.out) + "</Out>\r\n";
    text += "\t\t\t <JTfile4Convertor>" + Esc(row.convTicket) + "</JTfile4Convertor>\r\n";
    text += "\t\t\t <Limit4Convertor>" + Esc(row.convLimit) + "</Limit4Convertor>\r\n";
    text += "\t\t\t <JTfile4Creator>" + Esc(row.creationTicket) + "</JTfile4Creator>\r\n";
    text += "\t\t\t <Limit4Creator>" + Esc(row.creationLimit) + "</Limit4Creator>\r\n";
    text += "\t\t\t </source>\r\n";
  }
  text += "</WatchFolder>\r\n";
  return text;
}

std::error_code BuildEmailSection(const ServerConfigEmail& email, std::string& text) {
  text.clear();
  std::string out = "<Email check=\"" + std::to_string(email.check) + "\" Infolder=\"" + Attr(email.inFolder) +
                    "\" Outfolder=\"" + Attr(email.outFolder) + "\">\r\n";
  out += "\t\t\t<POP3 Time=\"" + std::to_string(email.pop3Time) + "\" Auth=\"" + std::to_string(email.pop3Auth) +
         "\">\r\n\t\t\t";
  for (const ServerConfigAccount& account : email.accounts) {
    std::string password;
    // A password that cannot be sealed abandons the whole section, so it is neither written in
    // plain form nor silently dropped.
    if (const std::error_code ec = StoredPassword(account.password, account.unreadablePassword, password)) return ec;
    out += "\t\t\t\t<Setting auth=\"" + Attr(account.auth) + "\">\r\n";
    out += "\t\t\t\t<Domain>" + Esc(account.domain) + "</Domain>\r\n";
    out += "\t\t\t\t<UserName>" + Esc(account.user) + "</UserName>\r\n";
    out += "\t\t\t\t<Password>" + Esc(password) + "</Password>\r\n";
    out += "\t\t\t\t<Port>" + Esc(account.port) + "</Port>\r\n";
    out += "\t\t\t\t <JTfile4Convertor>" + Esc(account.convTicket) + "</JTfile4Convertor>\r\n";
    out += "\t\t\t\t <Limit4Convertor>" + Esc(account.convLimit) + "</Limit4Convertor>\r\n";
    out += "\t\t\t\t <JTfile4Creator>" + Esc(account.creationTicket) + "</JTfile4Creator>\r\n";
    out += "\t\t\t\t <Limit4Creator>" + Esc(account.creationLimit) + "</Limit4Creator>\r\n";
    out += "\t\t\t\t </Setting>\r\n";
  }
  std::string smtpPassword;
  // Same rule as for the accounts; out is discarded and text stays empty.
  if (const std::error_code ec = StoredPassword(email.smtpPassword, email.smtpUnreadablePassword, smtpPassword))
    return ec;
  out += "\t\t\t</POP3>\r\n";
  out += "\t\t\t<SMTP ccto=\"" + Attr(email.smtpCcTo) + "\">\r\n";
  out += "\t\t\t<Domain>" + Esc(email.smtpServer) + "</Domain>\r\n";
  out += "\t\t\t<UserName>" + Esc(email.smtpUser) + "</UserName>\r\n";
  out += "\t\t\t<Password>" + Esc(smtpPassword) + "</Password>\r\n";
  out += "\t\t\t<Port>" + std::to_string(email.smtpPort) + "</Port>\r\n";
  // Always written empty; ReadSmtp does not read it back.
  out += "\t\t\t<SSL></SSL>\r\n";
  out += "\t\t\t<Subject>" + Esc(email.smtpSubject) + "</Subject>\r\n";
  out += "\t\t\t<ReturnAddress>" + Esc(email.smtpReturnAddress) + "</ReturnAddress>\r\n";
  out += "\t\t\t</SMTP>\r\n";
  out += "\t\t\t</Email>\r\n";
  // The only point where the caller's text is filled, after every password has been sealed.
  text = std::move(out);
  return {};
}

std::error_code BuildServerConfigXml(const ServerConfigDocument& config, std::string& text) {
  text.clear();
  std::string email;
  // Built first because sealing passwords is the one step here that reports an error. The finished
  // section is appended after the watch folders.
  if (const std::error_code ec = BuildEmailSection(config.email, email)) return ec;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Quorbis>\r\n";
  out += "\t<LogPath>" + Esc(config.logPath) + "</LogPath>\r\n";
  out += "\t<NumOfThread SizeBoundary=\"" + std::to_string(config.sizeBoundary) + "\">" +
         std::to_string(config.numOfThread) + "</NumOfThread>\r\n";
  out += "\t<FailedFolder>" + Esc(config.failedFolder) + "</FailedFolder>\r\n";
  out += "\t<ProcessedFolder>" + Esc(config.processedFolder) + "</ProcessedFolder>\r\n";
  out += "\t<SourceFolder>" + std::to_string(config.sourceFolder) + "</SourceFolder>\r\n";
  out += "\t<TimeOut>" + std::to_string(config.timeOut) + "</TimeOut>\r\n";
  // The limit is optional: a document that came without the element is saved without it, while a
  // limit set to 0 is written as 0.
  if (config.engineMemoryLimit)
    out += "\t<EngineMemoryLimit>" + std::to_string(*config.engineMemoryLimit) + "</EngineMemoryLimit>\r\n";
  out += "\t" + BuildWatchFolderSection(config.defaultOutFolder, config.watchFolders) + email + "</Quorbis>";
  text = std::move(out);
  return {};
}

bool ReadServerConfigXml(const std::string& text, ServerConfigDocument& config) {
  // Resetting first means a text that fails to parse leaves default settings, not those of an
  // earlier load.
  config = ServerConfigDocument{};
  XmlDocument doc;
  if (!doc.loadXML(text)) return false;
  const XmlNode root = doc.documentElement();
  if (!root) return false;
  // Elements of other names are ignored, and so would be absent from a document built from config.
  // A repeated simple element takes its last value, but repeated WatchFolder and Email sections
  // add their rows and accounts.
  for (const XmlNode& node : root.childNodes()) {
    if (node.type() != NodeType::Element) continue;
    const std::string name = node.nodeName();
    if (name == "LogPath") {
      config.logPath = node.text();
    } else if (name == "NumOfThread") {
      const auto boundary = node.getAttribute("SizeBoundary");
      // Both numbers depend on the attribute: NumOfThread with text 4 but no SizeBoundary gives 0
      // for each.
      config.sizeBoundary = boundary ? ReadInt(*boundary) : 0;
      config.numOfThread = boundary ? ReadInt(node.text()) : 0;
    } else if (name == "FailedFolder") {
      config.failedFolder = node.text();
    } else if (name == "ProcessedFolder") {
      config.processedFolder = node.text();
    } else if (name == "SourceFolder") {
      config.sourceFolder = ReadInt(node.text());
    } else if (name == "TimeOut") {
      config.timeOut = ReadInt(node.text());
    } else if (name == "EngineMemoryLimit") {
      config.engineMemoryLimit = ReadInt(node.text());
    } else if (name == "WatchFolder") {
      ReadWatchFolderSection(node, config);
    } else if (name == "Email") {
      ReadEmailSection(node, config.email);
    }
  }
  return true;
}

// When the file cannot be read, config and text stay as they were. When it is read but does not
// parse, text holds its content and config the defaults, so false alone does not tell the two
// cases apart.
bool LoadServerConfigXml(const std::string& path, ServerConfigDocument& config, std::string& text) {
  std::error_code ec;
  std::optional<std::string> bytes = platform::ReadWholeFile(path, XmlDocument::kMaxFileBytes, ec);
  if (!bytes) return false;
  text = std::move(*bytes);
  return ReadServerConfigXml(text, config);
}

std::error_code SaveServerConfigText(const std::string& path, const std::string& text) {
  platform::PendingFile file;
  // Mode 0600 limits reading and writing to the owner, as the document carries mail account names
  // and passwords. The steps must run in this order, and a failed open or write returns before
  // Commit.
  if (const std::error_code ec = file.Open(path, 0600)) return ec;
  if (const std::error_code ec = file.Write(text)) return ec;
  return file.Commit();
}

// Gives the text with its sealed passwords opened, so two documents can be compared by the
// passwords themselves and not by their sealed form. The result holds them in plain form and is
// meant for comparing, not for storing. It searches for the exact tags, as the builder writes
// them; a Password tag with attributes would not be found.
std::string PlainPasswordsForComparison(const std::string& text) {
  static constexpr std::string_view kOpen = "<Password>";
  static constexpr std::string_view kClose = "</Password>";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find(kOpen, at);
    if (open == std::string::npos) break;
    const std::size_t start = open + kOpen.size();
    const std::size_t close = text.find(kClose, start);
    // An opening tag without its closing one ends the search, and the rest is copied unchanged.
    if (close == std::string::npos) break;
    // The piece includes the opening tag. For "a<Password>X</Password>b", open is 1, start 11 and
    // close 12: "a<Password>" is copied here, then the opened X, and the tail from 12 brings
    // "</Password>b".
    out.append(text, at, start - at);
    std::string plain;
    // A value that cannot be opened stands as stored, so it still takes part in the comparison.
    if (platform::protect::UnprotectValue(text.substr(start, close - start), plain))
      plain = text.substr(start, close - start);
    out += plain;
    // Continues at the closing tag, not behind it, so that the next piece or the tail copies it.
    at = close;
  }
  // Without any password, at is still 0 and this copies the whole text.
  out.append(text, at, std::string::npos);
  return out;
}
