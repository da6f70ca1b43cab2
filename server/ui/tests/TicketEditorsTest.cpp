// The ticket editors driven by scripts, and their tickets read back by the
// readers the engine, the ticket thread and the job processor use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QListWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdfsettings/OptionIniFiles.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/tickets/CreationLimits.h"
#include "server/core/tickets/TicketDocuments.h"
#include "server/ui/CreationTicket.h"
#include "server/ui/CreationTicketPages.h"
#include "server/ui/TicketDlgs.h"
#include "server/ui/WaterMarkControlDlg.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "server/ui/tests/TicketTestSupport.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

namespace {

using TicketEditorsTest = ticket_test::TicketDialogTest;
using ticket_test::Choose;

TEST_F(TicketEditorsTest, SaveNamesGetTheirExtensionOnce) {
  // The two rules differ when ".tik" stands inside the file name. The conversion rule only
  // recognises a full ".tikd" ending, in either case, and otherwise appends: "Job.TIK.bak" becomes
  // "Job.TIK.bak.tikd". The creation rule cuts the name at ".tik" first, which gives "Job.tikd". A
  // ".tikx" in a folder name is left alone by both.
  const struct {
    const char* chosen;
    const char* conversion;  // ".tikd" rule of the conversion editors
    const char* creation;    // default creation ticket
  } cases[] = {
      {"/x/a.TIKD", "/x/a.tikd", "/x/a.tikd"},
      {"/x/a.txt", "/x/a.txt.tikd", "/x/a.txt.tikd"},
      {"/x/Job.TIK.bak", "/x/Job.TIK.bak.tikd", "/x/Job.tikd"},
      {"/x/job", "/x/job.tikd", "/x/job.tikd"},
      {"/x/job.tikl", "/x/job.tikl.tikd", "/x/job.tikd"},
      {"/a.tikx/b", "/a.tikx/b.tikd", "/a.tikx/b.tikd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConversionTicketSavePath(c.chosen, ".tikd"), c.conversion) << c.chosen;
    EXPECT_EQ(CreationTicketSavePath(c.chosen, false), c.creation) << c.chosen;
  }
  // With true the name is for a limitation ticket, so an existing ".tikd" is exchanged for ".tikl"
  // and not kept in front of it.
  EXPECT_EQ(CreationTicketSavePath("/x/job.tikd", true), "/x/job.tikl");
}

TEST_F(TicketEditorsTest, TicketFieldChoiceCreatesPicksOrKeepsTheField) {
  // Cancelling the choice, or the editor it opens, leaves the field alone.
  {
    // The script checks the dialog as it opens, before it cancels: the caption is the one handed
    // to ChooseTicket, and creating a new ticket is the choice already made.
    ScopedModalScript choice(CLMTOptionDlg::kTemplateId, [](Dialog& d) {
      EXPECT_EQ(d.Caption(), "Conversion Limitations Job Ticket");
      EXPECT_TRUE(d.IsChecked(CLMTOptionDlg::kIdCreateNew));
      d.ClickButton(platform::ui::kIdCancel);
    });
    EXPECT_FALSE(ChooseTicket(nullptr, TicketKind::kConversionLimit, "Conversion Limitations Job Ticket"));
  }
  ScopedModalScript choice(CLMTOptionDlg::kTemplateId, [](Dialog& d) { d.ClickButton(platform::ui::kIdOk); });
  {
    // The outer script accepts "create new", which opens the page limit editor; this one cancels
    // there. The result is empty and g_lastTicketPath keeps its earlier value.
    ScopedModalScript pages(MaxPagesAmountDlg::kTemplateId, [](Dialog& d) { d.ClickButton(platform::ui::kIdCancel); });
    EXPECT_FALSE(ChooseTicket(nullptr, TicketKind::kConversionLimit, "x"));
    EXPECT_EQ(g_lastTicketPath, "before");
  }
  {
    // The save picker's answer has no extension; a conversion limitation ticket gets ".tikl".
    Pick(P("three"));
    ScopedModalScript pages(MaxPagesAmountDlg::kTemplateId, [](Dialog& d) {
      d.SetControlText(MaxPagesAmountDlg::kIdMaximum, "3");
      d.ClickButton(platform::ui::kIdOk);
    });
    EXPECT_EQ(ChooseTicket(nullptr, TicketKind::kConversionLimit, "x"), P("three.tikl"));
  }
  {
    Pick(P("new-creation"));
    // The same accepted choice opens a different editor for kCreation, the property sheet, and its
    // ticket ends in ".tikd".
    ScopedModalScript sheet(PSDialog::kTemplateId, [](Dialog& d) { d.ClickButton(platform::ui::kIdOk); });
    EXPECT_EQ(ChooseTicket(nullptr, TicketKind::kCreation, "x"), P("new-creation.tikd"));
  }
  // Registered for the same template while the outer script is still in scope; the newer one has
  // to answer, or the choice would stay at "create new".
  ScopedModalScript fromDisk(CLMTOptionDlg::kTemplateId, [](Dialog& d) {
    d.SetChecked(CLMTOptionDlg::kIdFromDisk, true);
    d.ClickButton(platform::ui::kIdOk);
  });
  std::string filter;
  // The path is handed back unchanged and names a file this test never makes, so picking from disk
  // does not depend on the file being there. The filter is kept for the check after the call.
  platform::ui::SetPickerScript([&](const platform::ui::PickerRequest& r) -> std::optional<std::string> {
    filter = r.filter;
    return "/srv/tickets/picked.tikl";
  });
  EXPECT_EQ(ChooseTicket(nullptr, TicketKind::kCreationLimit, "x"), "/srv/tickets/picked.tikl");
  EXPECT_EQ(filter, "Limitations Ticket Files(*.tikl)");
}

// ---- creation tickets

// The records `text` gives the server: the ticket thread's section readers,
// then each section's per-job settings file read by the settings library.
struct ServerView {
  // Has() tells which sections the text really gave; a section that was absent keeps its blank
  // record.
  JobPdfSettings ticket;
  // What the reader returned. Look at it before the records where the text might not parse.
  bool read = false;
};

// The reader's explanation is dropped, so a failure shows only as read being false.
ServerView ReadAsServer(const std::string& text) {
  ServerView view;
  std::string why;
  view.read = ReadCreationLimitText(text, view.ticket, why);
  return view;
}

// Sets values on several pages of the sheet, saves the ticket and compares the result at two
// stages: the records the server reads from the ticket, and the globals the job processor's
// readers fill from the per-job files. A field lost or changed on the way shows at the stage where
// it happened.
TEST_F(TicketEditorsTest, ScriptedSheetGivesTheServerAndTheJobProcessorTheSameRecords) {
  // The creation rule cuts at ".tik", so this name is saved as "custom.tikd".
  Pick(P("custom.tik.bak"));
  ScopedModalScript watermark(CWaterMarkControlDlg::kTemplateId, [](Dialog& d) {
    Choose(d, CWaterMarkControlDlg::kIdList, 4);  // "Confidential"
    d.SetControlText(CWaterMarkControlDlg::kIdSize, "48");
    d.SetControlText(CWaterMarkControlDlg::kIdAngle, "45");
    d.ClickButton(platform::ui::kIdOk);
  });
  ScopedModalScript sheet(PSDialog::kTemplateId, [](Dialog& d) {
    auto& s = static_cast<PSDialog&>(d);
    Dialog& general = *s.GetPage(0);
    general.SetSelection(CPDFGeneral::kIdVersion, 4);
    general.SetControlText(CPDFGeneral::kIdTitle, "Tom & <Jerry>");
    // Longer than the record takes: of these 300 characters 259 are expected back.
    general.SetControlText(CPDFGeneral::kIdAuthor, std::string(300, 'a'));
    Dialog& security = *s.GetPage(1);
    s.SetActivePage(1);
    EXPECT_TRUE(security.IsChecked(CPDFSecurity::kIdUse));  // the template encrypts
    security.ClickButton(CPDFSecurity::kId128);
    // Two backslashes at the end once the C++ escapes are taken away; both have to survive the
    // ticket and the settings file.
    security.SetControlText(CPDFSecurity::kIdOpenText, "open\\\\");
    security.SetControlText(CPDFSecurity::kIdChangeText, "owner");
    // The click turns a permission off that the template grants, so AllowCopy is expected as 0.
    security.ClickButton(CPDFSecurity::kIdCopy);
    Dialog& compression = *s.GetPage(2);
    s.SetActivePage(2);
    // Choosing entry 2 is what makes control 11078 available, so the order matters. The two
    // selections come back as ColorImages_Compression 2 and ColorImages_ImageQuality 3.
    Choose(compression, 11045, 2);
    EXPECT_TRUE(compression.IsControlEnabled(11078));
    compression.SetSelection(11078, 3);
    Dialog& page = *s.GetPage(5);
    s.SetActivePage(5);
    // The list counts from 0 and the record from 1: entry 14 is expected back as PaperNo 15.
    Choose(page, CPDFPageSetup::kIdPaper, 14);  // A4
    // Switches the unit there and back to show that nothing drifts. 210 mm is 595.28 points and
    // 297 mm is 841.89, yet the boxes return to 595.00 and 842.00, the whole numbers expected in
    // PaperW and PaperH.
    page.ClickButton(CPDFPageSetup::kIdMillimetres);
    EXPECT_EQ(page.ControlText(CPDFPageSetup::kIdWidth), "210.00");
    EXPECT_EQ(page.ControlText(CPDFPageSetup::kIdHeight), "297.00");
    page.ClickButton(CPDFPageSetup::kIdPoints);
    EXPECT_EQ(page.ControlText(CPDFPageSetup::kIdWidth), "595.00");
    EXPECT_EQ(page.ControlText(CPDFPageSetup::kIdHeight), "842.00");
    Dialog& mark = *s.GetPage(6);
    s.SetActivePage(6);
    // Runs the watermark script registered above. Once that dialog is accepted, the page's own
    // list has moved to entry 4, which is also the WatermarkID expected in the ticket.
    mark.ClickButton(CPDFWaterMark::kIdAdvanced);
    EXPECT_EQ(mark.Selection(CPDFWaterMark::kIdName), 4);
    mark.SetControlText(CPDFWaterMark::kIdOpacity, "40");
    d.ClickButton(platform::ui::kIdOk);
  });
  const std::string path = EditPdfTicket(false, "");
  ASSERT_EQ(path, P("custom.tikd"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, so only the permissions are compared: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the ticket holds passwords";
  const std::string text = testsupport::ReadFile(path);
  // The title was chosen for its markup characters; they have to be escaped in the file and come
  // back as typed when the server reads it.
  EXPECT_NE(text.find("<Title>Tom &amp; &lt;Jerry&gt;</Title>"), std::string::npos);
  // The input path is still a placeholder and the output folder is empty, because a ticket is made
  // before there is a job.
  EXPECT_NE(text.find("<InFilePath>%FilePath%</InFilePath><OutFolder></OutFolder>"), std::string::npos);

  const ServerView server = ReadAsServer(text);
  ASSERT_TRUE(server.read);
  // Starts from the defaults and lists only what the scripts changed, so a setting that moved
  // without being touched fails the comparison as well.
  JobPdfSettings expected = DefaultCreationTicketSettings();
  expected.general.PDFVersion = 4;
  expected.general.Title = "Tom & <Jerry>";
  expected.general.Author = std::string(259, 'a');
  expected.security.Is128BIT = 1;
  expected.security.PasswdOpenString = "open\\\\";  // trailing backslashes kept
  expected.security.PasswdChangeString = "owner";
  expected.security.AllowCopy = 0;
  // The template's 40-bit section carries no 128-bit permissions to show.
  expected.security.AllowPrint2 = expected.security.AllowScreen = 0;
  expected.security.AllowFill = expected.security.AllowAssembly = 0;
  expected.compression.ColorImages_Compression = 2;
  expected.compression.ColorImages_ImageQuality = 3;
  expected.pageSetup.PaperNo = 15;
  // Points were the last unit clicked, so the size below is in points too.
  expected.pageSetup.Unit = 2;
  expected.pageSetup.PaperW = 595;
  expected.pageSetup.PaperH = 842;
  expected.watermark.Opacity = 40;
  expected.watermark.WatermarkID = 4;
  // Name, type, text and position come with the chosen list entry; the script typed only the size
  // and the angle.
  expected.watermarkItem.Name = "Confidential";
  expected.watermarkItem.Type = 1;
  expected.watermarkItem.TextValue.Text = "Confidential";
  expected.watermarkItem.TextValue.FontSize = 48;
  expected.watermarkItem.TextValue.Angle = 45;
  expected.watermarkItem.TextValue.PosNo = 1;
  // A creation ticket carries all the sections, also those whose pages the script never opened.
  for (const JobPdfSection section : kCreationTicketSections) EXPECT_TRUE(server.ticket.Has(section));
  EXPECT_EQ(server.ticket.general, expected.general);
  EXPECT_EQ(server.ticket.security, expected.security);
  EXPECT_EQ(server.ticket.compression, expected.compression);
  EXPECT_EQ(server.ticket.display, expected.display);
  EXPECT_EQ(server.ticket.fontOptions, expected.fontOptions);
  EXPECT_EQ(server.ticket.colorOptions, expected.colorOptions);
  EXPECT_EQ(server.ticket.pageSetup, expected.pageSetup);
  EXPECT_EQ(server.ticket.fileOptions, expected.fileOptions);
  EXPECT_EQ(server.ticket.watermark, expected.watermark);
  EXPECT_EQ(server.ticket.watermarkItem, expected.watermarkItem);

  // The per-job files the server writes from it give the job processor the same.
  g_tempTicketFolder = (dir_ / "temp").string() + "/";
  // The folder has to exist before the lambda below writes the first settings file.
  fs::create_directories(g_tempTicketFolder);
  InitializePDFOptions();
  // Writes one section's file and returns its path, so each reader below gets a file written just
  // before it runs.
  const auto file = [&](JobPdfSection section) {
    const std::string f = JobSettingsFilePath(P("out"), "custom", section);
    EXPECT_TRUE(WriteJobSettingsFile(f, section, server.ticket));
    return f;
  };
  using pdfsettings::SectionRead;
  // The readers return only a status and leave the values in the g_pdf globals, which is why each
  // call is followed by a look at its global.
  EXPECT_EQ(pdfsettings::ReadPDFGeneralFromINI(file(JobPdfSection::kGeneral), 0), SectionRead::kTaken);
  EXPECT_EQ(g_pdfDocInfo.Title, expected.general.Title);
  EXPECT_EQ(g_pdfDocInfo.PDFVersion, 4);
  EXPECT_EQ(pdfsettings::ReadPDFSecurityFromINI(file(JobPdfSection::kSecurity), 0), SectionRead::kTaken);
  EXPECT_EQ(g_pdfSecInfo, expected.security);
  EXPECT_EQ(pdfsettings::ReadPDFPageSetupFromINI(file(JobPdfSection::kPageSetup), 0), SectionRead::kTaken);
  EXPECT_EQ(g_pdfPageSetup, expected.pageSetup);
  EXPECT_EQ(pdfsettings::ReadPDFCompressionFromINI(file(JobPdfSection::kCompression), 0), SectionRead::kTaken);
  EXPECT_EQ(g_pdfCompression, expected.compression);
  EXPECT_EQ(pdfsettings::ReadPDFWatermarkOptionsFromINI(file(JobPdfSection::kWatermark), 0), SectionRead::kTaken);
  EXPECT_EQ(g_pdfWatermarkSettings, expected.watermark);
  // The global would otherwise still name this test's folder when a later test runs.
  g_tempTicketFolder.clear();
}

// Turning security off still writes a security section, one that says UseSecurity 0. The test
// follows that section through the ticket and the settings file to the job processor's reader.
TEST_F(TicketEditorsTest, ClearedSecurityWritesATicketThatDoesNotEncrypt) {
  Pick(P("plain"));
  ScopedModalScript sheet(PSDialog::kTemplateId, [](Dialog& d) {
    auto& s = static_cast<PSDialog&>(d);
    Dialog& security = *s.GetPage(1);
    s.SetActivePage(1);
    // The template's ticket encrypts; both password boxes cleared turn it off.
    EXPECT_TRUE(security.IsChecked(CPDFSecurity::kIdUse));
    // The clicks clear the two password boxes one at a time. With one still set, security stays in
    // use; clearing the second turns it off and disables the permission boxes with it.
    security.ClickButton(CPDFSecurity::kIdOpen);
    EXPECT_TRUE(security.IsChecked(CPDFSecurity::kIdUse));
    security.ClickButton(CPDFSecurity::kIdChange);
    EXPECT_FALSE(security.IsChecked(CPDFSecurity::kIdUse));
    EXPECT_FALSE(security.IsControlEnabled(CPDFSecurity::kIdPrint));
    d.ClickButton(platform::ui::kIdOk);
  });
  const std::string path = EditPdfTicket(false, "");
  ASSERT_EQ(path, P("plain.tikd"));
  const ServerView server = ReadAsServer(testsupport::ReadFile(path));
  // The section has to be present and switched off; an absent one would also show a blank record,
  // and the next check could not tell them apart.
  ASSERT_TRUE(server.ticket.Has(JobPdfSection::kSecurity));
  EXPECT_EQ(server.ticket.security.UseSecurity, 0);
  g_tempTicketFolder = (dir_ / "temp").string() + "/";
  fs::create_directories(g_tempTicketFolder);
  InitializePDFOptions();
  const std::string f = JobSettingsFilePath(P("out"), "plain", JobPdfSection::kSecurity);
  ASSERT_TRUE(WriteJobSettingsFile(f, JobPdfSection::kSecurity, server.ticket));
  // The reader tells a section that is switched off (kClosed) from one whose settings it took
  // (kTaken).
  EXPECT_EQ(pdfsettings::ReadPDFSecurityFromINI(f, 0), pdfsettings::SectionRead::kClosed);
  EXPECT_EQ(g_pdfSecInfo.UseSecurity, 0);
  g_tempTicketFolder.clear();
}

// Makes two limitation tickets under the same name. The first leaves each page to the user and
// holds no section at all; the second fixes the security page and holds just that one.
TEST_F(TicketEditorsTest, LimitationTicketHoldsOnlyTheSectionsTheAdministratorFixed) {
  Pick(P("limits"));
  ScopedModalScript none(PSDialog::kTemplateId, [](Dialog& d) {
    auto& s = static_cast<PSDialog&>(d);
    // Each page of a limitation ticket starts out left to the user, and the title box shows that
    // its fields are disabled in that state.
    for (int i = 0; i < s.PageCount(); ++i) {
      Dialog& page = *s.GetPage(i);
      EXPECT_TRUE(page.IsChecked(kIdSetByUser)) << i;
      EXPECT_TRUE(page.IsControlVisible(kIdSetByAdministrator)) << i;
    }
    EXPECT_FALSE(s.GetPage(0)->IsControlEnabled(CPDFGeneral::kIdTitle));
    d.ClickButton(platform::ui::kIdOk);
  });
  ASSERT_EQ(EditPdfTicket(true, ""), P("limits.tikl"));
  // Compared as a whole, tabs and spaces of the header included, so that a section written by
  // mistake cannot go unnoticed.
  EXPECT_EQ(testsupport::ReadFile(P("limits.tikl")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\t\t\t\t\t  "
            "<Quorbis><Tickets></Tickets></Quorbis>");

  // General at PDF 1.3, then security fixed: 40-bit only.
  ScopedModalScript security(PSDialog::kTemplateId, [](Dialog& d) {
    auto& s = static_cast<PSDialog&>(d);
    Dialog& general = *s.GetPage(0);
    // The general page itself stays with the user, so this version never reaches the ticket. The
    // security page still follows it: at this version the 128-bit choice and low-resolution
    // printing are disabled.
    general.SetSelection(CPDFGeneral::kIdVersion, 1);
    Dialog& page = *s.GetPage(1);
    s.SetActivePage(1);
    page.SetChecked(kIdSetByAdministrator, true);
    page.ClickButton(kIdSetByAdministrator);
    EXPECT_TRUE(page.IsControlEnabled(CPDFSecurity::kIdUse));
    // Clearing and setting the box makes the page settle its key strength again, and at the chosen
    // version that has to be 40-bit.
    page.ClickButton(CPDFSecurity::kIdUse);  // cleared
    page.ClickButton(CPDFSecurity::kIdUse);  // set again
    EXPECT_TRUE(page.IsChecked(CPDFSecurity::kId40));
    EXPECT_FALSE(page.IsControlEnabled(CPDFSecurity::kId128));
    EXPECT_FALSE(page.IsControlEnabled(CPDFSecurity::kIdPrintLow));
    d.ClickButton(platform::ui::kIdOk);
  });
  // The picker still gives the same name, so this ticket replaces the empty one.
  ASSERT_EQ(EditPdfTicket(true, ""), P("limits.tikl"));
  const ServerView server = ReadAsServer(testsupport::ReadFile(P("limits.tikl")));
  ASSERT_TRUE(server.read);
  // Checks both directions at once: security is there, and no other section is, not even the
  // general page whose version was changed.
  for (const JobPdfSection section : kCreationTicketSections)
    EXPECT_EQ(server.ticket.Has(section), section == JobPdfSection::kSecurity);
  EXPECT_EQ(server.ticket.security.Is128BIT, 0);
  EXPECT_EQ(server.ticket.security.UseSecurity, 1);
}

// LoadPdfTicket returns 1 when it has records to offer and 0 when the text cannot be parsed. An
// empty path and a missing file both count as 1, because the template stands in for them.
TEST_F(TicketEditorsTest, LoadingTakesTheTemplateOrTheTicketReadOnlyFilesToo) {
  EXPECT_EQ(LoadPdfTicket(""), 1);
  EXPECT_EQ(g_ticketRecords.general.PDFVersion, 3);
  EXPECT_EQ(g_ticketRecords.security.UseSecurity, 1);
  EXPECT_EQ(g_ticketRecords.watermarkItem.TextValue.FontSize, 72);
  EXPECT_EQ(LoadPdfTicket(P("missing.tikd")), 1);
  EXPECT_EQ(g_ticketRecords.pageSetup.PaperNo, 4);

  JobPdfSettings s = DefaultCreationTicketSettings();
  s.general.Title = "Read only";
  s.security.PasswdOpenString = "pass\\";
  s.watermarkItem.TextValue.Angle = 45.5;
  // Unmarks two sections so that the saved ticket lacks them; what the loader puts in their place
  // is checked below.
  for (const JobPdfSection section : {JobPdfSection::kDisplay, JobPdfSection::kFontOptions}) s.Mark(section, false);
  const std::string path = P("readonly.tikd");
  // Mode 0400 leaves the file without write permission, so loading must not ask for it. The
  // function returns an error, so false means written.
  ASSERT_FALSE(WriteTicketFile(path, BuildCreationTicketText(s, "%FilePath%"), 0400));
  ASSERT_EQ(LoadPdfTicket(path), 1);
  EXPECT_EQ(g_ticketRecords.general.Title, "Read only");
  EXPECT_EQ(g_ticketRecords.security.PasswdOpenString, "pass\\");
  // The angle is read back as a whole number: 45.5 comes back as 45, not rounded up to 46.
  EXPECT_EQ(g_ticketRecords.watermarkItem.TextValue.Angle, 45);
  EXPECT_FALSE(g_ticketRecords.Has(JobPdfSection::kDisplay));
  // A section missing from an existing ticket stays blank; it is not filled from the template as a
  // missing file is.
  EXPECT_EQ(g_ticketRecords.fontOptions, _PDF_FONT_OPTIONS{});

  testsupport::WriteFile(P("broken.tikd"), "<Quorbis><Tickets>");
  EXPECT_EQ(LoadPdfTicket(P("broken.tikd")), 0);
  // The records of the previous load must not survive a failed one: the title "Read only" has to
  // be gone.
  EXPECT_EQ(g_ticketRecords.general, _PDF_DOC_INFO{});
}

TEST_F(TicketEditorsTest, SectionsWithoutMarkOneAreSkipped) {
  // No mark, 0, 2 and a word: none of them is the value 1 that makes a section count. The load
  // itself still succeeds, but version and title are passed over and the general record stays
  // blank.
  for (const char* mark : {"", " Mark=\"0\"", " Mark=\"2\"", " Mark=\"yes\""}) {
    const std::string text = std::string("<Quorbis><Tickets><PDFGeneral") + mark +
                             "><Version>1</Version><Title>t</Title></PDFGeneral></Tickets></Quorbis>";
    testsupport::WriteFile(P("marks.tikd"), text);
    ASSERT_EQ(LoadPdfTicket(P("marks.tikd")), 1) << mark;
    EXPECT_EQ(g_ticketRecords.general, _PDF_DOC_INFO{}) << mark;
  }
}

// Reads the template's text with the server's own reader and compares it with the settings the
// code builds directly, so the two descriptions of the default ticket cannot drift apart in the
// sections compared.
TEST_F(TicketEditorsTest, DefaultTemplateIsTheServersPerJobTicket) {
  const ServerView editor = ReadAsServer(DefaultCreationTicketTemplate());
  ASSERT_TRUE(editor.read);
  for (const JobPdfSection section : kCreationTicketSections) EXPECT_TRUE(editor.ticket.Has(section));
  JobPdfSettings expected = DefaultCreationTicketSettings();
  // A 40-bit ticket carries no 128-bit permissions for its reader.
  expected.security.AllowPrint2 = expected.security.AllowScreen = 0;
  expected.security.AllowFill = expected.security.AllowAssembly = 0;
  EXPECT_EQ(editor.ticket.security, expected.security);
  EXPECT_EQ(editor.ticket.watermarkItem, expected.watermarkItem);
  EXPECT_EQ(editor.ticket.pageSetup, expected.pageSetup);
}

// ---- the watermark controls

TEST_F(TicketEditorsTest, WatermarkControlsFollowTheChosenKind) {
  // An entry that disagrees with the "Header" choice in text and position. Those two have to give
  // way, "Review" to "Header" and position 5 to 1, while font, size, colour, style and angle are
  // taken over.
  _PDF_WATERMARK_ITEM handed;
  handed.Type = 1;
  handed.TextValue.Text = "Review";
  handed.TextValue.PosNo = 5;
  handed.TextValue.nFont = 9;
  handed.TextValue.FontSize = 30;
  handed.TextValue.FontColor = 0x123456;
  handed.TextValue.FontStyle = 2;
  handed.TextValue.Angle = 30;
  // Each case opens a new dialog at a start name, with an entry to take values from or nullptr for
  // none. The act function works the open dialog, and check sees the result after OK.
  const struct {
    const char* start;
    const _PDF_WATERMARK_ITEM* entry;
    std::function<void(Dialog&)> act;
    std::function<void(const _PDF_WATERMARK_ITEM&)> check;
  } cases[] = {
      {"None", nullptr,
       [](Dialog& d) {
         // With no watermark chosen there is nothing to set, so font and position are disabled and
         // the result has position 0.
         EXPECT_FALSE(d.IsControlEnabled(CWaterMarkControlDlg::kIdFont));
         EXPECT_FALSE(d.IsControlEnabled(CWaterMarkControlDlg::kIdPosition));
       },
       [](const _PDF_WATERMARK_ITEM& r) {
         EXPECT_EQ(r.Name, "None");
         EXPECT_EQ(r.TextValue.PosNo, 0);
       }},
      {"header", &handed,
       [](Dialog& d) {
         // The start name was given as "header"; it is matched without regard to case, and the
         // result carries the list's own spelling.
         EXPECT_EQ(d.ControlText(CWaterMarkControlDlg::kIdText), "Header");
         EXPECT_EQ(d.Selection(CWaterMarkControlDlg::kIdPosition), 1);
         EXPECT_EQ(d.Selection(CWaterMarkControlDlg::kIdFont), 9);
         EXPECT_EQ(d.ControlText(CWaterMarkControlDlg::kIdSize), "30");
       },
       [](const _PDF_WATERMARK_ITEM& r) {
         EXPECT_EQ(r.Name, "Header");
         EXPECT_EQ(r.Type, 1);
         EXPECT_EQ(r.TextValue.Text, "Header");
         EXPECT_EQ(r.TextValue.FontColor, 0x123456);
         EXPECT_EQ(r.TextValue.FontStyle, 2);
         EXPECT_EQ(r.TextValue.Angle, 30);
         EXPECT_EQ(r.TextValue.PosNo, 1);
       }},
      {"Page Number", nullptr,
       [](Dialog& d) {
         EXPECT_TRUE(d.IsControlVisible(CWaterMarkControlDlg::kIdFormat));
         EXPECT_FALSE(d.IsControlVisible(CWaterMarkControlDlg::kIdText));
         // A page number has one type only, so the attempt to choose type 1 falls back to 0.
         Choose(d, CWaterMarkControlDlg::kIdType, 1);
         EXPECT_EQ(d.Selection(CWaterMarkControlDlg::kIdType), 0);
         d.SetSelection(CWaterMarkControlDlg::kIdFormat, 4);
         // Size 200 and angle 400 are beyond what is usual and come back unchanged: the dialog
         // does not limit or wrap them.
         d.SetControlText(CWaterMarkControlDlg::kIdSize, "200");
         d.SetControlText(CWaterMarkControlDlg::kIdAngle, "400");
       },
       [](const _PDF_WATERMARK_ITEM& r) {
         EXPECT_EQ(r.Type, 0);
         EXPECT_EQ(r.PageNoStyle, 4);
         EXPECT_EQ(r.TextValue.Text, "");
         EXPECT_EQ(r.TextValue.FontSize, 200);
         EXPECT_EQ(r.TextValue.Angle, 400);
       }},
      {"Text", nullptr,
       [](Dialog& d) {
         // Answers the colour picker. 0xFF0000 is 255 * 65536 = 16711680, the number checked in
         // the result, so the value passes through without its bytes being swapped.
         platform::ui::SetColourScript([](std::uint32_t) { return std::optional<std::uint32_t>(0xFF0000); });
         d.ClickButton(CWaterMarkControlDlg::kIdColourButton);
       },
       [](const _PDF_WATERMARK_ITEM& r) { EXPECT_EQ(r.TextValue.FontColor, 16711680); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    CWaterMarkControlDlg dialog;
    dialog.SetStart(c.start, c.entry);
    // Lives for one turn of the loop, so each dialog is worked by its own case's script. It has to
    // be registered before DoModal, which returns only after the script has pressed OK.
    ScopedModalScript script(CWaterMarkControlDlg::kTemplateId, [&](Dialog& d) {
      c.act(d);
      d.ClickButton(platform::ui::kIdOk);
    });
    ASSERT_EQ(dialog.DoModal(), platform::ui::kIdOk);
    c.check(dialog.Result());
  }
}

}  // namespace
