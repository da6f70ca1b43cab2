#pragma once
// The file scheduler ("Schedule Files to be Processed at Specified Time",
// template 306): one file processed at a chosen moment with a chosen result
// folder and job ticket, its result optionally mailed. Each entry is a row
// of table schedule, which the dispatcher turns into a job at its time.
//
// The job ticket is copied into the system folder for the entry, under a
// name of its own ("report_sch.tik", "report_sch_2.tik", ...), so two
// entries for files of one name never share or overwrite a ticket; the copy
// is made only once the entry passed its checks and goes again when the row
// cannot be stored.

#include <QDate>
#include <QStandardItemModel>
#include <QTime>
#include <string>
#include <utility>

#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"

class QTableView;

// The stem and extension of a scheduled file's ticket copy: the file's name
// in lower case with its extension replaced by "_sch.tik" ("Report.PDF" gives
// "report_sch" and ".tik"); a name without an extension stays as it is.
std::pair<std::string, std::string> ScheduledTicketCopyName(const std::string& filePath);

class CScheduleDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 306;
  static constexpr int kIdFile = 1007, kIdFileBrowse = 1015, kIdResult = 1008, kIdResultBrowse = 1016,
                       kIdTicket = 1009, kIdTicketBrowse = 1017, kIdDate = 1091, kIdTime = 1089, kIdEmailTo = 1045,
                       kIdEmail = 32974, kIdAdd = 1010, kIdDelete = 1042, kIdList = 1032, kIdClose = 1;

  explicit CScheduleDlg(int emailProcessing, QWidget* parent = nullptr);

  // Control values.
  std::string m_strFile, m_strTicket, m_strEmail, m_strResult;
  int m_bEmailTo = 0;
  QDate m_beginDate;
  QTime m_beginTime;

  // Selects list row `row` as a click would (-1: a click beside the rows).
  void ClickRow(int row);

 protected:
  bool OnInitDialog() override;
  void OnSize(int, int) override { m_layout.Layout(); }
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override { EndDialog(platform::ui::kIdOk); }

 private:
  void OnAdd();
  void OnDelete();
  void OnEmailTo();
  void BrowseFile();
  void BrowseTicket();
  void BrowseResult();
  void AppendRow(const std::string& file, const std::string& begin, const std::string& result,
                 const std::string& ticket, const std::string& email);
  void ResetBegin();

  int m_bEmailProcessing = 0;
  QStandardItemModel m_model;
  QTableView* m_pList = nullptr;
  CDlgLayout m_layout;
};
