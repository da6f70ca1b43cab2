// The per-job settings files: their names, their exact bytes (golden files,
// one per section) and that the PDF settings library reads back what was
// written, the way the print job processor will.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pdfsettings/OptionIniFiles.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/tickets/JobPdfSettings.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The library's reads end in global option records, so they are initialised before each test; the
// folder for settings files is global too and is cleared afterwards.
class JobPdfSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "temp");
    // Ends in a slash because file names are appended to it directly, as the expected paths in
    // these tests do.
    g_tempTicketFolder = (tmp_ / "temp").string() + "/";
    InitializePDFOptions();
  }
  void TearDown() override { g_tempTicketFolder.clear(); }

  testsupport::TempDir tmp_{"jobpdf"};
};

// A record of every section with values that differ from the defaults and
// lie within what the readers accept.
JobPdfSettings Sample() {
  // The brace lists fill fields by position, so inserting or reordering a field in one of these
  // structs shifts the values after it, and with them the golden files. No section is marked
  // present; tests that need marks set them.
  JobPdfSettings s;
  s.general = {3, "Quarterly report", "Figures", "Finance", "q3 report", "", ""};
  s.security.UseSecurity = 1;
  s.security.Is128BIT = 1;
  s.security.PasswdOpen = 1;
  // A space and a closing backslash are characters an ini value could lose or take as an escape.
  s.security.PasswdOpenString = "open sesame\\";
  s.security.PasswdChange = 1;
  s.security.PasswdChangeString = "owner";
  s.security.AllowPrint1 = 1;
  s.security.AllowCopy = 0;
  s.security.AllowModify1 = 1;
  s.security.AllowModify2 = 0;
  s.security.AllowPrint2 = 1;
  s.security.AllowScreen = 1;
  s.security.AllowFill = 0;
  s.security.AllowAssembly = 1;
  s.pageSetup = {0, 8.5, 11.0, 0, 1, 2, 75, 1};
  s.fileOptions = {1, 3, 1};
  s.fontOptions = {1, 1, 80};
  s.colorOptions = {1, 2};
  s.display = {1, 0, 1, 0, 1, 1, 1, 2, 3, 4, 6};
  s.otherSettings.MergeStr1 = "\"/srv/cover.pdf\"";
  s.otherSettings.SplitByPage = 5;
  s.otherSettings.Stitch = 1;
  s.compression = {3, 2, 150, 4, 1, 3, 200, 2, 1, 1, 600, 0, 1};
  s.watermark = {1, 60, 1, 0};
  s.watermarkItem.Name = "Draft";
  // Text and image values are both filled whatever Type is, because the read-back compares the
  // whole item.
  s.watermarkItem.Type = 1;
  s.watermarkItem.PageNoStyle = 2;
  s.watermarkItem.TextValue.Text = "DRAFT";
  s.watermarkItem.TextValue.Font = "Courier New";
  s.watermarkItem.TextValue.nFont = 3;
  s.watermarkItem.TextValue.FontSize = 48;
  s.watermarkItem.TextValue.Angle = 45;
  s.watermarkItem.TextValue.PosNo = 1;
  s.watermarkItem.ImageValue.File = "/srv/logo.png";
  s.watermarkItem.ImageValue.Width = 2;
  return s;
}

// One row of the round-trip test: the section to write, the golden file its bytes must equal, and
// the check that the library's globals hold what was written.
struct SectionCase {
  JobPdfSection section;
  const char* golden;
  // Reads the file back through the library and compares with `s`.
  std::function<void(const std::string& file, const JobPdfSettings& s)> readBack;
};

// The loop below covers just these rows, so a new section needs one here as well as a golden file.
const SectionCase kCases[] = {
    {JobPdfSection::kGeneral, "PDFGeneral.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFGeneralFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       // Creator and Producer never travel in a file.
       _PDF_DOC_INFO expected = s.general;
       // Both are copied from the global as it stands after the read, so the comparison judges the
       // remaining fields.
       expected.Creator = g_pdfDocInfo.Creator;
       expected.Producer = g_pdfDocInfo.Producer;
       EXPECT_EQ(g_pdfDocInfo, expected);
     }},
    {JobPdfSection::kSecurity, "Security.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFSecurityFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       EXPECT_EQ(g_pdfSecInfo, s.security);
     }},
    {JobPdfSection::kPageSetup, "PageSetup.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFPageSetupFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       EXPECT_EQ(g_pdfPageSetup, s.pageSetup);
     }},
    {JobPdfSection::kFileOptions, "FileOptions.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFFileOptionsFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       EXPECT_EQ(g_pdfFileOptions, s.fileOptions);
     }},
    {JobPdfSection::kFontOptions, "FontOptions.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFFontOptionsFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       EXPECT_EQ(g_pdfFontOptions, s.fontOptions);
     }},
    {JobPdfSection::kColorOptions, "ColorOptions.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFColorOptionsFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       EXPECT_EQ(g_pdfColorOptions, s.colorOptions);
     }},
    {JobPdfSection::kDisplay, "Display.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFDisplayOptionsFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       EXPECT_EQ(g_pdfDisplayOptions, s.display);
     }},
    {JobPdfSection::kOtherSettings, "OtherSettings.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFOtherSettingsFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       // Compares the three fields that Sample sets in this section.
       EXPECT_EQ(g_pdfOtherSettings.MergeStr1, s.otherSettings.MergeStr1);
       EXPECT_EQ(g_pdfOtherSettings.SplitByPage, s.otherSettings.SplitByPage);
       EXPECT_EQ(g_pdfOtherSettings.Stitch, s.otherSettings.Stitch);
     }},
    {JobPdfSection::kCompression, "Compression.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFCompressionFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       EXPECT_EQ(g_pdfCompression, s.compression);
     }},
    {JobPdfSection::kWatermark, "Watermark.ini",
     [](const std::string& f, const JobPdfSettings& s) {
       EXPECT_EQ(pdfsettings::ReadPDFWatermarkOptionsFromINI(f, 0), pdfsettings::SectionRead::kTaken);
       EXPECT_EQ(g_pdfWatermarkSettings, s.watermark);
       // The item read from the file is expected second in the list, so std::next may be
       // dereferenced only once the list holds at least two.
       ASSERT_GT(g_WatermarkList.size(), 1u);
       // The key TextValue_Font is written twice: the font number stays.
       _PDF_WATERMARK_ITEM expected = s.watermarkItem;
       expected.TextValue.Font = "3";
       EXPECT_EQ(*std::next(g_WatermarkList.begin()), expected);
     }},
};

TEST_F(JobPdfSettingsTest, EachSectionFileMatchesItsGoldenFileAndReadsBack) {
  const JobPdfSettings s = Sample();
  // Only whether the variable is set counts: an empty value or 0 also rewrites the golden files.
  const bool update = std::getenv("QUORBIS_UPDATE_GOLDEN") != nullptr;
  for (const SectionCase& c : kCases) {
    SCOPED_TRACE(c.golden);
    const std::string file = JobSettingsFilePath("/srv/out", "report", c.section);
    // Sample marks nothing present, yet each write must succeed: writing a single file does not
    // depend on the marks.
    ASSERT_TRUE(WriteJobSettingsFile(file, c.section, s));
    const fs::path golden = fs::path(QUORBIS_TICKETS_GOLDEN_DIR) / c.golden;
    // After an update the byte comparison holds trivially, so such a run proves the read-back
    // alone and a changed golden file has to be checked by hand.
    if (update) testsupport::WriteFile(golden, testsupport::ReadFile(file));
    EXPECT_EQ(testsupport::ReadFile(file), testsupport::ReadFile(golden));
    c.readBack(file, s);
  }
}

TEST_F(JobPdfSettingsTest, FileNamesFlattenTheResultPathIntoTheTemporaryTicketFolder) {
  // Slashes become underscores, the one joining folder and name included, and the case of letters
  // stays.
  EXPECT_EQ(JobSettingsFilePath("/srv/Out", "report", JobPdfSection::kGeneral),
            g_tempTicketFolder + "_srv_Out_report_PDFGeneral.ini");
  // Colon and backslash are flattened as well: D:\Out gives D__Out, and the slash inside the name
  // a/b gives a_b.
  EXPECT_EQ(JobSettingsFilePath("D:\\Out", "a/b", JobPdfSection::kSecurity),
            g_tempTicketFolder + "D__Out_a_b_Security.ini");
  // Indexed by the section's number, so this order must follow the JobPdfSection values.
  const char* suffixes[] = {"_PDFGeneral.ini",  "_Security.ini",     "_PageSetup.ini", "_FileOptions.ini",
                            "_FontOptions.ini", "_ColorOptions.ini", "_Display.ini",   "_OtherSettings.ini",
                            "_Compression.ini", "_Watermark.ini"};
  for (std::size_t i = 0; i < kJobPdfSectionCount; ++i)
    EXPECT_EQ(JobSettingsFilePath("/o", "n", static_cast<JobPdfSection>(i)), g_tempTicketFolder + "_o_n" + suffixes[i]);
  EXPECT_EQ(LimitMarkerPath("/srv/out", "report"), "/srv/out/report_Lmt.ini");
}

TEST_F(JobPdfSettingsTest, SecurityFileIsReadableByItsOwnerOnly) {
  const std::string file = JobSettingsFilePath("/srv/out", "secret", JobPdfSection::kSecurity);
  ASSERT_TRUE(WriteJobSettingsFile(file, JobPdfSection::kSecurity, Sample()));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps just the permission bits. A file created as 0666 under a umask of 022 would
  // come out as 0644 and fail here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(JobPdfSettingsTest, OnlyPresentSectionsGetFilesAndDeletingTakesThemAllWithTheMarker) {
  const fs::path out = tmp_ / "out";
  fs::create_directories(out);
  _JOB_RECORD job;
  job.out_path = out.string();
  job.out_name = "letter";
  JobPdfSettings s = Sample();
  // Sample fills the other sections too, but these two marks decide which files are written.
  s.Mark(JobPdfSection::kSecurity, true);
  s.Mark(JobPdfSection::kCompression, true);
  EXPECT_FALSE(OutputNameTaken(job.out_path, job.out_name));
  ASSERT_TRUE(WriteJobSettingsFiles(job, s));
  testsupport::WriteFile(LimitMarkerPath(job.out_path, job.out_name), "");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(g_tempTicketFolder)) names.insert(e.path().filename().string());
  // The temporary folder's path is not known beforehand, so the expected prefix is worked out the
  // way the names are: with slashes turned into underscores.
  std::string flat = out.string();
  std::replace(flat.begin(), flat.end(), '/', '_');
  EXPECT_EQ(names, (std::set<std::string>{flat + "_letter_Security.ini", flat + "_letter_Compression.ini"}));
  EXPECT_TRUE(OutputNameTaken(job.out_path, job.out_name));

  // Given the job alone, without its marks, so deletion has to find the files from the path and
  // name.
  DeleteJobSettingsFiles(job);
  EXPECT_TRUE(fs::is_empty(g_tempTicketFolder));
  EXPECT_FALSE(fs::exists(LimitMarkerPath(job.out_path, job.out_name)));
  EXPECT_FALSE(OutputNameTaken(job.out_path, job.out_name));
  // Deleting again, with nothing there, is quiet.
  DeleteJobSettingsFiles(job);
}

// A result of the name in any form takes the name: a split one's page files
// would otherwise be replaced by the next job's.
TEST_F(JobPdfSettingsTest, AnyResultOfTheNameTakesIt) {
  const fs::path out = tmp_ / "out";
  // A later page alone: the first was moved away by its user.
  for (const char* result : {"letter.pdf", "letter_page1.pdf", "letter_page2.pdf", "letter_page12.pdf"}) {
    SCOPED_TRACE(result);
    // A new folder each round lets each result take the name alone; a leftover letter.pdf would
    // already make the next first check fail.
    fs::create_directories(out);
    EXPECT_FALSE(OutputNameTaken(out.string(), "letter"));
    testsupport::WriteFile(out / result, "earlier result");
    EXPECT_TRUE(OutputNameTaken(out.string(), "letter"));
    fs::remove_all(out);
  }
  // Results of other names, and names no split makes.
  fs::create_directories(out);
  // In turn: a longer name, no page number, page 0, a letter after the number, another extension,
  // and a name that merely ends in letter.
  for (const char* other : {"letters_page2.pdf", "letter_page.pdf", "letter_page0.pdf", "letter_page2x.pdf",
                            "letter_page2.txt", "my_letter_page3.pdf"})
    testsupport::WriteFile(out / other, "another result");
  EXPECT_FALSE(OutputNameTaken(out.string(), "letter"));
  // The last file above does take its own name, so the match runs from the start of the file name.
  EXPECT_TRUE(OutputNameTaken(out.string(), "my_letter"));
}

// The marker lies in the users' result folder: whatever was planted under
// its name, only a regular file of that name is made or emptied there.
TEST_F(JobPdfSettingsTest, LimitMarkerIsMadeEmptyWithoutFollowingALink) {
  const fs::path out = tmp_ / "out";
  const fs::path elsewhere = tmp_ / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  const std::string marker = LimitMarkerPath(out.string(), "m");
  const fs::path victim = elsewhere / "victim";
  // The links must leave the victim untouched or still missing, and the FIFO must stay a FIFO.
  // Opening a FIFO for writing normally blocks until a reader comes, so a plain open would hang
  // this test at its last case.
  const struct {
    const char* name;
    std::function<void()> plant;
    std::function<void()> check;
  } cases[] = {
      {"nothing there", [] {}, [&] { EXPECT_EQ(testsupport::ReadFile(marker), ""); }},
      {"an old marker", [&] { testsupport::WriteFile(marker, "old"); },
       [&] { EXPECT_EQ(testsupport::ReadFile(marker), ""); }},
      {"a link to a file",
       [&] {
         testsupport::WriteFile(victim, "keep");
         // A failed ASSERT returns from this lambda only; the loop goes on with the call and the
         // check.
         ASSERT_EQ(::symlink(victim.c_str(), marker.c_str()), 0);
       },
       [&] { EXPECT_EQ(testsupport::ReadFile(victim), "keep"); }},
      {"a link to no file yet", [&] { ASSERT_EQ(::symlink(victim.c_str(), marker.c_str()), 0); },
       [&] { EXPECT_FALSE(fs::exists(victim)); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(marker.c_str(), 0644), 0); }, [&] { EXPECT_TRUE(fs::is_fifo(marker)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself and not its target, so the victim goes separately; neither call minds
    // a missing file. Without this, symlink and mkfifo would fail on the existing name.
    fs::remove(marker);
    fs::remove(victim);
    c.plant();
    MakeLimitMarker(out.string(), "m");
    c.check();
  }
}

TEST_F(JobPdfSettingsTest, AFailedWriteLeavesNoFilesOfTheJob) {
  _JOB_RECORD job;
  job.out_path = "/srv/out";
  job.out_name = "report";
  JobPdfSettings s = Sample();
  s.Mark(JobPdfSection::kGeneral, true);
  s.Mark(JobPdfSection::kOtherSettings, true);
  // A folder stands where the second file goes: it fails, and the first goes again.
  const fs::path blocked = JobSettingsFilePath(job.out_path, job.out_name, JobPdfSection::kOtherSettings);
  fs::create_directory(blocked);
  EXPECT_FALSE(WriteJobSettingsFiles(job, s));
  // The folder standing in the way must go first, or it would itself make the temporary folder
  // look non-empty.
  fs::remove(blocked);
  EXPECT_TRUE(fs::is_empty(g_tempTicketFolder));
}

TEST_F(JobPdfSettingsTest, LongResultPathsGiveFileNamesOfTheirOwnWithinTheLimit) {
  _JOB_RECORD job;
  // These are 73 bytes; with a separator, the 236-byte name and _PDFGeneral.ini (15) the flattened
  // file name would be 325 bytes, past the limit of 255.
  job.out_path = "/srv/" + std::string(60, 'o') + "/results";
  // A long name of many-byte letters: no cut may part one.
  std::string name;
  while (name.size() < 236) name += "\xC3\xA9";
  job.out_name = name;
  JobPdfSettings s = Sample();
  for (std::size_t i = 0; i < kJobPdfSectionCount; ++i) s.Mark(static_cast<JobPdfSection>(i), true);
  std::set<std::string> names;
  for (std::size_t i = 0; i < kJobPdfSectionCount; ++i) {
    const fs::path file = JobSettingsFilePath(job.out_path, job.out_name, static_cast<JobPdfSection>(i));
    const std::string base = file.filename().string();
    SCOPED_TRACE(base);
    EXPECT_LE(base.size(), 255u);
    EXPECT_EQ(file.parent_path().string() + "/", g_tempTicketFolder);
    // Still whole UTF-8, and still named for its section.
    EXPECT_EQ(base.find("\xC3\xC3"), std::string::npos);
    // The closing i of .ini shows that the end of the name survives the shortening.
    EXPECT_EQ(base.back(), 'i');
    names.insert(base);
  }
  // The names share path and job name, so shortening must leave the section suffix to tell them
  // apart.
  EXPECT_EQ(names.size(), kJobPdfSectionCount);
  // Another name that differs only where the cut falls gets files of its own.
  _JOB_RECORD other = job;
  // Byte 100 of the name, byte 174 of the flattened path counted from 0, is replaced by an x;
  // length and both ends stay the same.
  other.out_name = name.substr(0, 100) + "x" + name.substr(101);
  EXPECT_NE(JobSettingsFilePath(other.out_path, other.out_name, JobPdfSection::kGeneral),
            JobSettingsFilePath(job.out_path, job.out_name, JobPdfSection::kGeneral));
  ASSERT_TRUE(WriteJobSettingsFiles(job, s));
  // No result or marker is written in this test, so the settings files alone take the name here.
  EXPECT_TRUE(OutputNameTaken(job.out_path, job.out_name));
  DeleteJobSettingsFiles(job);
  EXPECT_TRUE(fs::is_empty(g_tempTicketFolder));
}

}  // namespace
