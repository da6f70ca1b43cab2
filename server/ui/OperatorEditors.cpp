// The main window's commands that open the configuration list, the two
// schedulers and the sender-list editor.
#include "platform/ui/Dialog.h"
#include "server/core/config/ServerConfig.h"
#include "server/mail/EmailList.h"
#include "server/ui/AppProfile.h"
#include "server/ui/ConfigFileDlg.h"
#include "server/ui/ConfigScheduleDlg.h"
#include "server/ui/EmailAuthSetDlg.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ScheduleDlg.h"

std::optional<ConfigurationChoice> CQuorbisDlg::ChooseConfiguration() {
  CConfigFileDlg list(this);
  list.m_strBase = m_strSystemDir;
  list.m_strCurrentName = g_strConfigName;
  list.m_strConfigPath = m_strConfigPath;
  list.m_scheduleEnd = m_scheduleEnd;
  const int result = list.DoModal();
  // A renamed configuration keeps its part: the one the server returns to
  // when no schedule is in force, and the one the next start runs.
  for (const auto& [oldName, newName] : list.m_renames) {
    if (g_strBaseConfigName == oldName) g_strBaseConfigName = newName;
    if (ReadProfileConfigName() == oldName) WriteProfileConfigName(newName);
  }
  ConfigurationChoice choice;
  choice.setAsCurrent = result == platform::ui::kIdOk;
  choice.name = list.m_strCurrentName;
  choice.path = list.m_strConfigPath.empty() ? ConfigFilePath(m_strSystemDir, choice.name) : list.m_strConfigPath;
  choice.runningEdited = list.m_bChanged != 0;
  return choice;
}

void CQuorbisDlg::OnScheduleConfig() {
  CConfigScheduleDlg scheduler(this);
  scheduler.m_strBase = m_strSystemDir;
  scheduler.m_strCurrentName = g_strConfigName;
  scheduler.DoModal();
}

void CQuorbisDlg::OnScheduleFile() {
  CScheduleDlg scheduler(m_bEmailEnabled, this);
  scheduler.DoModal();
}

void CQuorbisDlg::OnEmailAuthorization() {
  // The window reads the lists as the server holds them, senders met since
  // the last load included.
  SaveEmailAuthorization();
  CEmailAuthSetDlg editor(m_strSystemDir, this);
  editor.m_bUseAuthorization = g_bSenderAuth;
  if (editor.DoModal() == platform::ui::kIdOk) LoadEmailAuthorization();
}
