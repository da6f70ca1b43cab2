// The creation-ticket section readers: each element name reaches its field
// with its value conversion, marks decide the security parts, and texts are
// kept to the fields' size.

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/xml/XmlDocument.h"
#include "server/core/tickets/TicketSectionReaders.h"

namespace {

using platform::xml::XmlDocument;
using platform::xml::XmlNode;

// The section element of `xml` (a document whose root is the section).
class Section {
 public:
  // A fatal ASSERT does not compile in a constructor, because it returns from the function it
  // stands in. Text that fails to parse is therefore reported here with the XML, and the test runs
  // on into its own checks.
  explicit Section(const std::string& xml) { EXPECT_TRUE(doc_.loadXML(xml)) << xml; }
  [[nodiscard]] XmlNode Element() const { return doc_.documentElement(); }

 private:
  XmlDocument doc_;
};

TEST(TicketValueTest, NumbersReadLikeAtoiHeldToTheIntRange) {
  // Leading blanks are skipped, one sign is taken, and digits count up to the first other
  // character, so "8.50" gives 8 and "  -12abc" gives -12. In "- 3" a blank follows the sign, so
  // no digit is reached and the value is 0. The two twenty-digit texts pin the clamping;
  // 2147483647 is the largest value that fits without it.
  const struct {
    const char* text;
    int value;
  } cases[] = {{"4", 4},
               {"x", 0},
               {"", 0},
               {"  -12abc", -12},
               {"+7", 7},
               {"8.50", 8},
               {"45.7", 45},
               {"99999999999999999999", INT_MAX},
               {"-99999999999999999999", INT_MIN},
               {"2147483647", INT_MAX},
               {"- 3", 0}};
  for (const auto& c : cases) EXPECT_EQ(TicketNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(TicketValueTest, TextsKeep259BytesWithoutSplittingACharacter) {
  EXPECT_EQ(TicketText(std::string(300, 'T')), std::string(259, 'T'));
  // "é" is two bytes; 258 + 2 would end past the field, so the character goes.
  std::string text(258, 'a');
  // The 258 letters leave one byte of the 259. A plain cut would keep C3 and drop A9, leaving half
  // a character, so the result ends one byte short and "tail" does not move up into the gap. The
  // escape \xA9 ends at "t" only because that is no hex digit; a following text starting with a to
  // f would be taken into it.
  text += "\xC3\xA9tail";
  EXPECT_EQ(TicketText(text), std::string(258, 'a'));
}

TEST(TicketValueTest, PlaceholdersAreFilledInOncePerOccurrence) {
  // Matching runs from left to right without overlap. In "%JTFilePath%JTFilePath%" the middle
  // percent sign closes the first placeholder, so the rest has no opening sign and stays as text.
  // An unclosed placeholder is left as it stands, and an empty value simply removes the
  // placeholder.
  const struct {
    const char* text;
    const char* value;
    const char* filled;
  } cases[] = {{"", "v", ""},
               {"%JTFilePath%", "/out", "/out"},
               {"a%JTFilePath%b%JTFilePath%", "/out", "a/outb/out"},
               {"%JTFilePath%%JTFilePath%", "/o", "/o/o"},
               {"%JTFilePath", "/out", "%JTFilePath"},
               {"%JTFilePath%JTFilePath%", "v", "vJTFilePath%"},
               // What is put in is not searched again.
               {"%JTFilePath%/x", "%JTFilePath%", "%JTFilePath%/x"},
               {"a%JTFilePath%b", "", "ab"}};
  for (const auto& c : cases) EXPECT_EQ(FillPlaceholder(c.text, "%JTFilePath%", c.value), c.filled) << c.text;

  // As many as a ticket from outside may hold.
  constexpr std::size_t kTokens = 200000;
  // The text grows to 200000 times 19 bytes, 3.8 million in all, and each 12-byte placeholder
  // becomes 8 bytes. A fill that moved the whole tail at every replacement would take quadratic
  // time. No time limit is checked, so such a change shows only as a very slow test.
  std::string text;
  std::string expected;
  for (std::size_t i = 0; i < kTokens; ++i) {
    text += "<a>%JTFilePath%</a>";
    expected += "<a>/srv/out</a>";
  }
  EXPECT_EQ(FillPlaceholder(text, "%JTFilePath%", "/srv/out"), expected);
}

TEST(TicketSectionReaderTest, GeneralSectionValueTable) {
  _PDF_DOC_INFO r;
  Section s("<PDFGeneral Mark=\"1\"><Version>x</Version><Title>" + std::string(300, 'T') +
            "</Title><Subject>S</Subject><Author>A &amp; B</Author><Keywords>k</Keywords>"
            "<Creator>ignored</Creator></PDFGeneral>");
  EXPECT_TRUE(ReadJobTicketPDFGeneral(s.Element(), r));
  EXPECT_EQ(r.PDFVersion, 0);
  EXPECT_EQ(r.Title, std::string(259, 'T'));
  EXPECT_EQ(r.Subject, "S");
  EXPECT_EQ(r.Author, "A & B");
  EXPECT_EQ(r.Keywords, "k");
  // The ticket does carry a Creator element, but the reader does not take it over, so the field
  // stays empty.
  EXPECT_EQ(r.Creator, "");

  // A later element of the same name wins; fields not named keep their value.
  _PDF_DOC_INFO again;
  again.Subject = "kept";
  // The section has no Mark of its own and is still read with success: this reader does not look
  // at it, so checking it is left to the caller.
  Section twice("<PDFGeneral><Version>4</Version><Version>3</Version></PDFGeneral>");
  EXPECT_TRUE(ReadJobTicketPDFGeneral(twice.Element(), again));
  EXPECT_EQ(again.PDFVersion, 3);
  EXPECT_EQ(again.Subject, "kept");
}

TEST(TicketSectionReaderTest, SecurityMarksDecideTheirParts) {
  _PDF_SECURITY_INFO r;
  // Set beforehand to show that a part marked 0 leaves its text field untouched instead of
  // clearing it or storing "never".
  r.PasswdChangeString = "before";
  // Print stands here twice and its parent decides the field: inside BIT128 it sets AllowPrint2,
  // directly below Security it sets AllowPrint1. The direct one is 2, which does not count as
  // allowed, so AllowPrint1 ends as 0.
  Section s(
      "<Security Mark=\"1\"><BIT128 Mark=\"1\"><Print>1</Print><Screen>2</Screen><Fill>1</Fill>"
      "<Assembly>0</Assembly></BIT128><PasswdOpen Mark=\"1\">open\\\\</PasswdOpen>"
      "<PasswdChange Mark=\"0\">never</PasswdChange><Print>2</Print><Copy>1</Copy>"
      "<ModifyDoc>1</ModifyDoc><ModifyCom>0</ModifyCom></Security>");
  ASSERT_TRUE(ReadJobTicketSecurity(s.Element(), r));
  EXPECT_EQ(r.UseSecurity, 1);  // the section asks for encryption
  EXPECT_EQ(r.Is128BIT, 1);
  EXPECT_EQ(r.AllowPrint2, 1);
  EXPECT_EQ(r.AllowScreen, 0);  // only 1 counts as allowed
  EXPECT_EQ(r.AllowFill, 1);
  EXPECT_EQ(r.AllowAssembly, 0);
  EXPECT_EQ(r.PasswdOpen, 1);
  EXPECT_EQ(r.PasswdOpenString, "open\\\\");  // every character kept
  EXPECT_EQ(r.PasswdChange, 0);
  EXPECT_EQ(r.PasswdChangeString, "before");
  EXPECT_EQ(r.AllowPrint1, 0);
  EXPECT_EQ(r.AllowCopy, 1);
  EXPECT_EQ(r.AllowModify1, 1);
  EXPECT_EQ(r.AllowModify2, 0);

  // BIT128 off ignores its children.
  _PDF_SECURITY_INFO off;
  Section s40("<Security><BIT128 Mark=\"0\"><Print>1</Print></BIT128></Security>");
  ASSERT_TRUE(ReadJobTicketSecurity(s40.Element(), off));
  EXPECT_EQ(off.Is128BIT, 0);
  EXPECT_EQ(off.AllowPrint2, 0);

  // A section that says so asks for a PDF without encryption.
  _PDF_SECURITY_INFO none;
  // UseSecurity comes first and a marked BIT128 follows, so this also shows that a later security
  // part does not switch encryption back on, while its own flag is still recorded.
  Section plain("<Security><UseSecurity>0</UseSecurity><BIT128 Mark=\"1\"></BIT128></Security>");
  ASSERT_TRUE(ReadJobTicketSecurity(plain.Element(), none));
  EXPECT_EQ(none.UseSecurity, 0);
  EXPECT_EQ(none.Is128BIT, 1);
}

TEST(TicketSectionReaderTest, SecurityPartWithoutMarkFailsTheSection) {
  for (const char* part : {"BIT128", "PasswdOpen", "PasswdChange"}) {
    _PDF_SECURITY_INFO r;
    // Copy stands before the faulty part and Print after it, so the two fields show where reading
    // stopped. The record is filled in place and not rolled back, so after a false return a caller
    // holds a partly filled one.
    Section s(std::string("<Security><Copy>1</Copy><") + part + ">x</" + part + "><Print>1</Print></Security>");
    EXPECT_FALSE(ReadJobTicketSecurity(s.Element(), r)) << part;
    EXPECT_EQ(r.AllowCopy, 1) << "values before the fault stay";
    EXPECT_EQ(r.AllowPrint1, 0) << "nothing after the fault is read";
  }
}

TEST(TicketSectionReaderTest, RealsAndWholeReals) {
  _PDF_PAGE_SETUP page;
  Section p(
      "<PageSetup><PaperNo>4</PaperNo><PaperW>8.50</PaperW><PaperH>abc</PaperH><Scaling>75</Scaling>"
      "</PageSetup>");
  ASSERT_TRUE(ReadJobTicketPageSetup(p.Element(), page));
  EXPECT_EQ(page.PaperNo, 4);
  EXPECT_DOUBLE_EQ(page.PaperW, 8.5);
  EXPECT_DOUBLE_EQ(page.PaperH, 0.0);
  EXPECT_EQ(page.Scaling, 75);

  _PDF_WATERMARK_SETTING setting;
  _PDF_WATERMARK_ITEM item;
  // One section fills two records, and the prefixes TextValue_ and ImageValue_ lead to the nested
  // parts of the item. Angle and Width are stored as reals but cut to whole numbers toward zero:
  // 45.7 gives 45 and -2.9 gives -2, not -3. PaperW above keeps its fraction.
  Section w(
      "<WatermarkOptions><WatermarkID>2</WatermarkID><Opacity>50</Opacity><Name>Draft</Name>"
      "<TextValue_Angle>45.7</TextValue_Angle><TextValue_Font>Arial</TextValue_Font>"
      "<TextValue_nFont>3</TextValue_nFont><ImageValue_Width>-2.9</ImageValue_Width>"
      "<ImageValue_File>/srv/logo.png</ImageValue_File><ImageValue_Unit>1</ImageValue_Unit>"
      "</WatermarkOptions>");
  ASSERT_TRUE(ReadJobTicketWatermark(w.Element(), setting, item));
  EXPECT_EQ(setting.WatermarkID, 2);
  EXPECT_EQ(setting.Opacity, 50);
  EXPECT_EQ(item.Name, "Draft");
  EXPECT_DOUBLE_EQ(item.TextValue.Angle, 45.0);
  EXPECT_EQ(item.TextValue.Font, "Arial");
  EXPECT_EQ(item.TextValue.nFont, 3);
  EXPECT_DOUBLE_EQ(item.ImageValue.Width, -2.0);
  EXPECT_EQ(item.ImageValue.File, "/srv/logo.png");
  EXPECT_EQ(item.ImageValue.Unit, 1);
}

TEST(TicketSectionReaderTest, EverySectionReachesItsRecordThroughTheDispatcher) {
  // One settings object takes all the sections in turn, and its values are checked only after the
  // loop, so a reader that overwrote another section's record would show up there.
  JobPdfSettings s;
  const struct {
    JobPdfSection section;
    const char* xml;
  } cases[] = {
      {JobPdfSection::kFileOptions,
       "<FileOptions><AutoRotatePages>2</AutoRotatePages><Resolution>3</Resolution>"
       "<Ascii85EncodePages>1</Ascii85EncodePages></FileOptions>"},
      {JobPdfSection::kFontOptions,
       "<FontOptions><EmbedAllFonts>1</EmbedAllFonts><SubsetFonts>1</SubsetFonts>"
       "<Percentage>80</Percentage></FontOptions>"},
      {JobPdfSection::kColorOptions,
       "<ColorOptions><CMYKTORGB>1</CMYKTORGB><ColorModel>2</ColorModel>"
       "</ColorOptions>"},
      {JobPdfSection::kDisplay,
       "<DisplayOptions><HideUI>1</HideUI><OpenAction_Zoom>6</OpenAction_Zoom>"
       "</DisplayOptions>"},
      {JobPdfSection::kOtherSettings,
       "<PDFOtherSettings><Length1>9</Length1><MergeStr1>\"/a.pdf\"</MergeStr1>"
       "<SplitByPage>3</SplitByPage><Stitch>1</Stitch></PDFOtherSettings>"},
      {JobPdfSection::kCompression,
       "<PDFCompression><CompressText>1</CompressText>"
       "<MonoChromeImages_Resolution>600</MonoChromeImages_Resolution>"
       "</PDFCompression>"},
  };
  for (const auto& c : cases) {
    Section section(c.xml);
    JobPdfSection found;
    // This must be fatal: found has no initial value, and the comparison below would read it unset
    // if the name were not recognised.
    ASSERT_TRUE(SectionForElement(section.Element().nodeName(), found)) << c.xml;
    EXPECT_EQ(found, c.section);
    EXPECT_TRUE(ReadJobTicketSection(section.Element(), c.section, s)) << c.xml;
  }
  EXPECT_EQ(s.fileOptions.AutoRotatePages, 2);
  EXPECT_EQ(s.fileOptions.Resolution, 3);
  EXPECT_EQ(s.fileOptions.Ascii85EncodePages, 1);
  EXPECT_EQ(s.fontOptions.Percentage, 80);
  EXPECT_EQ(s.colorOptions.ColorModel, 2);
  EXPECT_EQ(s.display.HideUI, 1);
  EXPECT_EQ(s.display.OpenAction_Zoom, 6);
  EXPECT_EQ(s.otherSettings.Length1, 9);
  // The quotation marks belong to the stored value; the reader does not strip them.
  EXPECT_EQ(s.otherSettings.MergeStr1, "\"/a.pdf\"");
  // An optional field lets a merge text the ticket never named be told apart from one that was
  // named but empty.
  EXPECT_FALSE(s.otherSettings.MergeStr2.has_value());
  EXPECT_EQ(s.otherSettings.SplitByPage, 3);
  EXPECT_EQ(s.compression.CompressText, 1);
  EXPECT_EQ(s.compression.MonoChromeImages_Resolution, 600);
}

TEST(TicketSectionReaderTest, MarkIsTheNumberOne) {
  // The value is compared as a number, so " 1" and "01" count as marked, while 2 does not although
  // it is not zero. Attribute names are case-sensitive, so "mark" is the same as no Mark. A
  // missing Mark simply reads as false here, whereas the security reader fails its section when
  // one of its three parts lacks it.
  const struct {
    const char* xml;
    bool marked;
  } cases[] = {{"<S Mark=\"1\"/>", true},
               {"<S Mark=\" 1\"/>", true},
               {"<S Mark=\"01\"/>", true},
               {"<S Mark=\"0\"/>", false},
               {"<S Mark=\"2\"/>", false},
               {"<S Mark=\"\"/>", false},
               {"<S/>", false},
               {"<S mark=\"1\"/>", false}};
  for (const auto& c : cases) {
    Section s(c.xml);
    EXPECT_EQ(SectionMarked(s.Element()), c.marked) << c.xml;
  }
}

}  // namespace
