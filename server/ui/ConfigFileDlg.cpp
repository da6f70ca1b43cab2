/*
 * Lets the operator pick, create, edit, delete, rename and reset named configuration files,
 * keeping the list box, the files and the schedule rows in agreement. The caller fills the public
 * members, runs the dialog and reads them back. Most handlers take the selected entry, change the
 * disk or the database first and touch the list only after that worked, so a failure leaves the
 * list as it was. Changing the list means reading its entries, altering the copy and setting them
 * all again, after which a handler selects an entry anew. File names are built from the base
 * folder and the configuration name.
 */
#include "server/ui/ConfigFileDlg.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/files/FileMove.h"
#include "platform/ui/Resources.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/config/ServerConfigXml.h"
#include "server/core/database/ScheduleTables.h"
#include "server/core/log/ServerLog.h"
#include "server/ui/AppProfile.h"
#include "server/ui/EditorCommon.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ServerResources.h"

using platform::ui::ControlKind;

namespace {

// A configuration document is a few kilobytes; anything far bigger is no configuration.
constexpr std::size_t kMaxConfigBytes = 16u << 20;

// Set as Current and Close get no handler in OnInitDialog. The default button works through the
// OnOK override, which calls OnSetAsCurrent.
const platform::ui::DialogTemplate kConfigFileTemplate{
    CConfigFileDlg::kTemplateId,
    "Existing Configurations",
    {240, 172},
    {
        {CConfigFileDlg::kIdCurrentLabel, ControlKind::Label, "Current configuration:", {8, 6, 224, 10}},
        {1055, ControlKind::Label, "Available Configurations", {8, 20, 150, 8}},
        {CConfigFileDlg::kIdList, ControlKind::ListBox, "", {8, 30, 150, 134}},
        {CConfigFileDlg::kIdSetAsCurrent, ControlKind::DefaultButton, "Set as Current", {166, 30, 66, 15}},
        {CConfigFileDlg::kIdNew, ControlKind::Button, "New", {166, 50, 66, 15}},
        {CConfigFileDlg::kIdEdit, ControlKind::Button, "Edit", {166, 68, 66, 15}},
        {CConfigFileDlg::kIdDelete, ControlKind::Button, "Delete", {166, 86, 66, 15}},
        {CConfigFileDlg::kIdRename, ControlKind::Button, "Rename", {166, 104, 66, 15}},
        {CConfigFileDlg::kIdReset, ControlKind::Button, "Reset to Initial", {166, 122, 66, 15}},
        {CConfigFileDlg::kIdClose, ControlKind::Button, "Close", {166, 149, 66, 15}},
    },
    {.resizable = true}};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold for bytes above 127.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The length is tested first, so a text shorter than the prefix never matches. "New of Default 2"
// begins with "new of default" here.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

// Once a non-blank character is found, the search from the end must find one too, so the length
// cannot go wrong. For " ab " the first is 1 and the last 2, which gives 2 - 1 + 1 = 2 characters.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// On failure `reason` receives the system's message; on success it is left untouched, so callers
// can start with an empty one and show it only when it was filled.
bool ReadConfigurationText(const std::string& path, std::string& text, std::string& reason) {
  if (const std::error_code ec = platform::ReadRegularFile(path, text, kMaxConfigBytes)) {
    reason = ec.message();
    return false;
  }
  // The document ends at its first zero byte, as its readers take it.
  if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return true;
}

std::string ConfigurationFolder(const std::string& base) { return platform::JoinPath(base, ConfigFolder); }

using namespace editor_layout;

const LAYOUT_CONTROL_RULE kCConfigFileDlgLayout[] = {
    RightColumn(CConfigFileDlg::kIdSetAsCurrent),
    RightColumn(CConfigFileDlg::kIdNew),
    RightColumn(CConfigFileDlg::kIdEdit),
    RightColumn(CConfigFileDlg::kIdDelete),
    RightColumn(CConfigFileDlg::kIdRename),
    RightColumn(CConfigFileDlg::kIdReset),
    BottomRight(CConfigFileDlg::kIdClose),
    Wide(CConfigFileDlg::kIdCurrentLabel),
    Fill(CConfigFileDlg::kIdList),
};

}  // namespace

// Both the file list dialog and the scheduler fill their lists from here. The call is more than a
// read: with no usable name found it may write default.xml, and the result is empty only when that
// copy fails as well.
std::vector<std::string> ListConfigurationNames(const std::string& baseFolder, bool* rebuilt) {
  if (rebuilt) *rebuilt = false;
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing. An error on opening
  // means no round is run, and one on stepping ends the loop with the names gathered so far.
  for (std::filesystem::directory_iterator it(ConfigurationFolder(baseFolder), ec), end; !ec && it != end;
       it.increment(ec)) {
    // A separate error variable is used so that one entry whose type cannot be read is skipped
    // without ending the whole walk through `ec`.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string file = it->path().filename().string();
    // Configurations are found by "<name>.xml": a name in other letters would name no file.
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".xml") != 0) continue;
    // The size check above guarantees at least one character here. "night.xml" has 9 characters,
    // so the first 5, "night", become the title, while a file called just ".xml" is passed over.
    const std::string title = file.substr(0, file.size() - 4);
    if (title != "backup" && IsUsableConfigName(title)) names.push_back(title);
  }
  // Directory order is unspecified, so sorting gives the list a fixed order. The comparison is by
  // bytes, which puts capitals before small letters.
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::string reason;
    if (CopyConfigurationText(ConfigFilePath(baseFolder, "backup"), ConfigFilePath(baseFolder, "default"), reason)) {
      names.push_back("default");
      if (rebuilt) *rebuilt = true;
    }
  }
  return names;
}

bool CopyConfigurationText(const std::string& fromPath, const std::string& toPath, std::string& reason) {
  std::string text;
  // The source is read whole before the target is touched, so an unreadable source leaves an
  // existing target as it was.
  if (!ReadConfigurationText(fromPath, text, reason)) return false;
  if (const std::error_code ec = SaveServerConfigText(toPath, text)) {
    reason = ec.message();
    return false;
  }
  return true;
}

// --- CConfigFileDlg

CConfigFileDlg::CConfigFileDlg(QWidget* parent) : Dialog(parent) {
  RegisterServerResources();
  Create(kConfigFileTemplate);
  setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon));
  // The layout rules refer to controls by id, so this follows Create, which makes them from the
  // template.
  m_layout.Init(this, nullptr, kCConfigFileDlgLayout, std::size(kCConfigFileDlgLayout));
}

std::string CConfigFileDlg::PathOf(const std::string& name) const { return ConfigFilePath(m_strBase, name); }

// The comparison is exact, including case. On a miss the selection is not touched, and
// OnInitDialog uses the -1 to notice that the current configuration is not in the list.
int CConfigFileDlg::SelectByName(const std::string& name) {
  const std::vector<std::string> names = Items(kIdList);
  for (int i = 0; i < static_cast<int>(names.size()); ++i)
    if (names[static_cast<std::size_t>(i)] == name) {
      SetSelection(kIdList, i);
      return i;
    }
  return -1;
}

bool CConfigFileDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  OnCommand(kIdNew, [this] { OnNew(); });
  OnCommand(kIdEdit, [this] { OnEdit(); });
  OnCommand(kIdDelete, [this] { OnDelete(); });
  OnCommand(kIdRename, [this] { OnRename(); });
  OnCommand(kIdReset, [this] { OnResetToInitial(); });

  bool rebuilt = false;
  const std::vector<std::string> names = ListConfigurationNames(m_strBase, &rebuilt);
  SetItems(kIdList, names);
  if (names.empty()) TellOperator("Cannot find the original default configuration file \n Please reinstall Quorbis");
  // A rebuild means the folder held no usable configuration, so the name given by the caller
  // cannot be listed. The current name, its path and the stored profile move to "default"
  // together.
  if (rebuilt) {
    m_strCurrentName = "default";
    m_strConfigPath = PathOf(m_strCurrentName);
    WriteProfileConfigName(m_strCurrentName);
  }
  // When the current name is not listed, the first entry takes its place. After a rebuild
  // "default" is found, so this branch is not entered then.
  if (SelectByName(m_strCurrentName) < 0 && !names.empty()) {
    SetSelection(kIdList, 0);
    m_strCurrentName = names.front();
    m_strConfigPath = PathOf(m_strCurrentName);
    WriteProfileConfigName(m_strCurrentName);
  }
  ShowCurrent();
  // Copied last, after both fallbacks above have had their chance to change the current name.
  g_strConfigName = m_strCurrentName;
  return true;
}

void CConfigFileDlg::ShowCurrent() { SetControlText(kIdCurrentLabel, "Current configuration: " + m_strCurrentName); }

std::string CConfigFileDlg::Selected() const {
  const int at = Selection(kIdList);
  return at < 0 ? std::string() : ItemText(kIdList, at);
}

// The position is clamped to 0 through the number of entries, so passing the count appends.
// SetItems replaces the whole list, so callers set the selection again afterwards.
void CConfigFileDlg::InsertName(int at, const std::string& name) {
  std::vector<std::string> names = Items(kIdList);
  at = std::clamp(at, 0, static_cast<int>(names.size()));
  names.insert(names.begin() + at, name);
  SetItems(kIdList, names);
}

void CConfigFileDlg::RemoveName(int at) {
  std::vector<std::string> names = Items(kIdList);
  if (at < 0 || at >= static_cast<int>(names.size())) return;
  names.erase(names.begin() + at);
  SetItems(kIdList, names);
}

// Choosing the configuration that is already current just closes the dialog with OK and leaves
// m_bChanged alone. Any refusal or database failure returns before the members change, and the
// dialog stays open.
void CConfigFileDlg::OnSetAsCurrent() {
  if (Selection(kIdList) < 0) return;
  const std::string name = Selected();
  if (name != m_strCurrentName) {
    if (m_scheduleEnd != 0) {
      // The end is turned into local time because the schedule row below is written as local clock
      // text.
      const platform::LocalTime end =
          platform::ToLocalTime(std::chrono::system_clock::from_time_t(m_scheduleEnd));
      const std::int64_t highest = ReadHighestScheduleConfigId();
      if (platform::ShowMessageBox("Scheduled configuration being run currently \n will be replaced with the "
                                   "selected configuration till " +
                                       std::to_string(end.hour) + ":" + std::to_string(end.minute) + ":" +
                                       std::to_string(end.second),
                                   "Warning", platform::kMbOkCancel | platform::kMbIconQuestion) != platform::kIdOk)
        return;
      // The one-off row wins over the weekly rows until the scheduled
      // configuration would have ended.
      const platform::LocalTime now = platform::Clock().Local();
      // The start is cut to the full minute, so the row has already begun when it is written: at
      // 14:05:37 it starts at 14:05:00. The end keeps its seconds to match the end of the
      // scheduled configuration.
      if (!InsertOneOffScheduleConfig(highest + 1, name, ScheduleDateText(now),
                                      ScheduleClockText(now.hour, now.minute, 0),
                                      ScheduleClockText(end.hour, end.minute, end.second))) {
        TellOperator("Cannot access the database file, try again later");
        return;
      }
    }
    m_bChanged = 1;
    m_strCurrentName = name;
    if (const auto log = g_pLog.Get()) log->WriteLine("Configuration will be changed to " + name);
  }
  m_strConfigPath = PathOf(m_strCurrentName);
  EndDialog(platform::ui::kIdOk);
}

void CConfigFileDlg::OnNew() {
  const std::vector<std::string> names = Items(kIdList);
  std::string name = "New of default";
  // A candidate counts as taken when an entry merely begins with it, in any case of letters. With
  // "New of default 2" listed, "New of default" is taken and the next try is "Copy of New of
  // default".
  const auto taken = [&names](const std::string& candidate) {
    return std::any_of(names.begin(), names.end(),
                       [&candidate](const std::string& entry) { return StartsWithNoCase(entry, candidate); });
  };
  // Each round makes the name longer than every entry it could still begin.
  while (taken(name) && IsUsableConfigName("Copy of " + name)) name = "Copy of " + name;
  std::string reason;
  // The loop also stops when a longer name would not be usable, so the name is tested once more.
  // In that case no copy is tried, `reason` stays empty and the message comes without brackets.
  if (taken(name) || !CopyConfigurationText(PathOf("default"), PathOf(name), reason)) {
    TellOperator("The configuration \"" + name + "\" cannot be made" + (reason.empty() ? "" : " (" + reason + ")"));
    return;
  }
  // InsertName resets the list, so the selection is saved first. The new name goes to the end,
  // which keeps the saved index pointing at the same entry.
  const int selected = Selection(kIdList);
  InsertName(static_cast<int>(names.size()), name);
  SetSelection(kIdList, selected);
}

void CConfigFileDlg::OnEdit() {
  const int at = Selection(kIdList);
  if (at < 0) return;
  const std::string name = Trimmed(Selected());
  if (name == m_strCurrentName) {
    TellOperator("You can edit the current configuration only from the Main Window (button Config)");
    return;
  }
  CConfigDlg editor(this);
  editor.SetConfigFile(m_strBase, name);
  if (editor.DoModal() != platform::ui::kIdOk) return;
  // Saving under the same entry replaces it, and the name is taken from the editor since it may
  // differ from the old one. Saving as new keeps the edited entry and puts the new name just above
  // it.
  if (editor.m_bSavedAsNew == 0) {
    RemoveName(at);
    m_bChanged = 1;
  }
  InsertName(at, editor.GetConfigName());
  SelectByName(editor.GetConfigName());
}

void CConfigFileDlg::OnDelete() {
  const int at = Selection(kIdList);
  if (at < 0) return;
  const std::string name = Selected();
  // Compared without regard to case, so an entry spelled "Default" is protected as well.
  if (Lower(name) == "default") {
    TellOperator("The Default configuration cannot be deleted");
    return;
  }
  if (platform::ShowMessageBox("Do you want to delete the selected configuration file?", kMessageCaption,
                               platform::kMbYesNo) != platform::kIdYes)
    return;
  if (name == m_strCurrentName) {
    TellOperator("This Configuration File is in use, you cannot delete current Configuration File");
    return;
  }
  // The file goes aside first and comes back when the schedule rows cannot
  // go with it, so rows and file never part.
  const std::string path = PathOf(name);
  // The added ending also hides the file from ListConfigurationNames, which accepts only names
  // ending in ".xml". The file stays in the same folder, so moving it there and back is a plain
  // rename.
  const std::string aside = path + ".deleting";
  // An entry whose file is already gone can still be deleted: the file steps are skipped, while
  // its schedule rows and its list entry are removed.
  const bool present = platform::PathExists(path);
  if (present && ::rename(path.c_str(), aside.c_str()) != 0) {
    TellOperator("The configuration file " + path + " cannot be deleted (" + std::strerror(errno) + ")");
    return;
  }
  if (!DeleteScheduleConfigsOf(name)) {
    if (present) (void)::rename(aside.c_str(), path.c_str());
    TellOperator("Deletion aborted - cannot access the database, try again later");
    return;
  }
  // The file is removed for good only after the schedule rows are gone, since up to that point it
  // may have to be put back.
  if (present) (void)::unlink(aside.c_str());
  RemoveName(at);
  SelectByName(m_strCurrentName);
}

void CConfigFileDlg::OnRename() {
  const int at = Selection(kIdList);
  if (at < 0) return;
  const std::string oldName = Selected();
  if (Lower(oldName) == "default") {
    TellOperator("Renaming the Default Configuration is not allowed");
    return;
  }
  // By the time this dialog returns OK it has renamed both the file and the schedule rows. What
  // remains here is to bring the list and the members into line.
  CConfigurationRenameDlg ask(m_strBase, oldName, this);
  if (ask.DoModal() != platform::ui::kIdOk) return;
  // Removing and inserting at the same index keeps the entry's place, even if the new name would
  // sort elsewhere.
  RemoveName(at);
  InsertName(at, ask.m_strNewName);
  m_renames.emplace_back(oldName, ask.m_strNewName);
  // Renaming the current configuration does not switch to another one, so its name, path and label
  // simply follow.
  if (oldName == m_strCurrentName) {
    m_strCurrentName = ask.m_strNewName;
    m_strConfigPath = PathOf(m_strCurrentName);
    ShowCurrent();
  }
  SelectByName(ask.m_strNewName);
}

// The backup is read before the target is written, so a missing backup leaves the configuration's
// content untouched. The entry keeps its name, and the list needs no update.
void CConfigFileDlg::OnResetToInitial() {
  if (Selection(kIdList) < 0) return;
  const std::string name = Selected();
  if (!AskOperatorWarning("Do you want to replace the content of \"" + name + "\" with original default settings?"))
    return;
  std::string text;
  std::string reason;
  if (!ReadConfigurationText(PathOf("backup"), text, reason)) {
    TellOperator("Cannot find the original default configuration file \n Please reinstall Quorbis");
    return;
  }
  if (const std::error_code ec = SaveServerConfigText(PathOf(name), text)) {
    TellOperator("The configuration \"" + name + "\" cannot be written (" + ec.message() + ")");
    return;
  }
  TellOperator("Configuration \"" + name + "\" has been restored from the original default configuration file");
}

// --- CConfigurationRenameDlg

CConfigurationRenameDlg::CConfigurationRenameDlg(std::string baseFolder, std::string oldName, QWidget* parent)
    : CConfigNameDlg(baseFolder, oldName, parent), m_strBase(std::move(baseFolder)), m_strOldName(std::move(oldName)) {}

// Each failure returns without EndDialog, so the operator can try another name or cancel.
void CConfigurationRenameDlg::OnOK() {
  if (!AcceptsName()) return;
  const std::string oldPath = ConfigFilePath(m_strBase, m_strOldName);
  const std::string newPath = ConfigFilePath(m_strBase, m_strNewName);
  // Never over a file that appeared since the check.
  if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) != 0) {
    // RENAME_NOREPLACE makes an existing target fail with EEXIST in the same step as the rename,
    // which leaves no gap between check and move. Other errors are shown with the system's text.
    if (errno == EEXIST)
      TellOperator("The file with Name you specified already exists, please choose another Name");
    else
      TellOperator("The configuration file " + oldPath + " cannot be renamed (" + std::strerror(errno) + ")");
    return;
  }
  // The rows change after the file because a file rename is easy to reverse: if the database
  // refuses, the old file name is restored and both sides still agree.
  if (!RenameScheduleConfigs(m_strOldName, m_strNewName)) {
    (void)::rename(newPath.c_str(), oldPath.c_str());
    TellOperator("Cannot access the database, try again later");
    return;
  }
  EndDialog(platform::ui::kIdOk);
}
