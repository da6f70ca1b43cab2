/*
 * Checks the process-wide option records after initialisation, and the functions that reset, fill
 * or release them. The records are globals that the initialisers overwrite, so a test changes an
 * input first (the profile number, the registry or a folder), calls InitializePDFOptions again and
 * then compares. Several fields are indexes into tables, and the tests look up the row as well as
 * the number so that the two cannot drift apart.
 */
#include "pdfsettings/PdfOptions.h"

#include <gtest/gtest.h>

#include "pdfsettings/RegistrySettings.h"
#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "platform/registry/Registry.h"

namespace pdfsettings::testing {
namespace {

// The base fixture redirects the system and home folders before its constructor body runs both
// initialisers, so each test begins with default records and a private registry.
class PdfOptionsTest : public PdfSettingsTest {};

TEST_F(PdfOptionsTest, DefaultsOfEveryRecord) {
  // PDFVersion is a table index, not a version number: row 2 reads 1.4. Inserting a row ahead of
  // it would change the default without touching this field.
  EXPECT_EQ(g_pdfDocInfo.PDFVersion, 2);
  EXPECT_EQ(g_PDFVersionTable[g_pdfDocInfo.PDFVersion], "1.4");
  EXPECT_EQ(g_nChosenPDFVersion, 2);
  EXPECT_EQ(g_pdfDocInfo.Creator, "Brevane PDF");
  // The part in parentheses is not fixed by this test, so only the start and the closing bracket
  // are compared.
  EXPECT_TRUE(g_pdfDocInfo.Producer.starts_with("Corvanti Inc.(")) << g_pdfDocInfo.Producer;
  EXPECT_TRUE(g_pdfDocInfo.Producer.ends_with(")"));
  EXPECT_FALSE(g_pdfDocInfo.Author.empty()) << "the user's name";

  const _PDF_SECURITY_INFO sec = g_pdfSecInfo;
  EXPECT_EQ(sec.UseSecurity, 0);
  EXPECT_EQ(sec.Is128BIT, 0);
  EXPECT_EQ(sec.PasswdOpen, 1);
  EXPECT_EQ(sec.PasswdChange, 1);
  for (int allow : {sec.AllowPrint1, sec.AllowCopy, sec.AllowModify1, sec.AllowModify2, sec.AllowPrint2,
                    sec.AllowScreen, sec.AllowFill, sec.AllowAssembly})
    EXPECT_EQ(allow, 1);

  EXPECT_EQ(g_pdfPageSetup, (_PDF_PAGE_SETUP{4, 8.5, 11.0, 0, 0, 0, 100, 0}));
  EXPECT_EQ(g_PaperSizeTable[g_pdfPageSetup.PaperNo].name, "letter");
  EXPECT_EQ(g_pdfFileOptions, (_PDF_FILE_OPTIONS{2, 4, 0}));
  EXPECT_EQ(g_ResolutionTable[g_pdfFileOptions.Resolution], 600);
  EXPECT_EQ(g_pdfCompression, (_PDF_COMPRESSION{3, 1, 150, 2, 3, 1, 150, 2, 3, 4, 300, 0, 1}));
  EXPECT_EQ(g_pdfFontOptions, (_PDF_FONT_OPTIONS{1, 1, 100}));
  EXPECT_EQ(g_pdfColorOptions, (_PDF_COLOR_OPTIONS{1, 0}));
  EXPECT_EQ(g_pdfDisplayOptions, (_PDF_DISPLAY{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(g_pdfWatermarkSettings, (_PDF_WATERMARK_SETTING{0, 100, 0, 0}));
  EXPECT_EQ(g_pdfOtherSettings, _PDF_OTHER_SETTINGS{});
  EXPECT_EQ(g_pdfHyperlinks, (_PDF_HYPERLINK{1, 1, 1, 0}));
  EXPECT_EQ(g_bWatermarkFontsToCollect, 1);
}

TEST_F(PdfOptionsTest, DefaultWatermarkListInheritsFromEarlierEntries) {
  ASSERT_EQ(g_WatermarkList.size(), 6u);
  std::vector<_PDF_WATERMARK_ITEM> items(g_WatermarkList.begin(), g_WatermarkList.end());
  _PDF_WATERMARK_ITEM none;
  none.Name = "None";
  EXPECT_EQ(items[0], none);

  const _PDF_WATERMARK_ITEM& page = items[1];
  EXPECT_EQ(page.Name, "Page Number");
  EXPECT_EQ(page.Type, 0);
  EXPECT_EQ(g_PageNoStyleTable[page.PageNoStyle].format, "%d of %d");
  EXPECT_EQ(page.TextValue.Font, "Courier");
  EXPECT_EQ(page.TextValue.FontSize, 12);
  EXPECT_EQ(g_PlacementTable[page.TextValue.PosNo], "Center of top edge");
  EXPECT_EQ(g_nWatermarkEditorColor, 0);

  struct Row {
    const char* name;
    const char* text;
    int posNo;
  };
  const Row rows[] = {
      {"Header", "header", 6}, {"Footer", "footer", 8}, {"Confidential", "confidential", 1}, {"Text", "texttext", 1}};
  // The rows start after the "None" and "Page Number" entries, hence i + 2: "Header" is items[2]
  // and "Text" is items[5].
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const _PDF_WATERMARK_ITEM& item = items[i + 2];
    EXPECT_EQ(item.Name, rows[i].name);
    EXPECT_EQ(item.Type, 1);
    EXPECT_EQ(item.TextValue.Text, rows[i].text);
    EXPECT_EQ(item.TextValue.PosNo, rows[i].posNo);
    // Inherited from the page-number entry.
    EXPECT_EQ(item.PageNoStyle, 1);
    EXPECT_EQ(item.TextValue.Font, "Courier");
    EXPECT_EQ(item.TextValue.FontSize, 12);
  }

  // Covers both starting points: an empty list is filled with six entries, and a full one is
  // rebuilt and stays at six instead of growing to twelve.
  g_WatermarkList.clear();
  InitializeWatermarkList();
  EXPECT_EQ(g_WatermarkList.size(), 6u) << "a reset rebuilds the list, never appends to it";
  InitializeWatermarkList();
  EXPECT_EQ(g_WatermarkList.size(), 6u);
}

TEST_F(PdfOptionsTest, OutputDefaultsOfAProfileOtherThanZeroAreFixed) {
  // A registry the profile must not read.
  WriteSettingToRegistry("1", "ViewWhenDown");
  WriteSettingToRegistry("/elsewhere", "PDFOutputPath");
  // The fixture has already initialised with profile 0, so the number must be changed before the
  // second call. The stored values differ from the fixed defaults, which would expose a registry
  // read.
  g_nIniDirID = 3;
  InitializePDFOptions();
  EXPECT_EQ(g_pdfOutput, (_PDF_OUTPUT{0, 1, 0, 1, ""}));
}

TEST_F(PdfOptionsTest, OutputDefaultsOfProfileZeroComeFromTheRegistry) {
  g_nIniDirID = 0;
  InitializePDFOptions();
  EXPECT_EQ(g_pdfOutput.Overwritefilename, 0) << "no key at all";
  EXPECT_EQ(g_pdfOutput.OutputPath, home().string()) << "no documents folder: the home folder";

  std::filesystem::create_directories(home() / "Documents");
  InitializePDFOptions();
  EXPECT_EQ(g_pdfOutput.OutputPath, (home() / "Documents").string());

  const std::string out = File("out");
  std::filesystem::create_directories(out);
  WriteBOOLSetting(1, "ViewWhenDown");
  WriteBOOLSetting(0, "PromptFilename");
  // Text that is no number reads as 0 for this switch, which the expected record below relies on.
  WriteSettingToRegistry("yes", "Uselastfilename");
  WriteSettingToRegistry(out, "PDFOutputPath");
  struct Row {
    const char* stored;
    int expected;
  };
  // The stored number is clamped to 0..2: 7 gives 2 and -3 gives 0. Text without a number gives 0,
  // and a value too large for 32 bits must end at 2 and not wrap.
  for (const Row& row : {Row{"2", 2}, Row{"7", 2}, Row{"-3", 0}, Row{"junk", 0}, Row{"99999999999999", 2}}) {
    SCOPED_TRACE(row.stored);
    WriteSettingToRegistry(row.stored, "OverwriteLastfile");
    InitializePDFOptions();
    EXPECT_EQ(g_pdfOutput, (_PDF_OUTPUT{1, 0, 0, row.expected, out}));
  }

  // The fallback for a stored folder that is gone is the home folder itself, even though Documents
  // exists by now.
  WriteSettingToRegistry(File("gone"), "PDFOutputPath");
  InitializePDFOptions();
  EXPECT_EQ(g_pdfOutput.OutputPath, home().string()) << "a folder that does not exist is replaced";
}

TEST_F(PdfOptionsTest, AuthorIsOnlyReplacedWhenEmptyOrAlways) {
  // Kept from the fixture's initialisation, since the name depends on the account running the
  // test.
  const std::string user = g_pdfDocInfo.Author;
  g_pdfDocInfo.Author = "Someone";
  SetDefaultAuthor(0);
  EXPECT_EQ(g_pdfDocInfo.Author, "Someone");
  SetDefaultAuthor(1);
  EXPECT_EQ(g_pdfDocInfo.Author, user);
  g_pdfDocInfo.Author.clear();
  SetDefaultAuthor(0);
  EXPECT_EQ(g_pdfDocInfo.Author, user);
}

TEST_F(PdfOptionsTest, SmallInitialisersAndRelease) {
  // All four fields start as the opposite of their defaults, so an initialiser that skipped one
  // would be noticed.
  g_pdfHyperlinks = {0, 0, 0, 1};
  EXPECT_EQ(InitializePDFHBCOptions(), 1);
  EXPECT_EQ(g_pdfHyperlinks, (_PDF_HYPERLINK{1, 1, 1, 0}));

  g_nIniDirID = 2;
  g_szCreateApp = "1";
  g_nFileExistsAction = 1;
  g_bWizardMode = 1;
  g_nLastPageNo = 4;
  InitializeCommonGlobals();
  EXPECT_EQ(g_nIniDirID, 0);
  EXPECT_EQ(g_szCreateApp, "");
  EXPECT_EQ(g_nFileExistsAction, 0);
  EXPECT_EQ(g_bWizardMode, 0);
  EXPECT_EQ(g_nLastPageNo, 0u);

  g_pdfOtherSettings.MergeStr1 = "\"a.pdf\"";
  g_pdfOtherSettings.MergeStr2 = "\"b.pdf\"";
  FreePDFOtherSettings();
  EXPECT_FALSE(g_pdfOtherSettings.MergeStr1);
  EXPECT_FALSE(g_pdfOtherSettings.MergeStr2);
  // Releasing twice has to be harmless, because the fixture's destructor releases once more after
  // each test.
  FreePDFOtherSettings();
  EXPECT_FALSE(g_pdfOtherSettings.MergeStr1);
}

TEST_F(PdfOptionsTest, PaperTableRowsAgreeAcrossUnits) {
  // Each row's point size is its inch size times 72 within the rounding of
  // the table (one decimal of an inch).
  for (size_t i = 0; i < g_PaperSizeTable.size(); ++i) {
    const PdfPaperRow& row = g_PaperSizeTable[i];
    SCOPED_TRACE(std::string(row.name));
    // Sizes in inches are rounded to one decimal, an error of up to 0.05; the tolerance of 0.06
    // inch equals 4.32 points and leaves a little room above that.
    EXPECT_NEAR(row.inchW * 72, row.ptW, 0.06 * 72);
    EXPECT_NEAR(row.inchH * 72, row.ptH, 0.06 * 72);
    EXPECT_NEAR(row.mmW / 25.4, row.inchW, 0.06);
    EXPECT_LE(row.name.size(), 23u);
  }
  // The named row constants are positions in the table, so a row inserted before them breaks them.
  // 14400 points are 200 inches.
  EXPECT_EQ(g_PaperSizeTable[kPaperLowerBoundRow].name, "Lower Bound");
  EXPECT_EQ(g_PaperSizeTable[kPaperUpperBoundRow].ptW, 14400);
}

}  // namespace
}  // namespace pdfsettings::testing
