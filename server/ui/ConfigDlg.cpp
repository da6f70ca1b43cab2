/*
 * Lets the operator edit one server configuration in a dialog with the basic settings and two tab
 * pages, for watch folders and for mail accounts. LoadConfigXml spreads the document over the
 * dialog and the pages. Each page keeps its rows in a vector and redraws its list from it; the
 * entry fields reach that vector through Add or Change. CurrentConfig gathers the values over a
 * copy of the loaded document, for OnSave to check and write and for OnCancel to compare.
 * UpdateData(true) has to run before members are read, and UpdateData(false) after they are set.
 */
#include "server/ui/ConfigDlg.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "platform/base/DecimalText.h"
#include "platform/base/MessageBox.h"
#include "platform/base/WholeFile.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Pickers.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/config/ServerConfigChecks.h"
#include "server/ui/AppProfile.h"
#include "server/ui/CreationTicket.h"
#include "server/ui/PublishSettingDlg.h"
#include "server/ui/QuorbisDlg.h"

using platform::ui::ControlKind;
using platform::ui::DataExchange;
using platform::ui::DialogTemplate;

namespace {

void Tell(const std::string& text) { platform::ShowMessageBox(text, kMessageCaption, platform::kMbOk); }
bool AskYes(const std::string& text) {
  return platform::ShowMessageBox(text, kMessageCaption, platform::kMbYesNo) == platform::kIdYes;
}

// An empty path passes, so a ticket field may be left blank; a path that is filled in has to name
// a regular file that can be read.
bool Readable(const std::string& path) { return path.empty() || platform::IsReadableRegularFile(path); }

// A folder field's Browse: the picker starts in the field's folder, and the
// field takes what the operator chose.
void BrowseFolderInto(platform::ui::Dialog& dialog, std::string& field) {
  // Takes what was typed in the other fields first: the closing UpdateData(false) writes the
  // members back to the controls and would otherwise put old values over that text.
  dialog.UpdateData(true);
  CFolderDialog picker("", field, &dialog);
  if (picker.DoModal() == platform::ui::kIdOk) field = picker.GetPathName();
  dialog.UpdateData(false);
}

// A ticket field's Browse: a new ticket from its editor or an existing file
// from disk. Only the conversion tickets' files start in the configuration's
// ticket folder. A cancelled choice or editor leaves the field as it was.
void BrowseTicketInto(platform::ui::Dialog& page, std::string& field, TicketKind kind, const char* caption,
                      const std::string& ticketFolder) {
  // The whole page is taken before the choice and shown again after it, so a ticket picked here
  // does not undo edits in the neighbouring fields.
  page.UpdateData(true);
  const bool conversion = kind == TicketKind::kConversion || kind == TicketKind::kConversionLimit;
  const std::optional<std::string> chosen =
      ChooseTicket(&page, kind, caption, conversion ? ticketFolder : std::string());
  if (chosen) field = *chosen;
  page.UpdateData(false);
}

// One ticket field of a page: its Browse button, the member it fills, the
// kind of ticket and the caption of the choice.
struct TicketButton {
  int button;
  // Points at a member of the page that owns the button, so it stays good for as long as the page
  // and its handlers do.
  std::string* field;
  TicketKind kind;
  const char* caption;
};

void ConnectTicketButtons(platform::ui::Dialog& page, std::initializer_list<TicketButton> buttons,
                          const std::string& ticketFolder) {
  // Each handler copies its row, because the list passed in is gone once this call ends. The
  // ticket folder is held by reference instead: LoadConfigXml sets it after the pages have
  // connected their buttons, and a copy made here would keep the earlier value. The string passed
  // must therefore be a member that lives as long as the page.
  for (const TicketButton& b : buttons)
    page.OnCommand(b.button,
                   [&page, b, &ticketFolder] { BrowseTicketInto(page, *b.field, b.kind, b.caption, ticketFolder); });
}

// The list view of a page, with its columns from `titles` and `widths`.
QTableView* SetUpList(platform::ui::Dialog& page, int id, QStandardItemModel& model,
                      const std::vector<const char*>& titles, const std::vector<int>& widths) {
  auto* view = page.ControlAs<QTableView>(id);
  model.setColumnCount(static_cast<int>(titles.size()));
  for (int c = 0; c < static_cast<int>(titles.size()); ++c)
    model.setHeaderData(c, Qt::Horizontal, QString::fromUtf8(titles[static_cast<std::size_t>(c)]));
  // Setting the model also creates the view's selection model, which both page constructors
  // connect to right after this function returns.
  view->setModel(&model);
  view->setShowGrid(true);
  view->horizontalHeader()->setStretchLastSection(false);
  // A width of 0 hides a column (the authorisation value).
  view->horizontalHeader()->setMinimumSectionSize(0);
  // Done after setModel, since the header has no columns to size before that. Both pages then put
  // the widths kept in the profile over these.
  for (int c = 0; c < static_cast<int>(widths.size()); ++c)
    view->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  return view;
}

// Fills one row from left to right. setItem adds the row when the model is too short for it, and
// the model owns the items made here, so they go when the row is removed.
void SetRow(QStandardItemModel& model, int row, const std::vector<std::string>& cells) {
  for (int c = 0; c < static_cast<int>(cells.size()); ++c)
    model.setItem(row, c, new QStandardItem(QString::fromStdString(cells[static_cast<std::size_t>(c)])));
}

// Gives the lowest selected row, or -1 when nothing is selected. The selected rows come in no
// promised order, so the smallest is searched for: rows 4 and 2 give 2.
int FirstSelected(const QTableView* view) {
  if (!view || !view->selectionModel()) return -1;
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  int first = rows.front().row();
  for (const QModelIndex& index : rows) first = std::min(first, index.row());
  return first;
}

// --- Templates.

const DialogTemplate kConfigTemplate{
    CConfigDlg::kTemplateId,
    "Server Configuration Parameters",
    {430, 404},
    {
        {1140, ControlKind::GroupBox, " Basic Server Parameters", {4, 2, 422, 58}},
        {1114, ControlKind::Label, "Log Folder:", {10, 15, 64, 8}},
        {CConfigDlg::kIdLogFolder, ControlKind::Edit, "", {76, 13, 134, 12}, {.readOnly = true}},
        {CConfigDlg::kIdLogBrowse, ControlKind::Button, "Browse", {213, 12, 36, 14}},
        {1115, ControlKind::Label, "Failed Folder:", {10, 29, 64, 8}},
        {CConfigDlg::kIdFailedFolder, ControlKind::Edit, "", {76, 27, 134, 12}, {.readOnly = true}},
        {CConfigDlg::kIdFailedBrowse, ControlKind::Button, "Browse", {213, 26, 36, 14}},
        {1116, ControlKind::Label, "Processed Folder: ", {10, 43, 64, 8}},
        {CConfigDlg::kIdProcessedFolder, ControlKind::Edit, "", {76, 41, 134, 12}, {.readOnly = true}},
        {CConfigDlg::kIdProcessedBrowse, ControlKind::Button, "Browse", {213, 40, 36, 14}},
        {1118, ControlKind::Label, "Small-Large File Size Boundary:", {256, 13, 108, 8}},
        {CConfigDlg::kIdSizeBoundary, ControlKind::Edit, "", {366, 11, 30, 12}},
        {1058, ControlKind::Label, "(MB)", {399, 13, 24, 8}},
        {1117, ControlKind::Label, "     Number of \nConversion Threads:", {256, 24, 108, 16}},
        {CConfigDlg::kIdThreads, ControlKind::Edit, "", {366, 26, 30, 12}},
        {1056, ControlKind::Label, "TimeOut:", {256, 43, 108, 8}},
        {CConfigDlg::kIdTimeOut, ControlKind::Edit, "", {366, 41, 30, 12}},
        {1057, ControlKind::Label, "(Mins)", {399, 43, 24, 8}},
        {1156, ControlKind::GroupBox, " What to do with Source File After Processing", {4, 62, 422, 24}},
        {CConfigDlg::kIdSourceFirst,
         ControlKind::RadioButton,
         "Put in Result Folder",
         {12, 72, 110, 10},
         {.group = true}},
        {CConfigDlg::kIdSourceProcessed, ControlKind::RadioButton, "Put in Processed Folder", {140, 72, 110, 10}},
        {CConfigDlg::kIdSourceDelete, ControlKind::RadioButton, "DELETE Source File", {270, 72, 110, 10}},
        {1010,
         ControlKind::Button,
         "Generate Reg file for Client",
         {4, 384, 100, 15},
         {.visible = false, .group = true}},
        {CConfigDlg::kIdSave, ControlKind::Button, "Save", {262, 384, 50, 15}},
        {CConfigDlg::kIdSaveAs, ControlKind::Button, "Save As", {316, 384, 50, 15}},
        {CConfigDlg::kIdClose, ControlKind::Button, "Close", {372, 384, 50, 15}},
    },
    {.resizable = true}};

// Close keeps to the bottom-right corner, and Save and Save As with it, so
// a larger dialog never puts Close over them.
const LAYOUT_CONTROL_RULE kConfigRules[] = {
    {CConfigDlg::kIdClose, kFromClientRight, kFromClientBottom, kKeepWidth, kKeepHeight},
    {CConfigDlg::kIdSaveAs, kFromClientRight, kFromClientBottom, kKeepWidth, kKeepHeight},
    {CConfigDlg::kIdSave, kFromClientRight, kFromClientBottom, kKeepWidth, kKeepHeight},
};

// Change and Delete start disabled because they act on a selected row; OnRowChosen enables them
// and ClearFields disables them again. The folder fields are read-only and are filled by their
// Browse buttons or from a chosen row.
const DialogTemplate kWatchTemplate{
    CPropWatchFolderConfig::kTemplateId,
    "Watch Folders Parameters",
    {420, 276},
    {
        {1119, ControlKind::Label, "Watch Folder:", {6, 8, 104, 8}},
        {CPropWatchFolderConfig::kIdWatchFolder, ControlKind::Edit, "", {112, 6, 246, 12}, {.readOnly = true}},
        {CPropWatchFolderConfig::kIdWatchBrowse, ControlKind::Button, "Browse", {362, 5, 40, 14}},
        {1120, ControlKind::Label, "Result Folder:", {6, 23, 104, 8}},
        {CPropWatchFolderConfig::kIdResultFolder, ControlKind::Edit, "", {112, 21, 246, 12}, {.readOnly = true}},
        {CPropWatchFolderConfig::kIdResultBrowse, ControlKind::Button, "Browse", {362, 20, 40, 14}},
        {1121, ControlKind::Label, "Priority:", {6, 38, 104, 8}},
        {CPropWatchFolderConfig::kIdPriority, ControlKind::DropList, "", {112, 36, 70, 12}, {}, {"Normal", "High"}, 0},
        {1133, ControlKind::Label, "Default Ticket for Conversion:", {6, 55, 104, 8}},
        {CPropWatchFolderConfig::kIdConvTicket, ControlKind::Edit, "", {112, 53, 246, 12}},
        {CPropWatchFolderConfig::kIdConvBrowse, ControlKind::Button, "Browse", {362, 52, 40, 14}},
        {1137, ControlKind::Label, "Conversion Limitations:", {6, 70, 104, 8}},
        {CPropWatchFolderConfig::kIdConvLimit, ControlKind::Edit, "", {112, 68, 246, 12}},
        {CPropWatchFolderConfig::kIdConvLimitBrowse, ControlKind::Button, "Browse", {362, 67, 40, 14}},
        {1134, ControlKind::Label, "Default Ticket for Creation:", {6, 85, 104, 8}},
        {CPropWatchFolderConfig::kIdCreationTicket, ControlKind::Edit, "", {112, 83, 246, 12}},
        {CPropWatchFolderConfig::kIdCreationBrowse, ControlKind::Button, "Browse", {362, 82, 40, 14}},
        {1136, ControlKind::Label, "Creation Limitations:", {6, 100, 104, 8}},
        {CPropWatchFolderConfig::kIdCreationLimit, ControlKind::Edit, "", {112, 98, 246, 12}},
        {CPropWatchFolderConfig::kIdCreationLimitBrowse, ControlKind::Button, "Browse", {362, 97, 40, 14}},
        {CPropWatchFolderConfig::kIdAdd, ControlKind::Button, "Add", {112, 116, 50, 14}},
        {CPropWatchFolderConfig::kIdChange, ControlKind::Button, "Change", {166, 116, 50, 14}, {.enabled = false}},
        {CPropWatchFolderConfig::kIdDelete, ControlKind::Button, "Delete", {220, 116, 50, 14}, {.enabled = false}},
        {1164, ControlKind::Label, "Watch Folders List", {6, 136, 100, 8}},
        {CPropWatchFolderConfig::kIdList, ControlKind::ListView, "", {6, 146, 408, 124}},
    }};

// The hidden kIdAuthValue field takes part in the data exchange like the visible ones. It carries
// the chosen account's authorisation value, so that Change stores that value again instead of
// losing it.
const DialogTemplate kEmailTemplate{
    CPropEmailConfig::kTemplateId,
    "Email Parameters",
    {420, 276},
    {
        {CPropEmailConfig::kIdEnable, ControlKind::CheckBox, "Enable Email Processing", {6, 4, 120, 10}},
        {1124, ControlKind::Label, "SMTP Server:", {6, 20, 60, 8}},
        {CPropEmailConfig::kIdSmtpServer, ControlKind::Edit, "", {68, 18, 90, 12}},
        {1142, ControlKind::Label, "SMTP Port:", {164, 20, 50, 8}},
        {CPropEmailConfig::kIdSmtpPort, ControlKind::Edit, "", {216, 18, 30, 12}},
        {1139, ControlKind::Label, "SMTP Account:", {6, 35, 60, 8}},
        {CPropEmailConfig::kIdSmtpUser, ControlKind::Edit, "", {68, 33, 90, 12}},
        {1141, ControlKind::Label, "SMTP Password:", {160, 35, 56, 8}},
        {CPropEmailConfig::kIdSmtpPassword, ControlKind::Password, "", {218, 33, 68, 12}},
        {1128, ControlKind::Label, "Return Address:", {6, 50, 60, 8}},
        {CPropEmailConfig::kIdReturnAddress, ControlKind::Edit, "", {68, 48, 90, 12}},
        {1131, ControlKind::Label, "CC To:", {164, 50, 50, 8}},
        {CPropEmailConfig::kIdCcTo, ControlKind::Edit, "", {216, 48, 70, 12}},
        {1125, ControlKind::Label, "Subject:", {6, 65, 60, 8}},
        {CPropEmailConfig::kIdSubject, ControlKind::Edit, "", {68, 63, 218, 12}},
        {1129, ControlKind::Label, "Check Account Every:", {292, 20, 84, 8}},
        {CPropEmailConfig::kIdInterval, ControlKind::Edit, "", {292, 31, 30, 12}},
        {1157, ControlKind::Label, "(Seconds)", {326, 33, 40, 8}},
        {CPropEmailConfig::kIdOnlyAuthorized,
         ControlKind::CheckBox,
         "Process Only Authorized Email Addresses",
         {150, 4, 170, 10}},
        {1130, ControlKind::Label, "Email Inbox Folder:", {6, 82, 70, 8}},
        {CPropEmailConfig::kIdInFolder, ControlKind::Edit, "", {78, 80, 170, 12}, {.readOnly = true}},
        {CPropEmailConfig::kIdInBrowse, ControlKind::Button, "Browse", {252, 79, 34, 14}},
        {1132, ControlKind::Label, "Email Result Folder:", {6, 97, 70, 8}},
        {CPropEmailConfig::kIdOutFolder, ControlKind::Edit, "", {78, 95, 170, 12}, {.readOnly = true}},
        {CPropEmailConfig::kIdOutBrowse, ControlKind::Button, "Browse", {252, 94, 34, 14}},
        {1123, ControlKind::Label, "POP3 Account:", {6, 114, 60, 8}},
        {CPropEmailConfig::kIdPopUser, ControlKind::Edit, "", {68, 112, 90, 12}},
        {1122, ControlKind::Label, "POP3 Server:", {164, 114, 50, 8}},
        {CPropEmailConfig::kIdPopServer, ControlKind::Edit, "", {216, 112, 70, 12}},
        {1127, ControlKind::Label, "POP3 Password:", {6, 129, 60, 8}},
        {CPropEmailConfig::kIdPopPassword, ControlKind::Password, "", {68, 127, 90, 12}},
        {1126, ControlKind::Label, "POP3 Port:", {164, 129, 50, 8}},
        {CPropEmailConfig::kIdPopPort, ControlKind::Edit, "", {216, 127, 30, 12}},
        {1133, ControlKind::Label, "Default Ticket for Convertion:", {6, 146, 104, 8}},
        {CPropEmailConfig::kIdConvTicket, ControlKind::Edit, "", {112, 144, 246, 12}},
        {CPropEmailConfig::kIdConvBrowse, ControlKind::Button, "Browse", {362, 143, 40, 14}},
        {1137, ControlKind::Label, "Conversion Limitations:", {6, 161, 104, 8}},
        {CPropEmailConfig::kIdConvLimit, ControlKind::Edit, "", {112, 159, 246, 12}},
        {CPropEmailConfig::kIdConvLimitBrowse, ControlKind::Button, "Browse", {362, 158, 40, 14}},
        {1134, ControlKind::Label, "Default Ticket for Creation:", {6, 176, 104, 8}},
        {CPropEmailConfig::kIdCreationTicket, ControlKind::Edit, "", {112, 174, 246, 12}},
        {CPropEmailConfig::kIdCreationBrowse, ControlKind::Button, "Browse", {362, 173, 40, 14}},
        {1136, ControlKind::Label, "Creation Limitations:", {6, 191, 104, 8}},
        {CPropEmailConfig::kIdCreationLimit, ControlKind::Edit, "", {112, 189, 246, 12}},
        {CPropEmailConfig::kIdCreationLimitBrowse, ControlKind::Button, "Browse", {362, 188, 40, 14}},
        {CPropEmailConfig::kIdAdd, ControlKind::Button, "Add", {112, 206, 50, 14}},
        {CPropEmailConfig::kIdChange, ControlKind::Button, "Change", {166, 206, 50, 14}, {.enabled = false}},
        {CPropEmailConfig::kIdDelete, ControlKind::Button, "Delete", {220, 206, 50, 14}, {.enabled = false}},
        {1168, ControlKind::Label, "POP3 Accounts List:", {6, 224, 100, 8}},
        {CPropEmailConfig::kIdList, ControlKind::ListView, "", {6, 234, 408, 38}},
        {1005, ControlKind::CheckBox, "SSL Check need", {292, 4, 80, 10}, {.visible = false}},
        {1006, ControlKind::CheckBox, "Use Email Authorization", {292, 60, 100, 10}, {.visible = false}},
        {1009, ControlKind::Button, "Authorize Email", {292, 112, 60, 14}, {.visible = false}},
        {1011, ControlKind::Button, "Authorize Email", {292, 127, 60, 14}, {.visible = false}},
        {CPropEmailConfig::kIdAuthValue, ControlKind::Edit, "", {292, 80, 60, 12}, {.visible = false}},
    }};

const DialogTemplate kNameTemplate{CConfigNameDlg::kTemplateId,
                                   "Change Configuration Name",
                                   {200, 52},
                                   {
                                       {1055, ControlKind::Label, "Name:", {8, 10, 30, 8}},
                                       {CConfigNameDlg::kIdName, ControlKind::Edit, "", {40, 8, 152, 12}},
                                       {1, ControlKind::DefaultButton, "OK", {86, 30, 50, 15}},
                                       {2, ControlKind::Button, "Cancel", {142, 30, 50, 15}},
                                   },
                                   {.resizable = true}};

// The cast to unsigned char matters for bytes above 127, which may be negative as char and must
// not be passed to std::tolower that way. AcceptsName uses this to recognise "Default" or
// "DEFAULT" as "default".
std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// --- Column widths

std::string FormatIntList(int count, const int* values) {
  // A space follows each number, the last one too: 250, 150 and 0 give "250 150 0 ".
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(values[i]) + " ";
  return text;
}

// Reads `count` numbers with exactly one space between them, and does not look at what follows the
// last. "250 150" fails for a count of 3, and two spaces in a row fail as well. On false the
// numbers before the fault are already in `values`, so the caller must not use the array.
bool ParseIntList(const std::string& text, int count, int* values) {
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != ' ') return false;
      ++at;
    }
    // A number takes at most six characters, its sign included, which keeps it within what
    // std::stoi can return. "1234567" stops after 123456, and the next number then fails because
    // it finds a 7 where a space is due.
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 6) ++at;
    // No digit was found, or a minus sign stands alone; std::stoi would throw on either.
    if (at == start || (at == start + 1 && text[start] == '-')) return false;
    values[i] = std::stoi(text.substr(start, at - start));
  }
  return true;
}

namespace {
constexpr char kProfileSection[] = "Quorbis";
// Used in both directions: the constructor refuses a stored width above it, and Save cuts wider
// columns down to it, so the text Save writes is accepted at the next start.
constexpr int kMaxColumnWidth = 1500;

// Takes spaces off both ends and leaves tabs and other blanks alone. Text made of spaces alone has
// to return early, because substr throws when it starts at npos.
std::string TrimSpaces(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Runs `clicked` when the operator clicks the list's empty space. A click on
// a row changes the selection instead, and a selected row is let go (its
// fields cleared) before the click's release gets here.
void OnEmptySpaceClick(QTableView* view, std::function<void()> clicked) {
  class EmptySpaceFilter : public QObject {
   public:
    // The view is the filter's Qt parent, so the filter is deleted with it and m_pView does not
    // outlive the view it points to.
    EmptySpaceFilter(QTableView* view, std::function<void()> clicked)
        : QObject(view), m_pView(view), m_clicked(std::move(clicked)) {}
    bool eventFilter(QObject*, QEvent* event) override {
      // The position in the event is relative to the viewport, which is what indexAt expects. An
      // invalid index means that no cell lies under the pointer.
      if (event->type() == QEvent::MouseButtonRelease &&
          !m_pView->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid())
        m_clicked();
      // The event is passed on even after `clicked` has run, so the view still finishes its own
      // mouse handling.
      return false;
    }

   private:
    QTableView* m_pView;
    std::function<void()> m_clicked;
  };
  // Mouse events of a table view arrive at its viewport, so a filter on the view itself would not
  // see these releases.
  view->viewport()->installEventFilter(new EmptySpaceFilter(view, std::move(clicked)));
}

// Entry fields the operator filled without choosing a row are cleared by a
// click on the list's empty space only after `question` is answered OK.
bool MayClearEntryFields(const std::string& first, const std::string& second, const char* question) {
  // Fields that are empty or hold spaces alone have nothing to lose, so the caller may clear them
  // without a question.
  if (TrimSpaces(first).empty() && TrimSpaces(second).empty()) return true;
  return platform::ShowMessageBox(question, platform::ui::Dialog::MessageCaption(), platform::kMbOkCancel) ==
         platform::kIdOk;
}
}  // namespace

// Takes the eight stored widths as a whole or not at all. "250 150 50 150 100 150 100 0" is used
// as it stands, but one width of 2000 makes the constructor fall back to all eight defaults.
// `defaults` must therefore hold at least eight numbers, also for a list with fewer columns.
CColumnWidths::CColumnWidths(const char* entry, std::vector<int> defaults) : m_entry(entry) {
  const std::string stored = TrimSpaces(GetProfileString(kProfileSection, entry, ""));
  int read[8] = {};
  const bool good = !stored.empty() && ParseIntList(stored, 8, read) &&
                    std::all_of(std::begin(read), std::end(read), [](int w) { return w >= 0 && w <= kMaxColumnWidth; });
  for (int i = 0; i < 8; ++i) m_widths[i] = good ? read[i] : defaults[static_cast<std::size_t>(i)];
  // Also runs at the first start, when the entry does not exist and reads as "". After this the
  // profile holds a list that can be read.
  if (!good) WriteProfileString(kProfileSection, entry, FormatIntList(8, m_widths));
}

// The limit is the smaller of the view's columns and the eight widths kept, so the watch list with
// its seven columns leaves the eighth width unused. A view without a model is left alone.
void CColumnWidths::Apply(QTableView* view) {
  const int columns = view->model() ? view->model()->columnCount() : 0;
  for (int c = 0; c < columns && c < 8; ++c) view->setColumnWidth(c, m_widths[c]);
}

void CColumnWidths::Save(const QTableView* view) {
  const int columns = view->model() ? view->model()->columnCount() : 0;
  int now[8] = {};
  // A column the view does not have is stored as 0, so the text holds eight numbers for either
  // list and passes the count in ParseIntList.
  for (int c = 0; c < 8; ++c) now[c] = c < columns ? std::min(view->columnWidth(c), kMaxColumnWidth) : 0;
  // The profile is written only when a width has changed since it was read or last saved.
  if (std::equal(std::begin(now), std::end(now), std::begin(m_widths))) return;
  std::copy(std::begin(now), std::end(now), std::begin(m_widths));
  WriteProfileString(kProfileSection, m_entry, FormatIntList(8, m_widths));
}

// --- CFolderDialog

int CFolderDialog::DoModal() {
  // m_strPath changes only when a folder was chosen. After kIdCancel it holds whatever it held
  // before, so callers look at the result before they use GetPathName.
  const std::optional<std::string> chosen = platform::ui::ChooseFolder(m_pOwner, m_strTitle, m_strStartFolder);
  if (!chosen) return platform::ui::kIdCancel;
  m_strPath = *chosen;
  return platform::ui::kIdOk;
}

// --- CPropWatchFolderConfig

CPropWatchFolderConfig::CPropWatchFolderConfig() : PropertyPage(kWatchTemplate) {
  m_pList = SetUpList(*this, kIdList, m_model,
                      {"Watch Folder", "Result Folder", "Priority", "Conversion Default Ticket",
                       "Conversion Limitations", "Creation Default Ticket", "Creation Limitations"},
                      {250, 150, 50, 150, 100, 150, 100});
  m_widths.Apply(m_pList);
  // A selection made by the operator and one made by code both come through here. An emptied
  // selection arrives as row -1, so OnRowChosen does the clearing as well as the filling.
  QObject::connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { OnRowChosen(FirstSelected(m_pList)); });
  OnEmptySpaceClick(m_pList, [this] {
    // The question below depends on the two folder members, which have to hold what the controls
    // show now.
    UpdateData(true);
    if (MayClearEntryFields(m_strWatch, m_strResult, "Watch Folder text boxes will be cleaned")) ClearFields();
  });
}

bool CPropWatchFolderConfig::OnInitDialog() {
  PropertyPage::OnInitDialog();
  OnCommand(kIdAdd, [this] { OnAdd(); });
  OnCommand(kIdChange, [this] { OnChange(); });
  OnCommand(kIdDelete, [this] { OnDelete(); });
  OnCommand(kIdWatchBrowse, [this] { BrowseFolderInto(*this, m_strWatch); });
  OnCommand(kIdResultBrowse, [this] { BrowseFolderInto(*this, m_strResult); });
  ConnectTicketButtons(
      *this,
      {{kIdConvBrowse, &m_strConv, TicketKind::kConversion, "Default Job Ticket for Conversion"},
       {kIdConvLimitBrowse, &m_strConvLimit, TicketKind::kConversionLimit, "Conversion Limitations Job Ticket"},
       {kIdCreationBrowse, &m_strCreation, TicketKind::kCreation, "Default Job Ticket for Creator"},
       {kIdCreationLimitBrowse, &m_strCreationLimit, TicketKind::kCreationLimit, "Creator Limitations Ticket"}},
      m_strTicketFolder);
  return true;
}

// One list serves both directions: `dx` decides whether the controls fill the members or the
// members fill the controls. A new field needs a line here, and also in FieldsAsRow, OnRowChosen
// and ClearFields.
void CPropWatchFolderConfig::DoDataExchange(DataExchange& dx) {
  platform::ui::DDX_Text(dx, kIdWatchFolder, m_strWatch);
  platform::ui::DDX_Text(dx, kIdResultFolder, m_strResult);
  platform::ui::DDX_Text(dx, kIdConvTicket, m_strConv);
  platform::ui::DDX_Text(dx, kIdConvLimit, m_strConvLimit);
  platform::ui::DDX_Text(dx, kIdCreationTicket, m_strCreation);
  platform::ui::DDX_Text(dx, kIdCreationLimit, m_strCreationLimit);
  platform::ui::DDX_CBIndex(dx, kIdPriority, m_nPriority);
}

void CPropWatchFolderConfig::SetRows(std::vector<ServerConfigWatchRow> rows) {
  m_rows = std::move(rows);
  ShowRows();
}

// Rebuilds the list from m_rows, so list row r is m_rows[r]; Change and Delete rely on this when
// they use the selected row as an index. Emptying the model drops the selection, and a caller that
// wants to keep it must select the row again.
void CPropWatchFolderConfig::ShowRows() {
  m_model.setRowCount(0);
  for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
    const ServerConfigWatchRow& row = m_rows[static_cast<std::size_t>(r)];
    // The order of these cells has to match the column titles given to SetUpList in the
    // constructor.
    SetRow(m_model, r,
           {row.in, row.out, row.priority, row.convTicket, row.convLimit, row.creationTicket, row.creationLimit});
  }
}

// A negative row clears the selection, which in turn empties the entry fields through OnRowChosen.
void CPropWatchFolderConfig::SelectRow(int row) {
  if (row < 0) {
    m_pList->clearSelection();
    return;
  }
  m_pList->selectRow(row);
}

int CPropWatchFolderConfig::SelectedRow() const { return FirstSelected(m_pList); }

// Works from the members, not the controls, so UpdateData(true) has to come first.
ServerConfigWatchRow CPropWatchFolderConfig::FieldsAsRow() const {
  ServerConfigWatchRow row;
  // Index 1 is "High" in the template's drop list. Any other index is stored as "0", and
  // OnRowChosen turns the text back into the index.
  row.priority = m_nPriority == 1 ? "1" : "0";
  row.in = m_strWatch;
  row.out = m_strResult;
  row.convTicket = m_strConv;
  row.convLimit = m_strConvLimit;
  row.creationTicket = m_strCreation;
  row.creationLimit = m_strCreationLimit;
  return row;
}

// Returns the first message that applies, or "" when the fields pass. `change` selects the wording
// and nothing else: Add and Change make the same tests in the same order.
std::string CPropWatchFolderConfig::CheckFields(bool change) {
  if (m_strWatch.empty() || m_strResult.empty())
    return change ? "Watch Folder and Result Folder cannot be empty!"
                  : "Watch Folder and Result Folder cannot be empty";
  if (m_strWatch == m_strResult) return "Watch Folder and Result Folder cannot be the same";
  if (m_strWatch == m_strProcessedFolder)
    return change ? "Watch Folder and Processed Folder cannot be the same"
                  : "Watch Folder and ProcessedFolder cannot be the same";
  if (!Readable(m_strConv))
    return change ? "The Convertor Default Job Ticket file cannot be opened"
                  : "The Conversion Default Job Ticket file cannot be opened";
  if (!Readable(m_strCreation)) return "The Creator Default Job Ticket file cannot be opened";
  if (!Readable(m_strConvLimit)) return "The Conversion Limitation Job Ticket file cannot be opened";
  if (!Readable(m_strCreationLimit))
    return change ? "The Creatation Limitation Job Ticket file cannot be opened"
                  : "The Creation Limitation Job Ticket file cannot be opened";
  return {};
}

void CPropWatchFolderConfig::OnAdd() {
  if (!UpdateData(true)) return;
  std::string message = CheckFields(false);
  // Each later test runs only while no message is set, so the operator is told of one problem at a
  // time. The duplicate test belongs to Add, where the fields become a new row beside the existing
  // ones.
  if (message.empty() &&
      std::any_of(m_rows.begin(), m_rows.end(), [&](const ServerConfigWatchRow& r) { return r.in == m_strWatch; }))
    message = "This Watch Folder is already in use, select another Watch Folder";
  if (message.empty() && (!IsLocalFixedFolder(m_strWatch) || !IsLocalFixedFolder(m_strResult)))
    message = "Sorry, you cannot watch the remote folder right now!";
  if (!message.empty()) {
    Tell(message);
    return;
  }
  // The fields are copied into the row before the list is rebuilt. ShowRows and clearSelection can
  // both end in ClearFields through the selection handler, after which there would be nothing left
  // to add.
  m_rows.push_back(FieldsAsRow());
  ShowRows();
  m_pList->clearSelection();
  ClearFields();
}

void CPropWatchFolderConfig::OnChange() {
  if (!UpdateData(true)) return;
  std::string message = CheckFields(true);
  if (message.empty() && (!IsLocalFixedFolder(m_strWatch) || !IsLocalFixedFolder(m_strResult)))
    message = "Sorry, you cannot watch the remote folder right now!";
  if (!message.empty()) {
    Tell(message);
    return;
  }
  // Read before ShowRows, which loses the selection. Without a selected row there is nothing to
  // replace, and the fields stay as they are.
  const int selected = SelectedRow();
  if (selected < 0) return;
  m_rows[static_cast<std::size_t>(selected)] = FieldsAsRow();
  ShowRows();
  // Selecting the row again brings its values back into the fields and enables Change and Delete,
  // both undone when the list was rebuilt.
  m_pList->selectRow(selected);
}

void CPropWatchFolderConfig::OnDelete() {
  const int selected = SelectedRow();
  if (selected < 0) return;
  // Takes the typed text before the question, so that after a No the closing UpdateData(false)
  // shows the same text again.
  UpdateData(true);
  if (AskYes("Do you want to delete this watch folder?")) {
    m_rows.erase(m_rows.begin() + selected);
    ShowRows();
    ClearFields();
  }
  UpdateData(false);
}

void CPropWatchFolderConfig::OnRowChosen(int row) {
  // Row -1 stands for an emptied selection. A number past the end of m_rows is treated the same
  // way, so the index below stays within the vector.
  if (row < 0 || row >= static_cast<int>(m_rows.size())) {
    ClearFields();
    return;
  }
  const ServerConfigWatchRow& r = m_rows[static_cast<std::size_t>(row)];
  m_strWatch = r.in;
  m_strResult = r.out;
  m_strConv = r.convTicket;
  m_strConvLimit = r.convLimit;
  m_strCreation = r.creationTicket;
  m_strCreationLimit = r.creationLimit;
  m_nPriority = r.priority == "1" ? 1 : 0;
  UpdateData(false);
  EnableControl(kIdChange, true);
  EnableControl(kIdDelete, true);
}

// Each field this page exchanges is reset here, so the controls need not be read first.
// ClearAccountFields does have to read them, because its page also holds settings that belong to
// no row.
void CPropWatchFolderConfig::ClearFields() {
  m_strWatch.clear();
  m_strResult.clear();
  m_strConv.clear();
  m_strConvLimit.clear();
  m_strCreation.clear();
  m_strCreationLimit.clear();
  m_nPriority = 0;
  UpdateData(false);
  EnableControl(kIdChange, false);
  EnableControl(kIdDelete, false);
}

// True means that saving may go on: no watch folder is entered, the fields equal the selected row,
// or the operator answered Yes. If a row is selected and its priority is switched to "High"
// without pressing Change, the first question appears.
bool CPropWatchFolderConfig::ConfirmPendingEdits() {
  UpdateData(true);
  if (m_strWatch.empty()) return true;
  const int selected = SelectedRow();
  if (selected >= 0) {
    if (FieldsAsRow() == m_rows[static_cast<std::size_t>(selected)]) return true;
    return AskYes("You made changes in the selected Watch folder but did not implement them, do you want to continue?");
  }
  // No row is selected, yet a watch folder is filled in. The saved document is built from the rows
  // alone, so going on would leave this entry out.
  return AskYes("You edited some information but did not add it to Watch Folders List, do you want to continue?");
}

// --- CPropEmailConfig

CPropEmailConfig::CPropEmailConfig() : PropertyPage(kEmailTemplate) {
  m_pList = SetUpList(*this, kIdList, m_model,
                      {"POP3 Account", "POP3 Host", "POP3 Port", "Conversion Default Ticket", "Conversion Limitation",
                       "Creation Default Ticket", "Creation Limitation", "Email Authorization"},
                      {250, 150, 50, 100, 150, 100, 150, 0});
  m_widths.Apply(m_pList);
  QObject::connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { OnRowChosen(FirstSelected(m_pList)); });
  // Only the fields of one account are cleared by this click. The SMTP settings, the mail folders
  // and the interval apply to the whole page and keep their values.
  OnEmptySpaceClick(m_pList, [this] {
    UpdateData(true);
    if (MayClearEntryFields(m_strPopUser, m_strPopServer, "Email POP3 Account text boxes will be cleaned"))
      ClearAccountFields();
  });
}

bool CPropEmailConfig::OnInitDialog() {
  PropertyPage::OnInitDialog();
  OnCommand(kIdEnable, [this] { OnEnableEmail(); });
  OnCommand(kIdAdd, [this] { OnAdd(); });
  OnCommand(kIdChange, [this] { OnChange(); });
  OnCommand(kIdDelete, [this] { OnDelete(); });
  // The two mail folders are settings of the page rather than of an account, so Browse fills
  // m_email directly and neither Add nor Change is needed.
  OnCommand(kIdInBrowse, [this] { BrowseFolderInto(*this, m_email.inFolder); });
  OnCommand(kIdOutBrowse, [this] { BrowseFolderInto(*this, m_email.outFolder); });
  ConnectTicketButtons(
      *this,
      {{kIdConvBrowse, &m_strConv, TicketKind::kConversion, "Conversion Default Job Ticket"},
       {kIdConvLimitBrowse, &m_strConvLimit, TicketKind::kConversionLimit, "Conversion Limitations Job Ticket"},
       {kIdCreationBrowse, &m_strCreation, TicketKind::kCreation, "Creator Default Job Ticket"},
       {kIdCreationLimitBrowse, &m_strCreationLimit, TicketKind::kCreationLimit, "Creator Limitations Ticket"}},
      m_strTicketFolder);
  return true;
}

// Two groups of fields meet here. The general mail settings go straight into m_email, except the
// SMTP port and the interval, which pass through unsigned members. The account fields go into
// members of their own, so typing in them does not alter an account in the list before Add or
// Change.
void CPropEmailConfig::DoDataExchange(DataExchange& dx) {
  using namespace platform::ui;
  DDX_Check(dx, kIdEnable, m_email.check);
  DDX_Text(dx, kIdSmtpServer, m_email.smtpServer);
  DDX_Text(dx, kIdSmtpPort, m_nSmtpPort);
  DDX_Text(dx, kIdSmtpUser, m_email.smtpUser);
  DDX_Text(dx, kIdSmtpPassword, m_email.smtpPassword);
  DDX_Text(dx, kIdInterval, m_nInterval);
  DDX_Text(dx, kIdReturnAddress, m_email.smtpReturnAddress);
  DDX_Text(dx, kIdCcTo, m_email.smtpCcTo);
  DDX_Text(dx, kIdSubject, m_email.smtpSubject);
  DDX_Text(dx, kIdInFolder, m_email.inFolder);
  DDX_Text(dx, kIdOutFolder, m_email.outFolder);
  DDX_Check(dx, kIdOnlyAuthorized, m_email.pop3Auth);
  DDX_Text(dx, kIdPopUser, m_strPopUser);
  DDX_Text(dx, kIdPopServer, m_strPopServer);
  DDX_Text(dx, kIdPopPort, m_nPopPort);
  DDX_Text(dx, kIdPopPassword, m_strPopPassword);
  DDX_Text(dx, kIdConvTicket, m_strConv);
  DDX_Text(dx, kIdConvLimit, m_strConvLimit);
  DDX_Text(dx, kIdCreationTicket, m_strCreation);
  DDX_Text(dx, kIdCreationLimit, m_strCreationLimit);
  DDX_Text(dx, kIdAuthValue, m_strAuthValue);
}

ServerConfigEmail CPropEmailConfig::Settings() {
  UpdateData(true);
  ServerConfigEmail email = m_email;
  // The exchange fills m_nSmtpPort and m_nInterval, not the two numbers inside m_email, so those
  // are brought up to date in the copy. Its accounts are the ones in the list; unfinished entry
  // fields are not among them.
  email.smtpPort = static_cast<int>(m_nSmtpPort);
  email.pop3Time = static_cast<int>(m_nInterval);
  return email;
}

void CPropEmailConfig::SetSettings(const ServerConfigEmail& email) {
  // The account fields are cleared first: clearing takes the controls'
  // values, which must not overwrite the values read.
  ClearAccountFields();
  m_email = email;
  // A negative number would wrap around in the cast: with 32-bit integers, -1 would show as
  // 4294967295. It becomes 0 instead.
  m_nSmtpPort = static_cast<unsigned>(std::max(email.smtpPort, 0));
  m_nInterval = static_cast<unsigned>(std::max(email.pop3Time, 0));
  ShowRows();
  UpdateData(false);
  // Comes last because it reads the page back with UpdateData(true). The controls must already
  // show the new values, or the old ones would return to m_email.
  OnEnableEmail();
}

// List row r is m_email.accounts[r]. The password is left out of the cells, and the authorisation
// value goes into the eighth column, whose default width of 0 hides it.
void CPropEmailConfig::ShowRows() {
  m_model.setRowCount(0);
  for (int r = 0; r < static_cast<int>(m_email.accounts.size()); ++r) {
    const ServerConfigAccount& a = m_email.accounts[static_cast<std::size_t>(r)];
    SetRow(m_model, r,
           {a.user, a.domain, a.port, a.convTicket, a.convLimit, a.creationTicket, a.creationLimit, a.auth});
  }
}

void CPropEmailConfig::SelectRow(int row) {
  if (row < 0) {
    m_pList->clearSelection();
    return;
  }
  m_pList->selectRow(row);
}

int CPropEmailConfig::SelectedRow() const { return FirstSelected(m_pList); }

void CPropEmailConfig::OnEnableEmail() {
  // Brings the new state of the check box into m_email.check, and the rest of the page with it.
  UpdateData(true);
  // The Enable box is not in the list below, so mail can be switched on again. Change and Delete
  // are not in it either, because their state follows the selected row.
  const bool on = m_email.check != 0;
  for (const int id :
       {kIdPopServer,     kIdPopPort,        kIdPopUser,         kIdPopPassword,         kIdInterval, kIdSmtpServer,
        kIdSmtpPort,      kIdSmtpUser,       kIdSmtpPassword,    kIdReturnAddress,       kIdSubject,  kIdCcTo,
        kIdConvTicket,    kIdCreationTicket, kIdConvLimit,       kIdCreationLimit,       kIdInBrowse, kIdOutBrowse,
        kIdConvBrowse,    kIdCreationBrowse, kIdConvLimitBrowse, kIdCreationLimitBrowse, kIdAdd,      kIdList,
        kIdOnlyAuthorized})
    EnableControl(id, on);
}

// Works from the members, so UpdateData(true) has to come first. unreadablePassword is not set
// here, because no field stands for it; OnChange carries it over from the old account.
ServerConfigAccount CPropEmailConfig::FieldsAsAccount() const {
  ServerConfigAccount a;
  a.auth = m_strAuthValue;
  a.domain = m_strPopServer;
  a.user = m_strPopUser;
  a.password = m_strPopPassword;
  a.port = std::to_string(m_nPopPort);
  a.convTicket = m_strConv;
  a.convLimit = m_strConvLimit;
  a.creationTicket = m_strCreation;
  a.creationLimit = m_strCreationLimit;
  return a;
}

// Returns the first message that applies, or "" when the account may be stored. `change` affects
// the wording, not the tests.
std::string CPropEmailConfig::CheckTicketFields(bool change) {
  if (m_strPopServer.empty() || m_strPopUser.empty()) return "POP Host and POP Account fields cannot be empty";
  if (!Readable(m_strConv)) return "The Conversion Default Job Ticket file cannot be opened";
  if (!Readable(m_strCreation))
    return change ? "The Creator Default Job Ticket file cannot be opened"
                  : "The Creator Default Ticket file cannot be open, please check it!";
  if (!Readable(m_strConvLimit))
    return change ? "The Conversion Limitation Job Ticket file cannot be opened"
                  : "The Conversion Limitation file cannot be open, please check it!";
  if (!Readable(m_strCreationLimit))
    return change ? "The Creatation Limitation Job Ticket file cannot be opened"
                  : "The Creatation Limitation file cannot be open, please check it!";
  return {};
}

void CPropEmailConfig::OnAdd() {
  if (!UpdateData(true)) return;
  std::string message = CheckTicketFields(false);
  // An account is identified by host and user name together. The same user at another host may be
  // added, while a different port or password does not make a second account.
  if (message.empty() && std::any_of(m_email.accounts.begin(), m_email.accounts.end(), [&](const auto& a) {
        return a.domain == m_strPopServer && a.user == m_strPopUser;
      }))
    message = "This Email Account is already in use";
  if (!message.empty()) {
    Tell(message);
    return;
  }
  // The account is taken from the fields before the list is rebuilt, since losing the selection
  // clears them.
  m_email.accounts.push_back(FieldsAsAccount());
  ShowRows();
  m_pList->clearSelection();
  ClearAccountFields();
}

void CPropEmailConfig::OnChange() {
  if (!UpdateData(true)) return;
  if (const std::string message = CheckTicketFields(true); !message.empty()) {
    Tell(message);
    return;
  }
  const int selected = SelectedRow();
  if (selected < 0) return;
  ServerConfigAccount& account = m_email.accounts[static_cast<std::size_t>(selected)];
  // Built apart from the stored account, whose unreadablePassword is still needed in the next step
  // and would be lost by assigning the fields at once.
  ServerConfigAccount changed = FieldsAsAccount();
  // A password this machine cannot open shows as an empty field; it stays
  // stored as it was until the operator types a new one.
  if (changed.password.empty()) changed.unreadablePassword = account.unreadablePassword;
  account = std::move(changed);
  ShowRows();
  m_pList->selectRow(selected);
}

void CPropEmailConfig::OnDelete() {
  const int selected = SelectedRow();
  if (selected < 0) return;
  // Asked before anything is changed, so a No leaves the list, the selection and the fields alone.
  if (!AskYes("Do you want to delete this Email Account?")) return;
  m_email.accounts.erase(m_email.accounts.begin() + selected);
  ShowRows();
  ClearAccountFields();
}

void CPropEmailConfig::OnRowChosen(int row) {
  if (row < 0 || row >= static_cast<int>(m_email.accounts.size())) {
    ClearAccountFields();
    return;
  }
  // Takes the SMTP and other general settings typed so far. UpdateData(false) below writes the
  // whole page, and without this step choosing an account would undo those edits.
  UpdateData(true);
  const ServerConfigAccount& a = m_email.accounts[static_cast<std::size_t>(row)];
  m_strPopUser = a.user;
  m_strPopServer = a.domain;
  // The account keeps its port as text and the field as an unsigned number. A negative result is
  // raised to 0 so that the cast does not turn it into a huge port.
  m_nPopPort = static_cast<unsigned>(std::max(0, platform::DecimalToInt(a.port)));
  m_strPopPassword = a.password;
  m_strConv = a.convTicket;
  m_strConvLimit = a.convLimit;
  m_strCreation = a.creationTicket;
  m_strCreationLimit = a.creationLimit;
  m_strAuthValue = a.auth;
  UpdateData(false);
  EnableControl(kIdChange, true);
  EnableControl(kIdDelete, true);
}

void CPropEmailConfig::ClearAccountFields() {
  // The closing UpdateData(false) writes the whole page, so the general settings are taken first
  // and come back as the operator typed them.
  UpdateData(true);
  m_strPopServer.clear();
  m_strPopPassword.clear();
  m_strPopUser.clear();
  m_strConv.clear();
  m_strConvLimit.clear();
  m_strCreation.clear();
  m_strCreationLimit.clear();
  // 110 is the standard POP3 port, so a new account starts with it instead of 0.
  m_nPopPort = 110;
  UpdateData(false);
  EnableControl(kIdChange, false);
  EnableControl(kIdDelete, false);
}

bool CPropEmailConfig::ConfirmPendingEdits() {
  UpdateData(true);
  // Host and user name decide whether an entry was begun. The port cannot, because it is preset
  // and so filled in even when nobody has typed anything.
  if (m_strPopServer.empty() && m_strPopUser.empty()) return true;
  const int selected = SelectedRow();
  if (selected >= 0) {
    const ServerConfigAccount& a = m_email.accounts[static_cast<std::size_t>(selected)];
    // The ports are compared as numbers, since one side is text and the other is not. The
    // authorisation value is left out because the operator has no visible field to change it.
    const bool same = a.user == m_strPopUser && a.domain == m_strPopServer &&
                      platform::DecimalToInt(a.port) == static_cast<int>(m_nPopPort) &&
                      a.password == m_strPopPassword && a.convTicket == m_strConv && a.convLimit == m_strConvLimit &&
                      a.creationTicket == m_strCreation && a.creationLimit == m_strCreationLimit;
    if (same) return true;
    return AskYes("You made changes in the selected POP3 Account but did not implement them, do you want to continue?");
  }
  return AskYes("You entered some information but did not add it into POP3 Accounts List, do you want to continue?");
}

// --- CConfigDlg

CConfigDlg::CConfigDlg(QWidget* parent) : Dialog(parent) {
  Create(kConfigTemplate);
  m_pTabs = new QTabWidget(this);
  // In dialog units the tabs run from 90 to 380, between the source file box, which ends at 86,
  // and the buttons, which start at 384.
  m_pTabs->setGeometry(DluToPixels(platform::ui::DluRect{2, 90, 426, 290}));
  BindControl(kIdTabs, m_pTabs);
  m_pWatchPage = std::make_unique<CPropWatchFolderConfig>();
  m_pEmailPage = std::make_unique<CPropEmailConfig>();
  // addTab makes the tab container the Qt parent of the page while the unique_ptr still owns it.
  // The destructor has to undo this before the pages are released.
  m_pTabs->addTab(m_pWatchPage.get(), QStringLiteral("Watch Folders Parameters"));
  m_pTabs->addTab(m_pEmailPage.get(), QStringLiteral("Email Parameters"));
  m_layout.Init(this, nullptr, kConfigRules, std::size(kConfigRules));
}

void CConfigDlg::OnSize(int, int) { m_layout.Layout(); }

CConfigDlg::~CConfigDlg() {
  // The pages belong to this object, not to the tab container.
  if (m_pTabs) {
    // The higher index goes first; with tab 0 removed first, the mail page would move to index 0
    // and no longer be found at 1.
    m_pTabs->removeTab(1);
    m_pTabs->removeTab(0);
  }
  // removeTab takes a page out of the tabs without deleting it or promising to drop its parent.
  // With no parent left, the unique_ptr is the page's one owner.
  m_pWatchPage->setParent(nullptr);
  m_pEmailPage->setParent(nullptr);
}

// Has to be called before DoModal, because OnInitDialog loads from m_strPath. Folder and name are
// kept apart as well, so that Save As can form a path with another name.
void CConfigDlg::SetConfigFile(const std::string& baseFolder, const std::string& name) {
  m_strBase = baseFolder;
  m_strName = name;
  m_strPath = ConfigFilePath(baseFolder, name);
}

bool CConfigDlg::OnInitDialog() {
  // The pages are set up before LoadConfigXml hands them their rows and settings.
  m_pWatchPage->InitDialog();
  m_pEmailPage->InitDialog();
  Dialog::OnInitDialog();
  OnCommand(kIdLogBrowse, [this] { BrowseFolderInto(*this, m_strLog); });
  OnCommand(kIdFailedBrowse, [this] { BrowseFolderInto(*this, m_strFailed); });
  OnCommand(kIdProcessedBrowse, [this] { BrowseFolderInto(*this, m_strProcessed); });
  OnCommand(kIdSave, [this] { OnSave(false); });
  OnCommand(kIdSaveAs, [this] { OnSave(true); });
  // "Generate Reg file for Client": the template keeps its button hidden.
  OnCommand(1010, [this] { GenerateClientRegFile(this); });
  if (!LoadConfigXml()) {
    Tell("This Configuration file has wrong structure, cannot be opened");
    // Ending with kIdCancel makes EditConfiguration return no name, as if the operator had closed
    // the dialog, and a document that failed to load is not offered for saving.
    EndDialog(platform::ui::kIdCancel);
    return true;
  }
  // Close and the tab pages stay usable, but with Save and Save As disabled no button of the
  // dialog leads to OnSave.
  if (m_bViewOnly)
    for (const int id : {kIdSaveAs, kIdSave, kIdLogBrowse, kIdFailedBrowse, kIdProcessedBrowse, kIdSizeBoundary,
                         kIdThreads, kIdSourceFirst, kIdSourceProcessed, kIdSourceDelete})
      EnableControl(id, false);
  return true;
}

void CConfigDlg::DoDataExchange(DataExchange& dx) {
  using namespace platform::ui;
  DDX_Text(dx, kIdLogFolder, m_strLog);
  DDX_Text(dx, kIdFailedFolder, m_strFailed);
  DDX_Text(dx, kIdProcessedFolder, m_strProcessed);
  DDX_Text(dx, kIdSizeBoundary, m_nSizeBoundary);
  DDX_Text(dx, kIdThreads, m_nThreads);
  DDX_Text(dx, kIdTimeOut, m_nTimeOut);
  // The id is that of the first button in the group, and the member is the position within it: 0
  // for the result folder, 1 for the processed folder, 2 for deleting, and -1 when none is chosen.
  DDX_Radio(dx, kIdSourceFirst, m_nSourceFolder);
}

bool CConfigDlg::LoadConfigXml() {
  // m_loaded keeps the whole document as the base for CurrentConfig, and m_strReference keeps the
  // text that OnCancel compares with. On failure no control or page is filled.
  if (!LoadServerConfigXml(m_strPath, m_loaded, m_strReference)) return false;
  m_strLog = m_loaded.logPath;
  m_strFailed = m_loaded.failedFolder;
  m_strProcessed = m_loaded.processedFolder;
  m_nSizeBoundary = static_cast<unsigned>(std::max(m_loaded.sizeBoundary, 0));
  m_nThreads = static_cast<unsigned>(std::max(m_loaded.numOfThread, 0));
  m_nTimeOut = static_cast<unsigned>(std::max(m_loaded.timeOut, 0));
  // The three buttons cover 0 to 2. A stored 5 becomes -1, which lights no button, and
  // CurrentConfig then leaves the 5 in the document unless the operator picks one.
  m_nSourceFolder = m_loaded.sourceFolder >= 0 && m_loaded.sourceFolder <= 2 ? m_loaded.sourceFolder : -1;
  // The name is appended without a separator, so g_defaultResultFolder has to end with one.
  const std::string tickets = g_defaultResultFolder + "DefaultTickets";
  m_pWatchPage->m_strTicketFolder = tickets;
  m_pEmailPage->m_strTicketFolder = tickets;
  m_pWatchPage->SetRows(m_loaded.watchFolders);
  m_pEmailPage->SetSettings(m_loaded.email);
  UpdateData(false);
  return true;
}

// Reports whether the fields could be taken. CurrentConfig does not look at that result, so OnSave
// calls this first and stops on false.
bool CConfigDlg::TakeValues() { return UpdateData(true); }

ServerConfigDocument CConfigDlg::CurrentConfig() {
  UpdateData(true);
  // Starting from the loaded document keeps the parts that no control shows; building from an
  // empty one would drop them at the next save.
  ServerConfigDocument c = m_loaded;
  c.logPath = m_strLog;
  c.failedFolder = m_strFailed;
  c.processedFolder = m_strProcessed;
  c.sizeBoundary = static_cast<int>(m_nSizeBoundary);
  c.numOfThread = static_cast<int>(m_nThreads);
  c.timeOut = static_cast<int>(m_nTimeOut);
  // A value no button stands for stays as the document had it.
  if (m_nSourceFolder >= 0) c.sourceFolder = m_nSourceFolder;
  c.watchFolders = m_pWatchPage->Rows();
  c.email = m_pEmailPage->Settings();
  return c;
}

// Collects, checks and builds the document, and writes it to disk only when `write` is true.
// `text` is set on success alone; after a failure the operator has already seen the reason and the
// caller's string is unchanged.
bool CConfigDlg::BuildConfigXml(bool write, std::string& text) {
  const ServerConfigDocument config = CurrentConfig();
  if (const std::string message = CheckEmailFolders(config.email); !message.empty()) {
    Tell(message);
    return false;
  }
  std::string built;
  if (const std::error_code ec = BuildServerConfigXml(config, built)) {
    Tell("The configuration cannot be saved: a password cannot be protected (" + ec.message() + ")");
    return false;
  }
  if (write) {
    // Worked out again here because Save As may have given m_strName a new value since the file
    // was loaded.
    m_strPath = ConfigFilePath(m_strBase, m_strName);
    if (const std::error_code ec = SaveServerConfigText(m_strPath, built)) {
      Tell("The configuration cannot be saved to " + m_strPath + " (" + ec.message() + ")");
      return false;
    }
  }
  text = std::move(built);
  return true;
}

bool CConfigDlg::ValidateConfig() {
  // Looks at the document as a whole, including rows that came from the file and so did not pass
  // through the checks of Add or Change.
  const ServerConfigDocument config = CurrentConfig();
  m_pWatchPage->m_strProcessedFolder = config.processedFolder;
  if (const std::string message = ValidateServerConfig(config); !message.empty()) {
    Tell(message);
    return false;
  }
  return true;
}

void CConfigDlg::OnSave(bool asNew) {
  if (!TakeValues()) return;
  // A No on the first page ends the save at once, without the second page's question. This has to
  // precede the build, which does not see entries that were never added to the lists.
  if (!m_pWatchPage->ConfirmPendingEdits() || !m_pEmailPage->ConfirmPendingEdits()) return;
  // Two is the lowest number accepted; 0 and 1 are refused. Only the wording differs between Save
  // and Save As.
  if (m_nThreads < 2) {
    Tell(asNew ? "Number of Threads cannot be less than 2" : "Number of Conversion threads cannot be less than 2");
    return;
  }
  if (!ValidateConfig()) return;
  if (asNew) {
    CConfigNameDlg ask(m_strBase, m_strName, this);
    if (ask.DoModal() != platform::ui::kIdOk) return;
    // The old configuration keeps its file and its schedule rows; the new
    // one is written whole under its own name.
    m_strName = ask.m_strNewName;
  }
  m_pEmailPage->SaveColumnWidths();
  m_pWatchPage->SaveColumnWidths();
  std::string text;
  // When building or writing fails, the dialog stays open with the operator's values, so the cause
  // can be dealt with and the save tried again.
  if (!BuildConfigXml(true, text)) return;
  m_strReference = std::move(text);
  // Set only after the document has been written, so it tells the caller how a finished save was
  // made.
  m_bSavedAsNew = asNew ? 1 : 0;
  EndDialog(platform::ui::kIdOk);
}

void CConfigDlg::OnCancel() {
  m_pEmailPage->SaveColumnWidths();
  m_pWatchPage->SaveColumnWidths();
  // Stays empty when BuildConfigXml fails, and is then compared as an empty text.
  std::string scratch;
  BuildConfigXml(false, scratch);
  // The texts hold the passwords in protected form, so both sides pass through
  // PlainPasswordsForComparison before they are compared. Equal texts close the dialog without a
  // question; otherwise only a Yes closes it.
  if (PlainPasswordsForComparison(scratch) != PlainPasswordsForComparison(m_strReference) &&
      platform::ShowMessageBox("Unsaved changes will be lost.\n Do you want to close the dialog ?", kMessageCaption,
                               platform::kMbYesNo) != platform::kIdYes)
    return;
  EndDialog(platform::ui::kIdCancel);
}

// --- CConfigNameDlg

CConfigNameDlg::CConfigNameDlg(std::string baseFolder, std::string oldName, QWidget* parent)
    : Dialog(parent), m_strNewName(std::move(oldName)), m_strBase(std::move(baseFolder)) {
  Create(kNameTemplate);
}

// m_strNewName starts as the current name, so the field opens with it and the operator can edit it
// rather than type it anew.
void CConfigNameDlg::DoDataExchange(DataExchange& dx) { platform::ui::DDX_Text(dx, kIdName, m_strNewName); }

// A refused name leaves the dialog open after its message, and Cancel remains the way out without
// a new name.
void CConfigNameDlg::OnOK() {
  if (AcceptsName()) EndDialog(platform::ui::kIdOk);
}

bool CConfigNameDlg::AcceptsName() {
  if (!UpdateData(true)) return false;
  // Refused in any mix of upper and lower case, whether or not a file of that name exists.
  if (ToLower(m_strNewName) == "default") {
    Tell("Name \"default\" id already in use");
    return false;
  }
  // Tested before the name is used below, where ConfigFilePath makes it part of a path.
  if (!IsUsableConfigName(m_strNewName)) {
    Tell("A configuration name cannot be empty or hold \"/\"");
    return false;
  }
  std::error_code ec;
  // Keeps Save As from replacing an existing configuration. The current name left unchanged in the
  // field is refused as well when its file is there. The form with `ec` does not throw when the
  // lookup fails.
  if (std::filesystem::exists(ConfigFilePath(m_strBase, m_strNewName), ec)) {
    Tell("The file with Name you specified already exists, please choose another Name");
    return false;
  }
  return true;
}

// --- The main window's Config button

std::optional<std::string> CQuorbisDlg::EditConfiguration() {
  CConfigDlg dialog(this);
  dialog.SetConfigFile(m_strSystemDir, g_strConfigName);
  // Closing the dialog and failing to load the document both end here without a name. After Save
  // As the name returned is the new one; g_strConfigName is not changed in this function.
  if (dialog.DoModal() != platform::ui::kIdOk) return std::nullopt;
  return dialog.GetConfigName();
}
