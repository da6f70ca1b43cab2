/*
 * Shows the configuration schedule and lets the operator add weekly or one-off entries, delete
 * them and open a configuration from the list. Handlers first pull the controls into members
 * through UpdateData, which runs DoDataExchange, and then work on those members. A new entry is
 * checked, given an id above the highest known one, inserted into the database and shown by
 * rebuilding the table. Each table row carries its database id hidden in its first cell, so
 * deletion works the same in both sort orders.
 */
#include "server/ui/ConfigScheduleDlg.h"

#include <QDateEdit>
#include <QTableView>
#include <QTimeEdit>
#include <algorithm>
#include <iterator>
#include <cctype>
#include <cstdlib>

#include "platform/base/MessageBox.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Resources.h"
#include "server/core/database/ScheduleTables.h"
#include "server/ui/ConfigDlg.h"
#include "server/ui/ConfigFileDlg.h"
#include "server/ui/EditorCommon.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ServerResources.h"

using platform::ui::ControlKind;

// Lives outside the dialog so that the sort order chosen last is used again when the dialog is
// next opened in the same run.
bool g_bSortScheduleByName = true;

// Indexed from 0 for Sunday, like the entries of the weekday drop list. Schedule rows store the
// day one higher, as "1" to "7".
const char* const kScheduleWeekdayNames[7] = {"Sunday",  "Monday", "Tuesday", "Wednsday",
                                              "Thusday", "Friday", "Saturday"};

namespace {

const platform::ui::DialogTemplate kScheduleConfigTemplate{
    CConfigScheduleDlg::kTemplateId,
    "Configuration Scheduler",
    {420, 256},
    {
        {1108, ControlKind::Label, "Configurations", {8, 6, 120, 8}},
        {CConfigScheduleDlg::kIdConfigs, ControlKind::ListBox, "", {8, 16, 120, 98}},
        {CConfigScheduleDlg::kIdView, ControlKind::Button, "View", {8, 118, 50, 14}},
        {1112, ControlKind::Label, "Select Configuration, set time and ADD it to Schedule", {138, 6, 274, 8}},
        {CConfigScheduleDlg::kIdWeekly,
         ControlKind::RadioButton,
         "Repeating Regularly",
         {138, 20, 100, 10},
         {.group = true}},
        {CConfigScheduleDlg::kIdOneOff, ControlKind::RadioButton, "One-off", {286, 20, 80, 10}},
        {1111, ControlKind::Label, "Day of week", {138, 36, 70, 8}, {.group = true}},
        {CConfigScheduleDlg::kIdWeekday,
         ControlKind::DropList,
         "",
         {138, 46, 80, 12},
         {},
         {"Sunday", "Monday", "Tuesday", "Wednsday", "Thusday", "Friday", "Saturday"}},
        {1109, ControlKind::Label, "From", {138, 62, 50, 8}},
        {1110, ControlKind::Label, "To", {206, 62, 50, 8}},
        {1107, ControlKind::Label, "Date", {286, 36, 60, 8}},
        {1055, ControlKind::Label, "Time", {286, 62, 50, 8}},
        {CConfigScheduleDlg::kIdAdd, ControlKind::Button, "Add", {138, 92, 60, 15}},
        {CConfigScheduleDlg::kIdDelete, ControlKind::Button, "Delete", {206, 92, 60, 15}},
        {CConfigScheduleDlg::kIdSortByName,
         ControlKind::RadioButton,
         "Sort By Configuration Name",
         {138, 116, 120, 10},
         {.group = true}},
        {CConfigScheduleDlg::kIdSortByDate, ControlKind::RadioButton, "Sort By Date", {286, 116, 80, 10}},
        {CConfigScheduleDlg::kIdList, ControlKind::ListView, "", {8, 138, 404, 90}, {.group = true}},
        {CConfigScheduleDlg::kIdClose, ControlKind::DefaultButton, "Close", {362, 234, 50, 15}},
    },
    {.resizable = true}};

// The time and date controls, which the control table has no kind for.
struct PickerSpec {
  // Must be an id that DoDataExchange looks up, because BindControl registers the widget under it.
  int id;
  platform::ui::DluRect rect;
  // True makes a QDateEdit with a calendar popup, false a QTimeEdit. DoDataExchange asks for these
  // exact types.
  bool date;
  const char* format;
};
// The one-off time shows no seconds, which fits CheckNewEntry writing its start with second 0. The
// weekly times show seconds and are stored with them.
const PickerSpec kPickers[] = {
    {CConfigScheduleDlg::kIdFrom, {138, 72, 62, 12}, false, "HH:mm:ss"},
    {CConfigScheduleDlg::kIdTo, {206, 72, 62, 12}, false, "HH:mm:ss"},
    {CConfigScheduleDlg::kIdDate, {286, 46, 76, 12}, true, "yyyy-MM-dd"},
    {CConfigScheduleDlg::kIdTime, {286, 72, 62, 12}, false, "HH:mm"},
};

std::string ClockText(const QTime& t) { return ScheduleClockText(t.hour(), t.minute(), t.second()); }

// Only year, month and day are filled in, as these are what the date text is made from.
std::string DateText(const QDate& d) {
  platform::LocalTime t;
  t.year = d.year();
  t.month = d.month();
  t.day = d.day();
  return ScheduleDateText(t);
}

// How a row's day reads in the list: a weekday name for weekly rows, the date for one-off rows.
std::string DayText(const ScheduleConfigRow& row) {
  // One-off rows return their stored date before the weekday test. For weekly rows "2" gives index
  // 1, "Monday"; text outside "1" to "7" is shown as stored, which also keeps the index within the
  // array.
  if (row.schedule_type == kScheduleOneOff) return row.schedule_dateday;
  const std::string& d = row.schedule_dateday;
  if (d.size() == 1 && d[0] >= '1' && d[0] <= '7') return kScheduleWeekdayNames[d[0] - '1'];
  return d;
}

using namespace editor_layout;

const LAYOUT_CONTROL_RULE kCConfigScheduleDlgLayout[] = {
    BottomRight(CConfigScheduleDlg::kIdClose),
    Fill(CConfigScheduleDlg::kIdList),
};

}  // namespace

CConfigScheduleDlg::CConfigScheduleDlg(QWidget* parent) : Dialog(parent) {
  RegisterServerResources();
  Create(kScheduleConfigTemplate);
  setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon));
  // These widgets are made by hand after Create, so they are children of the dialog beside the
  // template's controls. Binding each to its id lets ControlAs and EnableControl reach them like
  // the others.
  for (const PickerSpec& spec : kPickers) {
    QDateTimeEdit* edit = spec.date ? static_cast<QDateTimeEdit*>(new QDateEdit(this))
                                    : static_cast<QDateTimeEdit*>(new QTimeEdit(this));
    edit->setDisplayFormat(QString::fromLatin1(spec.format));
    if (spec.date) edit->setCalendarPopup(true);
    edit->setGeometry(DluToPixels(spec.rect));
    BindControl(spec.id, edit);
  }
  // One reading of the clock supplies the starting weekday, times and date, so they cannot
  // disagree around midnight. It is kept because CheckNewEntry measures the one-off date against
  // it.
  m_constructed = platform::Clock().Local();
  m_nWeekday = m_constructed.weekday;
  const QTime now(m_constructed.hour, m_constructed.minute, m_constructed.second);
  m_from = m_to = m_time = now;
  m_date = QDate(m_constructed.year, m_constructed.month, m_constructed.day);
  m_pList = ControlAs<QTableView>(kIdList);
  m_layout.Init(this, nullptr, kCConfigScheduleDlgLayout, std::size(kCConfigScheduleDlgLayout));
}

bool CConfigScheduleDlg::OnInitDialog() {
  OnCommand(kIdWeekly, [this] { OnKind(); });
  OnCommand(kIdOneOff, [this] { OnKind(); });
  OnCommand(kIdSortByName, [this] { OnSort(); });
  OnCommand(kIdSortByDate, [this] { OnSort(); });
  OnCommand(kIdAdd, [this] { OnAdd(); });
  OnCommand(kIdDelete, [this] { OnDelete(); });
  OnCommand(kIdView, [this] { OnView(); });
  // The remembered order has to be in m_nSort before the table is built, as RefreshList chooses
  // the columns by it: 0 sorts by name, 1 by date.
  m_nSort = g_bSortScheduleByName ? 0 : 1;
  RefreshList(m_nSort);
  SetItems(kIdConfigs, ListConfigurationNames(m_strBase));
  Dialog::OnInitDialog();
  // OnKind begins by reading the controls into the members, so it comes after the base class has
  // initialised the dialog. It then sets which controls start out enabled.
  OnKind();
  return true;
}

// One routine serves both directions: when SaveAndValidate is true the controls are read into the
// members, otherwise the members are written to the controls. A date or time control that is not
// found is skipped and its member keeps its value.
void CConfigScheduleDlg::DoDataExchange(platform::ui::DataExchange& dx) {
  using namespace platform::ui;
  DDX_Radio(dx, kIdWeekly, m_nKind);
  DDX_CBIndex(dx, kIdWeekday, m_nWeekday);
  DDX_Radio(dx, kIdSortByName, m_nSort);
  const auto time = [&](int id, QTime& value) {
    auto* edit = ControlAs<QTimeEdit>(id);
    if (!edit) return;
    if (dx.SaveAndValidate())
      value = edit->time();
    else
      edit->setTime(value);
  };
  time(kIdFrom, m_from);
  time(kIdTo, m_to);
  time(kIdTime, m_time);
  if (auto* edit = ControlAs<QDateEdit>(kIdDate)) {
    if (dx.SaveAndValidate())
      m_date = edit->date();
    else
      edit->setDate(m_date);
  }
}

// Kind 0 is weekly and uses the weekday with the From and To times; kind 1 is one-off and uses the
// date and a start time. The set that does not apply is disabled.
void CConfigScheduleDlg::OnKind() {
  UpdateData(true);
  for (const int id : {kIdWeekday, kIdFrom, kIdTo}) EnableControl(id, m_nKind == 0);
  for (const int id : {kIdDate, kIdTime}) EnableControl(id, m_nKind == 1);
}

// The radio buttons are read first, because RefreshList needs the new value of m_nSort and the
// remembered setting is derived from it.
void CConfigScheduleDlg::OnSort() {
  UpdateData(true);
  RefreshList(m_nSort);
  g_bSortScheduleByName = m_nSort == 0;
}

// Called on opening, after a change of sort order and after an addition. The column order depends
// on the sort, so the headers are set up again each time along with the rows.
void CConfigScheduleDlg::RefreshList(int sort) {
  const bool byName = sort != 1;
  if (byName)
    m_pList = SetUpReportList(*this, kIdList, m_model, {"ConfigFile", "Date", "Start", "Finish"}, {200, 100, 100, 100});
  else
    m_pList = SetUpReportList(*this, kIdList, m_model, {"Date", "Start", "Finish", "ConfigFile"}, {100, 100, 100, 200});
  std::vector<ScheduleConfigRow> rows;
  // A failed read shows an empty table rather than a partly filled one.
  if (!ReadScheduleConfigs(byName, rows)) rows.clear();
  for (const ScheduleConfigRow& row : rows) {
    // The highest id only grows: deleting the newest row does not lower it while the dialog is
    // open, so its id is not given out again here.
    m_nHighestId = std::max(m_nHighestId, row.schedule_id);
    std::vector<std::string> cells = {DayText(row), row.schedule_starttime, row.schedule_endtime};
    // The cells must follow the headers chosen above: the file name comes first when sorting by
    // name and last when sorting by date.
    if (byName)
      cells.insert(cells.begin(), row.schedule_file);
    else
      cells.push_back(row.schedule_file);
    QList<QStandardItem*> items;
    for (const std::string& cell : cells) items.append(new QStandardItem(QString::fromStdString(cell)));
    // The id goes on the first cell whichever column that is, and OnDelete reads it back from
    // column 0 under the same role.
    items.front()->setData(QVariant::fromValue<qlonglong>(row.schedule_id), Qt::UserRole);
    m_model.appendRow(items);
  }
}

void CConfigScheduleDlg::SelectRow(int row) { SelectReportRow(m_pList, row); }

// Fills in everything but the id, which OnAdd assigns once the entry is accepted. False means the
// operator was told why, or declined the overlap question.
bool CConfigScheduleDlg::CheckNewEntry(ScheduleConfigRow& row) {
  const int configuration = Selection(kIdConfigs);
  if (configuration < 0) {
    TellOperator("No configuration selected");
    return false;
  }
  row.schedule_file = ItemText(kIdConfigs, configuration);
  if (m_nKind == 1) {
    // The date control carries the time of day the dialog was opened at,
    // so only an earlier day is refused.
    if (m_date < QDate(m_constructed.year, m_constructed.month, m_constructed.day)) {
      TellOperator("Start date and time must be greater than the current date and time");
      return false;
    }
    row.schedule_type = kScheduleOneOff;
    row.schedule_dateday = DateText(m_date);
    row.schedule_starttime = ScheduleClockText(m_time.hour(), m_time.minute(), 0);
    // A one-off entry has no end control, so it runs to the last second of its day. One set for
    // 18:30 covers 18:30:00 to 23:59:59.
    row.schedule_endtime = "23:59:59";
  } else {
    // Equal times are refused too. A weekly entry therefore stays within one day: 22:00 to 02:00
    // is not accepted and takes two entries, one on each day.
    if (!(m_from < m_to)) {
      TellOperator("Start date and time must be earlier than End date and time");
      return false;
    }
    row.schedule_type = kScheduleWeekly;
    // The drop list counts from 0 and the table from 1, so Sunday is stored as "1" and Saturday as
    // "7". The clamp turns an index of -1, nothing chosen, into Sunday.
    row.schedule_dateday = std::to_string(std::clamp(m_nWeekday, 0, 6) + 1);
    row.schedule_starttime = ClockText(m_from);
    row.schedule_endtime = ClockText(m_to);
  }
  std::vector<ScheduleConfigRow> existing;
  if (!ReadScheduleConfigs(false, existing)) existing.clear();
  const std::string today = ScheduleDateText(platform::Clock().Local());
  // The first overlap found ends the search, so the operator is asked once however many rows
  // collide, and that answer decides.
  for (const ScheduleConfigRow& other : existing)
    if (ScheduleConfigsOverlap(row, other, today))
      return AskOperatorWarning("New schedule overlaps in time with the existing one, do you want to continue?");
  return true;
}

void CConfigScheduleDlg::OnAdd() {
  UpdateData(true);
  ScheduleConfigRow row;
  if (!CheckNewEntry(row)) return;
  // Ids written meanwhile by the configuration list count as well.
  m_nHighestId = std::max(m_nHighestId, ReadLargestScheduleConfigId().value_or(m_nHighestId));
  // If the table showed ids up to 7 but the database now holds 9, the new row gets 10. When the
  // largest id cannot be read, the one known here is used.
  row.schedule_id = m_nHighestId + 1;
  if (!InsertScheduleConfig(row)) {
    TellOperator("Cannot access the database, try again later");
    return;
  }
  // Raised only after the insert succeeded, so a failed try does not use up an id.
  ++m_nHighestId;
  RefreshList(m_nSort);
}

// An empty table and a missing selection get different messages, and both are checked before the
// confirmation is asked.
void CConfigScheduleDlg::OnDelete() {
  if (m_model.rowCount() == 0) {
    TellOperator("No items in the list");
    return;
  }
  const int row = SelectedReportRow(m_pList);
  if (row < 0) {
    TellOperator("You should select a row in the list first");
    return;
  }
  UpdateData(true);
  if (platform::ShowMessageBox("Do you want to delete the selected row in the Schedule?", kMessageCaption,
                               platform::kMbYesNo) != platform::kIdYes)
    return;
  // The id is taken from the table row itself, so the database is asked to delete exactly the
  // entry shown, whatever its position.
  const std::int64_t id = m_model.item(row, 0)->data(Qt::UserRole).toLongLong();
  if (!DeleteScheduleConfig(id)) {
    TellOperator("Cannot delete the selected row from the database");
    return;
  }
  // The row leaves the table only after the database has dropped it. Removing just this one avoids
  // reading the whole schedule again.
  m_model.removeRow(row);
}

void CConfigScheduleDlg::OnView() {
  const int at = Selection(kIdConfigs);
  if (at < 0) return;
  const std::string name = ItemText(kIdConfigs, at);
  CConfigDlg editor(this);
  editor.SetConfigFile(m_strBase, name);
  // The current configuration can be looked at here but not changed; other configurations open for
  // editing.
  if (name == m_strCurrentName) editor.SetViewOnly();
  if (editor.DoModal() != platform::ui::kIdOk) return;
  std::vector<std::string> names = Items(kIdConfigs);
  // An entry that was saved in place is taken out so that the name from the editor can replace it.
  // One saved as new stays, and the new name is inserted in front of it.
  if (editor.m_bSavedAsNew == 0 && at < static_cast<int>(names.size())) names.erase(names.begin() + at);
  // The index is limited to the present size because the list may have just lost an entry.
  names.insert(names.begin() + std::min(at, static_cast<int>(names.size())), editor.GetConfigName());
  SetItems(kIdConfigs, names);
  for (int i = 0; i < static_cast<int>(names.size()); ++i)
    if (names[static_cast<std::size_t>(i)].compare(0, name.size(), name) == 0) {
      SetSelection(kIdConfigs, i);
      break;
    }
}
