/*
 * Edits the allowed and rejected sender lists of one authorization file. LoadLists fills two table
 * models from the file, the buttons move, add, change and delete rows in the models only, and OK
 * writes both lists back through SaveLists. Cancel compares the text the lists would give with the
 * text loaded and asks before dropping a difference. Which buttons are enabled follows from the
 * last click or action, so each handler that removes a row also has to reset them.
 */
#include "server/ui/EmailAuthSetDlg.h"

#include <QTableView>
#include <iterator>
#include <system_error>

#include "platform/base/MessageBox.h"
#include "platform/files/FileMove.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Resources.h"
#include "server/mail/EmailList.h"
#include "server/ui/EditorCommon.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ServerResources.h"

using platform::ui::ControlKind;

namespace {

// A sender list is a few thousand addresses; a far bigger file is no list.
constexpr std::size_t kMaxListBytes = 16u << 20;

// The lists and the buttons that need a selected row start disabled; OnInitDialog and ClickList
// enable them. The check box is invisible and only carries m_bUseAuthorization through the data
// exchange.
const platform::ui::DialogTemplate kEmailAuthTemplate{
    CEmailAuthSetDlg::kTemplateId,
    "Email Authorization Settings",
    {420, 236},
    {
        {1055, ControlKind::Label, " Rejected Email Addresses ", {8, 6, 160, 8}},
        {CEmailAuthSetDlg::kIdRejected, ControlKind::ListView, "", {8, 16, 160, 150}, {.enabled = false}},
        {CEmailAuthSetDlg::kIdAllow, ControlKind::Button, ">", {182, 44, 40, 15}, {.enabled = false}},
        {CEmailAuthSetDlg::kIdAllowAll, ControlKind::Button, ">>", {182, 64, 40, 15}},
        {CEmailAuthSetDlg::kIdReject, ControlKind::Button, "<", {182, 96, 40, 15}, {.enabled = false}},
        {CEmailAuthSetDlg::kIdRejectAll, ControlKind::Button, "<<", {182, 116, 40, 15}},
        {1056, ControlKind::Label, " Allowed (Authorized) Email Addresses", {236, 6, 176, 8}},
        {CEmailAuthSetDlg::kIdAllowed, ControlKind::ListView, "", {236, 16, 176, 150}, {.enabled = false}},
        {CEmailAuthSetDlg::kIdDeleteRejected, ControlKind::Button, "Delete", {8, 170, 50, 15}, {.enabled = false}},
        {CEmailAuthSetDlg::kIdDeleteAllowed, ControlKind::Button, "Delete", {236, 170, 50, 15}, {.enabled = false}},
        {1057, ControlKind::Label, "Email:", {8, 196, 28, 8}},
        {CEmailAuthSetDlg::kIdAddress, ControlKind::Edit, "", {38, 194, 248, 12}},
        {CEmailAuthSetDlg::kIdChange, ControlKind::Button, "Change", {292, 193, 56, 15}, {.enabled = false}},
        {CEmailAuthSetDlg::kIdAdd, ControlKind::Button, "Add", {356, 193, 56, 15}},
        {CEmailAuthSetDlg::kIdUseAuthorization,
         ControlKind::CheckBox,
         "Use Email Authorization",
         {8, 216, 100, 10},
         {.visible = false}},
        {1, ControlKind::DefaultButton, "OK (Save)", {296, 214, 56, 15}},
        {2, ControlKind::Button, "Cancel", {356, 214, 56, 15}},
    },
    {.resizable = true}};

// Asks only for an @ with something before it, so that patterns pass: "*@example.com" has it at
// position 1 and is accepted, "@example.com" at 0 and "boss" without one are not.
bool IsAcceptableAddress(const std::string& text) {
  const auto at = text.find('@');
  return at != std::string::npos && at > 0;
}

using namespace editor_layout;

// When the window widens, the allowed list and the address box take the extra width, while the
// rejected list keeps its own. Both lists grow in height.
const LAYOUT_CONTROL_RULE kCEmailAuthSetDlgLayout[] = {
    BottomRight(1),
    BottomRight(2),
    BottomRight(CEmailAuthSetDlg::kIdAdd),
    BottomRight(CEmailAuthSetDlg::kIdChange),
    BottomLeft(1057),
    BottomLeft(CEmailAuthSetDlg::kIdDeleteRejected),
    BottomLeft(CEmailAuthSetDlg::kIdDeleteAllowed),
    {CEmailAuthSetDlg::kIdAddress, kLeft, kBottom, kRight, kKeepHeight},
    {CEmailAuthSetDlg::kIdRejected, kLeft, kTop, kKeepWidth, kBottom},
    Fill(CEmailAuthSetDlg::kIdAllowed),
};

}  // namespace

CEmailAuthSetDlg::CEmailAuthSetDlg(std::string systemDir, QWidget* parent)
    : Dialog(parent), m_strPath(EmailAuthorizationPath(systemDir)) {
  // Resources are registered before LoadIcon asks for one, and Create runs before the lists are
  // looked up by id.
  RegisterServerResources();
  Create(kEmailAuthTemplate);
  setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon));
  m_layout.Init(this, nullptr, kCEmailAuthSetDlgLayout, std::size(kCEmailAuthSetDlgLayout));
  m_pRejected = SetUpReportList(*this, kIdRejected, m_rejected, {"Email Address"}, {200});
  m_pAllowed = SetUpReportList(*this, kIdAllowed, m_allowed, {"Email Address"}, {200});
  connect(m_pRejected, &QTableView::clicked, this,
          [this](const QModelIndex& index) { ClickList(kIdRejected, index.isValid() ? index.row() : -1); });
  connect(m_pAllowed, &QTableView::clicked, this,
          [this](const QModelIndex& index) { ClickList(kIdAllowed, index.isValid() ? index.row() : -1); });
}

bool CEmailAuthSetDlg::OnInitDialog() {
  OnCommand(kIdAllow, [this] {
    MoveSelected(m_rejected, m_pRejected, m_allowed);
    EnableControl(kIdAllow, false);
    EnableControl(kIdDeleteRejected, false);
  });
  OnCommand(kIdAllowAll, [this] {
    MoveAll(m_rejected, m_allowed);
    EnableControl(kIdAllow, false);
    EnableControl(kIdDeleteRejected, false);
  });
  OnCommand(kIdReject, [this] {
    MoveSelected(m_allowed, m_pAllowed, m_rejected);
    AfterAllowedGone();
  });
  OnCommand(kIdRejectAll, [this] {
    MoveAll(m_allowed, m_rejected);
    AfterAllowedGone();
  });
  OnCommand(kIdDeleteRejected, [this] { OnDeleteRejected(); });
  OnCommand(kIdDeleteAllowed, [this] { OnDeleteAllowed(); });
  OnCommand(kIdAdd, [this] { OnAdd(); });
  OnCommand(kIdChange, [this] { OnChange(); });
  Dialog::OnInitDialog();
  // m_bUseAuthorization is set by the caller before the dialog is initialised. When it is 0, the
  // lists and all editing controls stay disabled, and only OK and Cancel are left.
  const bool use = m_bUseAuthorization != 0;
  for (const int id : {kIdRejected, kIdAllowed, kIdAllowAll, kIdRejectAll, kIdAdd, kIdAddress}) EnableControl(id, use);
  for (const int id : {kIdAllow, kIdReject, kIdDeleteRejected, kIdDeleteAllowed, kIdChange}) EnableControl(id, false);
  // A file that cannot be read ends the dialog at once. Otherwise OK would replace it with the
  // empty lists shown.
  if (!LoadLists()) EndDialog(platform::ui::kIdCancel);
  return true;
}

void CEmailAuthSetDlg::DoDataExchange(platform::ui::DataExchange& dx) {
  platform::ui::DDX_Check(dx, kIdUseAuthorization, m_bUseAuthorization);
  platform::ui::DDX_Text(dx, kIdAddress, m_strAddress);
}

std::vector<std::string> CEmailAuthSetDlg::Column(const QStandardItemModel& model) {
  std::vector<std::string> texts;
  for (int row = 0; row < model.rowCount(); ++row) texts.push_back(model.item(row, 0)->text().toStdString());
  return texts;
}

void CEmailAuthSetDlg::Append(QStandardItemModel& model, const std::string& address) {
  model.appendRow(new QStandardItem(QString::fromStdString(address)));
}

// Gives false only for a file that exists but cannot be read or parsed. A missing file is a normal
// start with two empty lists.
bool CEmailAuthSetDlg::LoadLists() {
  m_rejected.removeRows(0, m_rejected.rowCount());
  m_allowed.removeRows(0, m_allowed.rowCount());
  m_strReference.clear();
  std::string text;
  const std::error_code readError = platform::ReadRegularFile(m_strPath, text, kMaxListBytes);
  if (readError == std::errc::no_such_file_or_directory) return true;
  std::vector<EmailAuthItem> items;
  if (readError || !ParseEmailAuthItems(text, items)) {
    TellOperator("The sender lists in " + m_strPath + " cannot be read (" +
                 (readError ? readError.message() : std::string("not a well-formed document")) +
                 "); the file is left unchanged. Repair or remove it, then open this window again.");
    return false;
  }
  // Kept as read, for the comparison in SaveLists. `items` is already filled, so the text can be
  // moved away.
  m_strReference = std::move(text);
  for (const auto& [list, address] : items) Append(list == kSenderAllowed ? m_allowed : m_rejected, address);
  return true;
}

// With `save` the lists are written, without it the operator is asked whether changes may be
// dropped. Either way the result says whether the window may close: a failed write or a No keeps
// it open with the lists intact.
bool CEmailAuthSetDlg::SaveLists(bool save) {
  const std::string text = BuildEmailAuthXml(AllowedList(), RejectedList());
  if (save) {
    if (const std::error_code ec = platform::ReplaceFileContents(m_strPath, text)) {
      TellOperator("Cannot create Authorization file");
      return false;
    }
    return true;
  }
  if (text != m_strReference && !AskOperatorWarning("Changes made in the list will be lost. Close the window anyway?"))
    return false;
  return true;
}

void CEmailAuthSetDlg::OnOK() {
  if (UpdateData(true) && SaveLists(true)) EndDialog(platform::ui::kIdOk);
}

void CEmailAuthSetDlg::OnCancel() {
  if (SaveLists(false)) EndDialog(platform::ui::kIdCancel);
}

// The address is copied to the end of the other list before its row is removed, because removing
// the row deletes the item that holds the text.
void CEmailAuthSetDlg::MoveSelected(QStandardItemModel& from, QTableView* fromView, QStandardItemModel& to) {
  const int row = SelectedReportRow(fromView);
  if (row < 0) return;
  Append(to, from.item(row, 0)->text().toStdString());
  from.removeRow(row);
}

void CEmailAuthSetDlg::MoveAll(QStandardItemModel& from, QStandardItemModel& to) {
  for (const std::string& address : Column(from)) Append(to, address);
  from.removeRows(0, from.rowCount());
}

// With no allowed row chosen any more there is nothing to reject, delete or change. Add comes back
// on, since ClickList turned it off when the row was picked.
void CEmailAuthSetDlg::AfterAllowedGone() {
  EnableControl(kIdReject, false);
  EnableControl(kIdDeleteAllowed, false);
  EnableControl(kIdChange, false);
  EnableControl(kIdAdd, true);
}

// Add and Change exclude each other: a chosen allowed row enables Change and disables Add, no row
// does the opposite. With 3 allowed rows, 0 to 2 count as chosen, while -1 or 3 clears the
// selection. The rejected list affects only its own two buttons.
void CEmailAuthSetDlg::ClickList(int id, int row) {
  const bool onRow = row >= 0 && row < (id == kIdAllowed ? m_allowed : m_rejected).rowCount();
  if (id == kIdRejected) {
    SelectReportRow(m_pRejected, onRow ? row : -1);
    EnableControl(kIdAllow, onRow);
    EnableControl(kIdDeleteRejected, onRow);
    return;
  }
  SelectReportRow(m_pAllowed, onRow ? row : -1);
  EnableControl(kIdReject, onRow);
  EnableControl(kIdDeleteAllowed, onRow);
  EnableControl(kIdChange, onRow);
  EnableControl(kIdAdd, !onRow);
  if (onRow) {
    // Reads the controls into the members first, as UpdateData(false) writes all of them back and
    // would otherwise reset the check box to an older value.
    UpdateData(true);
    m_strAddress = m_allowed.item(row, 0)->text().toStdString();
    UpdateData(false);
  }
}

// New addresses go to the allowed list only. A refused one stays in the box to be corrected; an
// accepted one is cleared for the next entry.
void CEmailAuthSetDlg::OnAdd() {
  UpdateData(true);
  if (!IsAcceptableAddress(m_strAddress)) {
    TellOperator("Email Address you entered is not correct, please enter correct Email Address");
    return;
  }
  Append(m_allowed, m_strAddress);
  m_strAddress.clear();
  UpdateData(false);
}

void CEmailAuthSetDlg::OnChange() {
  UpdateData(true);
  if (!IsAcceptableAddress(m_strAddress)) {
    TellOperator("Email address you entered is not correct, please enter correct Email address");
    return;
  }
  // The row is looked up at the time of the click, and without a selection nothing changes.
  // Afterwards the row stays selected, so it can be changed again.
  const int row = SelectedReportRow(m_pAllowed);
  if (row >= 0) m_allowed.item(row, 0)->setText(QString::fromStdString(m_strAddress));
}

void CEmailAuthSetDlg::OnDeleteRejected() {
  if (!AskOperatorWarning("Do you want to delete this email from the Rejected Email Adresses list?")) return;
  const int row = SelectedReportRow(m_pRejected);
  if (row >= 0) m_rejected.removeRow(row);
  EnableControl(kIdAllow, false);
  EnableControl(kIdDeleteRejected, false);
}

// Unlike the rejected list, this one shares the address box, which still holds the deleted address
// from the click. It is emptied here, and AfterAllowedGone makes Add available again.
void CEmailAuthSetDlg::OnDeleteAllowed() {
  if (!AskOperatorWarning("Do you want to delete this email from the Allowed Email Adresses list?")) return;
  const int row = SelectedReportRow(m_pAllowed);
  if (row < 0) return;
  m_allowed.removeRow(row);
  UpdateData(true);
  m_strAddress.clear();
  UpdateData(false);
  AfterAllowedGone();
}
