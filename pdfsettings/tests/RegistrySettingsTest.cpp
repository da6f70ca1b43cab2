/*
 * Checks the settings kept as registry values by writing them through the settings functions and
 * reading them back, in places also raw through Key() to see the stored form. It covers strings,
 * on/off values stored as text, and add-in switches stored as DWORDs. Several tests first expect a
 * value to be absent, so they rely on the fixture to start without values left by another test.
 */
#include "pdfsettings/RegistrySettings.h"

#include <gtest/gtest.h>

#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "platform/registry/Registry.h"

namespace pdfsettings::testing {
namespace {

class RegistrySettingsTest : public PdfSettingsTest {
 protected:
  static platform::RegistryKey Key() {
    std::error_code ec;
    auto key = platform::RegistryKey::Create(platform::RegRoot::kCurrentUser, kBrevaneRegistryKey, ec);
    EXPECT_FALSE(ec) << ec.message();
    return *key;
  }
};

TEST_F(RegistrySettingsTest, StringSettings) {
  std::string value = "untouched";
  // The two getters treat an absent value differently: this one leaves the caller's string alone,
  // while GetSettingFromRegistry empties it.
  EXPECT_EQ(GetLastPDFFileFromRegistry(value), 0);
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(GetSettingFromRegistry(value, "PDFOutputPath"), 0);
  EXPECT_EQ(value, "");

  EXPECT_EQ(WriteLastPDFFileToRegistry("/out/last.pdf"), 1);
  EXPECT_EQ(GetLastPDFFileFromRegistry(value), 1);
  EXPECT_EQ(value, "/out/last.pdf");
  EXPECT_EQ(Key().GetString("LastFile"), "/out/last.pdf");

  // The write takes all 300 characters, yet reading returns the first 259. The changed case of the
  // name shows that value names match without regard to case.
  EXPECT_EQ(WriteSettingToRegistry(std::string(300, 'p'), "HBCTempFileName"), 1);
  EXPECT_EQ(GetSettingFromRegistry(value, "hbctempfilename"), 1);
  EXPECT_EQ(value, std::string(259, 'p'));

  EXPECT_EQ(GetBOOLSetting("PromptFilename"), 0);
  // Any non-zero number is stored as "1", so 5 reads back as 1.
  EXPECT_EQ(WriteBOOLSetting(5, "PromptFilename"), 1);
  EXPECT_EQ(Key().GetString("PromptFilename"), "1");
  EXPECT_EQ(GetBOOLSetting("PromptFilename"), 1);
  EXPECT_EQ(WriteBOOLSetting(0, "PromptFilename"), 1);
  EXPECT_EQ(GetBOOLSetting("PromptFilename"), 0);
  WriteSettingToRegistry("true", "PromptFilename");
  EXPECT_EQ(GetBOOLSetting("PromptFilename"), 0) << "only \"1\" is on";
}

TEST_F(RegistrySettingsTest, AddinSwitchesSurviveAResetAndAbsentOnesStayAbsent) {
  std::array<int, 3> saved{};
  GetBrevaneAddinSettings(saved);
  EXPECT_EQ(saved, (std::array<int, 3>{-1, -1, -1}));

  EXPECT_EQ(WriteBrevaneAddinSettingToRegistry(7, "ShowBrevaneBarWord"), 1);
  EXPECT_EQ(WriteBrevaneAddinSettingToRegistry(0, "ShowBrevaneBarExcel"), 1);
  EXPECT_EQ(Key().GetDword("ShowBrevaneBarWord"), 1u);
  GetBrevaneAddinSettings(saved);
  // The order is Word, Excel, PowerPoint, and -1 marks a switch that is not stored, which has to
  // stay distinct from a stored 0.
  EXPECT_EQ(saved, (std::array<int, 3>{1, 0, -1}));

  // Something switches every bar on; recovery puts the saved state back.
  for (const char* name : {"ShowBrevaneBarWord", "ShowBrevaneBarExcel"}) WriteBrevaneAddinSettingToRegistry(1, name);
  RecoverBrevaneAddinSettings(saved);
  std::array<int, 3> now{};
  GetBrevaneAddinSettings(now);
  EXPECT_EQ(now, saved);
  EXPECT_FALSE(Key().GetValue("ShowBrevaneBarPowerPoint")) << "-1 writes nothing";

  Key().SetString("ShowBrevaneBarWord", "1");
  EXPECT_EQ(GetBrevaneAddinSettingFromRegistry("ShowBrevaneBarWord"), -1) << "a string is not a switch";
}

TEST_F(RegistrySettingsTest, CreatedPdfIsShownOnlyWhenAsked) {
  // The result is not the setting itself: it is 0 while ViewWhenDown is absent and 1 once it is
  // stored, even as 0.
  EXPECT_EQ(ShowCreatedPDFFile("/out/x.pdf"), 0);
  WriteBOOLSetting(0, "ViewWhenDown");
  EXPECT_EQ(ShowCreatedPDFFile("/out/x.pdf"), 1);
}

TEST_F(RegistrySettingsTest, LastFileExistence) {
  std::string path = "junk";
  EXPECT_EQ(IfLastfileExistes(path), 0);
  EXPECT_EQ(path, "");
  const std::string last = File("last.pdf");
  WriteLastPDFFileToRegistry(last);
  // A stored path without a file still fills `path`, so the return value alone tells whether the
  // file is there.
  EXPECT_EQ(IfLastfileExistes(path), 0);
  EXPECT_EQ(path, last);
  testsupport::WriteFile(last, "%PDF");
  EXPECT_EQ(IfLastfileExistes(path), 1);
}

}  // namespace
}  // namespace pdfsettings::testing
