// The client registration file: its exact text, where it is written, and
// the share names the settings dialog refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/ui/Dialog.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/ui/PublishSettingDlg.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "testsupport/TestSupport.h"

using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

TEST(ClientRegFileTest, TextEscapesItsValuesAndLeavesThePasswordOut) {
  // The quote and the backslashes are there to be escaped, both being special inside a registry
  // file's quoted text.
  ClientRegSettings s{"in", "tickets", "conv\"ert@corp.test", "smtp\\corp", 465, "dom\\user"};
  // Backslashes are doubled, so \\PRINTHOST\in appears with four and two of them. The port is
  // written in hexadecimal without padding: 465 is 1d1. No line break follows the last value.
  EXPECT_EQ(BuildClientRegFile("PRINTHOST", s),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Corvanti Inc.\\Ticketsmith\\TSGenerator]\r\n"
            "\"Type\"=dword:00000001\r\n"
            "\"WFolder\"=\"\\\\\\\\PRINTHOST\\\\in\"\r\n"
            "\"JTFolder\"=\"\\\\\\\\PRINTHOST\\\\tickets\"\r\n"
            "\"EmailAddress\"=\"conv\\\"ert@corp.test\"\r\n"
            "\"SMTPServer\"=\"smtp\\\\corp\"\r\n"
            "\"SMTPPort\"=dword:1d1\r\n"
            "\"SMTPUser\"=\"dom\\\\user\"");
  // 25 is 19 in hexadecimal, which the decimal reading would not give.
  s.smtpPort = 25;
  const std::string text = BuildClientRegFile("H", s);
  EXPECT_NE(text.find("\"SMTPPort\"=dword:19\r\n"), std::string::npos);
  EXPECT_EQ(text.find("SMTPPsw"), std::string::npos);
}

TEST(ClientRegFileTest, ThePathIsTheChosenOneWithOneLowerCaseExtension) {
  // An extension .reg in any case is replaced by the lower-case one, and another extension stays
  // with .reg behind it. A .reg inside a folder name does not count.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/op/client", "/home/op/client.reg"},
      {"/home/op/client.REG", "/home/op/client.reg"},
      {"/home/op/client.reg", "/home/op/client.reg"},
      {"/home/op/old.reg.backup/client", "/home/op/old.reg.backup/client.reg"},
      {"/home/op/client.txt", "/home/op/client.txt.reg"},
  };
  for (const auto& [chosen, path] : cases) EXPECT_EQ(ClientRegFilePath(chosen), path) << chosen;
}

TEST(ClientRegFileTest, SettingsDialogRefusesShareNamesAndTheFileIsWrittenWhereChosen) {
  uitest::TestApplication();
  testsupport::TempDir dir("clientreg");
  struct Case {
    std::string in, out;
    std::string message;  // "" accepted
  };
  // Blank text counts as empty, and the dot has a message of its own. Where both names are bad,
  // the first box speaks of the quote in the first name. The last row is accepted because blanks
  // and tabs around a name are dropped.
  const Case cases[] = {
      {"  ", "out", "Share Name fields cannot be empty"},
      {"in", "", "Share Name fields cannot be empty"},
      {"in.d", "out", "Character \".\" cannot be a part of share name"},
      {"in", "o/ut", "Character \"/\" cannot be included into share name"},
      {"in", "o\\ut", "Character \"\\\" cannot be included into share name"},
      {"i'n", "o;ut", "Character \"'\" cannot be included into share name"},
      {"in", "o\"ut", "Character \"\"\" cannot be included into share name"},
      {"i,n", "out", "Character \",\" cannot be included into share name"},
      {"in", "[out]", "Character \"[\" cannot be included into share name"},
      {"in]", "out", "Character \"]\" cannot be included into share name"},
      {" \tin ", "out\t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + "|" + c.out);
    RecordedBoxes boxes;
    bool open = false;
    ScopedModalScript run(CPublishSettingDlg::kTemplateId, [&](Dialog& d) {
      d.SetControlText(CPublishSettingDlg::kIdInShare, c.in);
      d.SetControlText(CPublishSettingDlg::kIdOutShare, c.out);
      d.SetControlText(CPublishSettingDlg::kIdServerEmail, "convert@corp.test");
      d.SetControlText(CPublishSettingDlg::kIdSmtpPort, "587");
      d.ClickButton(platform::ui::kIdOk);
      // True after a refusal: the window stays open for a correction instead of closing on OK.
      open = d.IsRunning();
    });
    // Answers the file dialog with an upper-case extension, so that the written name shows whether
    // it was corrected.
    platform::ui::SetPickerScript([&](const platform::ui::PickerRequest& request) -> std::optional<std::string> {
      EXPECT_EQ(request.kind, platform::ui::PickerRequest::Kind::SaveFile);
      return (dir.path() / "client.REG").string();
    });
    const bool written = GenerateClientRegFile(nullptr);
    // The script is process-wide and refers to this test's folder, so it is taken back before an
    // assertion can leave the test.
    platform::ui::SetPickerScript(nullptr);
    EXPECT_EQ(written, c.message.empty());
    EXPECT_EQ(open, !c.message.empty());
    if (!c.message.empty()) {
      // The one accepted row stands last, so no earlier round can find a file written by it.
      EXPECT_EQ(quorbis_test::ReadFile(dir.path() / "client.reg"), "");
      ASSERT_FALSE(boxes.boxes.empty());
      EXPECT_EQ(boxes.boxes[0].text, c.message);
      continue;
    }
    // The SMTP server and user were not filled in and stay empty; the names arrive without the
    // blanks typed around them.
    ClientRegSettings expected{"in", "out", "convert@corp.test", "", 587, ""};
    EXPECT_EQ(quorbis_test::ReadFile(dir.path() / "client.reg"), BuildClientRegFile(ClientRegComputerName(), expected));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "client.REG"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "File has been created successfully");
  }
}
