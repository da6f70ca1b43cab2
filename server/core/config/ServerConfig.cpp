/*
 * Loads the server's XML configuration into process-wide settings and the members of
 * _SERVER_CONFIG. LoadConfiguration empties the lists, reads the file, gives one chance to choose
 * another and passes the text to LoadDocument. LoadDocumentElements then parses it under the
 * exclusive settings lock and hands the folder and mail sections to their own readers. When
 * loading returns false, g_strConfigError holds the reason, and whatever was read before the
 * failure stays set. Job threads take a consistent copy through CurrentJobSettings.
 */
#include "server/core/config/ServerConfig.h"

#include "platform/base/DecimalText.h"
#include "platform/base/SystemDir.h"
#include "platform/base/WholeFile.h"
#include "platform/protect/Protect.h"
#include "platform/xml/XmlDocument.h"
#include "server/core/config/ServerConfigXml.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/core/log/StatusList.h"

#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>

using platform::xml::NodeType;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;

std::string g_strConfigName;
std::string g_strBaseConfigName;
std::string g_strConfigError;

std::string g_failedFolder;
std::string g_processedFolder;
int g_nSourceFolder = 0;
// Initial values such as this one and the SMTP port below hold until a document names the element.
// LoadConfiguration does not restore them, so an element left out of a new document keeps its
// earlier value.
int g_nTimeOut = 20;
int g_nEngineMemoryLimit = 0;

int g_nWatchFolderCount = 0;
std::deque<_WATCH_FOLDER> g_watchFolders;
std::string g_defaultResultFolder;
std::string g_tempTicketFolder;
// Keyed by the watch folder's input path without trailing separators, as are the three maps below.
// Two sources with the same path share an entry, and the later one wins.
std::map<std::string, std::string> g_convTicketPaths;
std::map<std::string, std::string> g_convLimitPaths;
std::map<std::string, std::string> g_creationTicketPaths;
// Also holds the limit tickets of the mail accounts, under the account's index as text: "0", "1"
// and so on.
std::map<std::string, std::string> g_creationLimitPaths;

std::string g_strEmailInFolder;
std::string g_strEmailOutFolder;
int g_bSenderAuth = 0;
// Becomes true once an Email section with a check attribute is read, even one that switches mail
// off; loading again does not reset it.
bool g_bEmailSectionRead = false;
std::string g_strSmtpCcTo;
std::string g_strSmtpServer;
std::string g_strSmtpUser;
std::string g_strSmtpPassword;
int g_nSmtpPort = 25;
std::string g_strSmtpSubject;
std::string g_strSmtpReturnAddress;

namespace {

// Numbers as C's atoi reads them, held to the range of int.
int ReadNumber(const std::string& text) { return platform::DecimalToInt(text); }

std::string Trim(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(space);
  // Text made only of blanks ends here, so the npos never reaches substr.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Cuts to the record's 259 bytes without splitting a UTF-8 character.
std::string Cut259(std::string text) {
  constexpr std::size_t kMax = 259;
  if (text.size() <= kMax) return text;
  // text[end] is the first byte to be cut off; while it is a continuation byte, the cut moves left
  // to the start of its character. With a two-byte character at indexes 258 and 259, the result is
  // 258 bytes long.
  std::size_t end = kMax;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// A missing child reads as empty text, so callers cannot tell it from an empty element.
std::string ChildText(const XmlNode& parent, const char* name) {
  const XmlNode child = parent.childElement(name);
  return child ? child.text() : std::string();
}

// The whole file, cut at its first zero byte. Throws std::system_error naming
// the file when it cannot be opened or read.
std::string ReadConfigFile(const std::string& path) {
  std::error_code ec;
  std::optional<std::string> read = platform::ReadWholeFile(path, XmlDocument::kMaxFileBytes, ec);
  if (!read) throw std::system_error(ec, path);
  std::string bytes = std::move(*read);
  const std::size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

// Opens a stored password: protected values with the machine key, older
// plain ones as they stand. `what` names the password in the error, never
// its value.
bool ReadPassword(const std::string& stored, const std::string& what, std::string& plain) {
  if (const std::error_code ec = platform::protect::UnprotectValue(stored, plain)) {
    g_strConfigError = "Config file error: cannot read the protected password of " + what + " (" + ec.message() + ")";
    return false;
  }
  return true;
}

void ShowThreadRows(CStatusList* list, int threads) {
  if (!list) return;
  // The rows show one more and one less than the configured number: 4 threads give a total of 5
  // and 3 idle. The LL suffix widens the sum, which would overflow int when the configured number
  // is already the largest int.
  list->SetText(CStatusList::kTotalThreadsRow, CStatusList::kValueColumn, std::to_string(threads + 1LL));
  list->SetText(CStatusList::kIdleThreadsRow, CStatusList::kValueColumn, std::to_string(threads - 1LL));
}

}  // namespace

std::string ConfigFilePath(const std::string& systemDir, const std::string& name) {
  return systemDir + "/" + ConfigFolder + "/" + name + ".xml";
}

bool IsUsableConfigName(const std::string& name) {
  // Room for ".xml" within a 255-byte file name.
  if (name.empty() || name.size() > 251 || name == "." || name == "..") return false;
  // The cast matters where char is signed: bytes from 0x80 up would be negative, count as control
  // characters and rule out UTF-8 names.
  for (const char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

std::string GetExceptionText(const std::exception& e) {
  return "\n Exception: " + std::string(e.what()).substr(0, 255);
}

// These hooks do nothing in this class. With the name and path left as they were,
// LoadConfiguration simply tries the same file a second time.
void _SERVER_CONFIG::ChooseConfigurationFile(std::string&, std::string&) {}
void _SERVER_CONFIG::ConfigurationChosen(const std::string&) {}
void _SERVER_CONFIG::EnableEmailAuthorizationButton(bool) {}
void _SERVER_CONFIG::LoadEmailAuthorization() {}
void _SERVER_CONFIG::ClearCreationLimits() {}
void _SERVER_CONFIG::LoadCreationLimits() {}

// The lists and ticket maps are emptied before the file is read, so a failed load leaves them
// empty or partly filled, not with the earlier entries.
bool _SERVER_CONFIG::LoadConfiguration() {
  g_strConfigError.clear();
  g_watchFolders.clear();
  m_folderPriorities.clear();
  // Kept equal to the list's length, so nothing walks entries that are gone
  // when the new document has no WatchFolder section.
  g_nWatchFolderCount = 0;
  g_convTicketPaths.clear();
  g_convLimitPaths.clear();
  g_creationTicketPaths.clear();
  g_creationLimitPaths.clear();
  ClearCreationLimits();
  g_bSenderAuth = 0;

  try {
    std::string text;
    try {
      text = ReadConfigFile(m_strConfigPath);
    } catch (const std::system_error& e) {
      g_strConfigError = GetExceptionText(e);
      // The hook works on copies, so the stored name and path keep their old values until it has
      // returned.
      std::string name = g_strConfigName;
      std::string path = m_strConfigPath;
      ChooseConfigurationFile(name, path);
      g_strConfigName = name;
      m_strConfigPath = path;
      try {
        text = ReadConfigFile(m_strConfigPath);
      } catch (const std::system_error& again) {
        g_strConfigError = GetExceptionText(again);
        return false;
      }
      // The second read succeeded, so the first one's error is dropped and the chosen name also
      // becomes the base configuration.
      g_strConfigError.clear();
      g_strBaseConfigName = g_strConfigName;
      // Called before the text is parsed; the chosen file can still fail in LoadDocument.
      ConfigurationChosen(g_strConfigName);
    }
    return LoadDocument(text);
  } catch (const std::exception& e) {
    g_strConfigError = GetExceptionText(e);
    return false;
  }
}

std::shared_mutex& SettingsLock() {
  // A function-local static is built on first use, so the lock is ready even for code that runs
  // during static initialisation.
  static std::shared_mutex lock;
  return lock;
}

// Copies everything within one hold of the lock, so that values such as the SMTP server and its
// password come from the same state. The caller then works on the copy without keeping a
// configuration change waiting.
JobSettings CurrentJobSettings() {
  std::shared_lock lock(SettingsLock());
  JobSettings settings;
  settings.failedFolder = g_failedFolder;
  settings.processedFolder = g_processedFolder;
  settings.sourceFolder = g_nSourceFolder;
  settings.timeOut = g_nTimeOut;
  settings.defaultResultFolder = g_defaultResultFolder;
  settings.tempTicketFolder = g_tempTicketFolder;
  settings.smtpServer = g_strSmtpServer;
  settings.smtpPort = g_nSmtpPort;
  settings.smtpUser = g_strSmtpUser;
  settings.smtpPassword = g_strSmtpPassword;
  settings.smtpCcTo = g_strSmtpCcTo;
  settings.smtpSubject = g_strSmtpSubject;
  settings.smtpReturnAddress = g_strSmtpReturnAddress;
  return settings;
}

bool _SERVER_CONFIG::LoadDocument(const std::string& text) {
  // The job threads run on through a configuration change: they copy the
  // settings under this lock, so none sees a text half replaced.
  m_bAuthorizationDue = false;
  const bool loaded = LoadDocumentElements(text);
  // Runs even when loading failed: the flag is set at the end of the Email section, and an element
  // after it may still be refused.
  if (m_bAuthorizationDue) LoadEmailAuthorization();
  if (!loaded) return false;
  EnableEmailAuthorizationButton(g_bSenderAuth != 0);
  LoadCreationLimits();
  return true;
}

bool _SERVER_CONFIG::LoadDocumentElements(const std::string& text) {
  // Held until this method returns. The mutex is not recursive, so nothing called during the parse
  // may take SettingsLock again; CurrentJobSettings, ConfiguredResultFolders or ConfiguredRootOf
  // would deadlock here.
  std::unique_lock settings(SettingsLock());
  std::unique_ptr<XmlDocument> doc;
  try {
    doc = std::make_unique<XmlDocument>();
  } catch (const std::bad_alloc&) {
    g_strConfigError = "Cannot initialize DOM.";
    return false;
  }
  if (!doc->loadXML(text)) {
    g_strConfigError = "Cannot load config file.";
    return false;
  }
  const XmlNode root = doc->documentElement();
  if (!root) {
    g_strConfigError = "Cannot initialize DOM elements.";
    return false;
  }
  // The elements may come in any order, and a repeated simple setting overrides the earlier one.
  for (const XmlNode& node : root.childNodes()) {
    const std::string name = node.nodeName();
    const bool element = node.type() == NodeType::Element;
    if (element && (name == "LogPath" || name == "FailedFolder" || name == "ProcessedFolder")) {
      std::string value = platform::StripTrailingSeparators(node.text());
      (name == "LogPath"        ? m_strLogPath
       : name == "FailedFolder" ? g_failedFolder
                                : g_processedFolder) = std::move(value);
    } else if (element && name == "SourceFolder") {
      g_nSourceFolder = ReadNumber(node.text());
    } else if (element && name == "TimeOut") {
      g_nTimeOut = ReadNumber(node.text());
    } else if (element && name == "EngineMemoryLimit") {
      g_nEngineMemoryLimit = ReadNumber(node.text());
    } else if (element && name == "NumOfThread") {
      // The attribute is required, and checked before either number is stored, so its absence
      // leaves the boundary and the thread count as they were.
      const auto boundary = node.getAttribute("SizeBoundary");
      if (!boundary) {
        g_strConfigError = "Config file error: Wrong parameter in SizeBoundary.";
        return false;
      }
      g_nSizeBoundary = ReadNumber(*boundary);
      g_nNumOfThread = ReadNumber(node.text());
      ShowThreadRows(m_pStatusList, g_nNumOfThread);
    } else if (element && name == "WatchFolder") {
      if (!LoadWatchFolders(node)) return false;
    } else if (element && name == "Email") {
      if (!LoadEmailSettings(node)) return false;
    } else {
      // Reached by unknown elements and also by nodes that are no element at all; both stop the
      // load.
      g_strConfigError = " Unknown name " + name;
      return false;
    }
  }
  return true;
}

bool _SERVER_CONFIG::LoadWatchFolders(const XmlNode& element) {
  m_strWatchSummary.clear();
  const auto count = element.getAttribute("count");
  if (!count) {
    g_strConfigError = "Missing attribute Count";
    return false;
  }
  g_nWatchFolderCount = ReadNumber(*count);
  const auto defaultOut = element.getAttribute("defaultoutfolder");
  if (!defaultOut) {
    g_strConfigError = "Missing attribute Defaultoutfolder";
    return false;
  }
  // Everything that appends a name to the default result folder relies on
  // its ending with the separator, whoever wrote the document.
  g_defaultResultFolder =
      defaultOut->empty() ? platform::StripTrailingSeparators(std::filesystem::current_path().string()) : *defaultOut;
  // back() needs a non-empty string, which the fallback to the current directory ensures.
  // "/srv/out" becomes "/srv/out/", and the ticket folder "/srv/out/TempTickets/".
  if (g_defaultResultFolder.back() != '/') g_defaultResultFolder += '/';
  g_tempTicketFolder = g_defaultResultFolder + "TempTickets/";
  std::error_code ignored;
  // Creates a single level and drops the error: neither a folder that already exists nor one that
  // cannot be made stops the load.
  std::filesystem::create_directory(g_tempTicketFolder, ignored);

  const int allowed = ReadNumber(*count);
  int read = 0;
  for (const XmlNode& source : element.childNodes()) {
    // Stricter than the account list in ReadPop3Accounts: anything but a source element ends the
    // load.
    if (source.type() != NodeType::Element || source.nodeName() != "source") {
      g_strConfigError = "Missing node Source";
      return false;
    }
    const auto priority = source.getAttribute("Priority");
    if (!priority) {
      g_strConfigError = "Missing attribute Priority";
      return false;
    }
    // The count attribute is only an upper limit. With count 1 and two sources the second is
    // refused; with count 3 and two sources the load succeeds.
    if (++read > allowed) {
      g_pLog->WriteLine("Unknown Exception during Watch Folder parsing");
      g_strConfigError = "Attribute Priority: wrong value";
      return false;
    }
    const std::string in = ChildText(source, "In");
    m_strWatchSummary += "\t" + in + "\r\n";
    // Folder and ticket paths keep their case: the file system tells case apart.
    _WATCH_FOLDER folder{platform::StripTrailingSeparators(in),
                         platform::StripTrailingSeparators(ChildText(source, "Out"))};
    // The maps use folder.in as their key, so they must be filled before the record is moved into
    // the list.
    g_convTicketPaths[folder.in] = ChildText(source, "JTfile4Convertor");
    g_convLimitPaths[folder.in] = ChildText(source, "Limit4Convertor");
    g_creationTicketPaths[folder.in] = ChildText(source, "JTfile4Creator");
    g_creationLimitPaths[folder.in] = ChildText(source, "Limit4Creator");
    // Both lists grow at the front, which reverses the document's order but keeps a folder and its
    // priority at the same index. Change one push only together with the other.
    g_watchFolders.push_front(std::move(folder));
    m_folderPriorities.push_front(ReadNumber(*priority));
  }
  // Replaces the attribute's number with the real length, since fewer sources than announced are
  // accepted.
  g_nWatchFolderCount = static_cast<int>(g_watchFolders.size());
  return true;
}

bool _SERVER_CONFIG::LoadEmailSettings(const XmlNode& element) {
  m_emailAccounts.clear();
  m_strEmailSummary.clear();
  // The credentials are cleared before anything else, so a document that switches mail off or
  // names no user does not keep the earlier ones. The server, port, subject and addresses are not
  // cleared.
  g_strSmtpUser.clear();
  g_strSmtpPassword.clear();
  const auto check = element.getAttribute("check");
  if (!check) {
    g_strConfigError = "Missing attribute Check";
    return false;
  }
  m_bEmailEnabled = ReadNumber(*check);
  g_bEmailSectionRead = true;
  // With check at 0 the section succeeds at once: the folder attributes are not required, and the
  // account list stays empty.
  if (m_bEmailEnabled == 0) {
    m_strEmailSummary = "\tNO Email in the current configuration\r\n";
    return true;
  }
  const auto inFolder = element.getAttribute("Infolder");
  if (!inFolder) {
    g_strConfigError = "Missing attribute Email Inbox folder";
    return false;
  }
  g_strEmailInFolder = *inFolder;
  m_strEmailSummary += "\tSaveFolder = " + *inFolder + "\r\n";
  const auto outFolder = element.getAttribute("Outfolder");
  if (!outFolder) {
    g_strConfigError = "Missing attribute Outfolder";
    return false;
  }
  g_strEmailOutFolder = *outFolder;
  m_strEmailSummary += "\tOutFolder = " + *outFolder + "\r\n";

  // Children with other names are passed over, unlike unknown elements at the top level.
  for (const XmlNode& child : element.childNodes()) {
    if (child.type() != NodeType::Element) continue;
    const std::string name = child.nodeName();
    if (name == "POP3") {
      if (!ReadPop3Accounts(child)) return false;
    } else if (name == "SMTP") {
      if (!ReadSmtp(child)) return false;
    }
  }
  // Read once the settings lock is left: its messages may wait for the operator.
  m_bAuthorizationDue = g_bSenderAuth != 0;
  return true;
}

bool _SERVER_CONFIG::ReadPop3Accounts(const XmlNode& pop3) {
  // A missing Auth attribute reads as 0, which leaves out the authorization step in LoadDocument.
  g_bSenderAuth = ReadNumber(pop3.getAttribute("Auth").value_or("0"));
  // Every element is an account whatever its name; a comment is not one.
  for (const XmlNode& setting : pop3.childNodes()) {
    if (setting.type() != NodeType::Element) continue;
    m_strEmailSummary += "\tPOP Setting :\r\n";
    // The editor's reading of an account, held to the record's lengths.
    const ServerConfigAccount read = ReadConfigAccount(setting);
    _EMAIL_ACCOUNT account;
    account.server = Cut259(read.domain);
    account.account = Cut259(read.user);
    m_strEmailSummary += "\t\tPOP Server = " + account.server + "\r\n";
    m_strEmailSummary += "\t\tPOP Account = " + account.account + "\r\n";
    // A password this machine cannot open stops the loading with its reason.
    std::string password = read.password;
    // Opening the unreadable value again puts the reason and the account's name into
    // g_strConfigError; should it open this time, the plain text is used.
    if (!read.unreadablePassword.empty() &&
        !ReadPassword(read.unreadablePassword, "the POP3 account " + account.account, password))
      return false;
    account.password = Cut259(std::move(password));
    account.port = ReadNumber(read.port);
    account.convTicket = Cut259(read.convTicket);
    account.creationTicket = Cut259(read.creationTicket);
    account.convLimitTicket = Cut259(read.convLimit);
    account.creationLimitTicket = Cut259(read.creationLimit);
    // Accounts are numbered from 0 in document order. The list is emptied per Email section, not
    // here, so a second POP3 element carries the numbering on.
    const int index = static_cast<int>(m_emailAccounts.size());
    // Has to come before the account is moved away on the next line.
    g_creationLimitPaths[std::to_string(index)] = account.creationLimitTicket;
    m_emailAccounts[index] = std::move(account);
  }
  return true;
}

bool _SERVER_CONFIG::ReadSmtp(const XmlNode& smtp) {
  // Optional, as are the elements below: whatever is absent leaves its setting as it was, apart
  // from the user and password cleared by LoadEmailSettings.
  if (const auto ccto = smtp.getAttribute("ccto")) g_strSmtpCcTo = *ccto;
  for (const XmlNode& child : smtp.childNodes()) {
    if (child.type() != NodeType::Element) continue;
    const std::string name = child.nodeName();
    const std::string value = child.text();
    if (name == "Domain") {
      g_strSmtpServer = value;
      m_strEmailSummary += "\tSMTP Server = " + value + "\r\n";
    } else if (name == "UserName") {
      // The setting is trimmed, while the summary shows the text as the document has it.
      g_strSmtpUser = Trim(value);
      m_strEmailSummary += "\tSMTP User = " + value + "\r\n";
    } else if (name == "Password") {
      std::string password;
      // Blanks and line breaks around the element's text are removed before the value is opened,
      // and the opened password is trimmed as well. Unlike the server and user, it is not added to
      // the summary.
      if (!ReadPassword(Trim(value), "the SMTP account", password)) return false;
      g_strSmtpPassword = Trim(password);
    } else if (name == "Port") {
      g_nSmtpPort = ReadNumber(value);
    } else if (name == "Subject") {
      g_strSmtpSubject = value;
    } else if (name == "ReturnAddress") {
      g_strSmtpReturnAddress = value;
    }
  }
  return true;
}
