// The conversion ticket dialogs driven by scripts, their tickets read by the
// engine's ticket reader.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Pickers.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "engine/settings/ConversionSettings.h"
#include "engine/convert/ConversionTicket.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "server/ui/TicketDlgs.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "server/ui/tests/TicketTestSupport.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

namespace {

// The dialogs write tickets and the engine's reader loads them back, putting the variant in the
// document and the other values checked here in the global g_conversionSettings. Pick sets the
// answer the save picker will give, so it comes before the dialog runs.
class ConversionTicketDlgTest : public ticket_test::TicketDialogTest {
 protected:
  void SetUp() override {
    ticket_test::TicketDialogTest::SetUp();
    // The reader fills this global, so values from an earlier test would otherwise still be there.
    g_conversionSettings = S_PDF_ConversionSettings{};
  }
};

using ticket_test::Choose;

// ---- conversion tickets

TEST_F(ConversionTicketDlgTest, FreshOptionsWriteTheBuiltInTicketWhichTheEngineReads) {
  // The name is picked with an upper-case extension; the ticket is saved and remembered as
  // letter.tikd.
  Pick(P("letter.TIKD"));
  Options options;
  ScopedModalScript script(Options::kTemplateId, [](Dialog& d) { d.ClickButton(platform::ui::kIdOk); });
  ASSERT_EQ(options.DoModal(), platform::ui::kIdOk);
  EXPECT_EQ(g_lastTicketPath, P("letter.tikd"));
  // The whole file is compared byte for byte, line ends and element order included, so a change to
  // the writer's output shows here. The text ends without a line break.
  EXPECT_EQ(testsupport::ReadFile(P("letter.tikd")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Quorbis>\r\n\t<Parameters>\r\n"
            "\t\t<InFilePath>%FilePath%</InFilePath>\r\n\t\t<OutFolder></OutFolder>\r\n"
            "\t\t<PageRange></PageRange>\r\n\t\t<ConversionVariant>WordStand</ConversionVariant>\r\n"
            "\t\t<Margins>0.000000</Margins>\r\n\t\t<Column_Paragraph_Min_Width>2160</Column_Paragraph_Min_Width>\r\n"
            "\t\t<bImagesToBkgrnd>1</bImagesToBkgrnd>\r\n\t\t<VectorGraphicsToRTF>0</VectorGraphicsToRTF>\r\n"
            "\t\t<bTrailMinusesExcel>0</bTrailMinusesExcel>\r\n\t\t<bUseBWforUnknownColors>0</bUseBWforUnknownColors>\r\n"
            "\t\t<bEuropNumbers>0</bEuropNumbers>\r\n\t\t<bForceSpaces>1</bForceSpaces>\r\n"
            "\t\t<bEliminateRepeatedChars>1</bEliminateRepeatedChars>\r\n\t\t<bKeepSeparateUSD>0</bKeepSeparateUSD>\r\n"
            "\t\t<DEFAULT_CONVERSION_FACTOR_DX>125</DEFAULT_CONVERSION_FACTOR_DX>\r\n\t\t<UseOCR>1</UseOCR>\r\n"
            "\t\t<Excel_Fonts>1</Excel_Fonts>\r\n\t\t<Excel_Spacing>1</Excel_Spacing>\r\n"
            "\t\t<Excel_Single_Worksheet>1</Excel_Single_Worksheet>\r\n\t\t<YHLine1>20</YHLine1>\r\n"
            "\t\t<YHLine2>20</YHLine2>\r\n\t\t<KVLines>-1</KVLines>\r\n\t\t<aVLineTypes></aVLineTypes>\r\n"
            "\t</Parameters>\r\n</Quorbis>");
  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(ReadConversionTicket(g_lastTicketPath, document));
  EXPECT_EQ(document.conversionVariant, "WordStand");
  // The width is in twips, 1440 to the inch, so 2160 is 1.5 inches.
  EXPECT_EQ(g_conversionSettings.Column_Paragraph_Min_Width, 2160);
  EXPECT_EQ(g_conversionSettings.UseOCR, 1);
}

TEST_F(ConversionTicketDlgTest, EveryConversionTypeAndChoiceGivesATicketTheEngineAccepts) {
  // type is the index in the conversion type box. The flags say what it leaves enabled: European
  // numbers only for ExcelAuto, the margin for the three Word variants, the column width only for
  // WordStand, background images for WordStand and WordFrames.
  const struct {
    int type;
    const char* variant;
    bool excelEnabled, marginEnabled, widthEnabled, imagesEnabled;
  } types[] = {{0, "WordStand", false, true, true, true},     {1, "WordFrames", false, true, false, true},
               {2, "WordSimple", false, true, false, false},  {3, "ExcelAuto", true, false, false, false},
               {4, "Text", false, false, false, false},       {5, "SearchablePDF", false, false, false, false}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.variant);
    const std::string path = P(std::string(t.variant) + ".tikd");
    Pick(path);
    Options options;
    ScopedModalScript script(Options::kTemplateId, [&](Dialog& d) {
      Choose(d, Options::kIdType, t.type);
      EXPECT_EQ(d.IsControlEnabled(Options::kIdEuropean), t.excelEnabled);
      EXPECT_EQ(d.IsControlEnabled(Options::kIdMargin), t.marginEnabled);
      EXPECT_EQ(d.IsControlEnabled(Options::kIdColumnWidth), t.widthEnabled);
      EXPECT_EQ(d.IsControlEnabled(Options::kIdImagesToBackground), t.imagesEnabled);
      // Disabled controls keep their values, and they are written.
      d.SetControlText(Options::kIdMargin, "0.25");
      // These choices differ from the fresh ticket, so the values read back prove they were
      // written: 30 for the gap instead of 125, 2 for OCR instead of 1, 1 for European numbers
      // instead of 0.
      d.SetChecked(Options::kIdGapSmallest, true);
      d.SetChecked(Options::kIdForceOcr, true);
      d.SetChecked(Options::kIdEuropean, true);
      d.ClickButton(platform::ui::kIdOk);
    });
    ASSERT_EQ(options.DoModal(), platform::ui::kIdOk);
    // Each pass expects the same settings, so without this reset a ticket that lacked one could
    // pass on what the previous pass left behind.
    g_conversionSettings = S_PDF_ConversionSettings{};
    C_PDF_Document document{MakeResourceManager};
    ASSERT_TRUE(ReadConversionTicket(path, document));
    EXPECT_EQ(document.conversionVariant, t.variant);
    EXPECT_DOUBLE_EQ(g_conversionSettings.Margins, 0.25);
    EXPECT_EQ(g_conversionSettings.DEFAULT_CONVERSION_FACTOR_DX, 30);
    EXPECT_EQ(g_conversionSettings.UseOCR, 2);
    EXPECT_EQ(g_conversionSettings.bEuropNumbers, 1);
  }
}

TEST_F(ConversionTicketDlgTest, MarginAndColumnWidthAreRangeChecked) {
  // A margin of exactly 1 and a width of exactly 10 are accepted. The width is written in whole
  // twips: 2.0003 inches is 2880.432, written as 2880. Text without a number reads as 0, which is
  // a valid margin but too small a width.
  const struct {
    // "nan" parses to a value that compares false with both limits, so the dialog's check has to
    // demand a value inside the range; asking only whether it is below 0 or above 1 would let it
    // through.
    const char* margin;
    const char* width;
    const char* refusal;  // nullptr: written
    const char* marginText;
    int twips;
  } cases[] = {
      {"1", "1.5", nullptr, "1.000000", 2160},
      {" 0.5 ", "2.0003", nullptr, "0.500000", 2880},
      {"abc", "10", nullptr, "0.000000", 14400},
      {"1.01", "1.5", "Valid Range for Word Page Margins is from 0 to 1 inch, inclusive.", nullptr, 0},
      {"-0.1", "1.5", "Valid Range for Word Page Margins is from 0 to 1 inch, inclusive.", nullptr, 0},
      {"nan", "1.5", "Valid Range for Word Page Margins is from 0 to 1 inch, inclusive.", nullptr, 0},
      {"0", "abc", "Min Word column paragraph width should be between 1 and 10 inches", nullptr, 0},
      {"0", "1e999", "Min Word column paragraph width should be between 1 and 10 inches", nullptr, 0},
      {"0", "10.01", "Min Word column paragraph width should be between 1 and 10 inches", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.margin) + " / " + c.width);
    // A marker that no save here produces, so an untouched path can be told from a rewritten one.
    g_lastTicketPath = "before";
    const std::string path = P("m.tikd");
    // The cases share one file name; a ticket left by an accepted case would make a refused one
    // look written.
    fs::remove(path);
    Pick(path);
    RecordedBoxes boxes;
    Options options;
    ScopedModalScript script(Options::kTemplateId, [&](Dialog& d) {
      d.SetControlText(Options::kIdMargin, c.margin);
      d.SetControlText(Options::kIdColumnWidth, c.width);
      d.ClickButton(platform::ui::kIdOk);
      // A refusal keeps the dialog open with the operator's values.
      if (c.refusal) {
        EXPECT_TRUE(options.IsRunning());
        EXPECT_EQ(d.ControlText(Options::kIdMargin), c.margin);
      }
    });
    // After a refusal the script ends with the dialog still open, and DoModal then returns
    // kIdCancel.
    const int result = options.DoModal();
    if (c.refusal) {
      EXPECT_EQ(result, platform::ui::kIdCancel);
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].text, c.refusal);
      EXPECT_EQ(boxes.boxes[0].caption, "Tarnwell Quorbis Message");
      EXPECT_FALSE(fs::exists(path));
      EXPECT_EQ(g_lastTicketPath, "before");
    } else {
      ASSERT_EQ(result, platform::ui::kIdOk);
      const std::string text = testsupport::ReadFile(path);
      EXPECT_NE(text.find(std::string("<Margins>") + c.marginText + "</Margins>"), std::string::npos);
      // The bracket after the number closes the match, so 2160 cannot pass for 21600.
      EXPECT_NE(text.find("<Column_Paragraph_Min_Width>" + std::to_string(c.twips) + "<"), std::string::npos);
    }
  }
}

// The rule is that images do not stay in the background without the vector graphics. Both boxes
// start ticked, so the first click clears.
TEST_F(ConversionTicketDlgTest, BackgroundBoxesGoTogether) {
  Options options;
  ScopedModalScript script(Options::kTemplateId, [](Dialog& d) {
    d.ClickButton(Options::kIdVectorToBackground);  // cleared: images leave the background too
    EXPECT_FALSE(d.IsChecked(Options::kIdVectorToBackground));
    EXPECT_FALSE(d.IsChecked(Options::kIdImagesToBackground));
    d.ClickButton(Options::kIdImagesToBackground);  // set: vector graphics follow
    EXPECT_TRUE(d.IsChecked(Options::kIdImagesToBackground));
    EXPECT_TRUE(d.IsChecked(Options::kIdVectorToBackground));
  });
  EXPECT_EQ(options.DoModal(), platform::ui::kIdCancel);
}

TEST_F(ConversionTicketDlgTest, CancelledOrFailedSavesKeepTheDialogOpenAndWriteNothing) {
  // The empty answer is a cancelled picker; the other names a folder that does not exist, so the
  // save fails when the file is written.
  for (const std::optional<std::string>& answer : {std::optional<std::string>(), std::optional<std::string>(P("no/such/folder/x"))}) {
    Pick(answer);
    RecordedBoxes boxes;
    Options options;
    ScopedModalScript script(Options::kTemplateId, [&](Dialog& d) {
      d.ClickButton(platform::ui::kIdOk);
      EXPECT_TRUE(options.IsRunning());
    });
    EXPECT_EQ(options.DoModal(), platform::ui::kIdCancel);
    // Both ways out leave the remembered path as it was; a ticket that was not written must not
    // become the last one.
    EXPECT_EQ(g_lastTicketPath, "before");
    // Only a file that cannot be written is worth a word.
    EXPECT_EQ(boxes.boxes.size(), answer ? 1u : 0u);
    if (answer) {
      EXPECT_EQ(boxes.boxes[0].text, "Cannot save Job Ticket file");
    }
  }
}

TEST_F(ConversionTicketDlgTest, PageLimitIsCheckedAndWrittenExactly) {
  // 0 and 10000 are both allowed. Reading stops at the first character that is not a digit, so
  // 12ab counts as 12. Twenty nines do not fit in 64 bits and are still reported as too large, and
  // blanks count as empty.
  const struct {
    const char* typed;
    const char* refusal;
    const char* written;
  } cases[] = {
      {"0", nullptr, "0"},
      {"10000", nullptr, "10000"},
      {"12ab", nullptr, "12"},
      {"10001", "Value cannot be greater than 10000", nullptr},
      {"99999999999999999999", "Value cannot be greater than 10000", nullptr},
      {"-1", "Value cannot be less than 0", nullptr},
      {"   ", "Value cannot be empty!", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    g_lastTicketPath = "before";
    const std::string path = P("limit.tikl");
    fs::remove(path);
    // Picked with an upper-case extension; path above holds the lower-case name the ticket must
    // end up under.
    Pick(P("limit.TIKL"));
    RecordedBoxes boxes;
    MaxPagesAmountDlg dialog;
    ScopedModalScript script(MaxPagesAmountDlg::kTemplateId, [&](Dialog& d) {
      d.SetControlText(MaxPagesAmountDlg::kIdMaximum, c.typed);
      d.ClickButton(platform::ui::kIdOk);
    });
    const int result = dialog.DoModal();
    if (c.refusal) {
      EXPECT_EQ(result, platform::ui::kIdCancel);
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].text, c.refusal);
      EXPECT_FALSE(fs::exists(path));
      EXPECT_EQ(g_lastTicketPath, "before");
      continue;
    }
    ASSERT_EQ(result, platform::ui::kIdOk);
    EXPECT_EQ(g_lastTicketPath, path);
    // Also compared byte for byte. The closing Parameters line ends in a bare newline here, while
    // the conversion ticket has a carriage return there too.
    EXPECT_EQ(testsupport::ReadFile(path),
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Quorbis>\r\n"
                          "\t<Parameters>\r\n\t\t<InFilePath>%FilePath%</InFilePath>\r\n"
                          "\t\t<OutFolder></OutFolder>\r\n\t\t<PagesAmountMax>") +
                  c.written + "</PagesAmountMax>\r\n\t</Parameters>\n</Quorbis>");
    // Cleared so that the limit can only come from this ticket, not from the case before.
    g_conversionSettings = S_PDF_ConversionSettings{};
    C_PDF_Document document{MakeResourceManager};
    ASSERT_TRUE(ReadConversionTicket(path, document));
    EXPECT_EQ(std::to_string(g_conversionSettings.PagesAmountMax), c.written);
  }
}

}  // namespace
