#pragma once
// Shared by the intake, sender-list and result-mail tests: a private
// installation (system, inbox, result, failed, processed and ticket folders,
// both logs), the e-mail and SMTP settings pointed at it, and the sender list
// emptied before and after.

#include <filesystem>
#include <memory>
#include <string>

#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"
#include "server/mail/EmailList.h"
#include "testsupport/TestSupport.h"

namespace intaketest {

namespace fs = std::filesystem;

// A mail's bytes with the soft line breaks of its quoted-printable text
// joined again, so a long sentence can be found whole.
inline std::string JoinSoftBreaks(std::string data) {
  for (std::size_t at = 0; (at = data.find("=\r\n", at)) != std::string::npos;) data.erase(at, 3);
  return data;
}

class Installation {
 public:
  Installation() {
    for (const char* folder : {"system/TarnwellQuorbis", "logs", "inbox", "results", "failed", "processed",
                               "results/TempTickets", "tickets"})
      fs::create_directories(root_ / folder);
    g_pLog.Reset(std::make_shared<CServerLog>(Logs(), CServerLog::kLog));
    g_pErrorLog.Reset(std::make_shared<CServerLog>(Logs(), CServerLog::kErrorLog));
    g_strEmailInFolder = (root_ / "inbox").string();
    g_strEmailOutFolder = (root_ / "results").string();
    g_failedFolder = (root_ / "failed").string();
    g_processedFolder = (root_ / "processed").string();
    g_defaultResultFolder = (root_ / "results").string() + "/";
    g_tempTicketFolder = g_defaultResultFolder + "TempTickets/";
    g_nSourceFolder = 1;
    g_bSenderAuth = 0;
    g_strSmtpServer.clear();
    g_nSmtpPort = 25;
    g_strSmtpUser.clear();
    g_strSmtpPassword.clear();
    g_strSmtpCcTo.clear();
    g_strSmtpSubject = "Your PDF";
    g_strSmtpReturnAddress = "server@example.test";
    g_senderList.Clear();
  }
  ~Installation() {
    g_senderList.Clear();
    g_pLog.Reset();
    g_pErrorLog.Reset();
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  [[nodiscard]] const fs::path& Root() const { return root_.path(); }
  [[nodiscard]] std::string SystemDir() const { return (root_ / "system").string(); }
  [[nodiscard]] std::string Logs() const { return (root_ / "logs").string(); }
  [[nodiscard]] std::string LogText() const { return FilesEndingWith("Log.txt"); }
  [[nodiscard]] std::string ErrorLogText() const { return FilesEndingWith("Error.txt"); }

 private:
  [[nodiscard]] std::string FilesEndingWith(const std::string& suffix) const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(root_ / "logs")) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        text += testsupport::ReadFile(entry.path());
    }
    return text;
  }

  testsupport::TempDir root_{"quorbis-intake"};
};

}  // namespace intaketest
