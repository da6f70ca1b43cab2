/*
 * Asks the operator for the client settings and turns them into a registry import text saved where
 * the operator chooses. GenerateClientRegFile leads the way: it takes the computer name, runs the
 * dialog, builds the text from the dialog's m_settings, asks for a path and writes the file. The
 * dialog closes with OK only once both share names have passed its checks, so the text builder
 * does no checking of its own and only escapes what it is given.
 */
#include "server/ui/PublishSettingDlg.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "platform/base/SystemDir.h"
#include "platform/files/FileMove.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/Resources.h"
#include "server/ui/EditorCommon.h"
#include "server/ui/ServerResources.h"

using platform::ui::ControlKind;

namespace {

const platform::ui::DialogTemplate kPublishTemplate{
    CPublishSettingDlg::kTemplateId,
    "Registry Setting for Client",
    {260, 150},
    {
        {1058, ControlKind::Label, "Please Input the Client Setting:", {8, 6, 244, 8}},
        {1059, ControlKind::Label, "In Folder Share Name:", {8, 22, 96, 8}},
        {CPublishSettingDlg::kIdInShare, ControlKind::Edit, "", {106, 20, 146, 12}},
        {1060, ControlKind::Label, "Out Folder Share Name:", {8, 38, 96, 8}},
        {CPublishSettingDlg::kIdOutShare, ControlKind::Edit, "", {106, 36, 146, 12}},
        {1061, ControlKind::Label, "Server Email:", {8, 54, 96, 8}},
        {CPublishSettingDlg::kIdServerEmail, ControlKind::Edit, "", {106, 52, 146, 12}},
        {1062, ControlKind::Label, "SMTP Server:", {8, 70, 96, 8}},
        {CPublishSettingDlg::kIdSmtpServer, ControlKind::Edit, "", {106, 68, 146, 12}},
        {1063, ControlKind::Label, "SMTP Port:", {8, 86, 96, 8}},
        {CPublishSettingDlg::kIdSmtpPort, ControlKind::Edit, "", {106, 84, 40, 12}},
        {1064, ControlKind::Label, "SMTP User:", {8, 102, 96, 8}},
        {CPublishSettingDlg::kIdSmtpUser, ControlKind::Edit, "", {106, 100, 146, 12}},
        {1065, ControlKind::Label, "The SMTP password is not written to the file: enter it on the client.", {8, 116, 244, 8}},
        {1, ControlKind::DefaultButton, "OK", {146, 130, 50, 15}},
        {2, ControlKind::Button, "Cancel", {202, 130, 50, 15}},
    },
    {.resizable = true}};

// A value inside a quoted registry string: backslashes doubled, quotes escaped.
std::string RegString(const std::string& value) {
  // The share path \\HOST\in, for example, comes out as \\\\HOST\\in, which the registry import
  // reads back as the original.
  std::string out;
  for (const char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Text made only of blanks gives an empty string, which is how OnOK catches a share name of
// spaces. For " ab " the first kept position is 1 and the last is 2, so two characters are taken.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// The share lambda puts the computer name in front and escapes the finished path, so its leading
// backslashes are doubled as well. Callers pass plain, unescaped values.
std::string BuildClientRegFile(const std::string& computer, const ClientRegSettings& s) {
  const auto share = [&computer](const std::string& name) { return RegString("\\\\" + computer + "\\" + name); };
  // A dword in this format is hexadecimal: port 25 is written as 19 and port 465 as 1d1. Printing
  // it in decimal would give the client a different port.
  char port[32];
  std::snprintf(port, sizeof port, "%x", static_cast<unsigned>(s.smtpPort));
  return "Windows Registry Editor Version 5.00\r\n"
         "\r\n"
         "[HKEY_CURRENT_USER\\Software\\Corvanti Inc.\\Ticketsmith\\TSGenerator]\r\n"
         "\"Type\"=dword:00000001\r\n"
         "\"WFolder\"=\"" + share(s.inShare) + "\"\r\n"
         "\"JTFolder\"=\"" + share(s.outShare) + "\"\r\n"
         "\"EmailAddress\"=\"" + RegString(s.serverEmail) + "\"\r\n"
         "\"SMTPServer\"=\"" + RegString(s.smtpServer) + "\"\r\n"
         "\"SMTPPort\"=dword:" + port + "\r\n"
         "\"SMTPUser\"=\"" + RegString(s.smtpUser) + "\"";
}

std::string ClientRegFilePath(const std::string& chosen) {
  const std::string ext = platform::ExtensionOf(chosen);
  // "client.REG" becomes "client.reg", while "client.txt" becomes "client.txt.reg".
  if (platform::EqualsNoCase(ext, ".reg")) return chosen.substr(0, chosen.size() - ext.size()) + ".reg";
  return chosen + ".reg";
}

std::string ClientRegComputerName() {
  // The zeroed buffer and the length one short of its size keep the name terminated even when it
  // is cut off.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "localhost";
  std::string name(host);
  // The host name "srv.lan.local" gives "srv"; a name without a dot stays whole.
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

CPublishSettingDlg::CPublishSettingDlg(QWidget* parent) : Dialog(parent) {
  RegisterServerResources();
  Create(kPublishTemplate);
  setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon));
}

// The UpdateData(true) call in OnOK comes through here to bring the fields into m_settings, so a
// new setting needs its line here as well as in the template.
void CPublishSettingDlg::DoDataExchange(platform::ui::DataExchange& dx) {
  using namespace platform::ui;
  DDX_Text(dx, kIdInShare, m_settings.inShare);
  DDX_Text(dx, kIdOutShare, m_settings.outShare);
  DDX_Text(dx, kIdServerEmail, m_settings.serverEmail);
  DDX_Text(dx, kIdSmtpServer, m_settings.smtpServer);
  DDX_Text(dx, kIdSmtpPort, m_settings.smtpPort);
  DDX_Text(dx, kIdSmtpUser, m_settings.smtpUser);
}

// Each refusal returns before EndDialog, so the window stays open for a correction. Only the share
// names are trimmed and checked; the mail fields are passed on as typed.
void CPublishSettingDlg::OnOK() {
  if (!UpdateData(true)) return;
  m_settings.inShare = Trim(m_settings.inShare);
  m_settings.outShare = Trim(m_settings.outShare);
  if (m_settings.inShare.empty() || m_settings.outShare.empty()) {
    TellOperator("Share Name fields cannot be empty");
    return;
  }
  static const struct {
    char c;
    const char* message;
  } kRefused[] = {
      {'.', "Character \".\" cannot be a part of share name"},
      {'/', "Character \"/\" cannot be included into share name"},
      {'\\', "Character \"\\\" cannot be included into share name"},
      {'\'', "Character \"'\" cannot be included into share name"},
      {'"', "Character \"\"\" cannot be included into share name"},
      {',', "Character \",\" cannot be included into share name"},
      {';', "Character \";\" cannot be included into share name"},
      {'[', "Character \"[\" cannot be included into share name"},
      {']', "Character \"]\" cannot be included into share name"},
  };
  // The characters form the outer loop, so table order decides which message appears. With "a/b"
  // as the in share and "c.d" as the out share, the dot is reported first. One message is shown
  // for each press of OK.
  for (const auto& refused : kRefused)
    for (const std::string* share : {&m_settings.inShare, &m_settings.outShare})
      if (share->find(refused.c) != std::string::npos) {
        TellOperator(refused.message);
        return;
      }
  EndDialog(platform::ui::kIdOk);
}

// Cancelling the settings or the save picker returns false without a message and before any file
// is opened.
bool GenerateClientRegFile(QWidget* owner) {
  const std::string computer = ClientRegComputerName();
  CPublishSettingDlg ask(owner);
  if (ask.DoModal() != platform::ui::kIdOk) return false;
  const std::string text = BuildClientRegFile(computer, ask.m_settings);
  const auto chosen = platform::ui::ChooseSaveFile(owner, "", "", "", "REG File (*.reg)");
  if (!chosen) return false;
  const std::string path = ClientRegFilePath(*chosen);
  platform::PendingFile file;
  // Each step runs only if the one before it succeeded, so ec still holds the first error when it
  // is reported, and Commit is not reached after a failed write.
  std::error_code ec = file.Open(path, 0644);
  if (!ec) ec = file.Write(text);
  if (!ec) ec = file.Commit();
  if (ec) {
    TellOperator("The file " + path + " cannot be written (" + ec.message() + ")");
    return false;
  }
  TellOperator("File has been created successfully");
  return true;
}
