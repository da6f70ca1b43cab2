/*
 * Tests a configuration's settings in a fixed order and hands back the message of the first one
 * that fails, or an empty string when none does. ValidateServerConfig is the full pass: it settles
 * the general settings, delegates to ValidateEmailSettings and CheckWatchFolderRows, then walks
 * rows and accounts for folders and tickets on disk. Required texts are tested before the disk is
 * asked, so an empty field is reported as unfilled, not as a missing folder. Nothing is changed or
 * remembered between calls, so a result holds only for the disk as it was at that moment.
 */
#include "server/core/config/ServerConfigChecks.h"

#include "platform/base/WholeFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/vfs.h>

namespace {

// The error_code overload turns a failed lookup, such as a denied directory, into false instead of
// an exception.
bool FolderExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Compares the text alone: "/In" equals "/in", but "/in/" does not, because the sizes differ. The
// size test comes first since this form of std::equal would otherwise read past the end of a
// shorter b.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which bytes above 127 become where char is
           // signed.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The four tickets of a row, in the order they are checked, with the words
// that name them.
struct TicketCheck {
  // Borrowed from the row or account, which must outlive the check.
  const std::string* path;
  const char* what;
};

// An empty path means no ticket is set and passes. A failure reads, for example: The Creation
// Default Job Ticket for Watch Folder "/in" does not exist.
std::string CheckTickets(const TicketCheck (&tickets)[4], const std::string& owner) {
  for (const TicketCheck& t : tickets)
    if (!t.path->empty() && !platform::IsReadableRegularFile(*t.path))
      return std::string("The ") + t.what + " Job Ticket for " + owner + " does not exist";
  return {};
}

}  // namespace

bool IsLocalFixedFolder(const std::string& path) {
  // The root folder "/" is refused here too, being one character long.
  if (path.size() < 2 || path.front() != '/') return false;
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  // Network file systems, and the media of CD and DVD drives.
  static constexpr unsigned long kNotLocal[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x5346414F,  // AFS
      0x73757245,  // Coda
      0x564C,      // NCP
      0x9660,      // ISO 9660
      0x15013346,  // UDF
  };
  // Masking to 32 bits undoes sign extension: 0xFFFFFFFFFF534D42 becomes 0xFF534D42 and matches
  // its entry. A type without an entry counts as local.
  const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  return std::find(std::begin(kNotLocal), std::end(kNotLocal), type) == std::end(kNotLocal);
}

std::string CheckEmailFolders(const ServerConfigEmail& email) {
  if (email.check != 0 && (email.inFolder.empty() || email.outFolder.empty()))
    return "You have to set up Email Inbox Folder and Email Result Folder in order to get files via Email";
  return {};
}

std::string ValidateEmailSettings(const ServerConfigEmail& email) {
  // With e-mail off, half-filled mail settings do not block the configuration.
  if (email.check == 0) return {};
  if (email.accounts.empty()) return "It is necessary to specify at list one set of POP3 Parameters in Email section";
  if (email.smtpServer.empty()) return "Please fill SMTP Server editbox in Email section";
  if (email.inFolder.empty()) return "Please specify Email Inbox Folder in Email section";
  if (email.outFolder.empty()) return "Please specify Email Result Folder in Email section";
  if (email.smtpReturnAddress.empty()) return "Please fill Return Address editbox in Email section";
  if (!FolderExists(email.inFolder)) return "The Email Inbox folder does not exist";
  if (!FolderExists(email.outFolder)) return "The Email Result folder does not exist";
  return {};
}

std::string CheckWatchFolderRows(const std::vector<ServerConfigWatchRow>& rows, const std::string& processedFolder) {
  for (const ServerConfigWatchRow& row : rows) {
    if (EqualIgnoringCase(row.in, row.out)) return "Watch Folder and Result Folder cannot be same folder";
    if (EqualIgnoringCase(row.in, processedFolder)) return "Watch Folder and Processed Folder cannot be same folder";
  }
  return {};
}

std::string ValidateServerConfig(const ServerConfigDocument& c) {
  if (c.logPath.empty()) return "Please select a folder to save the log files in Basic Configuration section";
  if (c.processedFolder.empty()) return "Please select a folder to save processed files in Basic Configuration section";
  if (c.failedFolder.empty()) return "Please select a folder to save failed files in Basic Configuration section";
  if (c.timeOut == 0) return "TimeOut must be more than 0!";
  if (!FolderExists(c.logPath)) return "The Log Folder does not exist";
  if (!FolderExists(c.processedFolder)) return "The Processed Folder does not exist";
  if (!FolderExists(c.failedFolder)) return "The Failed Folder does not exist";
  if (std::string m = ValidateEmailSettings(c.email); !m.empty()) return m;
  // Covers all rows before the loop below starts, so a clash in the third row is reported ahead of
  // a missing folder in the first.
  if (std::string m = CheckWatchFolderRows(c.watchFolders, c.processedFolder); !m.empty()) return m;
  for (const ServerConfigWatchRow& row : c.watchFolders) {
    if (!FolderExists(row.out)) return "The Result Folder " + row.out + " does not exist";
    // Compared letter for letter, unlike the row checks above, and also while e-mail is off.
    if (row.in == c.email.inFolder || row.in == c.email.outFolder)
      return "Email Inbox Folder and Email Result Folder cannot be in the Watch list";
    if (!FolderExists(row.in)) return "The Watch folder " + row.in + " does not exist";
    const TicketCheck tickets[4] = {{&row.convTicket, "Conversion Default"},
                                    {&row.convLimit, "Conversion Limitation"},
                                    {&row.creationTicket, "Creation Default"},
                                    {&row.creationLimit, "Creation Limitation"}};
    if (std::string m = CheckTickets(tickets, "Watch Folder \"" + row.in + "\""); !m.empty()) return m;
  }
  // Account tickets are checked even when email.check is 0.
  for (const ServerConfigAccount& a : c.email.accounts) {
    const TicketCheck tickets[4] = {{&a.convTicket, "Conversion Default"},
                                    {&a.convLimit, "Conversion Limitation"},
                                    {&a.creationTicket, "Creation Default"},
                                    {&a.creationLimit, "Creation Limitation"}};
    if (std::string m = CheckTickets(tickets, "Email Account \"" + a.user + "\""); !m.empty()) return m;
  }
  return {};
}
