/*
 * Lets the operator schedule a file for processing at a set time, and lists and deletes the
 * schedules stored in the database. Opening the window fills the list from the stored rows; adding
 * checks the fields, copies the job ticket into the system folder, inserts the database row and
 * only then shows it in the list. Deleting runs the other way: database row first, then the ticket
 * copy, then the list line. The member variables and the controls are separate copies of the
 * input, so handlers call UpdateData(true) before reading members and UpdateData(false) after
 * changing them.
 */
#include "server/ui/ScheduleDlg.h"

#include <unistd.h>

#include <QDateEdit>
#include <QTableView>
#include <iterator>
#include <QTimeEdit>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/base/SystemDir.h"
#include "platform/files/FileMove.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/Resources.h"
#include "server/core/database/ScheduleTables.h"
#include "server/ui/ConfigDlg.h"
#include "server/ui/EditorCommon.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ServerResources.h"

using platform::ui::ControlKind;

namespace {

// The "Begin Time:" label has no input here: the constructor places the date and time pickers
// beside it. Email and Delete start disabled until a tick or a selected row gives them a use.
const platform::ui::DialogTemplate kScheduleTemplate{
    CScheduleDlg::kTemplateId,
    "Schedule Files to be Processed at Specified Time",
    {400, 236},
    {
        {1111, ControlKind::Label, "File Path:", {8, 10, 56, 8}},
        {CScheduleDlg::kIdFile, ControlKind::Edit, "", {66, 8, 270, 12}},
        {CScheduleDlg::kIdFileBrowse, ControlKind::Button, "Browse...", {340, 7, 52, 14}},
        {1112, ControlKind::Label, "Result Folder:", {8, 26, 56, 8}},
        {CScheduleDlg::kIdResult, ControlKind::Edit, "", {66, 24, 270, 12}},
        {CScheduleDlg::kIdResultBrowse, ControlKind::Button, "Browse...", {340, 23, 52, 14}},
        {1114, ControlKind::Label, "Job Ticket:", {8, 42, 56, 8}},
        {CScheduleDlg::kIdTicket, ControlKind::Edit, "", {66, 40, 270, 12}},
        {CScheduleDlg::kIdTicketBrowse, ControlKind::Button, "Browse...", {340, 39, 52, 14}},
        {1113, ControlKind::Label, "Begin Time:", {8, 58, 56, 8}},
        {CScheduleDlg::kIdEmailTo, ControlKind::CheckBox, "Email to", {8, 74, 54, 10}},
        {CScheduleDlg::kIdEmail, ControlKind::Edit, "", {66, 72, 270, 12}, {.enabled = false}},
        {CScheduleDlg::kIdAdd, ControlKind::Button, "Add", {66, 92, 60, 15}},
        {CScheduleDlg::kIdDelete, ControlKind::Button, "Delete", {132, 92, 60, 15}, {.enabled = false}},
        {1158, ControlKind::Label, " Schedule List", {8, 114, 100, 8}},
        {CScheduleDlg::kIdList, ControlKind::ListView, "", {8, 124, 384, 86}},
        {CScheduleDlg::kIdClose, ControlKind::DefaultButton, "Close", {342, 215, 50, 15}},
    },
    {.resizable = true}};

constexpr char kAllFiles[] =
    "All Support Files (*.pdf *.doc *.rtf *.txt *.text *.htm *.html *.ini *.log *.gif *.jpeg *.jpg *.png *.pcx "
    "*.vsd);;PDF File (*.pdf);;Word File (*.doc *.rtf);;Text File (*.txt *.text);;Html File (*.html *.htm);;"
    "PowerPoint File (*.ppt);;INI File (*.ini);;Log File (*.log);;GIF File (*.gif);;JPEG File (*.jpeg *.jpg);;"
    "PNG File (*.png);;PCX File (*.pcx);;VSD File (*.vsd)";
constexpr char kTicketFiles[] = "Job Ticket Files (*.tikd)";

// Trailing separators are stripped because RemoveTicketCopy compares this with a parent_path,
// which carries none; "/a/b/" and "/a/b" are unequal as paths.
std::string SystemFolder() { return platform::StripTrailingSeparators(platform::SystemDir().string()); }

// A ticket copy is removed only where this window makes them.
void RemoveTicketCopy(const std::string& path) {
  if (path.empty()) return;
  // The result of unlink is ignored, so a copy that is already gone does not disturb the caller.
  if (std::filesystem::path(path).parent_path() == std::filesystem::path(SystemFolder())) (void)::unlink(path.c_str());
}

using namespace editor_layout;

const LAYOUT_CONTROL_RULE kCScheduleDlgLayout[] = {
    RightColumn(CScheduleDlg::kIdFileBrowse),
    RightColumn(CScheduleDlg::kIdResultBrowse),
    RightColumn(CScheduleDlg::kIdTicketBrowse),
    BottomRight(CScheduleDlg::kIdClose),
    Wide(CScheduleDlg::kIdFile),
    Wide(CScheduleDlg::kIdResult),
    Wide(CScheduleDlg::kIdTicket),
    Wide(CScheduleDlg::kIdEmail),
    Fill(CScheduleDlg::kIdList),
};

}  // namespace

// Returns the stem and extension for the ticket's copy, built from the scheduled file's name and
// not the ticket's. "/in/Report.Final.PDF" loses its folder, is lowercased and is cut at the last
// dot, giving "report.final_sch" and ".tik". A dot in first place does not count as an extension,
// and a path ending in a separator leaves an empty name, which becomes "scheduled_sch".
std::pair<std::string, std::string> ScheduledTicketCopyName(const std::string& filePath) {
  std::string name = filePath;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) return {name.substr(0, dot) + "_sch", ".tik"};
  if (name.empty() || name == "." || name == "..") return {"scheduled_sch", ".tik"};
  return {name, ""};
}

// The template's controls are created first, then the two pickers are bound to their ids, which
// DoDataExchange needs before its first run. An emailProcessing of 0 leaves "Email to" disabled.
CScheduleDlg::CScheduleDlg(int emailProcessing, QWidget* parent) : Dialog(parent), m_bEmailProcessing(emailProcessing) {
  RegisterServerResources();
  Create(kScheduleTemplate);
  setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon));
  auto* date = new QDateEdit(this);
  date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  date->setCalendarPopup(true);
  date->setGeometry(DluToPixels(platform::ui::DluRect{66, 56, 76, 12}));
  BindControl(kIdDate, date);
  auto* time = new QTimeEdit(this);
  time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  time->setGeometry(DluToPixels(platform::ui::DluRect{146, 56, 62, 12}));
  BindControl(kIdTime, time);
  m_layout.Init(this, nullptr, kCScheduleDlgLayout, std::size(kCScheduleDlgLayout));
  ResetBegin();
  // The column order is shared with AppendRow and with OnDelete, which reads columns 0, 1 and 3 by
  // number.
  m_pList = SetUpReportList(*this, kIdList, m_model, {"FilePath", "Begin Time", "Result Folder", "Job Ticket", "Email"},
                            {250, 150, 200, 200, 50});
  connect(m_pList, &QTableView::clicked, this, [this](const QModelIndex& index) {
    EnableControl(kIdDelete, index.isValid());
  });
}

// Sets only the members; the pickers follow at the next UpdateData(false). As the value is the
// current time, OnAdd refuses it until the operator moves it at least two minutes ahead.
void CScheduleDlg::ResetBegin() {
  const platform::LocalTime now = platform::Clock().Local();
  m_beginDate = QDate(now.year, now.month, now.day);
  m_beginTime = QTime(now.hour, now.minute, now.second);
}

bool CScheduleDlg::OnInitDialog() {
  OnCommand(kIdAdd, [this] { OnAdd(); });
  OnCommand(kIdDelete, [this] { OnDelete(); });
  OnCommand(kIdEmailTo, [this] { OnEmailTo(); });
  OnCommand(kIdFileBrowse, [this] { BrowseFile(); });
  OnCommand(kIdTicketBrowse, [this] { BrowseTicket(); });
  OnCommand(kIdResultBrowse, [this] { BrowseResult(); });
  EnableControl(kIdEmailTo, m_bEmailProcessing != 0);
  Dialog::OnInitDialog();
  EnableControl(kIdEmail, m_bEmailTo != 0);
  std::vector<ScheduleRow> rows;
  // A failed read drops whatever was collected, so the window opens with an empty list instead of
  // a partial one.
  if (!ReadScheduleRows(rows)) rows.clear();
  for (const ScheduleRow& row : rows)
    AppendRow(row.file_path, row.begin_time, row.out_path, row.jtfile, row.type == 1 ? row.email : "N");
  return true;
}

void CScheduleDlg::DoDataExchange(platform::ui::DataExchange& dx) {
  using namespace platform::ui;
  DDX_Text(dx, kIdFile, m_strFile);
  DDX_Text(dx, kIdResult, m_strResult);
  DDX_Text(dx, kIdTicket, m_strTicket);
  DDX_Check(dx, kIdEmailTo, m_bEmailTo);
  DDX_Text(dx, kIdEmail, m_strEmail);
  // Both pickers are used without a null check, so they must be bound before any exchange.
  auto* date = ControlAs<QDateEdit>(kIdDate);
  auto* time = ControlAs<QTimeEdit>(kIdTime);
  if (dx.SaveAndValidate()) {
    m_beginDate = date->date();
    m_beginTime = time->time();
  } else {
    date->setDate(m_beginDate);
    time->setTime(m_beginTime);
  }
}

void CScheduleDlg::AppendRow(const std::string& file, const std::string& begin, const std::string& result,
                             const std::string& ticket, const std::string& email) {
  QList<QStandardItem*> items;
  for (const std::string* cell : {&file, &begin, &result, &ticket, &email})
    items.append(new QStandardItem(QString::fromStdString(*cell)));
  // The model takes ownership of the items.
  m_model.appendRow(items);
}

// Selecting from code does not emit the view's clicked signal, so the Delete button is set here
// too; a row outside the list disables it.
void CScheduleDlg::ClickRow(int row) {
  SelectReportRow(m_pList, row);
  EnableControl(kIdDelete, row >= 0 && row < m_model.rowCount());
}

void CScheduleDlg::OnEmailTo() {
  UpdateData(true);
  EnableControl(kIdEmail, m_bEmailTo != 0);
}

void CScheduleDlg::BrowseFile() {
  const auto chosen = platform::ui::ChooseOpenFile(this, "", "", kAllFiles);
  if (!chosen) return;
  // Fetches what was typed in the other fields first; otherwise the UpdateData(false) below would
  // overwrite it with old member values.
  UpdateData(true);
  m_strFile = *chosen;
  UpdateData(false);
}

void CScheduleDlg::BrowseTicket() {
  const auto chosen = platform::ui::ChooseOpenFile(this, "", "", kTicketFiles);
  if (!chosen) return;
  UpdateData(true);
  m_strTicket = *chosen;
  UpdateData(false);
}

void CScheduleDlg::BrowseResult() {
  // Runs before the picker opens, so that it receives the folder as currently typed.
  UpdateData(true);
  CFolderDialog picker("", m_strResult, this);
  if (picker.DoModal() != platform::ui::kIdOk) return;
  m_strResult = platform::StripTrailingSeparators(picker.GetPathName());
  UpdateData(false);
}

void CScheduleDlg::OnAdd() {
  if (!UpdateData(true)) return;
  if (m_strFile.empty()) {
    TellOperator("Please select the file!");
    return;
  }
  platform::LocalTime begin;
  begin.year = m_beginDate.year();
  begin.month = m_beginDate.month();
  begin.day = m_beginDate.day();
  begin.hour = m_beginTime.hour();
  begin.minute = m_beginTime.minute();
  begin.second = m_beginTime.second();
  // The operator sees the clock and the begin time in whole seconds: the
  // part of the current second that has passed must not make two minutes
  // ahead look too soon.
  const auto now = std::chrono::floor<std::chrono::seconds>(platform::Clock().Now());
  // With the clock at 10:00:30.7, now becomes 10:00:30, and a begin time of 10:02:30 is exactly
  // 120 seconds ahead and accepted; unrounded, it would be 119.3 and refused.
  if (platform::FromLocalTime(begin) - now < std::chrono::minutes(2)) {
    TellOperator("Begin time must be at least 2 minutes greater than the current time");
    return;
  }
  if (m_strResult.empty()) {
    TellOperator("Please select the folder to save result file");
    return;
  }
  if (m_bEmailTo && m_strEmail.empty()) {
    TellOperator("Please fill the Email field with the Email address where Quorbis will send the result file");
    return;
  }
  // The copy is made once every check passed, under a name no other entry has.
  std::string copy;
  // Without a ticket, copy stays empty, and the row is stored with an empty jtfile.
  if (!m_strTicket.empty()) {
    const auto [stem, ext] = ScheduledTicketCopyName(m_strFile);
    if (const std::error_code ec = platform::CopyToUniqueFile(m_strTicket, SystemFolder(), stem, ext, {"_%d", 2}, copy)) {
      TellOperator("The job ticket " + m_strTicket + " cannot be copied (" + ec.message() + ")");
      return;
    }
  }
  // Converting to an instant and back makes the stored text describe the same instant that passed
  // the two-minute check.
  const std::string beginText = ScheduleDateTimeText(platform::ToLocalTime(platform::FromLocalTime(begin)));
  ScheduleRow row;
  row.file_path = m_strFile;
  row.begin_time = beginText;
  row.out_path = m_strResult;
  // The type alone tells whether mail is wanted: the address is stored as it stands, and the list
  // shows "N" when the type is not 1.
  row.type = m_bEmailTo ? 1 : 0;
  row.email = m_strEmail;
  row.jtfile = copy;
  if (!InsertScheduleRow(row)) {
    // No row refers to the copy after a failed insert, so it is removed; the fields keep their
    // contents for another try.
    RemoveTicketCopy(copy);
    TellOperator("Cannot access the database, try again later");
    return;
  }
  // Uses the stored begin text and the copy's path, not the ticket the operator picked, because
  // OnDelete finds the database row by these cells.
  AppendRow(m_strFile, beginText, m_strResult, copy, m_bEmailTo ? m_strEmail : "N");
  m_strFile.clear();
  m_strTicket.clear();
  m_strEmail.clear();
  m_strResult.clear();
  m_bEmailTo = 0;
  ResetBegin();
  UpdateData(false);
  EnableControl(kIdEmail, false);
}

void CScheduleDlg::OnDelete() {
  if (!AskOperatorWarning("Do you want to delete this schedule?")) return;
  const int row = SelectedReportRow(m_pList);
  if (row < 0) return;
  // Reads the list's own text, which therefore has to match the stored values exactly.
  const auto cell = [this, row](int column) { return m_model.item(row, column)->text().toStdString(); };
  const std::string ticket = cell(3);
  if (!DeleteScheduleRows(cell(0), cell(1), ticket)) {
    // The row stays due, so its ticket copy stays with it.
    TellOperator("Cannot delete the selected schedule from the database, try again later");
    return;
  }
  // The ticket text was taken before the list line goes, and an empty one is skipped.
  RemoveTicketCopy(ticket);
  m_model.removeRow(row);
  EnableControl(kIdDelete, false);
}
