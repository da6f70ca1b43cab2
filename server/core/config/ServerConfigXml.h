#pragma once
// The configuration document as the configuration editor holds it: the
// exact text the editor writes, and its lenient reading back into the
// editor's values. The server's strict loading (ServerConfig.h) reads the
// same text with the same XML parser and the same password rule.

#include <optional>
#include <string>
#include <system_error>
#include <vector>

// One row of the watch-folder list.
struct ServerConfigWatchRow {
  std::string priority = "0";  // "0" Normal, "1" High
  std::string in;
  std::string out;
  std::string convTicket;
  std::string convLimit;
  std::string creationTicket;
  std::string creationLimit;
  bool operator==(const ServerConfigWatchRow&) const = default;
};

// One POP3 account.
struct ServerConfigAccount {
  std::string auth;  // carried through unchanged
  std::string domain;
  std::string user;
  std::string password;  // plain, in memory only
  // The stored text of a protected password this machine cannot open (a
  // document copied from elsewhere). It is written back as it was while the
  // password stays empty, so opening and saving such a document loses nothing.
  std::string unreadablePassword;
  std::string port;  // decimal digits, kept as text
  std::string convTicket;
  std::string convLimit;
  std::string creationTicket;
  std::string creationLimit;
  bool operator==(const ServerConfigAccount&) const = default;
};

struct ServerConfigEmail {
  int check = 0;
  std::string inFolder;
  std::string outFolder;
  int pop3Time = 10;
  int pop3Auth = 0;
  std::vector<ServerConfigAccount> accounts;
  std::string smtpCcTo;
  std::string smtpServer;
  std::string smtpUser;
  std::string smtpPassword;  // plain, in memory only
  std::string smtpUnreadablePassword;
  int smtpPort = 25;
  std::string smtpSubject;
  std::string smtpReturnAddress;
  bool operator==(const ServerConfigEmail&) const = default;
};

struct ServerConfigDocument {
  std::string logPath;
  int numOfThread = 0;
  int sizeBoundary = 0;
  std::string failedFolder;
  std::string processedFolder;
  int sourceFolder = 0;  // 0 result folder, 1 processed folder, 2 delete; other values kept as read
  int timeOut = 0;
  // The server's EngineMemoryLimit (megabytes), which no field of the editor
  // shows: written back after TimeOut only when the document had it, so an
  // edit never drops the operator's limit.
  std::optional<int> engineMemoryLimit;
  // The configuration's own default result folder, read from its document
  // and written back, so saving one configuration never hands it the
  // running server's folder.
  std::string defaultOutFolder;
  std::vector<ServerConfigWatchRow> watchFolders;
  ServerConfigEmail email;
  bool operator==(const ServerConfigDocument&) const = default;
};

namespace platform::xml {
class XmlNode;
}

// One POP3 account element (any child of `POP3`), as the editor and the
// server's loading both read it: a missing child gives an empty value, and a
// protected password this machine cannot open reads as empty with its stored
// text kept in `unreadablePassword`.
ServerConfigAccount ReadConfigAccount(const platform::xml::XmlNode& setting);

// The characters XML reserves as entities; `attribute` also the double quote.
std::string EscapeConfigText(const std::string& text, bool attribute);

// The `WatchFolder` element, from its start tag to its end line.
std::string BuildWatchFolderSection(const std::string& defaultOutFolder, const std::vector<ServerConfigWatchRow>& rows);
// The `Email` element. Non-empty passwords are protected; a failure to
// protect one is returned and `text` is left empty.
std::error_code BuildEmailSection(const ServerConfigEmail& email, std::string& text);
// The whole document.
std::error_code BuildServerConfigXml(const ServerConfigDocument& config, std::string& text);

// Reads `text` leniently (missing values take defaults, unknown elements are
// ignored). False when the text is not well-formed XML or has no root.
bool ReadServerConfigXml(const std::string& text, ServerConfigDocument& config);
// Reads the file at `path` (bounded in size); `text` receives its bytes.
bool LoadServerConfigXml(const std::string& path, ServerConfigDocument& config, std::string& text);

// Writes `text` as the whole file `path`: a temporary file beside it renamed
// when whole, mode 0600 since it holds protected passwords. A failure leaves
// the earlier file as it was.
std::error_code SaveServerConfigText(const std::string& path, const std::string& text);

// `text` with every `Password` element's content replaced by its plain value,
// so two documents that differ only by a fresh protection compare equal.
std::string PlainPasswordsForComparison(const std::string& text);
