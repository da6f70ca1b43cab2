#pragma once
// The settings of the configuration the server runs, and their loading from
// the configuration document "<name>.xml" in the configuration folder.
//
// The settings are process globals and members of the main window, which
// derives from _SERVER_CONFIG. A configuration change loads them while the
// intake threads are parked but the job threads (creation, conversion
// launchers and workers) run on: those take the settings a job needs as one
// copy through CurrentJobSettings, never by the globals' names, and the
// loading replaces the globals under the lock that copy is taken under.

#include <ctime>
#include <deque>
#include <exception>
#include <map>
#include <shared_mutex>
#include <string>

namespace platform::xml {
class XmlNode;
}
class CStatusList;

// Folder inside the system folder that holds every configuration document,
// "default.xml", "backup.xml" and the sender list.
inline constexpr char ConfigFolder[] = "TarnwellQuorbis";

// "<systemDir>/TarnwellQuorbis/<name>.xml". The name keeps its case.
std::string ConfigFilePath(const std::string& systemDir, const std::string& name);

// A configuration name becomes one file name in the configuration folder: not
// empty, no "/", no control character, not "." or "..", short enough for
// "<name>.xml" to be a file name.
bool IsUsableConfigName(const std::string& name);

// One watched folder: jobs dropped into `in` deliver their results to `out`.
struct _WATCH_FOLDER {
  std::string in;
  std::string out;
  bool operator==(const _WATCH_FOLDER&) const = default;
};

// One POP3 account. Texts are cut to 259 bytes (never inside a character).
struct _EMAIL_ACCOUNT {
  std::string server;
  std::string account;
  std::string password;  // plain, in memory only
  int port = 0;
  std::string convTicket;
  std::string creationTicket;
  std::string convLimitTicket;
  std::string creationLimitTicket;
};

// Name of the running configuration, the one the operator or the command line
// chose, and the reason the last loading failed.
extern std::string g_strConfigName;
extern std::string g_strBaseConfigName;
extern std::string g_strConfigError;

// General settings. g_nNumOfThread (ServerState.h) and g_nSizeBoundary
// (JobQueue.h) are loaded here as well.
extern std::string g_failedFolder;
extern std::string g_processedFolder;
extern int g_nSourceFolder;  // 0 result folder, 1 processed folder, 2 delete
extern int g_nTimeOut;       // minutes
// EngineMemoryLimit: megabytes of address space each conversion engine may
// map; 0 (the default) shares three quarters of the machine's memory among
// NumOfThread engines, at least kMinEngineMemoryMB; below 0 sets no limit.
extern int g_nEngineMemoryLimit;

// Watch folders, the last one in the document first; an In folder named
// twice has two entries. g_nWatchFolderCount is the number of entries.
extern int g_nWatchFolderCount;
extern std::deque<_WATCH_FOLDER> g_watchFolders;
// Result folder of folders without one; always ends with "/".
extern std::string g_defaultResultFolder;
// g_defaultResultFolder + "TempTickets/".
extern std::string g_tempTicketFolder;
// Tickets keyed by the In folder exactly as in g_watchFolders. The creation
// limitation map also holds each POP3 account's ticket under its index ("0", "1", ...).
extern std::map<std::string, std::string> g_convTicketPaths;
extern std::map<std::string, std::string> g_convLimitPaths;
extern std::map<std::string, std::string> g_creationTicketPaths;
extern std::map<std::string, std::string> g_creationLimitPaths;

// E-mail.
extern std::string g_strEmailInFolder;
extern std::string g_strEmailOutFolder;
extern int g_bSenderAuth;
// Raised whenever an Email section was read; the server start then restarts
// the e-mail thread and lowers it.
extern bool g_bEmailSectionRead;
extern std::string g_strSmtpCcTo;
extern std::string g_strSmtpServer;
extern std::string g_strSmtpUser;
extern std::string g_strSmtpPassword;  // plain, in memory only
extern int g_nSmtpPort;
extern std::string g_strSmtpSubject;
extern std::string g_strSmtpReturnAddress;

// What a running job reads of the settings, copied whole: a job keeps the
// settings it copied while a configuration change loads new ones.
struct JobSettings {
  std::string failedFolder;
  std::string processedFolder;
  int sourceFolder = 0;
  int timeOut = 0;
  std::string defaultResultFolder;
  std::string tempTicketFolder;
  std::string smtpServer;
  int smtpPort = 25;
  std::string smtpUser;
  std::string smtpPassword;
  std::string smtpCcTo;
  std::string smtpSubject;
  std::string smtpReturnAddress;
};
// The copy, taken under the settings lock.
[[nodiscard]] JobSettings CurrentJobSettings();
// Taken alone by the loading while it writes the settings, shared by
// CurrentJobSettings. Nothing else is to be locked under it.
std::shared_mutex& SettingsLock();

// "\n Exception: " followed by the exception's message (at most 255 characters).
std::string GetExceptionText(const std::exception& e);

// The configuration side of the main window: its settings and the loading.
// The window overrides the hooks for what only it can do.
class _SERVER_CONFIG {
 public:
  virtual ~_SERVER_CONFIG() = default;

  // Loads m_strConfigPath; false with g_strConfigError set on a fault.
  // Settings read before a fault stay in force.
  bool LoadConfiguration();
  bool LoadWatchFolders(const platform::xml::XmlNode& element);
  bool LoadEmailSettings(const platform::xml::XmlNode& element);

  std::string m_strSystemDir;   // system folder, no trailing "/"
  std::string m_strConfigPath;  // ConfigFilePath(m_strSystemDir, g_strConfigName)
  std::time_t m_scheduleEnd = 0;
  // Status list whose thread rows show NumOfThread; none in tests that do not look.
  CStatusList* m_pStatusList = nullptr;

  std::string m_strLogPath;
  int m_bEmailEnabled = 1;
  std::map<int, _EMAIL_ACCOUNT> m_emailAccounts;
  std::deque<int> m_folderPriorities;  // one per entry of g_watchFolders, same position
  std::string m_strWatchSummary;       // "\t<In>\r\n" per folder
  std::string m_strEmailSummary;

 protected:
  // The configuration file could not be opened: the configuration list lets
  // the operator pick or repair one; `name` and `path` become what it ends with.
  virtual void ChooseConfigurationFile(std::string& name, std::string& path);
  // A configuration picked that way opened: record it as the profile's
  // ConfigName and show its name.
  virtual void ConfigurationChosen(const std::string& name);
  virtual void EnableEmailAuthorizationButton(bool enable);
  virtual void LoadEmailAuthorization();
  // The creation limitation tickets of the folders and mailboxes.
  virtual void ClearCreationLimits();
  virtual void LoadCreationLimits();

 private:
  bool LoadDocument(const std::string& text);
  // The document's elements into the settings, under the settings lock.
  bool LoadDocumentElements(const std::string& text);
  // An e-mail section asked for the sender lists.
  bool m_bAuthorizationDue = false;
  bool ReadPop3Accounts(const platform::xml::XmlNode& pop3);
  bool ReadSmtp(const platform::xml::XmlNode& smtp);
};
