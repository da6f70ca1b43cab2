// The "PDF Options" sheet, its pages, the exported pages, the wizard and the
// file list, run by scripts on the offscreen platform.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QListWidget>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>

#include "pdfsettings/FileList.h"
#include "pdfsettings/OptionIniFiles.h"
#include "pdfsettings/RegistrySettings.h"
#include "pdfsettings/SecurityWizard.h"
#include "pdfsettings/SettingsRules.h"
#include "pdfsettings/SettingsSheet.h"
#include "pdfsettings/WatermarkEditor.h"
#include "pdfsettings/tests/SettingsSheetTestSupport.h"

namespace pdfsettings::testing {
namespace {

using platform::ui::Dialog;
using platform::ui::PropertySheet;
namespace fs = std::filesystem;

// ---- rules ----

TEST(SecurityRules, EnablingFollowsUsePasswordsLevelAndVersion) {
  // Omitted fields of expected keep their defaults, and the whole struct is compared, so a flag
  // that is on by mistake fails a case just as a missing one does.
  struct Case {
    SecurityChoice choice;
    SecurityEnables expected;
  };
  // The five rows separate what each flag follows. The 128-bit level is offered from version 2 on,
  // whatever level is chosen. The 128-bit permissions need is128 and the permissions password but
  // not the version. So the row with version 1 expects permissions128 without level128, and the
  // row without passwdChange expects neither kind of permission although is128 is set.
  const Case cases[] = {
      // Off: nothing but the switch itself.
      {{.use = false, .passwdOpen = true, .passwdChange = true, .is128 = true, .pdfVersion = 3}, {}},
      // Open password only: no permissions to set.
      {{.use = true, .passwdOpen = true, .passwdChange = false, .is128 = true, .pdfVersion = 2},
       {.level40 = true, .level128 = true, .openEdit = true}},
      // Permissions password at 40 bits: the 128-bit permissions stay off.
      {{.use = true, .passwdOpen = false, .passwdChange = true, .is128 = false, .pdfVersion = 3},
       {.level40 = true, .level128 = true, .changeEdit = true, .permissions = true}},
      // PDF 1.3 cannot offer 128 bits; a 128-bit choice made earlier still opens its permissions.
      {{.use = true, .passwdOpen = true, .passwdChange = true, .is128 = true, .pdfVersion = 1},
       {.level40 = true, .openEdit = true, .changeEdit = true, .permissions = true, .permissions128 = true}},
      {{.use = true, .passwdOpen = true, .passwdChange = true, .is128 = true, .pdfVersion = 2},
       {.level40 = true, .level128 = true, .openEdit = true, .changeEdit = true, .permissions = true,
        .permissions128 = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.choice.pdfVersion) + (c.choice.use ? " on" : " off"));
    EXPECT_EQ(SecurityEnablesFor(c.choice), c.expected);
  }
}

// A text counts only when security is on and its own box is checked, and the two texts are
// compared only when both boxes are checked. The first row has two empty texts and still passes
// because the switch is off.
TEST(SecurityRules, PasswordsAreCheckedOnlyWhileSecurityIsOn) {
  struct Case {
    bool use, open;
    const char* openText;
    bool change;
    const char* changeText;
    SecurityProblem expected;
  };
  const Case cases[] = {
      {false, true, "", true, "", SecurityProblem::kNone},
      {true, true, "", true, "x", SecurityProblem::kOpenPasswordEmpty},
      {true, true, "x", true, "", SecurityProblem::kChangePasswordEmpty},
      {true, false, "", true, "", SecurityProblem::kChangePasswordEmpty},
      {true, true, "same", true, "same", SecurityProblem::kPasswordsEqual},
      {true, true, "Same", true, "same", SecurityProblem::kNone},  // letter case counts
      {true, true, "same", false, "same", SecurityProblem::kNone},   // an unchecked text is not compared
      {true, true, "a", true, "b", SecurityProblem::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.openText) + "/" + c.changeText);
    EXPECT_EQ(CheckSecurityPasswords(c.use, c.open, c.openText, c.change, c.changeText), c.expected);
  }
  // The sheet and wizard tests below compare the recorded message boxes with these same texts, so
  // a change of wording has to be made there as well.
  EXPECT_EQ(SecurityProblemText(SecurityProblem::kOpenPasswordEmpty), "Password cannot be NULL");
  EXPECT_EQ(SecurityProblemText(SecurityProblem::kPasswordsEqual), "User Password and Owner Password cannot be equal");
}

TEST(PageSetupRules, PaperEntriesUnitsAndCustomLimits) {
  // Paper numbers start at 1. Zero means no listed paper, which the page setup record uses for a
  // custom size, and the entry for it is an empty text rather than a failure.
  EXPECT_EQ(PaperListEntry(4), "LETTER [ 8.50 X 11.00 ]");
  EXPECT_EQ(PaperListEntry(0), "");
  EXPECT_EQ(PaperListEntry(37), "") << "the bounds are no paper";
  double w = 0, h = 0;
  // The sizes come back through w and h, so the assertion stops the test before unset sizes are
  // compared. Paper 15 is A4, which the page setup test reaches as list row 14.
  ASSERT_TRUE(PaperSizeIn(15, kUnitPoint, w, h));
  EXPECT_EQ(FormatSize(w) + " x " + FormatSize(h), "595.00 x 842.00");
  struct Case {
    double value;
    int unit;
    double expected;
  };
  // The limits are one physical range in three units: 1 to 200 inches, which is 25.4 to 5080 mm
  // (200 x 25.4) and 72 to 14400 points (200 x 72). A value inside the range, such as 7 inches, is
  // left alone. NaN needs its own case because every ordering comparison with it is false, so a
  // clamp built on comparisons alone could let it through; it must end at the lower limit.
  for (const Case& c : {Case{500, kUnitInch, 200}, Case{0.5, kUnitInch, 1}, Case{7, kUnitInch, 7},
                        Case{10, kUnitMillimetre, 25.4}, Case{6000, kUnitMillimetre, 5080}, Case{20000, kUnitPoint, 14400},
                        Case{0, kUnitPoint, 72}, Case{std::nan(""), kUnitInch, 1}})
    EXPECT_DOUBLE_EQ(ClampCustomSize(c.value, c.unit), c.expected) << c.value << " in unit " << c.unit;
  // Text that is no number gives 0. That is below the lower limit in each unit, so a clamp
  // afterwards turns it into the smallest size, as the case of 0 points giving 72 shows.
  EXPECT_EQ(ParseSize("abc"), 0);
  EXPECT_EQ(ParseSize(" 8.5"), 8.5);
  EXPECT_EQ(ParseSize("1e999"), 0) << "an overflow is no size";
}

TEST(SheetRules, StartPageIsClampedToTheSheet) {
  // The arguments are the remembered index and the page count. An index past the end becomes the
  // last page, so 9 of 7 gives 6. The largest unsigned value must be compared before any
  // conversion to int, where it would turn into -1. With no pages the answer is 0, not count minus
  // one.
  EXPECT_EQ(StartPageIndex(6, 7), 6);
  EXPECT_EQ(StartPageIndex(9, 7), 6);
  EXPECT_EQ(StartPageIndex(0xffffffffu, 10), 9);
  EXPECT_EQ(StartPageIndex(3, 0), 0);
}

TEST(MergeRules, ListsQuoteEveryPathAndFollowItWithABlank) {
  // No files gives no list at all, not an empty string. The merge test relies on the difference
  // when it expects both records to be nullopt after a run without added files.
  EXPECT_EQ(BuildMergeList({}), std::nullopt);
  const std::optional<std::string> two = BuildMergeList({"/a.pdf", "/b c.pdf"});
  ASSERT_TRUE(two);
  // The quotes keep a path with a blank in it, such as /b c.pdf, as one entry. The blank after the
  // last entry is part of the format, so two lists can be joined without adding a separator.
  EXPECT_EQ(*two, "\"/a.pdf\" \"/b c.pdf\" ");
}

TEST(FileListRules, ModesSizesAndRows) {
  struct Case {
    const char* path;
    int mode;
    bool accepted;
  };
  // Mode 0 takes documents and mode 1 takes PDFs, and neither takes the other's files. The
  // extension is matched without regard to letter case and is read from the last path component,
  // so the folder name in /x.doc/a does not count. An unknown mode such as 7 must not fall back to
  // the documents, which would accept a .txt file.
  for (const Case& c : {Case{"/x/a.DOC", 0, true}, Case{"/x/a.pdf", 0, false}, Case{"/x/a.pdf", 1, true},
                        Case{"/x/a.PDF", 1, true}, Case{"/x/a.txt", 1, false}, Case{"/x/a.txt", 7, false},
                        Case{"/x.doc/a", 0, false}, Case{"/x/a.jpeg", 0, true}})
    EXPECT_EQ(IsFileAcceptable(c.path, c.mode), c.accepted) << c.path << " mode " << c.mode;
  // The size is given in units of 1024 bytes with two decimals, so 1536 bytes gives 1.50K. An
  // empty file shows 0.00K, which keeps it apart from a file whose size cannot be shown; that one
  // has an empty text.
  EXPECT_EQ(FileSizeText(0), "0.00K");
  EXPECT_EQ(FileSizeText(1536), "1.50K");
  // Name and folder come from the path alone, so a file that does not exist still gets a row. The
  // folder keeps its closing slash, and FullPath depends on that to give back the original path.
  const FileRow gone = FileRowFor("/nowhere/vanished.pdf");
  EXPECT_EQ(gone.name, "vanished.pdf");
  EXPECT_EQ(gone.folder, "/nowhere/");
  EXPECT_EQ(gone.size, "");
  EXPECT_EQ(gone.modified, "");
  EXPECT_EQ(gone.FullPath(), "/nowhere/vanished.pdf");
}

// A named pipe that calls itself a PDF is listed without being opened for
// reading, which would wait for a writer for good. The row is made on a
// thread of its own; should it hang, the test opens the pipe's writing end
// so the thread ends, and fails.
TEST(FileListRules, ANamedPipeIsListedWithoutWaitingForAWriter) {
  testsupport::TempDir temp("filelist-fifo");
  const std::string fifo = (temp.path() / "x.pdf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(IsFileAcceptable(fifo, kFileListPdfs)) << "the name alone passes";
  // The async policy is needed: a deferred call would start only in get, and wait_for would report
  // it as deferred instead of waiting. The lambda borrows fifo, which is declared before row and
  // so outlives it; the destructor of this future waits for the thread.
  std::future<FileRow> row = std::async(std::launch::async, [&fifo] { return FileRowFor(fifo); });
  // A bound for the harness, not a measure of speed: the call makes no wait.
  const bool returned = row.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  if (!returned) {
    // Opening a pipe for writing returns once a reader has it open, which a stuck FileRowFor would
    // be. Closing it again gives that reader end of file. Without this the failing assertion below
    // would leave the test through the destructor of row, which would wait for the thread forever.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    if (writer >= 0) ::close(writer);
  }
  ASSERT_TRUE(returned) << "FileRowFor waited on the pipe";
  const FileRow listed = row.get();
  EXPECT_EQ(listed.name, "x.pdf");
  EXPECT_EQ(listed.size, "") << "a pipe has no size to show";
  EXPECT_EQ(listed.modified, "");

  // A regular file goes through the same call, to show that the blank size and time above belong
  // to the pipe and are not what every file gets.
  const std::string regular = (temp.path() / "y.pdf").string();
  testsupport::WriteFile(regular, std::string(1536, 'x'));
  EXPECT_EQ(FileRowFor(regular).size, "1.50K");
  EXPECT_NE(FileRowFor(regular).modified, "");
}

// ---- the sheet ----

TEST_F(SettingsSheetTest, OnlyPagesShownAreWrittenAndCancelWritesNothing) {
  // The result is 0 when the sheet ends with nothing stored and 1 when something was. General is
  // shown and edited here, so this run shows that Cancel drops the edit from the record as well as
  // from the disk.
  EXPECT_EQ(RunSheet(DoPDFSettingsModalPropSheet,
                     [](PropertySheet& sheet) {
                       Dialog& general = Page(sheet, kGeneral);
                       general.SetControlText(ids::kTitle, "Never stored");
                       sheet.ClickButton(platform::ui::kIdCancel);
                     }),
            0);
  EXPECT_TRUE(ProfileFiles().empty());
  EXPECT_EQ(g_pdfDocInfo.Title, "");

  EXPECT_EQ(RunSheet(DoPDFSettingsModalPropSheet,
                     [](PropertySheet& sheet) {
                       Page(sheet, kGeneral).SetControlText(ids::kTitle, "Shown and stored");
                       // Display is only shown and not edited, yet its file is expected below.
                       // Being shown is what makes a page take part in OK, and the pages that were
                       // not visited leave no file. It is also the last active page, which is the
                       // index remembered for the next sheet.
                       Page(sheet, kDisplay);
                       sheet.ClickButton(platform::ui::kIdOk);
                     }),
            1);
  EXPECT_EQ(ProfileFiles(), (std::vector<std::string>{"DisplayOptions.ini", "PDFGeneral.ini"}));
  EXPECT_EQ(g_pdfDocInfo.Title, "Shown and stored");
  EXPECT_EQ(g_nLastPageNo, static_cast<unsigned>(kDisplay));
}

// Apply writes the records while the sheet stays open, so the Cancel that follows has nothing to
// undo. The result must still be 1, or a caller would take the settings for unchanged.
TEST_F(SettingsSheetTest, ApplyStoresAndCancelAfterwardsStillCountsAsSaved) {
  EXPECT_EQ(RunSheet(DoPDFSettingsModalPropSheetEditor,
                     [](PropertySheet& sheet) {
                       Dialog& general = Page(sheet, 0);
                       EXPECT_FALSE(sheet.IsControlEnabled(platform::ui::kIdApply));
                       Pick(general, ids::kPdfVersion, 1);
                       EXPECT_TRUE(sheet.IsControlEnabled(platform::ui::kIdApply)) << "a change enables Apply";
                       EXPECT_TRUE(sheet.ClickButton(platform::ui::kIdApply));
                       sheet.ClickButton(platform::ui::kIdCancel);
                     }),
            1);
  EXPECT_EQ(g_pdfDocInfo.PDFVersion, 1);
}

TEST_F(SettingsSheetTest, StartPageCarriesOverAndIsClampedToTheNextSheet) {
  std::string started;
  // What carries over is a plain index, and it is recorded even when the sheet is cancelled. The
  // same index can mean another page in another sheet: Display here becomes Word/Excel in the
  // editor's sheet, where Display itself stands at index 4.
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Page(sheet, kDisplay);
    sheet.ClickButton(platform::ui::kIdCancel);
  });
  RunSheet(DoPDFSettingsModalPropSheetEditor, [&](PropertySheet& sheet) {
    started = sheet.GetPage(sheet.GetActiveIndex())->windowTitle().toStdString();
    sheet.ClickButton(platform::ui::kIdCancel);
  });
  EXPECT_EQ(started, "Word/Excel") << "index 6 of the editor's sheet";

  g_nLastPageNo = kMergeSplit;  // beyond the editor's seven pages
  RunSheet(DoPDFSettingsModalPropSheetEditor, [&](PropertySheet& sheet) {
    EXPECT_EQ(sheet.GetActiveIndex(), 6);
    sheet.ClickButton(platform::ui::kIdCancel);
  });
}

TEST_F(SettingsSheetTest, SheetsHaveTheirPages) {
  // Collects the page titles of one kind of sheet by opening it, reading the titles without
  // visiting the pages, and cancelling, so that one call leaves no stored settings for the next.
  const auto titles = [](int (*entry)(QWidget*)) {
    std::vector<std::string> shown;
    RunSheet(entry, [&](PropertySheet& sheet) {
      for (int i = 0; i < sheet.PageCount(); ++i) shown.push_back(sheet.GetPage(i)->windowTitle().toStdString());
      sheet.ClickButton(platform::ui::kIdCancel);
    });
    return shown;
  };
  g_nLastPageNo = 0;
  EXPECT_EQ(titles(DoPDFSettingsModalPropSheet).size(), 10u);
  const std::vector<std::string> batch = titles(DoPDFSettingsModalPropSheetBatch);
  EXPECT_EQ(batch.size(), 9u);
  EXPECT_EQ(std::count(batch.begin(), batch.end(), "Merge/Split"), 0);
  const std::vector<std::string> printed = titles(DoPDFSettingsModalPropSheetPS);
  EXPECT_EQ(printed.back(), "Merge/Split");
  EXPECT_EQ(titles(DoPDFSettingsModalPropSheetEditor),
            (std::vector<std::string>{"General", "Page Setup", "Compression", "Fonts/Colors", "Display", "Watermark",
                                      "Word/Excel"}));
}

TEST_F(SettingsSheetTest, SecurityPageSwitchesAndRefusesBadPasswords) {
  // The record says version 3, which offers 128 bits. When the 128-bit level is found disabled
  // below, that can only come from the pick made on General, which the Security page must see
  // before OK is clicked.
  g_pdfDocInfo.PDFVersion = 3;
  const int result = RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& general = Page(sheet, kGeneral);
    Pick(general, ids::kPdfVersion, 1);  // PDF 1.3
    Dialog& security = Page(sheet, kSecurity);
    EXPECT_FALSE(security.IsControlEnabled(ids::kPasswdOpen));
    // Switching security on checks both password boxes, since security without any password has no
    // meaning on this page. The reverse holds too: clearing the second of the two boxes switches
    // security off again.
    Click(security, ids::kUseSecurity);
    EXPECT_TRUE(security.IsChecked(ids::kPasswdOpen));
    EXPECT_TRUE(security.IsChecked(ids::kPasswdChange));
    EXPECT_FALSE(security.IsControlEnabled(ids::kLevel128)) << "PDF 1.3 chosen on General";
    EXPECT_FALSE(security.IsControlEnabled(ids::kAllowPrintLow)) << "40 bit";
    EXPECT_TRUE(security.IsControlEnabled(ids::kAllowPrint));

    // Both boxes cleared: security goes off with them.
    Click(security, ids::kPasswdOpen);
    Click(security, ids::kPasswdChange);
    EXPECT_FALSE(security.IsChecked(ids::kUseSecurity));
    EXPECT_FALSE(security.IsControlEnabled(ids::kPasswdOpenText));

    Click(security, ids::kUseSecurity);
    security.SetControlText(ids::kPasswdOpenText, "");
    security.SetControlText(ids::kPasswdChangeText, "owner");
    sheet.ClickButton(platform::ui::kIdOk);
    EXPECT_TRUE(sheet.IsRunning()) << "an empty password keeps the sheet open";
    // Leaving the page runs the same check as OK and shows its own message box, which is why the
    // empty password appears twice in the list of boxes expected below.
    EXPECT_FALSE(sheet.SetActivePage(kOutput)) << "nor can the page be left";
    security.SetControlText(ids::kPasswdOpenText, "owner");
    sheet.ClickButton(platform::ui::kIdOk);
    EXPECT_TRUE(sheet.IsRunning());
    security.SetControlText(ids::kPasswdOpenText, "Owner");
    sheet.ClickButton(platform::ui::kIdOk);
  });
  EXPECT_EQ(result, 1);
  // The boxes in order: OK with an empty open password, the refused page change, and OK with owner
  // in both fields. The last OK adds no box, because Owner and owner differ in letter case.
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Password cannot be NULL", "Password cannot be NULL",
                                              "User Password and Owner Password cannot be equal"}));
  EXPECT_EQ(g_pdfSecInfo.UseSecurity, 1);
  EXPECT_EQ(g_pdfSecInfo.PasswdOpenString, "Owner");
  EXPECT_EQ(g_pdfSecInfo.Is128BIT, 0);
  struct stat st {};
  // The file has to exist before its mode and content are judged, as a search in a missing file
  // would find no password either. The mask 0777 drops the file type bits that stat puts into the
  // same field.
  ASSERT_EQ(::stat((ProfileFolder() + "/PDFSecurity.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "passwords are for the owner's eyes only";
  EXPECT_EQ(testsupport::ReadFile(ProfileFolder() + "/PDFSecurity.ini").find("Owner"), std::string::npos)
      << "and not in the clear";
}

TEST_F(SettingsSheetTest, SecurityPageSaysWhenThePasswordsCannotBeSaved) {
  g_pdfDocInfo.PDFVersion = 3;
  g_pdfSecInfo.UseSecurity = 1;
  g_pdfSecInfo.PasswdOpen = 1;
  g_pdfSecInfo.PasswdOpenString = "earlier";
  g_pdfSecInfo.PasswdChange = 1;
  g_pdfSecInfo.PasswdChangeString = "owner";
  const std::string path = ProfileFolder() + "/PDFSecurity.ini";
  // A good file is written first and its bytes are kept, so the failed save can be shown to leave
  // the earlier passwords as they were and not a cut or empty file.
  ASSERT_TRUE(WritePDFSecurityToINI(path, g_pdfSecInfo));
  const std::string before = testsupport::ReadFile(path);
  // A path that runs through a regular file cannot be created or opened by any user. Taking away
  // folder permissions would not do the same job, as root is not held back by them.
  testsupport::WriteFile(temp_ / "not-a-folder", "x");
  ScopedEnv unreachable("QUORBIS_SYSTEM_DIR", (temp_ / "not-a-folder" / "system").string());
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& security = Page(sheet, kSecurity);
    security.SetControlText(ids::kPasswdOpenText, "later");
    sheet.ClickButton(platform::ui::kIdOk);
  });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("could not be saved"), std::string::npos) << boxes_[0];
  EXPECT_EQ(testsupport::ReadFile(path), before);
}

TEST_F(SettingsSheetTest, OutputGoesToTheRegistryOnlyForProfileZero) {
  // The order matters. Profile 0 stores out0 in the registry first; profile 1 then picks out1,
  // which must reach the record and its own ini file while the registry still says out0. Both
  // passes therefore expect the same registry path. The other two values are equal in both passes
  // and could not show the difference.
  for (const int profile : {0, 1}) {
    SCOPED_TRACE(profile);
    g_nIniDirID = profile;
    const std::string folder = (temp_ / ("out" + std::to_string(profile))).string();
    fs::create_directories(folder);
    // The folder is captured by value because the script is kept beyond this statement, while the
    // variable belongs to a single pass of the loop.
    SetLibraryPickerScript([folder](const platform::ui::PickerRequest& request) -> std::optional<std::string> {
      EXPECT_EQ(request.title, "Please select an Output folder");
      return folder;
    });
    RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
      Dialog& output = Page(sheet, kOutput);
      SetCheckedByUser(output, ids::kPromptFilename, true);
      Click(output, ids::kBrowseFolder);
      Click(output, ids::kAddTrailingNumber);
      sheet.ClickButton(platform::ui::kIdOk);
    });
    EXPECT_EQ(g_pdfOutput.OutputPath, folder);
    EXPECT_EQ(g_pdfOutput.Overwritefilename, 2);
    EXPECT_TRUE(fs::exists(ProfileFolder(profile) + "/PDFOutputOptions.ini"));
    std::string stored;
    GetSettingFromRegistry(stored, "PDFOutputPath");
    EXPECT_EQ(stored, (temp_ / "out0").string()) << "profile 1 leaves the registry as profile 0 left it";
    GetSettingFromRegistry(stored, "OverwriteLastfile");
    EXPECT_EQ(stored, "2");
    EXPECT_EQ(GetBOOLSetting("PromptFilename"), 1);
  }
}

TEST_F(SettingsSheetTest, OutputKeepsTheFolderWhenReplacingTheLastFile) {
  g_pdfOutput.OutputPath = "/kept";
  g_pdfOutput.PromptFilename = 1;
  g_szCreateApp = "0";
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& output = Page(sheet, kOutput);
    Click(output, ids::kReplaceLastFile);
    EXPECT_FALSE(output.IsControlEnabled(ids::kBrowseFolder));
    // The script writes into the folder field although browsing is disabled. While the last file
    // is to be replaced, that text must not reach the record, so the old folder is still there
    // after OK.
    output.SetControlText(ids::kOutputFolder, "/typed");
    sheet.ClickButton(platform::ui::kIdOk);
  });
  EXPECT_EQ(g_pdfOutput.OutputPath, "/kept");
  EXPECT_EQ(g_pdfOutput.Uselastfilename, 1);

  g_szCreateApp = "1";
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    EXPECT_FALSE(Page(sheet, kOutput).IsControlVisible(ids::kReplaceLastFile));
    sheet.ClickButton(platform::ui::kIdCancel);
  });
}

TEST_F(SettingsSheetTest, PageSetupConvertsUnitsAndClampsCustomSizes) {
  // Number 0 marks a custom size. The size equals that of LETTER, so the list shows LETTER as its
  // matching entry while the custom option stays checked and the list stays disabled.
  g_pdfPageSetup.PaperNo = 0;
  g_pdfPageSetup.PaperW = 8.5;
  g_pdfPageSetup.PaperH = 11;
  g_pdfPageSetup.Unit = kUnitInch;
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& setup = Page(sheet, kPageSetup);
    EXPECT_TRUE(setup.IsChecked(ids::kCustomPaper));
    EXPECT_EQ(setup.ItemText(ids::kPaperList, setup.Selection(ids::kPaperList)), "LETTER [ 8.50 X 11.00 ]");
    EXPECT_FALSE(setup.IsControlEnabled(ids::kPaperList));
    EXPECT_TRUE(setup.IsControlEnabled(ids::kPaperWidth));
    Click(setup, ids::kMillimetres);
    // Changing the unit converts the fields in place: 8.5 x 25.4 is 215.90 and 11 x 25.4 is
    // 279.40.
    EXPECT_EQ(setup.ControlText(ids::kPaperWidth), "215.90");
    EXPECT_EQ(setup.ControlText(ids::kPaperHeight), "279.40");
    EXPECT_EQ(g_pdfPageSetup.Unit, kUnitMillimetre) << "the unit follows at once";
    Click(setup, ids::kInches);
    setup.SetControlText(ids::kPaperWidth, "500");
    setup.SetControlText(ids::kPaperHeight, "0.5");
    setup.SetControlText(ids::kScaling, "");
    // Leaving the page corrects the fields instead of refusing. The width of 500 inches falls to
    // the limit of 200, the height of 0.5 rises to 1, and the empty scaling becomes 1.
    EXPECT_TRUE(sheet.SetActivePage(kDisplay));
    EXPECT_EQ(setup.ControlText(ids::kPaperWidth), "200.00");
    EXPECT_EQ(setup.ControlText(ids::kPaperHeight), "1.00");
    EXPECT_EQ(setup.ControlText(ids::kScaling), "1");

    // Auto-rotation takes the orientation out of the user's hands.
    setup.SetChecked(ids::kLandscape, true);
    Page(sheet, kPageSetup);
    Pick(setup, ids::kAutoRotate, 1);
    EXPECT_TRUE(setup.IsChecked(ids::kPortrait));
    EXPECT_FALSE(setup.IsControlEnabled(ids::kLandscape));
    sheet.ClickButton(platform::ui::kIdCancel);
  });
  EXPECT_EQ(g_pdfPageSetup.Unit, kUnitInch) << "Cancel keeps the unit picked last";
  EXPECT_EQ(g_pdfPageSetup.PaperW, 8.5) << "but not the sizes";

  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& setup = Page(sheet, kPageSetup);
    Click(setup, ids::kStandardPaper);
    Click(setup, ids::kPoints);
    // List rows count from 0 and paper numbers from 1, so row 14 is stored as paper 15. The size
    // is stored in the chosen unit, 595 points wide.
    Pick(setup, ids::kPaperList, 14);  // A4
    EXPECT_EQ(setup.ControlText(ids::kPaperWidth), "595.00");
    sheet.ClickButton(platform::ui::kIdOk);
  });
  EXPECT_EQ(g_pdfPageSetup.PaperNo, 15);
  EXPECT_EQ(g_pdfPageSetup.Unit, kUnitPoint);
  EXPECT_EQ(g_pdfPageSetup.PaperW, 595);
}

TEST_F(SettingsSheetTest, NumbersAreClampedWhenAPageIsLeft) {
  struct Case {
    int page;
    int edit;
    const char* typed;
    const char* corrected;
  };
  // Each row types a value outside the range of its field, or one that is no number, and names the
  // nearest limit or the lowest value as the correction. The order of rows matters for the checks
  // after OK: the last opacity typed is 0, so 1 is stored, and the last open page is 12345, so
  // 9999 is stored.
  const Case cases[] = {
      {kCompression, ids::kColorResolution, "5", "10"},   {kCompression, ids::kMonoResolution, "3000", "2400"},
      {kFontsColors, ids::kPercentage, "0", "1"},         {kDisplay, ids::kOpenPage, "0", "1"},
      {kDisplay, ids::kOpenPage, "12345", "9999"},        {kWatermark, ids::kOpacity, "150", "100"},
      {kWatermark, ids::kOpacity, "0", "1"},              {kPageSetup, ids::kScaling, "abc", "1"},
  };
  RunSheet(DoPDFSettingsModalPropSheet, [&](PropertySheet& sheet) {
    for (const Case& c : cases) {
      Dialog& page = Page(sheet, c.page);
      page.SetControlText(c.edit, c.typed);
      EXPECT_TRUE(sheet.SetActivePage(kGeneral)) << "never refused";
      EXPECT_EQ(page.ControlText(c.edit), c.corrected) << c.typed;
    }
    sheet.ClickButton(platform::ui::kIdOk);
  });
  EXPECT_EQ(g_pdfWatermarkSettings.Opacity, 1);
  EXPECT_EQ(g_pdfDisplayOptions.OpenAction_Page, 9999);
  EXPECT_EQ(g_pdfCompression.MonoChromeImages_Resolution, 2400);
}

TEST_F(SettingsSheetTest, CompressionAndFontsEnableAsTheyShould) {
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& compression = Page(sheet, kCompression);
    Pick(compression, ids::kColorCompression, 1);
    EXPECT_FALSE(compression.IsControlEnabled(ids::kColorQuality)) << "Automatic(JPEG)";
    Pick(compression, ids::kColorCompression, 2);
    EXPECT_TRUE(compression.IsControlEnabled(ids::kColorQuality)) << "JPEG";
    Dialog& fonts = Page(sheet, kFontsColors);
    // The font selection stays hidden whether all fonts are embedded or not, so both states are
    // set by way of the user's click and checked.
    for (const bool embed : {false, true}) {
      SetCheckedByUser(fonts, ids::kEmbedAllFonts, embed);
      EXPECT_FALSE(fonts.IsControlVisible(ids::kSelectFonts));
    }
    SetCheckedByUser(fonts, ids::kSubsetFonts, false);
    EXPECT_FALSE(fonts.IsControlEnabled(ids::kPercentage));
    EXPECT_FALSE(fonts.IsControlEnabled(ids::kPercentageUpDown)) << "the arrows go with their edit";
    Dialog& display = Page(sheet, kDisplay);
    EXPECT_FALSE(display.IsControlEnabled(ids::kOutlinesPane));
    Click(display, ids::kPageModeAfterFullScreen);
    EXPECT_TRUE(display.IsControlEnabled(ids::kOutlinesPane));
    sheet.ClickButton(platform::ui::kIdCancel);
  });
}

TEST_F(SettingsSheetTest, ArrowsStepWithinTheirRangeAndMarkThePageChanged) {
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& display = Page(sheet, kDisplay);
    // The arrows are the two tool buttons inside the up-down control, the first stepping up and
    // the second down. The test relies on that order of creation. At 9999 a step up changes
    // nothing and a step down gives 9998.
    const QList<QToolButton*> arrows = display.Control(ids::kOpenPageUpDown)->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    display.SetControlText(ids::kOpenPage, "9999");
    arrows[0]->click();
    EXPECT_EQ(display.ControlText(ids::kOpenPage), "9999");
    arrows[1]->click();
    EXPECT_EQ(display.ControlText(ids::kOpenPage), "9998");
    EXPECT_TRUE(sheet.IsControlEnabled(platform::ui::kIdApply));
    // A typed 12345 stays in the field for now. The range is enforced when the page is left, as
    // the test of the clamped numbers shows.
    display.SetControlText(ids::kOpenPage, "12345");  // typing is not limited by the arrows
    EXPECT_EQ(display.ControlText(ids::kOpenPage), "12345");
    sheet.ClickButton(platform::ui::kIdCancel);
  });
}

// ---- watermarks ----

TEST_F(SettingsSheetTest, WatermarkEditorEditsEntriesInPlace) {
  g_pdfWatermarkSettings.WatermarkID = 0;
  // The script is registered before the sheet runs, because the editor opens from inside the
  // sheet's own script, at the click on Advanced, and is modal there.
  SetLibraryModalScript(kIddWatermarkEditor, [](Dialog& editor) {
    EXPECT_FALSE(editor.IsControlEnabled(ids::kText)) << "\"None\" has nothing to edit";
    auto* list = editor.ControlAs<QListWidget>(ids::kWatermarkList);
    // Setting the current row does not emit itemClicked, so the signal is sent by hand to act as a
    // user's click would.
    const auto select = [list](int row) {
      list->setCurrentRow(row);
      emit list->itemClicked(list->item(row));
    };
    select(1);
    EXPECT_TRUE(editor.IsControlVisible(ids::kFormat));
    EXPECT_FALSE(editor.IsControlVisible(ids::kText));
    EXPECT_EQ(editor.ItemText(ids::kFormat, editor.Selection(ids::kFormat)), "# of amount");
    select(2);
    EXPECT_EQ(editor.ControlText(ids::kText), "header");
    EXPECT_EQ(editor.ItemText(ids::kPosition, editor.Selection(ids::kPosition)), "Center of top edge");
    select(3);
    editor.SetControlText(ids::kText, "new footer");
    // Moving to another row is what stores the edit of row 3, in the list and in the file. The
    // Cancel that follows undoes neither that nor the choice of row 4, and cancelling the sheet
    // does not either.
    select(4);
    editor.ClickButton(platform::ui::kIdCancel);
  });
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& page = Page(sheet, kWatermark);
    Click(page, ids::kAdvanced);
    EXPECT_EQ(page.Selection(ids::kWatermarkName), 4) << "the editor's last entry is the chosen one";
    sheet.ClickButton(platform::ui::kIdCancel);
  });
  EXPECT_EQ(std::next(g_WatermarkList.begin(), 3)->TextValue.Text, "new footer") << "kept after Cancel";
  EXPECT_EQ(g_pdfWatermarkSettings.WatermarkID, 4);
  EXPECT_TRUE(fs::exists(ProfileFolder() + "/WatermarkOptions.ini")) << "stored when the entry was left";
  EXPECT_FALSE(g_InstalledFontNames.empty()) << "the desktop's fonts were collected";
}

// ---- merge and split ----

TEST_F(SettingsSheetTest, MergeRowsBecomeTheTwoListsAroundTheCurrentFile) {
  // One file is named like the label of the document's own row. The rows must be told apart by
  // something other than that text, or the wrong one would split the two lists or survive Remove.
  const std::vector<std::string> files = {File("cover.pdf"), File("Current File.pdf"), File("appendix.pdf")};
  for (const std::string& file : files) testsupport::WriteFile(file, "%PDF-1.4\n");
  std::size_t next = 0;
  SetLibraryPickerScript([&](const platform::ui::PickerRequest& request) -> std::optional<std::string> {
    EXPECT_EQ(request.filter, "Adobe PDF Files (*.pdf)");
    return files[next++ % files.size()];
  });
  RunSheet(DoPDFSettingsModalPropSheet, [&](PropertySheet& sheet) {
    Dialog& merge = Page(sheet, kMergeSplit);
    auto* view = merge.ControlAs<QTableView>(ids::kFileList);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(merge.ItemCount(ids::kFileList), 1);
    for (int i = 0; i < 3; ++i) Click(merge, ids::kAdd);
    // Starting again at the first file makes the picker return cover.pdf a second time. The count
    // stays at four: the document's row and three files.
    next = 0;
    Click(merge, ids::kAdd);  // the same file again
    EXPECT_EQ(merge.ItemCount(ids::kFileList), 4);
    // Current File, cover, "Current File.pdf", appendix: move the document's row down twice.
    view->selectRow(0);
    EXPECT_FALSE(merge.IsControlEnabled(ids::kUp));
    Click(merge, ids::kDown);
    Click(merge, ids::kDown);
    EXPECT_EQ(merge.ItemText(ids::kFileList, 2), "Current File");
    // Remove leaves the document's row.
    view->selectAll();
    Click(merge, ids::kRemove);
    EXPECT_EQ(merge.ItemCount(ids::kFileList), 1);
    next = 0;
    for (int i = 0; i < 3; ++i) Click(merge, ids::kAdd);
    view->selectRow(0);
    Click(merge, ids::kDown);
    Click(merge, ids::kDown);
    Click(merge, ids::kSplitByPage);
    sheet.ClickButton(platform::ui::kIdOk);
  });
  // cover and "Current File.pdf" before the document, appendix after it.
  EXPECT_EQ(g_pdfOtherSettings.MergeStr1, "\"" + files[0] + "\" \"" + files[1] + "\" ");
  EXPECT_EQ(g_pdfOtherSettings.MergeStr2, "\"" + files[2] + "\" ");
  EXPECT_EQ(g_pdfOtherSettings.SplitByPage, 1);

  // The page starts with the document's row alone, even though the record still holds lists from
  // the run before. OK on that state replaces both lists with nothing, so old merge files do not
  // come back with a later document.
  RunSheet(DoPDFSettingsModalPropSheet, [](PropertySheet& sheet) {
    Dialog& merge = Page(sheet, kMergeSplit);
    EXPECT_EQ(merge.ItemCount(ids::kFileList), 1) << "earlier lists are not shown";
    Click(merge, ids::kClear);
    EXPECT_EQ(merge.ItemText(ids::kFileList, 0), "Current File");
    sheet.ClickButton(platform::ui::kIdOk);
  });
  EXPECT_EQ(g_pdfOtherSettings.MergeStr1, std::nullopt);
  EXPECT_EQ(g_pdfOtherSettings.MergeStr2, std::nullopt);
  EXPECT_FALSE(fs::exists(ProfileFolder() + "/PDFOtherSettings.ini")) << "the page writes no file";
}

// ---- file list ----

TEST_F(SettingsSheetTest, FileListKeepsOneRowPerFileAndHonoursItsMode) {
  const std::string doc = File("letter.doc"), pdf = File("report.pdf"), empty = File("empty.txt");
  testsupport::WriteFile(doc, std::string(1536, 'x'));
  testsupport::WriteFile(pdf, "%PDF");
  testsupport::WriteFile(empty, "");
  // The view is declared before the list control attached to it, so it is destroyed after it.
  QTableView view;
  CMyListCtrl documents(kFileListDocuments);
  ASSERT_TRUE(documents.Initialize(&view));
  documents.OnDropFiles({doc, pdf, empty, doc});
  ASSERT_EQ(documents.RowCount(), 2) << "the PDF is no document to convert, the second letter a repeat";
  EXPECT_EQ(documents.FullPath(0), doc);
  EXPECT_EQ(view.model()->index(0, kFileColumnSize).data().toString().toStdString(), "1.50K");
  EXPECT_EQ(view.model()->index(1, kFileColumnSize).data().toString().toStdString(), "0.00K");
  EXPECT_EQ(view.model()->index(0, kFileColumnLocation).data().toString().toStdString(), temp_.path().string() + "/");

  QTableView pdfView;
  CMyListCtrl pdfs(kFileListPdfs);
  pdfs.Initialize(&pdfView);
  pdfs.OnDropFiles({doc, pdf});
  ASSERT_EQ(pdfs.RowCount(), 1) << "a PDF list takes dropped PDFs";

  documents.SelectRow(0);
  documents.MoveItemUp();
  EXPECT_EQ(documents.FullPath(0), doc) << "the first row stays first";
  // The rows are now empty.txt and letter.doc. The selection must move along with the row, or a
  // second step down would move the wrong file.
  documents.MoveItemDown();
  EXPECT_EQ(documents.FullPath(1), doc);
  EXPECT_EQ(documents.SelectedRows(), std::vector<int>{1}) << "the selection follows the row";

  // A list with rows replaces the caller's content, so kept is gone. A list without rows leaves
  // the caller's content untouched, as the second call shows, so a caller cannot tell an empty
  // list by an empty result.
  std::vector<std::string> saved = {"kept"};
  documents.SaveFilesToList(saved);
  EXPECT_EQ(saved, (std::vector<std::string>{empty, doc}));
  view.selectAll();
  documents.RemoveFiles();
  saved = {"kept"};
  documents.SaveFilesToList(saved);
  EXPECT_EQ(saved, std::vector<std::string>{"kept"});

  SetLibraryPickerScript([&](const platform::ui::PickerRequest&) -> std::optional<std::string> { return File("a.txt"); });
  CMyListCtrl::GetFileName(nullptr, saved, kFileListPdfs);
  EXPECT_EQ(saved, std::vector<std::string>{"kept"}) << "a text file is no PDF";
  // Several files picked at once, each tested in the mode asked for.
  SetLibraryPickerScript([&](const platform::ui::PickerRequest&) -> std::optional<std::string> {
    // The picker returns several files as one text with a line break between the paths. The PDF
    // comes first and is refused, so the letter becomes row 0 of the list emptied above.
    return pdf + "\n" + doc + "\n" + empty;
  });
  documents.GetFilesAndAdd(nullptr, kFileListDocuments);
  EXPECT_EQ(documents.RowCount(), 2);
  EXPECT_EQ(documents.FullPath(0), doc);
}

// ---- the wizard and the exported pages ----

TEST_F(SettingsSheetTest, WizardFinishesOnlyWithValidPasswords) {
  g_pdfSecInfo.UseSecurity = 1;
  g_pdfSecInfo.PasswdOpen = 1;
  g_pdfSecInfo.PasswdChange = 0;
  g_pdfDocInfo.PDFVersion = 1;
  SetLibraryModalScript(kIddSecurityWizard, [](Dialog& wizard) {
    EXPECT_FALSE(wizard.IsControlEnabled(kIdWizardFinish));
    wizard.ClickButton(kIdWizardNext);
    auto* stack = wizard.ControlAs<QStackedWidget>(kIdWizardPages);
    auto& security = *static_cast<Dialog*>(stack->currentWidget());
    EXPECT_FALSE(security.IsControlEnabled(ids::kUseSecurity)) << "the wizard never switches security";
    EXPECT_FALSE(security.IsControlEnabled(ids::kLevel128)) << "PDF 1.3";
    // Clearing the only password checks the permissions password instead.
    security.ClickButton(ids::kPasswdOpen);
    EXPECT_TRUE(security.IsChecked(ids::kPasswdChange));
    EXPECT_TRUE(security.IsChecked(ids::kUseSecurity));
    wizard.ClickButton(kIdWizardFinish);
    EXPECT_TRUE(wizard.IsRunning()) << "an empty password is refused";
    security.SetControlText(ids::kPasswdChangeText, "permissions");
    wizard.ClickButton(kIdWizardFinish);
  });
  EXPECT_EQ(ShowSecurityPDFWizard(nullptr), 1);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Password cannot be NULL"});
  EXPECT_EQ(g_pdfSecInfo.PasswdChangeString, "permissions");
  EXPECT_EQ(g_pdfSecInfo.PasswdOpen, 0);
  EXPECT_TRUE(ProfileFiles().empty()) << "the wizard writes no file";

  // The second run gets its own script and is cancelled after a page change, which gives 0 where
  // Finish gave 1.
  SetLibraryModalScript(kIddSecurityWizard, [](Dialog& wizard) {
    wizard.ClickButton(kIdWizardNext);
    wizard.ClickButton(platform::ui::kIdCancel);
  });
  EXPECT_EQ(ShowSecurityPDFWizard(nullptr), 0);
}

// A front-end's own sheet holding the exported pages (the sheet and its
// script are the front-end's; the pages and their records the library's).
TEST_F(SettingsSheetTest, ExportedPagesServeAFrontEndsSheet) {
  // The pages are declared before the sheet because it receives only their addresses; in this
  // order the sheet is destroyed first.
  CPdfGeneral general;
  CPdfSecurity security;
  PropertySheet sheet(4711, "Front-end");
  sheet.AddPage(&general);
  sheet.AddPage(&security);
  g_pdfDocInfo.PDFVersion = 3;
  // The number must be the one given to the sheet, as it selects which dialog the script drives.
  // The script receives the base type and casts it to reach the page functions.
  platform::ui::ScopedModalScript script(4711, [](Dialog& d) {
    auto& s = static_cast<PropertySheet&>(d);
    Dialog& first = *s.GetPage(0);
    first.SetControlText(ids::kTitle, "From the front-end");
    // The record was set to version 3, so the disabled 128-bit level on the second page shows that
    // the exported pages see each other's unsaved picks in a foreign sheet too. OK then fills the
    // records only, and storing them is left to the front-end.
    Pick(first, ids::kPdfVersion, 0);
    ASSERT_TRUE(s.SetActivePage(1));
    Dialog& second = *s.GetPage(1);
    EXPECT_FALSE(second.IsControlEnabled(ids::kLevel128)) << "PDF 1.2 picked on the first page";
    second.SetChecked(ids::kUseSecurity, true);
    second.SetChecked(ids::kPasswdOpen, false);
    second.SetChecked(ids::kPasswdChange, true);
    second.SetControlText(ids::kPasswdChangeText, "owner");
    s.ClickButton(platform::ui::kIdOk);
  });
  EXPECT_EQ(sheet.DoModal(), platform::ui::kIdOk);
  EXPECT_EQ(g_pdfDocInfo.Title, "From the front-end");
  EXPECT_EQ(g_pdfDocInfo.PDFVersion, 0);
  EXPECT_EQ(g_pdfSecInfo.PasswdChangeString, "owner");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(ProfileFiles().empty()) << "the exported pages write no file";
}

TEST_F(SettingsSheetTest, FileExistsAnswersTheChoice) {
  // Starting from 1 makes the reset visible: Cancel has to set the action to 0 and not just leave
  // the old answer. The trailing number is stored as 1 here, while the Output page stores 2 for
  // its option of the same name.
  g_nFileExistsAction = 1;
  SetLibraryModalScript(kIddFileExists, [](Dialog& d) { d.ClickButton(platform::ui::kIdCancel); });
  EXPECT_EQ(ShowConfirmationDlg(nullptr), 0);
  EXPECT_EQ(g_nFileExistsAction, 0);
  SetLibraryModalScript(kIddFileExists, [](Dialog& d) {
    d.ClickButton(ids::kAddTrailingNumber);
    d.ClickButton(platform::ui::kIdOk);
  });
  EXPECT_EQ(ShowConfirmationDlg(nullptr), 1);
  EXPECT_EQ(g_nFileExistsAction, 1);
}

}  // namespace
}  // namespace pdfsettings::testing
