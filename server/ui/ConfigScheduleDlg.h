#pragma once
// The configuration scheduler ("Configuration Scheduler", template 309):
// the rows of schedule_config that switch the server to another named
// configuration every week on a weekday within a time span, or once from a
// time of a date to the end of that day. Every change goes to the table at
// once; the server reads it once a minute.

#include <QDate>
#include <QStandardItemModel>
#include <QTime>
#include <cstdint>
#include <string>

#include "platform/base/Clock.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"
#include "server/core/database/ServerDatabase.h"

class QTableView;

// The sort order last chosen in the scheduler, for the process's lifetime:
// by configuration name (true) or by date.
extern bool g_bSortScheduleByName;

// "Sunday" .. "Saturday" as the scheduler shows them.
extern const char* const kScheduleWeekdayNames[7];

class CConfigScheduleDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 309;
  static constexpr int kIdConfigs = 1097, kIdView = 1009, kIdWeekly = 1049, kIdOneOff = 1050, kIdWeekday = 1035,
                       kIdFrom = 1098, kIdTo = 1099, kIdDate = 1100, kIdTime = 1101, kIdSortByName = 1095,
                       kIdSortByDate = 1096, kIdAdd = 1010, kIdDelete = 1042, kIdList = 1032, kIdClose = 1;

  explicit CConfigScheduleDlg(QWidget* parent = nullptr);

  // Set by the caller.
  std::string m_strBase;
  std::string m_strCurrentName;

  // Control values (the controls show them after UpdateData(false)).
  int m_nKind = 0;     // 0 weekly, 1 one-off
  int m_nWeekday = 0;  // 0 Sunday .. 6 Saturday
  int m_nSort = 0;     // 0 by name, 1 by date
  QTime m_from, m_to, m_time;
  QDate m_date;

  // The list in sort `sort` from the table.
  void RefreshList(int sort);
  // Takes the entry the controls describe; false (after its message or the
  // operator's No) when it is not to be added.
  bool CheckNewEntry(ScheduleConfigRow& row);
  // Selects list row `row` (-1: none).
  void SelectRow(int row);
  [[nodiscard]] std::int64_t HighestId() const { return m_nHighestId; }

 protected:
  bool OnInitDialog() override;
  void OnSize(int, int) override { m_layout.Layout(); }
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override { EndDialog(platform::ui::kIdOk); }

 private:
  void OnAdd();
  void OnDelete();
  void OnView();
  void OnKind();
  void OnSort();

  std::int64_t m_nHighestId = kScheduleConfigBaseId - 1;
  platform::LocalTime m_constructed;
  QStandardItemModel m_model;
  QTableView* m_pList = nullptr;
  CDlgLayout m_layout;
};
