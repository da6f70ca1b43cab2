/*
 * Checks that option records written to INI files come back unchanged, first file by file as a job
 * reads them, then as whole profile folders. The first group runs from a table that pairs each
 * writer with its reader and with a comparison against the process-wide record. Because the
 * readers fill those shared records, a test has to put the defaults back between writing and
 * reading, or an old value could pass for a loaded one. A job's reader can consume its file,
 * deleting it and blanking the key that announced it, whereas loading a profile leaves its files
 * in place. Further tests cover damaged or missing files, file permissions, and passwords that
 * cannot be sealed or opened.
 */
#include "pdfsettings/OptionIniFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "pdfsettings/SettingsFolder.h"
#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "pdfsettings/tests/SampleRecords.h"
#include "platform/profile/Profile.h"

namespace pdfsettings::testing {
namespace {

namespace fs = std::filesystem;

// One option file: how the server or a settings page writes the sample, how
// the job processor reads it into the process-wide record, and whether that
// record now holds the sample.
struct FileCase {
  // The key in the kWinIniSection section under which the path of this file is announced.
  const char* winIniKey;
  std::function<bool(const std::string&)> write;
  // The second argument decides about consumption: 1 deletes the file and blanks its key after
  // reading, 0 leaves both alone.
  SectionRead (*read)(const std::string&, int);
  // Looks at the process-wide record, so it tells something about the file only if the defaults
  // were restored before reading.
  std::function<bool()> holdsSample;
};

std::vector<FileCase> AllFiles() {
  return {
      {"PDFGeneral", [](const std::string& p) { return WritePDFGeneralToINI(p, SampleDocInfo()); },
       ReadPDFGeneralFromINI,
       [] {
         // Creator and Producer are copied from the record just read, which takes them out of the
         // comparison with the sample. Creator is then held to its fixed text separately.
         _PDF_DOC_INFO expected = SampleDocInfo();
         expected.Creator = g_pdfDocInfo.Creator;
         expected.Producer = g_pdfDocInfo.Producer;
         return g_pdfDocInfo == expected && expected.Creator == "Brevane PDF";
       }},
      {"PDFSecurity",
       [](const std::string& p) { return WritePDFSecurityToINI(p, SampleSecurity(), PasswordForm::kPlain); },
       ReadPDFSecurityFromINI, [] { return g_pdfSecInfo == SampleSecurity(); }},
      {"PDFOutput", [](const std::string& p) { return WritePDFOutputToINI(p, SampleOutput()); }, ReadPDFOutputFromINI,
       [] { return g_pdfOutput == SampleOutput(); }},
      {"PageSetup", [](const std::string& p) { return WritePDFPageSetupToINI(p, SamplePageSetup()); },
       ReadPDFPageSetupFromINI, [] { return g_pdfPageSetup == SamplePageSetup(); }},
      {"FileOptions", [](const std::string& p) { return WritePDFFileOptionsToINI(p, SampleFileOptions()); },
       ReadPDFFileOptionsFromINI, [] { return g_pdfFileOptions == SampleFileOptions(); }},
      {"PDFCompression", [](const std::string& p) { return WritePDFCompressionToINI(p, SampleCompression()); },
       ReadPDFCompressionFromINI, [] { return g_pdfCompression == SampleCompression(); }},
      {"FontOptions", [](const std::string& p) { return WritePDFFontOptionsToINI(p, SampleFontOptions()); },
       ReadPDFFontOptionsFromINI, [] { return g_pdfFontOptions == SampleFontOptions(); }},
      {"ColorOptions", [](const std::string& p) { return WritePDFColorOptionsToINI(p, SampleColorOptions()); },
       ReadPDFColorOptionsFromINI, [] { return g_pdfColorOptions == SampleColorOptions(); }},
      {"DisplayOptions", [](const std::string& p) { return WritePDFDisplayOptionsToINI(p, SampleDisplay()); },
       ReadPDFDisplayOptionsFromINI, [] { return g_pdfDisplayOptions == SampleDisplay(); }},
      {"WatermarkOptions",
       [](const std::string& p) {
         // Settings and one watermark go into the file together, so the comparison below has to
         // check two places.
         return WritePDFWatermarkOptionsToINI(p, SampleWatermarkSetting(), SampleWatermarkItem());
       },
       ReadPDFWatermarkOptionsFromINI,
       [] {
         // The item is expected in the fourth place of the list, three steps after its beginning.
         return g_pdfWatermarkSettings == SampleWatermarkSetting() &&
                *std::next(g_WatermarkList.begin(), 3) == SampleWatermarkItem();
       }},
      {"PDFOtherSettings", [](const std::string& p) { return WritePDFOtherSettingsToINI(p, SampleOtherSettings()); },
       ReadPDFOtherSettingsFromINI, [] { return g_pdfOtherSettings == SampleOtherSettings(); }},
      {"HBCOptions", [](const std::string& p) { return WritePDFHBCOptionsToINI(p, SampleHyperlink()); },
       ReadPDFHBCOptionsFromINI, [] { return g_pdfHyperlinks == SampleHyperlink(); }},
  };
}

class OptionIniFilesTest : public PdfSettingsTest {
 protected:
  // Called after the sample is written and before it is read, so that a match can come only from
  // the file.
  void Reset() {
    FreePDFOtherSettings();
    InitializePDFOptions();
  }
};

TEST_F(OptionIniFilesTest, EveryFileIsReadBackAndConsumed) {
  for (const FileCase& c : AllFiles()) {
    SCOPED_TRACE(c.winIniKey);
    const std::string path = File(std::string("job_") + c.winIniKey + ".ini");
    ASSERT_TRUE(c.write(path));
    // Announces the file by hand, because the test needs a filled key for every row to see whether
    // reading leaves or blanks it.
    platform::WinIniWriteString(kWinIniSection, c.winIniKey, path);
    Reset();

    EXPECT_EQ(c.read(path, 0), SectionRead::kTaken);
    EXPECT_TRUE(c.holdsSample());
    EXPECT_TRUE(fs::exists(path)) << "not consumed";
    EXPECT_EQ(platform::WinIniGetString(kWinIniSection, c.winIniKey), path);

    // The first read left the sample in the record; without this reset the second read would pass
    // even if it loaded nothing.
    Reset();
    EXPECT_EQ(c.read(path, 1), SectionRead::kTaken);
    EXPECT_TRUE(c.holdsSample());
    EXPECT_FALSE(fs::exists(path)) << "consumed";
    // The default "absent" would come back if the key were gone, so an empty string proves that
    // the key still exists with no value.
    EXPECT_EQ(platform::WinIniGetString(kWinIniSection, c.winIniKey, "absent"), "") << "blanked, not removed";
  }
}

TEST_F(OptionIniFilesTest, ConsumingAMissingFileStillBlanksItsKey) {
  for (const FileCase& c : AllFiles()) {
    SCOPED_TRACE(c.winIniKey);
    platform::WinIniWriteString(kWinIniSection, c.winIniKey, File("never-written.ini"));
    Reset();
    // A missing file counts as closed, not as damaged, and the request to consume still clears the
    // key that points to it.
    EXPECT_EQ(c.read(File("never-written.ini"), 1), SectionRead::kClosed);
    EXPECT_FALSE(c.holdsSample());
    EXPECT_EQ(platform::WinIniGetString(kWinIniSection, c.winIniKey, "absent"), "");
  }
}

TEST_F(OptionIniFilesTest, ConsumingAClosedGateStillDeletesTheFile) {
  const std::string path = File("closed.ini");
  // Use=2 keeps the section closed, so PaperNo=15 must not reach the record. Consumption does not
  // depend on that, and the file is deleted all the same.
  testsupport::WriteFile(path, "[PageSetup]\r\nUse=2\r\nPaperNo=15\r\n");
  EXPECT_EQ(ReadPDFPageSetupFromINI(path, 1), SectionRead::kClosed);
  EXPECT_EQ(g_pdfPageSetup, DefaultPageSetup());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(OptionIniFilesTest, PathsThatNameNoOptionFileAreRefusedWithoutBlocking) {
  const std::string folder = File("a-folder");
  fs::create_directories(folder);
  const std::string pipe = File("a-pipe");
  // Opening a pipe for reading normally waits until someone writes to it, so a reader that opened
  // the path without checking would hang the test here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string huge = File("huge.ini");
  // The section at the top is well formed and open; it is the 2,097,152 semicolons after it that
  // make the file too large to accept.
  testsupport::WriteFile(huge, "[PageSetup]\r\nUse=1\r\nPaperNo=15\r\n" + std::string(2 << 20, ';'));
  for (const std::string& path : {folder, pipe, huge}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadPDFPageSetupFromINI(path, 0), SectionRead::kDamaged);
    EXPECT_EQ(g_pdfPageSetup, DefaultPageSetup());
  }
  // Consuming treats the two differently: a folder stays where it is, while an oversized regular
  // file is deleted although nothing was read from it.
  EXPECT_EQ(ReadPDFPageSetupFromINI(folder, 1), SectionRead::kDamaged);
  EXPECT_TRUE(fs::is_directory(folder)) << "a folder is never deleted";
  EXPECT_EQ(ReadPDFPageSetupFromINI(huge, 1), SectionRead::kDamaged);
  EXPECT_FALSE(fs::exists(huge));
}

TEST_F(OptionIniFilesTest, WritersKeepOtherKeysAndAnnounceTheOutputFile) {
  const std::string path = File("shared.ini");
  // The file already holds a comment, a key that the writer does not know and an old PaperNo. Only
  // the last may change, from 9 to the sample's 0, and it must keep its place.
  testsupport::WriteFile(path, "; kept\r\n[PageSetup]\r\nExtra=1\r\nPaperNo=9\r\n");
  ASSERT_TRUE(WritePDFPageSetupToINI(path, SamplePageSetup()));
  const std::string text = testsupport::ReadFile(path);
  EXPECT_TRUE(text.starts_with("; kept\r\n[PageSetup]\r\nExtra=1\r\nPaperNo=0\r\n")) << text;

  const std::string out = File("out.ini");
  // The test sets no key itself, so the path found under PDFOutput must have been put there by the
  // writer.
  ASSERT_TRUE(WritePDFOutputToINI(out, SampleOutput()));
  EXPECT_EQ(platform::WinIniGetString(kWinIniSection, "PDFOutput"), out);
}

TEST_F(OptionIniFilesTest, SecurityFilesAreOwnerOnly) {
  const std::string path = File("sec.ini");
  testsupport::WriteFile(path, "");
  // Starts from mode 0644 to show that writing tightens a file that already exists, and not just
  // one it creates.
  fs::permissions(path,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(WritePDFSecurityToINI(path, SampleSecurity(), PasswordForm::kPlain));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string fresh = File("fresh-sec.ini");
  // Without a PasswordForm the password is written in protected form, so its plain text must not
  // be found in the file.
  ASSERT_TRUE(WritePDFSecurityToINI(fresh, SampleSecurity()));
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::ReadFile(fresh).find("open sesame"), std::string::npos) << "protected by default";
}

// A password that cannot be sealed leaves the file as it was and says so;
// it never leaves the earlier password standing beside new settings.
TEST_F(OptionIniFilesTest, APasswordThatCannotBeSealedLeavesTheFileAsItWas) {
  const std::string path = File("sec.ini");
  ASSERT_TRUE(WritePDFSecurityToINI(path, SampleSecurity()));
  const std::string before = testsupport::ReadFile(path);
  // A plain file stands where a folder would be needed, so the system folder below it can be
  // neither found nor made, and sealing the password has to fail.
  testsupport::WriteFile(temp_ / "not-a-folder", "x");
  ScopedEnv unreachable("QUORBIS_SYSTEM_DIR", (temp_ / "not-a-folder" / "system").string());
  _PDF_SECURITY_INFO changed = SampleSecurity();
  changed.PasswdOpenString = "new secret";
  // Turns the flag from 0 to 1 or back. With this ordinary setting changed too, the comparison
  // below would notice a file in which everything but the password had been updated.
  changed.AllowCopy = 1 - changed.AllowCopy;
  EXPECT_FALSE(WritePDFSecurityToINI(path, changed));
  EXPECT_EQ(testsupport::ReadFile(path), before);
}

// Adds nothing to the shared fixture and exists to group the folder and profile tests under their
// own name.
class SettingsFolderTest : public PdfSettingsTest {};

TEST_F(SettingsFolderTest, ProfileFoldersLieUnderTheApplicationDataFolder) {
  struct Row {
    int profile;
    const char* name;
  };
  // The four valid profile numbers with their folder names. The folder has to exist once
  // GetIniDirectory has returned 1, so a caller can write into it at once.
  for (const Row& row : {Row{0, "Drive"}, Row{1, "Batch"}, Row{2, "Editor"}, Row{3, "Quorbis"}}) {
    std::string folder;
    ASSERT_EQ(GetIniDirectory(row.profile, folder), 1);
    EXPECT_EQ(folder, (home() / ".config/Corvanti/BrevanePDF" / row.name).string());
    EXPECT_TRUE(fs::is_directory(folder));
  }
  std::string path;
  ASSERT_EQ(GetIniFilePath(kPageSetupIni, path, 2), 1);
  EXPECT_EQ(path, (home() / ".config/Corvanti/BrevanePDF/Editor/PageSetup.ini").string());
  std::string appData;
  ASSERT_EQ(GetAppDataDirectory(appData), 1);
  EXPECT_EQ(appData, (home() / ".config/Corvanti/BrevanePDF").string());

  // The values directly on either side of the valid range 0 to 3. The path still holds a folder or
  // file name from the checks above, so the empty result shows that a refusal clears it.
  for (int bad : {-1, 4}) {
    EXPECT_EQ(GetIniDirectory(bad, path), 0) << bad;
    EXPECT_EQ(GetIniFilePath(kPageSetupIni, path, bad), 0);
    EXPECT_EQ(path, "");
    EXPECT_EQ(GetConfigFromIniFiles(bad), 0);
  }
}

TEST_F(SettingsFolderTest, AFolderThatCannotBeMadeFailsEveryOperation) {
  testsupport::WriteFile(home() / "blocker", "a file, not a folder");
  // The configuration folder now points at a regular file, below which no folder can be created.
  ScopedEnv config("XDG_CONFIG_HOME", (home() / "blocker").string());
  std::string folder;
  EXPECT_EQ(GetIniDirectory(0, folder), 0);
  EXPECT_EQ(GetAppDataDirectory(folder), 0);
  EXPECT_EQ(GetHBCConfigFromINI(0), 0);
  EXPECT_EQ(GetConfigFromIniFiles(0), 0);
}

// Writes every sample into a profile's folder the way the settings pages do.
void WriteProfile(int profile) {
  const auto path = [profile](std::string_view name) {
    std::string p;
    EXPECT_EQ(GetIniFilePath(name, p, profile), 1);
    return p;
  };
  WritePDFGeneralToINI(path(kPDFGeneralIni), SampleDocInfo());
  WritePDFSecurityToINI(path(kPDFSecurityIni), SampleSecurity());
  WritePDFOutputToINI(path(kPDFOutputIni), SampleOutput());
  WritePDFPageSetupToINI(path(kPageSetupIni), SamplePageSetup());
  WritePDFFileOptionsToINI(path(kFileOptionsIni), SampleFileOptions());
  WritePDFCompressionToINI(path(kPDFCompressionIni), SampleCompression());
  WritePDFFontOptionsToINI(path(kFontOptionsIni), SampleFontOptions());
  WritePDFColorOptionsToINI(path(kColorOptionsIni), SampleColorOptions());
  WritePDFDisplayOptionsToINI(path(kDisplayOptionsIni), SampleDisplay());
  WritePDFWatermarkOptionsToINI(path(kWatermarkOptionsIni), SampleWatermarkSetting(), SampleWatermarkItem());
  WritePDFOtherSettingsToINI(path(kPDFOtherSettingsIni), SampleOtherSettings());
  WritePDFHBCOptionsToINI(path(kPDFHyperlinkIni), SampleHyperlink());
}

TEST_F(SettingsFolderTest, AProfileLoadsBackWithoutBeingConsumed) {
  WriteProfile(3);
  std::string folder;
  GetIniDirectory(3, folder);
  // Counts the folder's entries before loading, so that a file deleted or added by the load would
  // change the number.
  const auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  FreePDFOtherSettings();
  // Names the same profile that is loaded below, and is set before the defaults are built.
  g_nIniDirID = 3;
  InitializePDFOptions();

  ASSERT_EQ(GetConfigFromIniFiles(3), 1);
  EXPECT_EQ(g_pdfSecInfo, SampleSecurity()) << "protected passwords open again";
  EXPECT_EQ(g_pdfPageSetup, SamplePageSetup());
  EXPECT_EQ(g_pdfDisplayOptions, SampleDisplay());
  EXPECT_EQ(g_pdfOtherSettings, SampleOtherSettings());
  EXPECT_EQ(g_pdfHyperlinks, SampleHyperlink());
  EXPECT_EQ(*std::next(g_WatermarkList.begin(), 3), SampleWatermarkItem());
  // The path alone could not show that the file was read, since it is replaced by the home folder
  // when the sample's folder is missing. The overwrite setting checked next has no such fallback
  // and carries the sample's value.
  EXPECT_EQ(g_pdfOutput.OutputPath, home().string()) << "read, then checked: the sample's folder does not exist";
  EXPECT_EQ(g_pdfOutput.Overwritefilename, 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before);
}

// Passwords sealed with another installation's key (or none that opens) do
// not load as security without a password: the load fails with its reason.
TEST_F(SettingsFolderTest, PasswordsThatDoNotOpenFailTheLoadWithItsReason) {
  WriteProfile(3);
  g_nIniDirID = 3;
  std::string reason;
  // Loads once with the right key first, so the later failure can be put down to the changed
  // system folder and not to the files.
  ASSERT_EQ(GetConfigFromIniFiles(3, &reason), 1);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(g_pdfSecInfo, SampleSecurity());

  // Points to a different system folder, where the key that sealed the passwords is not available.
  ScopedEnv otherKey("QUORBIS_SYSTEM_DIR", (temp_ / "another-system").string());
  InitializePDFOptions();
  EXPECT_EQ(GetConfigFromIniFiles(3, &reason), 0);
  // The reason has to name the file and the cause but must not repeat the password.
  EXPECT_NE(reason.find("PDFSecurity.ini"), std::string::npos) << reason;
  EXPECT_NE(reason.find("cannot be opened"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("open sesame"), std::string::npos) << reason;
  // The reason is optional, and leaving it out must not turn the failure into a success.
  EXPECT_EQ(GetConfigFromIniFiles(3), 0) << "also without a place for the reason";
}

TEST_F(SettingsFolderTest, ProfileZeroNeverReadsItsOutputFile) {
  WriteProfile(0);
  FreePDFOtherSettings();
  g_nIniDirID = 0;
  InitializePDFOptions();
  // Taken after the defaults are built and before loading. WriteProfile did write an output file
  // for this profile, so reading it would disturb the comparison, while the file options checked
  // last show that the other files were loaded.
  const _PDF_OUTPUT fromRegistry = g_pdfOutput;
  ASSERT_EQ(GetConfigFromIniFiles(0), 1);
  EXPECT_EQ(g_pdfOutput, fromRegistry);
  EXPECT_EQ(g_pdfFileOptions, SampleFileOptions());
}

TEST_F(SettingsFolderTest, AnEmptyAuthorBecomesTheUserAfterLoading) {
  std::string path;
  GetIniFilePath(kPDFGeneralIni, path, 1);
  _PDF_DOC_INFO info = SampleDocInfo();
  info.Author.clear();
  WritePDFGeneralToINI(path, info);
  // The expected name comes from the same default record that supplies it in the program, so the
  // test does not depend on who runs it.
  const std::string user = DefaultDocInfo().Author;
  g_nIniDirID = 1;
  GetConfigFromIniFiles(1);
  // The title proves that the file was read, so the author was filled in afterwards and is not
  // merely a default left over.
  EXPECT_EQ(g_pdfDocInfo.Title, info.Title);
  EXPECT_EQ(g_pdfDocInfo.Author, user);
}

TEST_F(SettingsFolderTest, HyperlinkOptionsAloneFromTheProfile) {
  std::string path;
  GetIniFilePath(kPDFHyperlinkIni, path, 2);
  WritePDFHBCOptionsToINI(path, SampleHyperlink());
  // Needs only the hyperlink file; no other option file was written to this profile, and the one
  // used stays in place.
  EXPECT_EQ(GetHBCConfigFromINI(2), 1);
  EXPECT_EQ(g_pdfHyperlinks, SampleHyperlink());
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace pdfsettings::testing
