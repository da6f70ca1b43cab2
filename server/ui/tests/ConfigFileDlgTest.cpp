// The configuration list against a real data source: renames and deletions
// move the files and the schedule rows together or not at all, and "Set as
// Current" during a scheduled configuration adds the one-off row that keeps
// the choice until the scheduled one would have ended.

#include <QListWidget>
#include <chrono>
#include <filesystem>

#include "platform/base/Clock.h"
#include "server/core/config/ServerConfig.h"
#include "server/ui/AppProfile.h"
#include "server/ui/ConfigFileDlg.h"
#include "server/ui/tests/EditorTestSupport.h"
#include "testsupport/TestSupport.h"

using editortest::EditorTest;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

namespace {

namespace fs = std::filesystem;

// Runs the configuration list on an installation and schedule table supplied by EditorTest. Checks
// can look at three things after a run: the dialog's members, the files in the folder and the
// rows.
class ConfigFileDlgTest : public EditorTest {
 protected:
  // Runs the list on `current` with `script`; the dialog object stays for the checks.
  int Run(const std::string& current, const std::function<void(CConfigFileDlg&)>& script) {
    // A new dialog for every run, so m_bChanged and the current name start afresh even when a test
    // runs the list twice.
    dialog_ = std::make_unique<CConfigFileDlg>();
    dialog_->m_strBase = install_->SystemDir().string();
    dialog_->m_strCurrentName = current;
    dialog_->m_strConfigPath = ConfigFilePath(dialog_->m_strBase, current);
    dialog_->m_scheduleEnd = scheduleEnd_;
    // The cast relies on the template id: the dialog handed to this script is the CConfigFileDlg
    // created above.
    ScopedModalScript run(CConfigFileDlg::kTemplateId,
                          [&script](Dialog& d) { script(static_cast<CConfigFileDlg&>(d)); });
    return dialog_->DoModal();
  }
  fs::path File(const std::string& name) const { return install_->ConfigDir() / (name + ".xml"); }
  // Configurations hold passwords: whatever the list writes is the owner's alone.
  static fs::perms Access(const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; }

  std::unique_ptr<CConfigFileDlg> dialog_;
  // Stays 0 except in the test where a scheduled configuration is running.
  std::time_t scheduleEnd_ = 0;
};

// The fourth value depends on the kind of row: a weekly row holds a day number, a one-off row a
// date. Day 4 is Wednesday, as the schedule test below shows, so days count from Sunday as 1.
const ScheduleConfigRow kNightWeekly{10000002, "night", kScheduleWeekly, "4", "14:00:00", "18:00:00"};
const ScheduleConfigRow kNightOnce{10000003, "night", kScheduleOneOff, "2026-12-24", "08:00:00", "23:59:59"};
const ScheduleConfigRow kDefaultWeekly{10000004, "default", kScheduleWeekly, "2", "08:00:00", "12:00:00"};

}  // namespace

// The renamed configuration is also the running one, so besides the file and its rows the dialog's
// own name, path and label must follow.
TEST_F(ConfigFileDlgTest, RenamingTheCurrentConfigurationMovesItsFileAndItsRows) {
  install_->WriteConfiguration("night");
  // The "default" row is there to stay untouched; a rename that updated too many rows would change
  // it.
  for (const auto& row : {kNightWeekly, kNightOnce, kDefaultWeekly}) InsertConfigRow(row);
  const std::string text = testsupport::ReadFile(File("night"));
  RecordedBoxes boxes;
  ScopedModalScript rename(CConfigurationRenameDlg::kTemplateId, [](Dialog& d) {
    EXPECT_EQ(d.ControlText(CConfigurationRenameDlg::kIdName), "night");
    d.SetControlText(CConfigurationRenameDlg::kIdName, "late night");
    d.ClickButton(platform::ui::kIdOk);
  });
  std::vector<std::string> listed;
  const int result = Run("night", [&](CConfigFileDlg& d) {
    ASSERT_GE(d.SelectByName("night"), 0);
    d.ClickButton(CConfigFileDlg::kIdRename);
    listed = d.Items(CConfigFileDlg::kIdList);
    EXPECT_EQ(d.ControlText(CConfigFileDlg::kIdCurrentLabel), "Current configuration: late night");
    d.ClickButton(CConfigFileDlg::kIdClose);
  });
  // Close gives Cancel even though a rename took place: the rename took effect at once and does
  // not depend on how the list is closed.
  EXPECT_EQ(result, platform::ui::kIdCancel);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(boxes.boxes.empty()) << Texts(boxes).front();
  EXPECT_EQ(listed, (std::vector<std::string>{"default", "late night"}));
  EXPECT_EQ(dialog_->m_strCurrentName, "late night");
  EXPECT_EQ(dialog_->m_strConfigPath, File("late night").string());
  EXPECT_FALSE(fs::exists(File("night")));
  EXPECT_EQ(testsupport::ReadFile(File("late night")), text);
  // Copies with just the file name replaced, so identifiers, days and times must come through the
  // rename unchanged.
  auto renamed = kNightWeekly, renamedOnce = kNightOnce;
  renamed.schedule_file = renamedOnce.schedule_file = "late night";
  EXPECT_EQ(ConfigRows(), (std::vector<ScheduleConfigRow>{renamed, renamedOnce, kDefaultWeekly}));
}

TEST_F(ConfigFileDlgTest, RefusedOrFailedRenamesLeaveFileAndRowsAsTheyWere) {
  install_->WriteConfiguration("night");
  install_->WriteConfiguration("taken");
  InsertConfigRow(kNightWeekly);
  struct Case {
    std::string name;
    bool databaseDown;
    std::string message;
  };
  // "DEFAULT" is refused for any letter case, while names with a slash, ".." and the empty name
  // share one message. The last case is the one that gets as far as moving the file.
  const Case cases[] = {
      {"DEFAULT", false, "Name \"default\" id already in use"},
      {"../night", false, "A configuration name cannot be empty or hold \"/\""},
      {"a/b", false, "A configuration name cannot be empty or hold \"/\""},
      {"..", false, "A configuration name cannot be empty or hold \"/\""},
      {"", false, "A configuration name cannot be empty or hold \"/\""},
      {"taken", false, "The file with Name you specified already exists, please choose another Name"},
      // The file was moved; the rows cannot follow, so it moves back.
      {"day", true, "Cannot access the database, try again later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedBoxes boxes;
    bool stayedOpen = false;
    ScopedModalScript rename(CConfigurationRenameDlg::kTemplateId, [&](Dialog& d) {
      d.SetControlText(CConfigurationRenameDlg::kIdName, c.name);
      // Closed just before OK, after both dialogs have opened, so the rename is what meets the
      // missing database.
      if (c.databaseDown) g_database.Close();
      d.ClickButton(platform::ui::kIdOk);
      // Read before Cancel is clicked; afterwards the dialog would be closed whether or not the
      // name had been refused.
      stayedOpen = d.IsRunning();
      d.ClickButton(platform::ui::kIdCancel);
    });
    Run("default", [](CConfigFileDlg& d) {
      d.SelectByName("night");
      d.ClickButton(CConfigFileDlg::kIdRename);
      d.ClickButton(CConfigFileDlg::kIdClose);
    });
    if (c.databaseDown) {
      // The rows below are read through the same database object, so the connection must be back
      // before the checks and the next case.
      ASSERT_TRUE(ConnectServerDatabase(""));
    }
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{c.message});
    EXPECT_TRUE(fs::exists(File("night")));
    // With the database down, this shows that the moved file went back and left no copy under the
    // new name.
    EXPECT_FALSE(fs::exists(File("day")));
    EXPECT_EQ(ConfigRows(), std::vector<ScheduleConfigRow>{kNightWeekly});
  }

  // "default" itself, in any letter case, is never renamed.
  install_->WriteConfiguration("Default");
  RecordedBoxes boxes;
  Run("default", [](CConfigFileDlg& d) {
    // Two separate files whose names differ in case, which needs a file system that tells case
    // apart.
    for (const char* name : {"default", "Default"}) {
      d.SelectByName(name);
      d.ClickButton(CConfigFileDlg::kIdRename);
    }
  });
  EXPECT_EQ(Texts(boxes), std::vector<std::string>(2, "Renaming the Default Configuration is not allowed"));
}

// Covers the refusals before the one deletion that succeeds. The cases share files and rows, so
// the successful one has to come last.
TEST_F(ConfigFileDlgTest, DeleteTakesTheFileAndItsRowsTogetherOrNeither) {
  install_->WriteConfiguration("night");
  install_->WriteConfiguration("DEFAULT");
  for (const auto& row : {kNightWeekly, kNightOnce, kDefaultWeekly}) InsertConfigRow(row);
  struct Case {
    std::string selected;
    std::string current;
    bool databaseDown;
    std::vector<std::string> messages;
    bool deleted;
  };
  const std::string question = "Do you want to delete the selected configuration file?";
  // The protected name is refused before any question, while the running configuration is refused
  // after the operator has said yes.
  const Case cases[] = {
      {"DEFAULT", "night", false, {"The Default configuration cannot be deleted"}, false},
      {"night", "night", false, {question, "This Configuration File is in use, you cannot delete current Configuration File"}, false},
      {"night", "default", true, {question, "Deletion aborted - cannot access the database, try again later"}, false},
      {"night", "default", false, {question}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected + " of " + c.current);
    // Yes to everything, so a file that survives was kept by the dialog and not by the operator's
    // answer.
    RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
    std::vector<std::string> listed;
    Run(c.current, [&](CConfigFileDlg& d) {
      d.SelectByName(c.selected);
      if (c.databaseDown) g_database.Close();
      d.ClickButton(CConfigFileDlg::kIdDelete);
      listed = d.Items(CConfigFileDlg::kIdList);
      if (c.deleted) {
        // With the selected entry gone, the selection moves to the running configuration.
        EXPECT_EQ(d.ControlText(CConfigFileDlg::kIdList), c.current);
      }
    });
    if (c.databaseDown) {
      ASSERT_TRUE(ConnectServerDatabase(""));
    }
    EXPECT_EQ(Texts(boxes), c.messages);
    EXPECT_EQ(fs::exists(File(c.selected)), !c.deleted);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), c.selected), c.deleted ? 0 : 1);
    // Three rows at the start; deleting "night" takes its weekly and its one-off row, which leaves
    // 1.
    EXPECT_EQ(ConfigRows().size(), c.deleted && c.selected == "night" ? 1u : 3u);
  }
  EXPECT_EQ(ConfigRows(), std::vector<ScheduleConfigRow>{kDefaultWeekly});
  EXPECT_TRUE(fs::exists(File("default")));
}

TEST_F(ConfigFileDlgTest, SetAsCurrentDuringAScheduleAddsOneOneOffRowUntilItsEnd) {
  // Wednesday 16 December 2026, 14:05:30; the scheduled "night" runs until 18:00.
  platform::FakeClock clock({2026, 12, 16, 14, 5, 30, 3, 0});
  // Fixes the time before the list opens, since the start of the new row is taken from it.
  platform::ScopedClock scoped(clock);
  install_->WriteConfiguration("night");
  InsertConfigRow({10000005, "night", kScheduleWeekly, "4", "14:00:00", "18:00:00"});
  // Converted from local time, so the end is 18:00 in whatever time zone the test runs.
  scheduleEnd_ = std::chrono::system_clock::to_time_t(platform::FromLocalTime({2026, 12, 16, 18, 0, 0, 3, 0}));

  {
    // Cancel keeps the dialog open and the table as it was.
    RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdCancel; });
    // Cancel on the warning must leave the list open; DoModal's result alone would not show it,
    // because it is Cancel either way.
    bool stayedOpen = false;
    const int result = Run("night", [&](CConfigFileDlg& d) {
      d.SelectByName("default");
      d.ClickButton(CConfigFileDlg::kIdSetAsCurrent);
      stayedOpen = d.IsRunning();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(result, platform::ui::kIdCancel);
    EXPECT_EQ(dialog_->m_strCurrentName, "night");
    EXPECT_EQ(dialog_->m_bChanged, 0);
    EXPECT_EQ(ConfigRows().size(), 1u);
  }

  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdOk; });
  const int result = Run("night", [](CConfigFileDlg& d) {
    d.SelectByName("default");
    d.ClickButton(CConfigFileDlg::kIdSetAsCurrent);
  });
  EXPECT_EQ(result, platform::ui::kIdOk);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The time in the message is not padded, so 18:00:00 reads "18:0:0"; the row stores it padded.
  EXPECT_EQ(boxes.boxes[0].text,
            "Scheduled configuration being run currently \n will be replaced with the selected configuration till "
            "18:0:0");
  EXPECT_EQ(boxes.boxes[0].caption, "Warning");
  EXPECT_EQ(dialog_->m_strCurrentName, "default");
  EXPECT_EQ(dialog_->m_strConfigPath, File("default").string());
  EXPECT_EQ(dialog_->m_bChanged, 1);
  const auto rows = ConfigRows();
  ASSERT_EQ(rows.size(), 2u);
  // The start is the current time with its seconds dropped, 14:05:30 becoming 14:05:00, and the
  // end is that of the schedule. The identifier is one above the existing 10000005.
  EXPECT_EQ(rows[1], (ScheduleConfigRow{10000006, "default", kScheduleOneOff, "2026-12-16", "14:05:00", "18:00:00"}));

  // The running configuration itself: a restart on it, no question, no row.
  RecordedBoxes none;
  // The result is OK while m_bChanged stays 0, so a caller must look at both to tell a restart
  // from a change of configuration.
  EXPECT_EQ(Run("default", [](CConfigFileDlg& d) { d.ClickButton(CConfigFileDlg::kIdSetAsCurrent); }),
            platform::ui::kIdOk);
  EXPECT_TRUE(none.boxes.empty());
  EXPECT_EQ(dialog_->m_bChanged, 0);
  EXPECT_EQ(ConfigRows().size(), 2u);
}

TEST_F(ConfigFileDlgTest, ListNewAndResetWorkOnTheFilesOfTheFolder) {
  const fs::path folder = install_->ConfigDir();
  // These two names are taken so that New has to go further: "New of default", then "Copy of New
  // of default", and finally "Copy of Copy of New of default".
  install_->WriteConfiguration("New of default");
  install_->WriteConfiguration("Copy of New of default");
  // Listed, while the installation's own "backup" is not: the hidden name is matched with its
  // exact case.
  install_->WriteConfiguration("Backup");
  // Neither this file nor the folder below may be listed: the extension must be lower-case and the
  // entry a file.
  testsupport::WriteFile(folder / "upper.XML", "<x/>");
  fs::create_directories(folder / "folder.xml");
  testsupport::WriteFile(File("night"), "changed by hand");
  testsupport::WriteFile(File("default"), "the default settings");

  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  std::vector<std::string> before, after;
  Run("default", [&](CConfigFileDlg& d) {
    before = d.Items(CConfigFileDlg::kIdList);
    d.ClickButton(CConfigFileDlg::kIdNew);
    after = d.Items(CConfigFileDlg::kIdList);
    EXPECT_EQ(d.ControlText(CConfigFileDlg::kIdList), "default");
    d.SelectByName("night");
    d.ClickButton(CConfigFileDlg::kIdReset);
    d.SelectByName("default");
    d.ClickButton(CConfigFileDlg::kIdEdit);
  });
  // Sorted by character code, so capitals come before small letters and "default" follows "New of
  // default".
  EXPECT_EQ(before, (std::vector<std::string>{"Backup", "Copy of New of default", "New of default", "default", "night"}));
  ASSERT_EQ(after.size(), before.size() + 1);
  // The new entry is appended at the end and not sorted in, and the selection stays on "default".
  EXPECT_EQ(after.back(), "Copy of Copy of New of default");
  EXPECT_EQ(testsupport::ReadFile(File("Copy of Copy of New of default")), "the default settings");
  EXPECT_EQ(testsupport::ReadFile(File("night")), testsupport::ReadFile(File("backup")));
  // Checked for the copy and for the reset file, since both are written by the list.
  for (const char* written : {"Copy of Copy of New of default", "night"})
    EXPECT_EQ(Access(File(written)), fs::perms::owner_read | fs::perms::owner_write) << written;
  // New asks and reports nothing; the three boxes come from Reset, which asks and then confirms,
  // and from Edit on the running configuration.
  EXPECT_EQ(Texts(boxes),
            (std::vector<std::string>{
                "Do you want to replace the content of \"night\" with original default settings?",
                "Configuration \"night\" has been restored from the original default configuration file",
                "You can edit the current configuration only from the Main Window (button Config)"}));
}

TEST_F(ConfigFileDlgTest, AnEmptyFolderListsDefaultRebuiltFromTheBackup) {
  fs::remove(File("default"));
  // The profile names a configuration that has no file, so the dialog cannot simply keep the
  // stored choice.
  WriteProfileConfigName("gone");
  RecordedBoxes boxes;
  std::vector<std::string> listed;
  // The script merely reads the list, so opening the dialog is enough to rebuild the file.
  Run("gone", [&](CConfigFileDlg& d) { listed = d.Items(CConfigFileDlg::kIdList); });
  EXPECT_EQ(listed, std::vector<std::string>{"default"});
  EXPECT_EQ(testsupport::ReadFile(File("default")), testsupport::ReadFile(File("backup")));
  EXPECT_EQ(Access(File("default")), fs::perms::owner_read | fs::perms::owner_write);
  // The running configuration is named in three places, the dialog, the profile and the global,
  // and all must leave "gone" together.
  EXPECT_EQ(dialog_->m_strCurrentName, "default");
  EXPECT_EQ(ReadProfileConfigName(), "default");
  EXPECT_EQ(g_strConfigName, "default");
}
