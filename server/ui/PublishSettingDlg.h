#pragma once
// The registration file for client computers: a text in the registry
// editor's import format that tells a client's ticket generator where it
// drops documents and tickets on this server and how it mails the server.
// "Registry Setting for Client" (template 316) asks the share names and the
// mail settings; GenerateClientRegFile asks where to save and writes it.
//
// The SMTP password is not written: the file is read by an outside program
// on another computer, which could only take it in the clear, and a file
// meant to be carried around would hold it readable to anyone. The operator
// enters the password on the client.

#include <string>

#include "platform/ui/Dialog.h"

struct ClientRegSettings {
  std::string inShare;
  std::string outShare;
  std::string serverEmail;
  std::string smtpServer;
  int smtpPort = 25;
  std::string smtpUser;
};

// The file's text for computer `computer`.
std::string BuildClientRegFile(const std::string& computer, const ClientRegSettings& settings);
// The path the file is written to for the path the operator chose: its
// extension ".reg" in any letter case becomes ".reg", any other name gets
// ".reg" appended.
std::string ClientRegFilePath(const std::string& chosen);
// This computer's name as clients reach it (the host name without its domain).
std::string ClientRegComputerName();

class CPublishSettingDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 316;
  static constexpr int kIdInShare = 1007, kIdOutShare = 32974, kIdServerEmail = 1040, kIdSmtpServer = 1018,
                       kIdSmtpPort = 1051, kIdSmtpUser = 1052;

  explicit CPublishSettingDlg(QWidget* parent = nullptr);
  ClientRegSettings m_settings;

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;
};

// The configuration dialog's "Generate Reg file for Client": the settings
// dialog, the save picker, the file. True when a file was written.
bool GenerateClientRegFile(QWidget* owner);
