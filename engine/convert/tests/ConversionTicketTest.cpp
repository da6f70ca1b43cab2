// Job and limitation tickets read into the conversion settings and the document.
#include "engine/settings/ConversionSettings.h"
#include "engine/convert/ConversionTicket.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/tests/RecordingErrorLog.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// ReadConversionTicket stores into the global settings as well as the document. The document is
// new for each test, but the global would carry values from one test to the next without the reset
// in SetUp.
class ConversionTicketTest : public ::testing::Test {
 protected:
  void SetUp() override { g_conversionSettings = S_PDF_ConversionSettings{}; }

  // Writes a ticket around the given parameter elements and returns its path. The text goes in as
  // raw XML, so a test can pass unknown or empty elements.
  std::string Ticket(const std::string& name, const std::string& parameters) {
    const auto path = m_dir / name;
    testsupport::WriteFile(path,
                           "<?xml version=\"1.0\"?>\n<Quorbis><Parameters>" + parameters + "</Parameters></Quorbis>\n");
    return path.string();
  }

  testsupport::TempDir m_dir{"ticket"};
  C_PDF_Document m_document{MakeResourceManager};
  RecordingErrorLog m_errors;
};

TEST_F(ConversionTicketTest, LimitationTicketOverridesTheJobTicket) {
  ASSERT_TRUE(ReadConversionTicket(
      Ticket("a.tik",
             "<InFilePath>/x</InFilePath><ConversionVariant>Text</ConversionVariant>"
             "<PagesAmountMax>20</PagesAmountMax><bForceSpaces>7</bForceSpaces><UseOCR></UseOCR>"
             "<PageRange>1,3-5</PageRange><DEFAULT_CONVERSION_FACTOR_DX>140</DEFAULT_CONVERSION_FACTOR_DX>"),
      m_document));
  // Read on top of the first ticket without a reset. PagesAmountMax drops from 20 to 5, while the
  // empty ConversionVariant leaves "Text" in place and the page range, which this ticket does not
  // mention, survives.
  ASSERT_TRUE(ReadConversionTicket(Ticket("a.tikl",
                                          "<PagesAmountMax>5</PagesAmountMax><bImagesToBkgrnd>0"
                                          "</bImagesToBkgrnd><ConversionVariant></ConversionVariant>"),
                                   m_document));
  EXPECT_EQ(m_document.conversionVariant, "Text");
  EXPECT_EQ(m_document.pageRange, "1,3-5");
  EXPECT_EQ(g_conversionSettings.PagesAmountMax, 5);
  // The ticket said 7: this switch is stored as 1.
  EXPECT_EQ(g_conversionSettings.bForceSpaces, 1);
  EXPECT_EQ(g_conversionSettings.bImagesToBkgrnd, 0);
  EXPECT_EQ(g_conversionSettings.UseOCR, 1);
  EXPECT_EQ(g_conversionSettings.DEFAULT_CONVERSION_FACTOR_DX, 140);
  EXPECT_TRUE(m_errors.lines.empty());
}

// The three tickets are read in sequence into the same settings, so what one leaves behind shows
// in the next. 0.5 inch becomes 0.5 * 72 = 36 points on the sides.
TEST_F(ConversionTicketTest, MarginsInsideOneInchSetAllFourMargins) {
  ASSERT_TRUE(ReadConversionTicket(Ticket("m.tik", "<Margins>0.5</Margins>"), m_document));
  EXPECT_DOUBLE_EQ(g_conversionSettings.MarginLeft, 36);
  EXPECT_DOUBLE_EQ(g_conversionSettings.MarginBottom, 36);
  ASSERT_TRUE(ReadConversionTicket(Ticket("m2.tik", "<Margins>2</Margins>"), m_document));
  EXPECT_DOUBLE_EQ(g_conversionSettings.Margins, 2);
  // The value 2 is kept in Margins itself but not spread to the sides: the 36 here is still the
  // one from the first ticket.
  EXPECT_DOUBLE_EQ(g_conversionSettings.MarginTop, 36);
  ASSERT_TRUE(ReadConversionTicket(Ticket("m3.tik", "<Margins></Margins>"), m_document));
  EXPECT_DOUBLE_EQ(g_conversionSettings.MarginRight, 0);
}

// KVLines says how many list entries are taken, and elements are handled in document order. With
// the list ahead of its count, nothing is stored and the first entry stays 0.
TEST_F(ConversionTicketTest, TemplateListsNeedTheirCountFirst) {
  ASSERT_TRUE(ReadConversionTicket(Ticket("early.tik", "<aVLines>1 2</aVLines><KVLines>3</KVLines>"), m_document));
  EXPECT_EQ(m_document.aVLines[0], 0);
  // Count 3 against four values: 600 and X are dropped. The double space after L yields no empty
  // entry, so index 1 is "R".
  ASSERT_TRUE(ReadConversionTicket(Ticket("t.tik",
                                          "<KVLines>3</KVLines><aVLines>10 200 400 600</aVLines>"
                                          "<aVLineTypes>L  R C X</aVLineTypes><YHLine1>9</YHLine1>"),
                                   m_document));
  EXPECT_EQ(m_document.aVLines[0], 10);
  EXPECT_EQ(m_document.aVLines[2], 400);
  EXPECT_EQ(m_document.aVLines[3], 0);
  EXPECT_EQ(m_document.aVLineTypes[1], "R");
  EXPECT_EQ(m_document.aVLineTypes[2], "C");
  EXPECT_EQ(m_document.aVLineTypes[3], "");
  EXPECT_EQ(m_document.YHLine1, 9);
  // A count above the document's columns stores no more than it holds.
  std::string many;
  // Builds "1 2 ... 150", so index k holds k + 1 and index 99 must hold 100.
  for (int k = 0; k < 150; ++k) {
    many += std::to_string(k + 1) + " ";
  }
  many.pop_back();
  ASSERT_TRUE(
      ReadConversionTicket(Ticket("big.tik", "<KVLines>150</KVLines><aVLines>" + many + "</aVLines>"), m_document));
  EXPECT_EQ(m_document.aVLines[99], 100);
}

TEST_F(ConversionTicketTest, UnknownOrMissingParametersFail) {
  // Reading stops at the unknown element, whose name differs from UseOCR just by case. The 2
  // before it has been stored already, the 3 after it is not reached.
  EXPECT_FALSE(
      ReadConversionTicket(Ticket("u.tik", "<UseOCR>2</UseOCR><usEOCR>3</usEOCR><UseOCR>3</UseOCR>"), m_document));
  EXPECT_EQ(g_conversionSettings.UseOCR, 2);
  ASSERT_EQ(m_errors.lines.size(), 1u);
  EXPECT_EQ(m_errors.lines[0], "Errors in the XML template nodes: Unknown node \tusEOCR");

  // A wrong root, a missing Parameters node and an empty one are reported with the same line.
  const char* noParameters[] = {"<Other><Parameters><UseOCR>2</UseOCR></Parameters></Other>",
                                "<Quorbis><Settings/></Quorbis>", "<Quorbis><Parameters/></Quorbis>"};
  for (const char* text : noParameters) {
    m_errors.lines.clear();
    testsupport::WriteFile(m_dir / "p.tik", text);
    EXPECT_FALSE(ReadConversionTicket((m_dir / "p.tik").string(), m_document)) << text;
    EXPECT_EQ(m_errors.lines, std::vector<std::string>{"Error in JT conversion file: no Quorbis/Parameters node"});
  }
}

TEST_F(ConversionTicketTest, UnreadableTicketsThrowAfterTheirLine) {
  testsupport::WriteFile(m_dir / "bad.tik", "<Quorbis><Parameters>");
  // Unclosed XML, a file that does not exist and a folder in place of a file.
  const std::string paths[] = {(m_dir / "bad.tik").string(), (m_dir / "missing.tik").string(), m_dir.path()};
  for (const std::string& path : paths) {
    m_errors.lines.clear();
    try {
      ReadConversionTicket(path, m_document);
      // Reached only when the call returned normally, which is the failure here.
      ADD_FAILURE() << path;
    } catch (const C_PDF_Exception& e) {
      EXPECT_EQ(e.code, PDF_ERR_INTERNAL);
    }
    EXPECT_EQ(m_errors.lines, std::vector<std::string>{"Failed to load DOM for JT file"}) << path;
  }
}

TEST_F(ConversionTicketTest, ExternalEntitiesAreNeverRead) {
  testsupport::WriteFile(m_dir / "secret.txt", "SECRET");
  const std::string entity = "<!DOCTYPE q [<!ENTITY e SYSTEM \"" + (m_dir / "secret.txt").string() +
                             "\">]><Quorbis><Parameters><PageRange>&e;</PageRange></Parameters></Quorbis>";
  testsupport::WriteFile(m_dir / "e.tik", entity);
  // Both outcomes are accepted, a refused ticket or one read without the entity. What counts is
  // that the other file's text never reaches the page range.
  try {
    ReadConversionTicket((m_dir / "e.tik").string(), m_document);
  } catch (const C_PDF_Exception&) {
  }
  EXPECT_EQ(m_document.pageRange.find("SECRET"), std::string::npos);
}

}  // namespace
