#pragma once
// The editor of one named configuration ("Server Configuration Parameters",
// template 130): the general values at the top, the watch-folder page and the
// e-mail page in a tab container, and Save, Save As and Close. It reads the
// configuration document when it opens, checks everything before it writes,
// and tells its caller under which name it saved.
//
// Tests script a run by template id (platform::ui::ScopedModalScript with
// CConfigDlg::kTemplateId) and reach the pages through WatchPage() and
// EmailPage(), which are dialogs of their own with the ids below.

#include <QStandardItemModel>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/DlgLayout.h"
#include "platform/ui/PropertySheet.h"
#include "server/core/config/ServerConfigXml.h"

class QTabWidget;
class QTableView;

// The folder picker: a start folder, an owner, the chosen path.
class CFolderDialog {
 public:
  CFolderDialog(std::string title, std::string startFolder, QWidget* owner)
      : m_strTitle(std::move(title)), m_strStartFolder(std::move(startFolder)), m_pOwner(owner) {}
  // kIdOk with a path, kIdCancel without one.
  int DoModal();
  [[nodiscard]] const std::string& GetPathName() const { return m_strPath; }

 private:
  std::string m_strTitle;
  std::string m_strStartFolder;
  QWidget* m_pOwner;
  std::string m_strPath;
};

// Eight column widths as the profile keeps them: each number followed by one
// space. ParseIntList is true when `count` numbers separated by single spaces
// were read.
std::string FormatIntList(int count, const int* values);
bool ParseIntList(const std::string& text, int count, int* values);

// A page list's column widths in the profile value `entry` of section
// "Quorbis": read when the page opens (defaults, written back at once, when
// the value is missing, damaged or out of 0..1500), written when the dialog
// saves or closes and a width changed.
class CColumnWidths {
 public:
  CColumnWidths(const char* entry, std::vector<int> defaults);
  void Apply(QTableView* view);
  void Save(const QTableView* view);

 private:
  const char* m_entry;
  int m_widths[8] = {};
};

// "Watch Folders Parameters" (template 11104).
class CPropWatchFolderConfig : public platform::ui::PropertyPage {
 public:
  static constexpr int kTemplateId = 11104;
  static constexpr int kIdWatchFolder = 1027, kIdWatchBrowse = 1019, kIdResultFolder = 1028, kIdResultBrowse = 1023;
  static constexpr int kIdConvTicket = 1047, kIdConvBrowse = 1026, kIdConvLimit = 1018, kIdConvLimitBrowse = 1012;
  static constexpr int kIdCreationTicket = 1050, kIdCreationBrowse = 1048, kIdCreationLimit = 1135,
                       kIdCreationLimitBrowse = 1013;
  static constexpr int kIdPriority = 1046, kIdAdd = 1024, kIdChange = 1021, kIdDelete = 1042, kIdList = 1017;

  CPropWatchFolderConfig();

  // The rows as the list shows them.
  [[nodiscard]] const std::vector<ServerConfigWatchRow>& Rows() const { return m_rows; }
  void SetRows(std::vector<ServerConfigWatchRow> rows);
  // Selects a row as a click would (-1: no row).
  void SelectRow(int row);
  [[nodiscard]] int SelectedRow() const;

  bool ConfirmPendingEdits();
  void SaveColumnWidths() { m_widths.Save(m_pList); }
  std::string m_strProcessedFolder;  // the dialog's, for Add and Change
  std::string m_strTicketFolder;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;

 private:
  void OnAdd();
  void OnChange();
  void OnDelete();
  void OnRowChosen(int row);
  void ClearFields();
  std::string CheckFields(bool change);
  ServerConfigWatchRow FieldsAsRow() const;
  void ShowRows();

  std::vector<ServerConfigWatchRow> m_rows;
  QStandardItemModel m_model;
  QTableView* m_pList = nullptr;
  CColumnWidths m_widths{"WFoldersWidth", {250, 150, 50, 150, 100, 150, 100, 0}};
  std::string m_strWatch, m_strResult, m_strConv, m_strConvLimit, m_strCreation, m_strCreationLimit;
  int m_nPriority = 0;
};

// "Email Parameters" (template 106).
class CPropEmailConfig : public platform::ui::PropertyPage {
 public:
  static constexpr int kTemplateId = 106;
  static constexpr int kIdEnable = 1045, kIdSmtpServer = 1034, kIdSmtpPort = 1051, kIdSmtpUser = 1052,
                       kIdSmtpPassword = 1053, kIdInterval = 1031, kIdReturnAddress = 1036, kIdCcTo = 1037,
                       kIdSubject = 1035, kIdInFolder = 1038, kIdInBrowse = 1041, kIdOutFolder = 1039,
                       kIdOutBrowse = 1040, kIdOnlyAuthorized = 1007, kIdPopUser = 1032, kIdPopServer = 1029,
                       kIdPopPort = 1030, kIdPopPassword = 1033, kIdConvTicket = 1047, kIdConvBrowse = 1026,
                       kIdConvLimit = 1018, kIdConvLimitBrowse = 1012, kIdCreationTicket = 1050,
                       kIdCreationBrowse = 1048, kIdCreationLimit = 1135, kIdCreationLimitBrowse = 1013, kIdAdd = 1010,
                       kIdChange = 1165, kIdDelete = 1042, kIdList = 1166, kIdAuthValue = 1167;

  CPropEmailConfig();

  // The e-mail settings with the account rows (each with its password).
  [[nodiscard]] ServerConfigEmail Settings();
  void SetSettings(const ServerConfigEmail& email);
  void SelectRow(int row);
  [[nodiscard]] int SelectedRow() const;

  bool ConfirmPendingEdits();
  void SaveColumnWidths() { m_widths.Save(m_pList); }
  std::string m_strTicketFolder;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;

 private:
  void OnEnableEmail();
  void OnAdd();
  void OnChange();
  void OnDelete();
  void OnRowChosen(int row);
  void ClearAccountFields();
  std::string CheckTicketFields(bool change);
  ServerConfigAccount FieldsAsAccount() const;
  void ShowRows();

  ServerConfigEmail m_email;  // all but the account fields, which are the members below
  QStandardItemModel m_model;
  QTableView* m_pList = nullptr;
  CColumnWidths m_widths{"EFoldersWidth", {250, 150, 50, 100, 150, 100, 150, 0}};
  std::string m_strPopUser, m_strPopServer, m_strPopPassword, m_strConv, m_strConvLimit, m_strCreation,
      m_strCreationLimit, m_strAuthValue;
  unsigned m_nPopPort = 110;
  unsigned m_nInterval = 10;
  unsigned m_nSmtpPort = 25;
};

class CConfigDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 130;
  static constexpr int kIdLogFolder = 1007, kIdLogBrowse = 1015, kIdFailedFolder = 1043, kIdFailedBrowse = 1044,
                       kIdProcessedFolder = 32974, kIdProcessedBrowse = 1009, kIdSizeBoundary = 1049, kIdThreads = 1025,
                       kIdTimeOut = 1018, kIdSourceFirst = 1148, kIdSourceProcessed = 1149, kIdSourceDelete = 1155,
                       kIdTabs = 1173, kIdSave = 1055, kIdSaveAs = 1054, kIdClose = 2;

  explicit CConfigDlg(QWidget* parent = nullptr);
  ~CConfigDlg() override;

  void SetConfigFile(const std::string& baseFolder, const std::string& name);
  void SetViewOnly() { m_bViewOnly = true; }
  [[nodiscard]] const std::string& GetConfigName() const { return m_strName; }
  [[nodiscard]] const std::string& GetConfigPath() const { return m_strPath; }

  CPropWatchFolderConfig& WatchPage() { return *m_pWatchPage; }
  CPropEmailConfig& EmailPage() { return *m_pEmailPage; }

  // The values of the controls and pages as one configuration.
  ServerConfigDocument CurrentConfig();

  int m_bSavedAsNew = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override {}  // Enter does nothing
  void OnCancel() override;
  void OnSize(int width, int height) override;

 private:
  bool LoadConfigXml();
  // Builds the document; false (message shown) when the e-mail folders are
  // missing. With `write`, writes it whole or reports why not.
  bool BuildConfigXml(bool write, std::string& text);
  bool ValidateConfig();
  bool TakeValues();
  void OnSave(bool asNew);

  std::string m_strBase, m_strName, m_strPath, m_strReference;
  ServerConfigDocument m_loaded;  // what the document held besides the dialog's fields
  std::string m_strLog, m_strFailed, m_strProcessed;
  unsigned m_nSizeBoundary = 0, m_nThreads = 0, m_nTimeOut = 0;
  int m_nSourceFolder = 0;
  bool m_bViewOnly = false;
  QTabWidget* m_pTabs = nullptr;
  CDlgLayout m_layout;
  std::unique_ptr<CPropWatchFolderConfig> m_pWatchPage;
  std::unique_ptr<CPropEmailConfig> m_pEmailPage;
};

// Asks for the name a configuration is saved under (template 308): not
// "default" in any letter case, not a name whose file exists.
class CConfigNameDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 308;
  static constexpr int kIdName = 1007;
  CConfigNameDlg(std::string baseFolder, std::string oldName, QWidget* parent = nullptr);
  std::string m_strNewName;

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;
  // Takes the typed name and checks it (its message shown when refused).
  bool AcceptsName();

 private:
  std::string m_strBase;
};
