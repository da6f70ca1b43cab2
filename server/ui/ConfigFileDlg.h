#pragma once
// The list of named configurations ("Existing Configurations", template 307):
// make one current, create, edit, delete, rename and reset them. A rename
// and a delete keep the configuration schedule (table schedule_config) in
// step: its rows change only once the file itself was renamed or deleted.
//
// The configuration files are "<name>.xml" in the configuration folder;
// "backup.xml" holds the initial settings and is never listed, "default"
// can be neither deleted nor renamed and comes back from the backup when no
// configuration is left.

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"
#include "server/ui/ConfigDlg.h"

// The configuration names of the folder, sorted: the titles of its regular
// "*.xml" files except "backup". When there is none, "default.xml" is made
// from "backup.xml" and "default" listed; `rebuilt` then tells so.
std::vector<std::string> ListConfigurationNames(const std::string& baseFolder, bool* rebuilt = nullptr);
// Writes the whole content of configuration `from` (up to its first zero
// byte) as configuration file `toPath`, replacing it whole and private to
// the owner like every configuration (it holds passwords). False with
// `reason` when the source cannot be read or the target written.
bool CopyConfigurationText(const std::string& fromPath, const std::string& toPath, std::string& reason);

class CConfigFileDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 307;
  static constexpr int kIdList = 1032, kIdCurrentLabel = 1093, kIdSetAsCurrent = 1, kIdNew = 1010, kIdEdit = 1011,
                       kIdDelete = 1042, kIdRename = 1012, kIdReset = 1013, kIdClose = 2;

  explicit CConfigFileDlg(QWidget* parent = nullptr);

  // The first entry whose text is exactly `name` is selected; its index, -1 when none.
  int SelectByName(const std::string& name);

  // Set by the caller before the run, read after it.
  std::string m_strBase;           // the system folder
  std::string m_strCurrentName;    // the running configuration
  std::string m_strConfigPath;     // its file
  std::time_t m_scheduleEnd = 0;   // end of the scheduled configuration running now, 0 none
  int m_bChanged = 0;
  // Every rename of the run, old name and new name, in order.
  std::vector<std::pair<std::string, std::string>> m_renames;

 protected:
  bool OnInitDialog() override;
  void OnSize(int, int) override { m_layout.Layout(); }
  void OnOK() override { OnSetAsCurrent(); }

 private:
  void OnSetAsCurrent();
  void OnNew();
  void OnEdit();
  void OnDelete();
  void OnRename();
  void OnResetToInitial();
  void ShowCurrent();
  [[nodiscard]] std::string Selected() const;
  [[nodiscard]] std::string PathOf(const std::string& name) const;
  void InsertName(int at, const std::string& name);
  void RemoveName(int at);
  CDlgLayout m_layout;
};

// Asks a configuration's new name (template 308) and renames it: the file
// first, then the schedule rows; when the rows cannot follow, the file gets
// its old name back and the dialog stays open.
class CConfigurationRenameDlg : public CConfigNameDlg {
 public:
  CConfigurationRenameDlg(std::string baseFolder, std::string oldName, QWidget* parent = nullptr);

 protected:
  void OnOK() override;

 private:
  std::string m_strBase;
  std::string m_strOldName;
};
