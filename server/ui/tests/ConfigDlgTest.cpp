/*
 * Drives the configuration dialog, its watch-folder and e-mail pages and the main window's Config
 * button through scripts instead of an operator. A test registers a modal script for a dialog's
 * template and then calls DoModal, which runs the script against the open dialog; message boxes go
 * to a recorder and file pickers to a scripted queue, so nothing waits for input. The fixture
 * gives every test its own system folder with an empty "default" configuration, and tests check
 * the result in the saved file, in a reopened dialog or in the server's globals. Scripts and
 * recorders must be in place before the call that opens the dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/protect/Protect.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/config/ServerConfigXml.h"
#include "server/core/log/ServerState.h"
#include "server/core/tickets/TicketDocuments.h"
#include "server/ui/AppProfile.h"
#include "server/ui/ConfigDlg.h"
#include "server/ui/TicketDlgs.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ServerCommandLine.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "server/ui/tests/TicketTestSupport.h"
#include "testsupport/TestSupport.h"

using testsupport::ReadFile;

using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

namespace {

// Keeps the texts in the order the boxes appeared, so one comparison checks wording, order and
// number together. Captions and button types are dropped here; a test that cares about them reads
// the boxes directly.
std::vector<std::string> Texts(const RecordedBoxes& boxes) {
  std::vector<std::string> texts;
  for (const auto& box : boxes.boxes) texts.push_back(box.text);
  return texts;
}

// Each test gets a fresh temporary tree, so a file saved by one cannot be seen by the next. The
// picker and modal scripts are registered through free functions outside the fixture, which is why
// TearDown has to remove them.
class ConfigDlgTest : public ::testing::Test {
 protected:
  // The application object comes first because Qt widgets cannot be built without one. The ASSERT
  // lines end SetUp early if the first configuration cannot be written.
  void SetUp() override {
    uitest::TestApplication();
    system_ = (dir_ / "system").string();
    std::filesystem::create_directories(dir_ / "system" / ConfigFolder);
    for (const char* name : {"log", "done", "failed", "in1", "in2", "out1", "out2", "mailin", "mailout"})
      std::filesystem::create_directories(dir_ / name);
    // The extensions match the pickers' filters: .tikd for default tickets, .tikl for limitations
    // tickets.
    std::ofstream(dir_ / "conv.tikd") << "ticket";
    std::ofstream(dir_ / "limit.tikl") << "limit";
    // The installation's first configuration: empty values.
    ServerConfigDocument empty;
    std::string text;
    // Both calls answer with something that is false on success, hence ASSERT_FALSE around steps
    // that must work.
    ASSERT_FALSE(BuildServerConfigXml(empty, text));
    ASSERT_FALSE(SaveServerConfigText(ConfigFilePath(system_, "default"), text));
  }
  // A picker script may hold references to locals of the test body, as in the ticket picker test,
  // so it must not outlive the test. This also covers a test that stopped at a failed ASSERT
  // before its own clean-up.
  void TearDown() override {
    platform::ui::SetPickerScript(nullptr);
    platform::ui::ClearModalScripts();
  }
  std::string P(const char* name) const { return (dir_ / name).string(); }

  // A configuration the dialog saves without a question: the test folders,
  // a time-out of 20 and two threads.
  ServerConfigDocument ValidConfiguration() const {
    ServerConfigDocument c;
    c.logPath = P("log");
    c.failedFolder = P("failed");
    c.processedFolder = P("done");
    c.timeOut = 20;
    // Two is the lowest thread count the dialog accepts; a test of the refusal lowers it to 1.
    c.numOfThread = 2;
    return c;
  }
  // Writes `c` as configuration `name`; its text.
  std::string SaveConfiguration(const std::string& name, const ServerConfigDocument& c) const {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The returned
    // text lets a test compare the file later, character for character.
    std::string text;
    EXPECT_FALSE(BuildServerConfigXml(c, text));
    EXPECT_FALSE(SaveServerConfigText(ConfigFilePath(system_, name), text));
    return text;
  }

  // Answers every folder picker with the next folder of `folders`.
  void PickFolders(std::vector<std::string> folders) {
    // The queue is shared because the script is a callable that may be copied: with a queue in
    // each copy, one copy could hand out a folder that another had already used. A new call
    // replaces the script, so answers left from an earlier list are dropped.
    auto queue = std::make_shared<std::vector<std::string>>(std::move(folders));
    // The request itself is not looked at, so ticket files and save names can stand in the same
    // queue as folders. The list must therefore follow the order of the clicks exactly.
    platform::ui::SetPickerScript([queue](const platform::ui::PickerRequest&) -> std::optional<std::string> {
      // Once the queue is used up a picker gets no path, so one click too many cannot repeat an
      // earlier folder.
      if (queue->empty()) return std::nullopt;
      std::string next = queue->front();
      queue->erase(queue->begin());
      return next;
    });
  }

  // Every ticket choice answers "Select Job Ticket From Disk".
  void ChooseFromDisk() {
    // The script stays registered after this function returns, until the fixture goes or fromDisk_
    // is reset. A test that wants another answer for the same template has to reset it first.
    fromDisk_.emplace(CLMTOptionDlg::kTemplateId, [](Dialog& d) {
      d.SetChecked(CLMTOptionDlg::kIdFromDisk, true);
      d.ClickButton(platform::ui::kIdOk);
    });
  }

  std::optional<ScopedModalScript> fromDisk_;
  // The order of these members matters, since C++ initializes them as declared: temp_ creates the
  // folder, dir_ takes its path, and env_ builds the variable's value from dir_. Moving env_ up
  // would read dir_ before it exists.
  testsupport::TempDir temp_{"configdlg"};
  const std::filesystem::path dir_ = temp_.path();
  uitest::ScopedEnv env_{"QUORBIS_SYSTEM_DIR", (dir_ / "system").string()};
  std::string system_;
};

}  // namespace

// Fills in a whole configuration as an operator would, then follows the values to three places:
// the saved file, a second dialog opened on it, and the server's own loading. A value lost on any
// of these paths fails here.
TEST_F(ConfigDlgTest, ConfigurationMadeThroughTheDialogLoadsInTheServer) {
  RecordedBoxes boxes;
  CConfigDlg dlg;
  dlg.SetConfigFile(system_, "default");
  ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
    // Answered in click order: log, failed, then processed.
    PickFolders({P("log"), P("failed"), P("done")});
    d.ClickButton(CConfigDlg::kIdLogBrowse);
    d.ClickButton(CConfigDlg::kIdFailedBrowse);
    d.ClickButton(CConfigDlg::kIdProcessedBrowse);
    d.SetControlText(CConfigDlg::kIdThreads, "3");
    d.SetControlText(CConfigDlg::kIdSizeBoundary, "5");
    d.SetControlText(CConfigDlg::kIdTimeOut, "20");
    // This choice is what sourceFolder 2 stands for in the saved file and in g_nSourceFolder
    // further down.
    d.SetChecked(CConfigDlg::kIdSourceDelete, true);

    auto& watch = dlg.WatchPage();
    using W = CPropWatchFolderConfig;
    // Three answers for each of the two rows. The first row takes in1, out1 and a conversion
    // ticket; the second takes in2, out2 and a creation limit, so the two rows fill different
    // ticket fields.
    PickFolders({P("in1"), P("out1"), P("conv.tikd"), P("in2"), P("out2"), P("limit.tikl")});
    // A ticket Browse button opens the choice dialog before the file picker. Without this script
    // the queued ticket path would not be reached.
    ChooseFromDisk();
    watch.ClickButton(W::kIdWatchBrowse);
    watch.ClickButton(W::kIdResultBrowse);
    watch.ClickButton(W::kIdConvBrowse);
    watch.ClickButton(W::kIdAdd);
    watch.ClickButton(W::kIdWatchBrowse);
    watch.ClickButton(W::kIdResultBrowse);
    watch.ClickButton(W::kIdCreationLimitBrowse);
    watch.SetSelection(W::kIdPriority, 1);
    watch.ClickButton(W::kIdAdd);
    // The same folder twice is refused.
    watch.SetControlText(W::kIdWatchFolder, P("in1"));
    watch.SetControlText(W::kIdResultFolder, P("out2"));
    watch.ClickButton(W::kIdAdd);
    // The refused entry is emptied so that Save does not meet a typed row that was not added.
    watch.SetControlText(W::kIdWatchFolder, "");
    watch.SetControlText(W::kIdResultFolder, "");

    auto& mail = dlg.EmailPage();
    using E = CPropEmailConfig;
    mail.SetChecked(E::kIdEnable, true);
    // The box starts checked, so the first click turns it off and the second turns it on again.
    // The page has then gone through both states before its fields are filled.
    mail.ClickButton(E::kIdEnable);
    mail.ClickButton(E::kIdEnable);  // the click toggles; back on
    mail.SetChecked(E::kIdEnable, true);
    // Replaces the watch-folder queue, which the six Browse clicks above have used up.
    PickFolders({P("mailin"), P("mailout")});
    mail.ClickButton(E::kIdInBrowse);
    mail.ClickButton(E::kIdOutBrowse);
    mail.SetControlText(E::kIdSmtpServer, "smtp.example.com");
    mail.SetControlText(E::kIdSmtpPassword, "smtp secret");
    mail.SetControlText(E::kIdReturnAddress, "q@example.com");
    mail.SetControlText(E::kIdPopUser, "alice");
    mail.SetControlText(E::kIdPopServer, "pop.example.com");
    mail.SetControlText(E::kIdPopPassword, "pop secret");
    mail.SetControlText(E::kIdConvTicket, P("conv.tikd"));
    // No port was typed for this account; the saved one is checked below.
    mail.ClickButton(E::kIdAdd);
    d.ClickButton(CConfigDlg::kIdSave);
  });
  // The single recorded box is the refused duplicate; Save itself raises no question. ASSERT is
  // used because everything after it reads the saved file.
  ASSERT_EQ(dlg.DoModal(), platform::ui::kIdOk) << ::testing::PrintToString(Texts(boxes));
  EXPECT_EQ(Texts(boxes), std::vector<std::string>{"This Watch Folder is already in use, select another Watch Folder"});
  // A plain Save writes under the name that was opened, so the flag that marks a new name stays 0.
  EXPECT_EQ(dlg.m_bSavedAsNew, 0);

  const std::string text = ReadFile(ConfigFilePath(system_, "default"));
  // Both passwords contain this word, so one search shows that neither was written in clear text.
  // The checks below show that they still come back readable on this machine.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  ServerConfigDocument saved;
  ASSERT_TRUE(ReadServerConfigXml(text, saved));
  EXPECT_EQ(saved.sourceFolder, 2);
  // Two rows, not three: the refused duplicate left no trace in the document.
  ASSERT_EQ(saved.watchFolders.size(), 2u);
  EXPECT_EQ(saved.watchFolders[0].convTicket, P("conv.tikd"));
  EXPECT_EQ(saved.watchFolders[1].creationLimit, P("limit.tikl"));
  EXPECT_EQ(saved.watchFolders[1].priority, "1");
  ASSERT_EQ(saved.email.accounts.size(), 1u);
  EXPECT_EQ(saved.email.accounts[0].password, "pop secret");
  // Typed nowhere in this test, so it comes from the page's own default; 110 is the standard POP3
  // port.
  EXPECT_EQ(saved.email.accounts[0].port, "110");
  EXPECT_EQ(saved.email.smtpPassword, "smtp secret");

  {  // Opened again, it shows what was saved: Close has nothing to ask.
    // A second dialog object is used so that the values must come from the file and not from
    // fields the first dialog still holds.
    CConfigDlg again;
    again.SetConfigFile(system_, "default");
    ScopedModalScript reopen(CConfigDlg::kTemplateId, [&](Dialog& d) {
      EXPECT_TRUE(again.EmailPage().IsChecked(CPropEmailConfig::kIdEnable));
      EXPECT_EQ(again.EmailPage().ControlText(CPropEmailConfig::kIdSmtpServer), "smtp.example.com");
      EXPECT_EQ(again.WatchPage().ItemCount(CPropWatchFolderConfig::kIdList), 2);
      d.ClickButton(CConfigDlg::kIdClose);
    });
    EXPECT_EQ(again.DoModal(), platform::ui::kIdCancel);
    // The recorder from the start of the test is still collecting, so the count of 1 is the
    // earlier refusal and Close has added nothing.
    EXPECT_EQ(boxes.boxes.size(), 1u) << ::testing::PrintToString(Texts(boxes));
  }

  // The server's own loading takes it.
  _SERVER_CONFIG server;
  // The loader is given the folder and the full path by hand. Its results land partly in globals,
  // such as g_nNumOfThread, and partly in the object, such as m_emailAccounts.
  server.m_strSystemDir = system_;
  server.m_strConfigPath = ConfigFilePath(system_, "default");
  ASSERT_TRUE(server.LoadConfiguration()) << g_strConfigError;
  EXPECT_EQ(g_nNumOfThread, 3);
  EXPECT_EQ(g_nSourceFolder, 2);
  EXPECT_EQ(g_watchFolders.size(), 2u);
  EXPECT_EQ(server.m_emailAccounts.at(0).password, "pop secret");
}

// The blocks share the configuration "Night" and depend on their order. The first three leave the
// file as written, so the fourth can compare its save with the original text. That save raises the
// thread count to 2, which leaves the last block a configuration that fails for one reason: its
// folder is gone.
TEST_F(ConfigDlgTest, SaveRefusalsAndCloseQuestion) {
  // A valid configuration to start from.
  ServerConfigDocument c = ValidConfiguration();
  // Below the dialog's minimum, yet the writer accepts it, so the limit is the dialog's and not
  // the file format's.
  c.numOfThread = 1;
  // Leaves kIdSourceFirst unchecked when the dialog opens, and must survive a later save as 3.
  c.sourceFolder = 3;
  const std::string text = SaveConfiguration("Night", c);

  {  // Thread count: each button its own words; Close asks since the time-out changed.
    // Yes/No questions get No, plain notices get OK, so one recorder serves both the refusals and
    // the Close question.
    RecordedBoxes boxes([](const platform::MessageBoxRequest& box) {
      return box.type & platform::kMbYesNo ? platform::kIdNo : platform::kIdOk;
    });
    CConfigDlg dlg;
    dlg.SetConfigFile(system_, "Night");
    bool stayed = false;
    ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
      EXPECT_FALSE(d.IsChecked(CConfigDlg::kIdSourceFirst));
      d.ClickButton(CConfigDlg::kIdSave);
      d.ClickButton(CConfigDlg::kIdSaveAs);
      d.SetControlText(CConfigDlg::kIdTimeOut, "45");
      d.ClickButton(CConfigDlg::kIdClose);  // answered No: stays
      // Read inside the script, because after DoModal the dialog has ended in any case. A script
      // that returns with its dialog still running makes DoModal give Cancel, so the return value
      // alone could not tell that Close was held back.
      stayed = d.IsRunning();
    });
    EXPECT_EQ(dlg.DoModal(), platform::ui::kIdCancel);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Texts(boxes),
              (std::vector<std::string>{"Number of Conversion threads cannot be less than 2",
                                        "Number of Threads cannot be less than 2",
                                        "Unsaved changes will be lost.\n Do you want to close the dialog ?"}));
  }
  {  // Unchanged: Close asks nothing. Changed: Save writes only the time-out line, and 3 stays 3.
    RecordedBoxes boxes;
    CConfigDlg dlg;
    dlg.SetConfigFile(system_, "Night");
    // Nothing is edited, so any question here would mean that loading a document and reading it
    // back from the fields alters it.
    ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) { d.ClickButton(CConfigDlg::kIdClose); });
    EXPECT_EQ(dlg.DoModal(), platform::ui::kIdCancel);
    EXPECT_TRUE(boxes.boxes.empty());
  }
  {  // Paths tell letter case apart: a folder changed only in case is a change.
    // Yes lets the dialog close and drops the edit, so the file still holds the original text for
    // the next block.
    RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
    CConfigDlg dlg;
    dlg.SetConfigFile(system_, "Night");
    ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
      d.SetControlText(CConfigDlg::kIdLogFolder, P("LOG"));
      d.ClickButton(CConfigDlg::kIdClose);
    });
    EXPECT_EQ(dlg.DoModal(), platform::ui::kIdCancel);
    EXPECT_EQ(Texts(boxes),
              std::vector<std::string>{"Unsaved changes will be lost.\n Do you want to close the dialog ?"});
  }
  {
    RecordedBoxes boxes;
    CConfigDlg dlg;
    dlg.SetConfigFile(system_, "Night");
    ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
      // The field passes through its stored value 1 before reaching 2; the save must follow the
      // final text.
      d.SetControlText(CConfigDlg::kIdThreads, "1");
      d.SetControlText(CConfigDlg::kIdThreads, "2");
      d.ClickButton(CConfigDlg::kIdSave);
    });
    // The thread count changes too: expected below.
    EXPECT_EQ(dlg.DoModal(), platform::ui::kIdOk) << ::testing::PrintToString(Texts(boxes));
    std::string expected = text;
    // The searched piece is 16 characters long: ">1</" is 4, "NumOfThread" is 11, and ">" is 1.
    // The file must match in every other character, so a save may not reorder or rewrite untouched
    // values.
    expected.replace(expected.find(">1</NumOfThread>"), 16, ">2</NumOfThread>");
    EXPECT_EQ(ReadFile(ConfigFilePath(system_, "Night")), expected);
  }
  {  // A save that cannot write reports it and does not end with OK.
    RecordedBoxes boxes;
    CConfigDlg dlg;
    dlg.SetConfigFile(system_, "Night");
    bool running = false;
    ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
      // The folder is moved away after the dialog has loaded its document, so opening works and
      // writing is the step that fails. It is moved back before the script ends, leaving the tree
      // as it was.
      std::filesystem::rename(dir_ / "system" / ConfigFolder, dir_ / "moved");
      d.ClickButton(CConfigDlg::kIdSave);
      running = d.IsRunning();
      std::filesystem::rename(dir_ / "moved", dir_ / "system" / ConfigFolder);
    });
    dlg.DoModal();
    EXPECT_TRUE(running);
    // ASSERT, because the next line reads the first box and an empty list would have none.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("The configuration cannot be saved"), std::string::npos);
    EXPECT_EQ(dlg.m_bSavedAsNew, 0);
  }
}

// Changes a value and saves under a new name: the change must reach the new file alone, while the
// opened configuration stays as it was on disk.
TEST_F(ConfigDlgTest, SaveAsWritesTheNewNameAndKeepsTheOld) {
  const std::string text = SaveConfiguration("Night", ValidConfiguration());
  RecordedBoxes boxes;
  CConfigDlg dlg;
  dlg.SetConfigFile(system_, "Night");
  // Three tries in one opening of the name dialog, since a refused name leaves it open. "Default"
  // clashes with "default" despite the capital, "Night" already has a file, and "Weekend" is free.
  ScopedModalScript name(CConfigNameDlg::kTemplateId, [](Dialog& d) {
    d.SetControlText(CConfigNameDlg::kIdName, "Default");
    d.ClickButton(1);
    d.SetControlText(CConfigNameDlg::kIdName, "Night");
    d.ClickButton(1);
    d.SetControlText(CConfigNameDlg::kIdName, "Weekend");
    d.ClickButton(1);
  });
  // Both scripts are registered at once and are told apart by template id. The name script runs
  // inside the Save As click of this one.
  ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
    d.SetControlText(CConfigDlg::kIdTimeOut, "60");
    d.ClickButton(CConfigDlg::kIdSaveAs);
  });
  ASSERT_EQ(dlg.DoModal(), platform::ui::kIdOk);
  EXPECT_EQ(Texts(boxes),
            (std::vector<std::string>{"Name \"default\" id already in use",
                                      "The file with Name you specified already exists, please choose another Name"}));
  // The flag and GetConfigName tell the caller that the dialog ended on another configuration than
  // the one it was given.
  EXPECT_EQ(dlg.m_bSavedAsNew, 1);
  EXPECT_EQ(dlg.GetConfigName(), "Weekend");
  EXPECT_EQ(ReadFile(ConfigFilePath(system_, "Night")), text);
  EXPECT_NE(ReadFile(ConfigFilePath(system_, "Weekend")).find("<TimeOut>60</TimeOut>"), std::string::npos);
}

// A name without a file gets the same message as a damaged document.
TEST_F(ConfigDlgTest, UnreadableDocumentIsReportedAndCancelled) {
  RecordedBoxes boxes;
  CConfigDlg dlg;
  dlg.SetConfigFile(system_, "missing");
  // The script does nothing, so the recorded box can come only from opening the document.
  ScopedModalScript script(CConfigDlg::kTemplateId, [](Dialog&) {});
  EXPECT_EQ(dlg.DoModal(), platform::ui::kIdCancel);
  EXPECT_EQ(Texts(boxes), std::vector<std::string>{"This Configuration file has wrong structure, cannot be opened"});
}

TEST_F(ConfigDlgTest, MainWindowConfigButtonOpensTheRunningConfiguration) {
  RecordedBoxes boxes;
  CQuorbisDlg window(ServerCommandLine{});
  // The window is built directly, without the application's Run, so the test supplies the system
  // folder and the running configuration's name itself.
  window.m_strSystemDir = system_;
  g_strConfigName = "default";
  std::string caption;
  ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
    caption = d.Caption();
    d.ClickButton(CConfigDlg::kIdClose);
  });
  // The click returns after the configuration dialog has closed, so the caption is already filled
  // in on the next line.
  EXPECT_TRUE(window.ClickButton(CQuorbisDlg::kIdConfig));
  EXPECT_EQ(caption, "Server Configuration Parameters");
  EXPECT_TRUE(boxes.boxes.empty());
}

// Follows the widths from the number parser through the repair of bad values to a full round trip:
// profile, table columns, profile.
TEST_F(ConfigDlgTest, ColumnWidthsLiveInTheProfile) {
  int values[8] = {};
  // Exactly eight numbers with single spaces between them are accepted. Too few numbers, a double
  // space, a letter or an empty text fail the whole list.
  const std::vector<std::pair<std::string, bool>> lists = {
      {"1 2 3 4 5 6 7 8", true}, {"1 2", false}, {"1  2 3 4 5 6 7 8", false}, {"a 2 3 4 5 6 7 8", false}, {"", false}};
  for (const auto& [text, good] : lists) EXPECT_EQ(ParseIntList(text, 8, values), good) << text;
  const int widths[8] = {250, 150, 50, 150, 100, 150, 100, 0};
  // Every number is followed by a space, the last one too, so the stored values compared below
  // also end in a space.
  EXPECT_EQ(FormatIntList(8, widths), "250 150 50 150 100 150 100 0 ");

  // Two numbers only, or one out of range: the defaults, written back at once.
  WriteProfileString("Quorbis", "WFoldersWidth", "100 200");
  // Seven usable widths do not save the list: the 1501 at the end sends all eight back to the
  // defaults.
  WriteProfileString("Quorbis", "EFoldersWidth", " 10 20 30 40 50 60 70 1501 ");
  {
    // Building the pages is enough to read and repair the profile; no dialog has to be opened. The
    // two pages have different defaults, so each key is checked against its own.
    CPropWatchFolderConfig watch;
    CPropEmailConfig mail;
    EXPECT_EQ(GetProfileString("Quorbis", "WFoldersWidth", ""), "250 150 50 150 100 150 100 0 ");
    EXPECT_EQ(GetProfileString("Quorbis", "EFoldersWidth", ""), "250 150 50 100 150 100 150 0 ");
  }
  // A good value is taken; the widths at Close are written back.
  WriteProfileString("Quorbis", "WFoldersWidth", " 10 20 30 40 50 60 70 0 ");
  RecordedBoxes boxes;
  CConfigDlg dlg;
  dlg.SetConfigFile(system_, "default");
  ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
    auto* list = dlg.WatchPage().ControlAs<QTableView>(CPropWatchFolderConfig::kIdList);
    // Column 1 is the second column and so has the second number, 20. Setting it to 99 must change
    // that number alone, giving "10 99 30" at the start of the stored text.
    EXPECT_EQ(list->columnWidth(1), 20);
    list->setColumnWidth(1, 99);
    d.ClickButton(CConfigDlg::kIdClose);
  });
  // The dialog ends through Close, not Save: widths are kept even when the configuration is not
  // written.
  dlg.DoModal();
  EXPECT_EQ(GetProfileString("Quorbis", "WFoldersWidth", ""), "10 99 30 40 50 60 70 0 ");
}

// The ticket Browse buttons of both pages offer their ticket kind's choice;
// from disk, the two conversion tickets start in the configuration's ticket
// folder; a cancelled choice keeps the field.
TEST_F(ConfigDlgTest, TicketPickersStartConversionTicketsInTheTicketFolder) {
  // This global outlives the test, so it is put back at the end. A failed ASSERT inside the script
  // leaves just the script's lambda, so the restoring line is still reached.
  const std::string savedDefault = g_defaultResultFolder;
  // The slash belongs to the value, because the ticket folder is formed by joining plain strings:
  // "results/" plus "DefaultTickets".
  g_defaultResultFolder = P("results") + "/";
  const std::string tickets = g_defaultResultFolder + "DefaultTickets";
  // One Browse button with what it must lead to: the caption belongs to the choice dialog, the
  // folder and filter to the file picker. An empty folder means that the picker is given no
  // starting place.
  struct Case {
    int button;
    int field;
    const char* caption;
    std::string folder;
    const char* filter;
  };
  using W = CPropWatchFolderConfig;
  using E = CPropEmailConfig;
  const char* const kDefault = "Default Ticket Files(*.tikd)";
  const char* const kLimit = "Limitations Ticket Files(*.tikl)";
  const Case watchCases[] = {
      {W::kIdConvBrowse, W::kIdConvTicket, "Default Job Ticket for Conversion", tickets, kDefault},
      {W::kIdConvLimitBrowse, W::kIdConvLimit, "Conversion Limitations Job Ticket", tickets, kLimit},
      {W::kIdCreationBrowse, W::kIdCreationTicket, "Default Job Ticket for Creator", "", kDefault},
      {W::kIdCreationLimitBrowse, W::kIdCreationLimit, "Creator Limitations Ticket", "", kLimit}};
  const Case mailCases[] = {
      {E::kIdConvBrowse, E::kIdConvTicket, "Conversion Default Job Ticket", tickets, kDefault},
      {E::kIdConvLimitBrowse, E::kIdConvLimit, "Conversion Limitations Job Ticket", tickets, kLimit},
      {E::kIdCreationBrowse, E::kIdCreationTicket, "Creator Default Job Ticket", "", kDefault},
      {E::kIdCreationLimitBrowse, E::kIdCreationLimit, "Creator Limitations Ticket", "", kLimit}};
  RecordedBoxes boxes;
  CConfigDlg dlg;
  dlg.SetConfigFile(system_, "default");
  ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
    dlg.EmailPage().ClickButton(E::kIdEnable);  // on: its Browse buttons work
    for (const auto& [page, cases] : {std::pair<Dialog*, const Case*>{&dlg.WatchPage(), watchCases},
                                      std::pair<Dialog*, const Case*>{&dlg.EmailPage(), mailCases}}) {
      // The arrays have become plain pointers in the pairs above, so their length is lost and the
      // four is written out. A case added to either array needs this number changed.
      for (int k = 0; k < 4; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.caption);
        // A fresh list for each button. The script refers to it by reference, so it is replaced in
        // the next round and removed after the loops, before anything else could open a picker.
        std::vector<platform::ui::PickerRequest> asked;
        platform::ui::SetPickerScript([&](const platform::ui::PickerRequest& request) -> std::optional<std::string> {
          asked.push_back(request);
          return P("conv.tikd");
        });
        // A value that neither the cancelled choice nor the picker produces, so the two outcomes
        // can be told apart.
        page->SetControlText(c.field, "old");
        {
          // The inner block removes the cancelling script before ChooseFromDisk registers another
          // one for the same template.
          ScopedModalScript cancel(CLMTOptionDlg::kTemplateId, [&](Dialog& choice) {
            EXPECT_EQ(choice.Caption(), c.caption);
            choice.ClickButton(platform::ui::kIdCancel);
          });
          page->ClickButton(c.button);
        }
        // Cancelling the choice must stop there: no file picker opens at all.
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(page->ControlText(c.field), "old");
        ChooseFromDisk();
        page->ClickButton(c.button);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, platform::ui::PickerRequest::Kind::OpenFile);
        EXPECT_EQ(asked[0].folder, c.folder);
        EXPECT_EQ(asked[0].filter, c.filter);
        EXPECT_EQ(page->ControlText(c.field), P("conv.tikd"));
        // Emptied so that Close has no leftover entry to ask about.
        page->SetControlText(c.field, "");
        // Takes the from-disk answer away again; the next round starts with a cancelled choice.
        fromDisk_.reset();
      }
    }
    platform::ui::SetPickerScript(nullptr);
    dlg.EmailPage().ClickButton(E::kIdEnable);  // off again: nothing changed
    d.ClickButton(CConfigDlg::kIdClose);
  });
  EXPECT_EQ(dlg.DoModal(), platform::ui::kIdCancel);
  EXPECT_TRUE(boxes.boxes.empty()) << ::testing::PrintToString(Texts(boxes));
  g_defaultResultFolder = savedDefault;
}

// "Create New Job Ticket" on the watch-folder page: the conversion ticket
// editor writes the ticket and the field names it, in the one conversion
// ticket form the engine reads.
TEST_F(ConfigDlgTest, NewConversionTicketFromTheWatchFolderPageFillsTheField) {
  using W = CPropWatchFolderConfig;
  RecordedBoxes boxes;
  CConfigDlg dlg;
  dlg.SetConfigFile(system_, "default");
  // Creating a new ticket is the choice already set when the dialog opens, so OK is enough.
  ScopedModalScript createNew(CLMTOptionDlg::kTemplateId, [](Dialog& d) {
    EXPECT_TRUE(d.IsChecked(CLMTOptionDlg::kIdCreateNew));
    d.ClickButton(platform::ui::kIdOk);
  });
  ScopedModalScript editor(Options::kTemplateId, [](Dialog& d) {
    ticket_test::Choose(d, Options::kIdType, 4);  // "Text"
    d.ClickButton(platform::ui::kIdOk);
  });
  std::string field;
  ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
    // The answer has no extension, while the field must end in "text.tikd": the editor adds it to
    // the chosen name.
    PickFolders({P("text")});  // the editor's save dialog
    // This one click runs through the choice, the editor and the save picker before it returns, so
    // the field can be read at once.
    dlg.WatchPage().ClickButton(W::kIdConvBrowse);
    field = dlg.WatchPage().ControlText(W::kIdConvTicket);
    // The filled field was not added as a row, and Close must not treat it as an unsaved change;
    // the empty box list below checks this.
    d.ClickButton(CConfigDlg::kIdClose);
  });
  dlg.DoModal();
  EXPECT_EQ(field, P("text.tikd"));
  ConversionTicketValues text;
  text.conversionVariant = "Text";
  // The expected text comes from default values with just the variant set, so the editor may not
  // write any other setting differently.
  EXPECT_EQ(ReadFile(field), BuildConversionTicketText(text));
  EXPECT_TRUE(boxes.boxes.empty()) << ::testing::PrintToString(Texts(boxes));
}

// Close, with Save and Save As beside it, follows the bottom-right corner.
TEST_F(ConfigDlgTest, BottomButtonsFollowTheCornerWhenResized) {
  CConfigDlg dlg;
  // The dialog goes through the normal showing and layout without appearing on a screen. Qt holds
  // back resize events for a widget that has not been shown, so resizing a hidden dialog would not
  // move the buttons.
  dlg.setAttribute(Qt::WA_DontShowOnScreen);
  dlg.show();
  const QSize start = dlg.size();
  const int buttons[] = {CConfigDlg::kIdSave, CConfigDlg::kIdSaveAs, CConfigDlg::kIdClose};
  std::vector<QRect> before;
  for (const int id : buttons) before.push_back(dlg.Control(id)->geometry());
  const QRect browse = dlg.Control(CConfigDlg::kIdLogBrowse)->geometry();
  // Each size is measured from the starting one, not from the previous step. After growing by 200
  // by 150, the second step must bring the buttons back to 37 right and 0 down, and the last
  // exactly to their start, so drift would show.
  for (const QSize grow : {QSize(200, 150), QSize(37, 0), QSize(0, 0)}) {
    dlg.resize(start + grow);
    for (std::size_t k = 0; k < std::size(buttons); ++k)
      EXPECT_EQ(dlg.Control(buttons[k])->geometry(), before[k].translated(grow.width(), grow.height())) << buttons[k];
    EXPECT_EQ(dlg.Control(CConfigDlg::kIdLogBrowse)->geometry(), browse);
  }
}

// A click on a list's empty space clears entry fields the operator filled
// without choosing a row, once the question is answered OK; fields holding
// only spaces go without a question.
TEST_F(ConfigDlgTest, ClickOnEmptyListSpaceAsksBeforeClearingTypedFields) {
  // The recorder reads this variable when a box appears, so each case can set its own answer
  // without a new recorder.
  int answer = platform::kIdCancel;
  RecordedBoxes boxes([&](const platform::MessageBoxRequest&) { return answer; });
  const auto clickEmptySpace = [](Dialog& page, int list) {
    // The events go to the viewport because a Qt item view receives its mouse input there, not on
    // its outer frame.
    QWidget* viewport = page.ControlAs<QTableView>(list)->viewport();
    const QPointF at(5, 5);  // the lists have no rows
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers at once, so any question has been asked and answered when the helper
    // returns. Press and release are both sent to make a complete click.
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
  };
  CConfigDlg dlg;
  dlg.SetConfigFile(system_, "default");
  ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
    dlg.EmailPage().ClickButton(CPropEmailConfig::kIdEnable);  // on: its list takes clicks
    const struct {
      Dialog* page;
      int list;
      int field;
      const char* question;
    } pages[] = {{&dlg.WatchPage(), CPropWatchFolderConfig::kIdList, CPropWatchFolderConfig::kIdWatchFolder,
                  "Watch Folder text boxes will be cleaned"},
                 {&dlg.EmailPage(), CPropEmailConfig::kIdList, CPropEmailConfig::kIdPopServer,
                  "Email POP3 Account text boxes will be cleaned"}};
    for (const auto& p : pages) {
      SCOPED_TRACE(p.question);
      const struct {
        const char* typed;
        int answer;
        bool asked;
        const char* left;
      } cases[] = {{"typed", platform::kIdCancel, true, "typed"},
                   {"typed", platform::kIdOk, true, ""},
                   {"   ", platform::kIdCancel, false, ""}};
      for (const auto& c : cases) {
        // The recorder serves all cases, so it is emptied to make the count below belong to this
        // click.
        boxes.boxes.clear();
        answer = c.answer;
        p.page->SetControlText(p.field, c.typed);
        clickEmptySpace(*p.page, p.list);
        ASSERT_EQ(boxes.boxes.size(), c.asked ? 1u : 0u) << c.typed;
        if (c.asked) {
          EXPECT_EQ(boxes.boxes[0].text, p.question);
          EXPECT_EQ(boxes.boxes[0].caption, Dialog::MessageCaption());
          // Compares just the low four bits, so other flags in the type do not matter.
          EXPECT_EQ(boxes.boxes[0].type & 0xF, platform::kMbOkCancel);
        }
        EXPECT_EQ(p.page->ControlText(p.field), c.left) << c.typed;
      }
    }
    boxes.boxes.clear();
    // If Close did ask something, Yes would let it through and the box would be caught by the
    // check after DoModal.
    answer = platform::kIdYes;
    dlg.EmailPage().ClickButton(CPropEmailConfig::kIdEnable);  // off again: nothing to save
    d.ClickButton(CConfigDlg::kIdClose);
  });
  EXPECT_EQ(dlg.DoModal(), platform::ui::kIdCancel);
  EXPECT_TRUE(boxes.boxes.empty()) << ::testing::PrintToString(Texts(boxes));
}

// A password this machine cannot open (a document copied from elsewhere)
// shows as an empty field; changing another field of its account with
// Change and saving writes the stored password back as it was.
TEST_F(ConfigDlgTest, ChangeOnAnAccountKeepsAPasswordThisMachineCannotOpen) {
  std::string foreign;
  // Sealing has to come before the key file is removed, since the value must belong to the key
  // that is lost.
  ASSERT_FALSE(platform::protect::ProtectValue("pop secret", foreign));
  std::filesystem::remove(platform::protect::MachineKeyPath());  // another machine's key sealed it
  ServerConfigDocument c = ValidConfiguration();
  c.email.check = 1;
  c.email.inFolder = P("mailin");
  c.email.outFolder = P("mailout");
  c.email.smtpServer = "smtp.example.com";
  c.email.smtpReturnAddress = "q@example.com";
  ServerConfigAccount account;
  account.domain = "pop.example.com";
  account.user = "carol";
  // The sealed text travels in its own field while the plain password stays empty. The writer puts
  // it into the document's Password element unchanged.
  account.unreadablePassword = foreign;
  account.port = "110";
  c.email.accounts.push_back(account);
  SaveConfiguration("default", c);

  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  CConfigDlg dlg;
  dlg.SetConfigFile(system_, "default");
  ScopedModalScript script(CConfigDlg::kTemplateId, [&](Dialog& d) {
    auto& mail = dlg.EmailPage();
    mail.SelectRow(0);
    // The empty field means "cannot be shown", not "no password". Change copies the account's
    // fields into the row, so taking this one literally would wipe the stored password.
    EXPECT_EQ(mail.ControlText(CPropEmailConfig::kIdPopPassword), "");
    mail.SetControlText(CPropEmailConfig::kIdPopPort, "1110");
    mail.ClickButton(CPropEmailConfig::kIdChange);
    d.ClickButton(CConfigDlg::kIdSave);
  });
  ASSERT_EQ(dlg.DoModal(), platform::ui::kIdOk) << ::testing::PrintToString(Texts(boxes));
  const std::string saved = ReadFile(ConfigFilePath(system_, "default"));
  EXPECT_NE(saved.find("<Port>1110</Port>"), std::string::npos) << saved;
  // Compared as the exact sealed text, because sealing again would need the plain password, which
  // this machine does not have.
  EXPECT_NE(saved.find("<Password>" + foreign + "</Password>"), std::string::npos) << saved;
}
