#pragma once
// The sender-list editor ("Email Authorization Settings", template 319): the
// allowed and the rejected sender addresses of the sender-list document,
// moved, added, changed and deleted, and written back on OK. A document that
// cannot be read is reported and left as it is: the window does not open
// on it, so nothing replaces the stored lists with empty ones.

#include <QStandardItemModel>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"

class QTableView;

class CEmailAuthSetDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 319;
  static constexpr int kIdRejected = 1032, kIdAllowed = 1088, kIdAllow = 1009, kIdAllowAll = 1010,
                       kIdReject = 1011, kIdRejectAll = 1012, kIdDeleteRejected = 1013, kIdDeleteAllowed = 1014,
                       kIdAddress = 1040, kIdChange = 1169, kIdAdd = 1017, kIdUseAuthorization = 1006;

  // `systemDir`: the system folder, whose configuration folder holds the document.
  explicit CEmailAuthSetDlg(std::string systemDir, QWidget* parent = nullptr);

  // The only-authorised-senders flag, set by the caller; the window does not change it.
  int m_bUseAuthorization = 0;
  std::string m_strAddress;

  // Reads the document into both lists; false when the window cannot go on.
  bool LoadLists();
  // With `save` writes the document; without, asks before changes are
  // dropped. False when the window must stay open.
  bool SaveLists(bool save);

  [[nodiscard]] std::vector<std::string> AllowedList() const { return Column(m_allowed); }
  [[nodiscard]] std::vector<std::string> RejectedList() const { return Column(m_rejected); }
  // A click on list `id` at row `row` (-1: beside the rows).
  void ClickList(int id, int row);

 protected:
  bool OnInitDialog() override;
  void OnSize(int, int) override { m_layout.Layout(); }
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  static std::vector<std::string> Column(const QStandardItemModel& model);
  static void Append(QStandardItemModel& model, const std::string& address);
  void MoveSelected(QStandardItemModel& from, QTableView* fromView, QStandardItemModel& to);
  void MoveAll(QStandardItemModel& from, QStandardItemModel& to);
  void AfterAllowedGone();
  void OnAdd();
  void OnChange();
  void OnDeleteRejected();
  void OnDeleteAllowed();

  std::string m_strPath;
  std::string m_strReference;
  QStandardItemModel m_rejected;
  QStandardItemModel m_allowed;
  QTableView* m_pRejected = nullptr;
  QTableView* m_pAllowed = nullptr;
  CDlgLayout m_layout;
};
