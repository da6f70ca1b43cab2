// Content snippets interpreted into operations and dumped; inline images;
// the page cache and the image-only decision.
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResourceRecords.h"
#include "testsupport/PdfFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A document to interpret snippets against (the interpreter needs its
// resource manager and object reader for inline images).
class Snippets : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test and runs this first; a failed assertion
  // here keeps the test body from running, so no snippet meets an unopened document.
  void SetUp() override {
    m_pdf = pdffixture::OnePage("");
    ASSERT_TRUE(m_document.OpenMemory(reinterpret_cast<const unsigned char*>(m_pdf.data()),
                                      static_cast<int64_t>(m_pdf.size())));
  }

  // Each call uses its own creator, and the returned list outlives it and belongs to the caller.
  // The resources are null, so a name in a snippet has nothing to be looked up in: operators keep
  // the bare name, and an unknown colour space of an inline image comes out as gray.
  std::unique_ptr<S_PDF_DisplayList> Interpret(const std::string& content) {
    C_PDF_Creator creator(&m_document);
    return creator.InterpretContent(content, nullptr);
  }

  // The operations, with the samples of inline images decoded as a
  // drawing that wants them would.
  std::vector<std::string> Dump(const std::string& content) {
    std::vector<std::string> out;
    const std::unique_ptr<S_PDF_DisplayList> list = Interpret(content);
    for (const S_PDF_DrawOp& op : list->ops) {
      // The samples have to be there before the description is made, because it prints their byte
      // count; an image that has just been interpreted still has empty data.
      if (op.image != nullptr) {
        ResourceManagerOf(m_document)->EnsureSamples(*op.image);
      }
      out.push_back(DescribeDrawOp(op));
    }
    return out;
  }

  // Declared before the document, so it is destroyed after it: the bytes handed to OpenMemory stay
  // alive as long as the document does.
  std::string m_pdf;
  C_PDF_Document m_document{MakeResourceManager};
};

// One row of a table test: name is printed on a mismatch, and ops holds the expected descriptions
// in order, one string per operation with its opcode number, its operator and the operands it
// kept.
struct S_SnippetCase {
  const char* name;
  std::string content;
  std::vector<std::string> ops;
};

// Operands are taken from the bottom of the stack, and an operator empties it. In "1 2 w cm", w
// takes 1 and cm finds nothing, yet both are recorded. In "1 0 0 1 0 0 xyz cm", xyz is a seventh
// operand behind the six that cm reads, while in "foo bar 5 w" the first operand is foo, which
// reads as 0.
TEST_F(Snippets, OperationsKeepTheirOperands) {
  // Gives "1 2 ... 60 " with a trailing space, so an operator can be appended directly. Only 51 to
  // 60 survive on the stack, and cm reads the first six of those, 51 to 56.
  std::string sixty;
  for (int k = 1; k <= 60; ++k) {
    sixty += std::to_string(k) + " ";
  }
  // The colour rows pin down the operand counts: sc and SC keep 1, 3 or 4 numbers and drop all of
  // them otherwise, whereas scn with two numbers keeps just the first. The last two rows end
  // early: an unclosed string or 600 open arrays swallow the rest, so the operators inside are not
  // recorded and only q remains.
  const std::vector<S_SnippetCase> cases = {
      {"state",
       "2 w 1 J 0 j 4 M [3] 0 d /Perceptual ri 1 i /GS1 gs",
       {"101 w 2", "102 J 1", "103 j 0", "104 M 4", "105 d", "106 ri", "107 i", "108 gs /GS1"}},
      {"save and matrix; Qq makes nothing", "q 1 0 0 1 72 -3.5 cm Qq Q", {"201 q", "203 cm 1 0 0 1 72 -3.5", "202 Q"}},
      {"paths",
       "1 2 m 3 4 l 1 2 3 4 5 6 c 1 2 3 4 v 1 2 3 4 y h 10 20 30 40 re S s f F f* B B* b b* n W W* n",
       {"301 m 1 2",
        "302 l 3 4",
        "303 c 1 2 3 4 5 6",
        "304 v 1 2 3 4",
        "305 y 1 2 3 4",
        "306 h",
        "307 re 10 20 30 40",
        "401 S",
        "402 s",
        "403 f",
        "404 F",
        "405 f*",
        "406 B",
        "407 B*",
        "408 b",
        "409 b*",
        "410 n",
        "501 W",
        "502 W*",
        "410 n"}},
      {"text",
       "BT /F1 12 Tf 1 Tc 2 Tw 90 Tz 14 TL 3 Tr 0.5 Ts 10 20 Td 1 2 TD 1 0 0 1 72 700 Tm T* ET",
       {"601 BT", "705 Tf /F1 12", "701 Tc 1", "702 Tw 2", "703 Tz 90", "704 TL 14", "706 Tr 3", "707 Ts 0.5",
        "801 Td 10 20", "802 TD 1 2", "803 Tm 1 0 0 1 72 700", "804 T*", "602 ET"}},
      {"showing",
       "(Hi) Tj (a\\)b) ' 1 2 (x y) \" [(A) -20 (B)] TJ",
       {"901 Tj (Hi)", "902 ' (a)b)", "903 \" 1 2 (x y)", "904 TJ [(A) -20 (B)]"}},
      {"colour",
       "/CS0 CS /DeviceRGB cs 0.5 G 0.25 g 1 0 0 RG 0 1 0 rg 0 0 0 1 K 1 0 0 0 k",
       {"1101 CS /CS0", "1102 cs /DeviceRGB", "1107 G 0.5", "1108 g 0.25", "1109 RG 1 0 0", "1110 rg 0 1 0",
        "1111 K 0 0 0 1", "1112 k 1 0 0 0"}},
      {"sc takes 1, 3 or 4",
       "0.5 sc 1 0 0 SC 1 2 3 4 sc 1 2 sc 1 2 3 4 5 SC",
       {"1105 sc 0.5", "1103 SC 1 0 0", "1105 sc 1 2 3 4", "1105 sc", "1103 SC"}},
      {"scn with a pattern name",
       "0.5 /P1 scn -0.5 /P1 scn 0.2 0.3 scn 0.2 .3 scn 1 2 3 /P2 SCN 1 2 3 4 SCN "
       "1 2 3 4 /P3 scn 7 scn 1 2 3 4 5 6 scn scn",
       {"1106 scn 0.5 /P1", "1106 scn -0.5 /P1", "1106 scn 0.2", "1106 scn 0.2", "1104 SCN 1 2 3 /P2",
        "1104 SCN 1 2 3 4", "1106 scn 1 2 3 4 /P3", "1106 scn 7", "1106 scn", "1106 scn"}},
      {"kept without operands",
       "/Sh0 sh 0 0 d0 0 0 1 1 0 0 d1 /Tag BMC /Tag <<>> BDC EMC /P MP /P /Q DP BX EX",
       {"1201 sh", "1001 d0", "1002 d1", "1503 BMC", "1504 BDC", "1505 EMC", "1501 MP", "1502 DP", "1601 BX",
        "1602 EX"}},
      {"old marked-content names", "MC BML BMD MCD", {"1602 EX", "1602 EX", "1602 EX", "1602 EX"}},
      {"XObject", "/Im1 Do", {"1401 Do /Im1"}},
      {"wrong count still records", "1 2 w cm", {"101 w 1", "203 cm"}},
      {"unknown operator becomes an operand", "1 0 0 1 0 0 xyz cm", {"203 cm 1 0 0 1 0 0"}},
      {"the stack keeps the last 10 of 60", sixty + "cm", {"203 cm 51 52 53 54 55 56"}},
      {"unknown keywords are operands", "% q\nfoo bar 5 w", {"101 w 0"}},
      {"a cut-off string ends the content", "q (never closed Q", {"201 q"}},
      {"nesting too deep takes the rest as an array", "q " + std::string(600, '[') + " 1 w", {"201 q"}},
  };
  for (const S_SnippetCase& c : cases) {
    EXPECT_EQ(Dump(c.content), c.ops) << c.name;
  }
}

// The flag follows the showing operators, not BT, Tf or Td. A TJ array needs at least one string
// in it, and ' and " count even outside BT and ET.
TEST_F(Snippets, TextShowingMarksTheList) {
  EXPECT_FALSE(Interpret("BT /F1 12 Tf 72 700 Td ET q Q")->hasText);
  EXPECT_FALSE(Interpret("BT [1 -2 3] TJ ET")->hasText);  // numbers only: nothing shown
  EXPECT_TRUE(Interpret("BT () Tj ET")->hasText);         // an empty string all the same
  EXPECT_TRUE(Interpret("BT [-5 (a)] TJ ET")->hasText);
  EXPECT_TRUE(Interpret("(x) '")->hasText);
  EXPECT_TRUE(Interpret("0 0 (x) \"")->hasText);
}

TEST_F(Snippets, StringsKeepEveryByte) {
  const std::string content = std::string("(a\\000b) Tj <00ff41> Tj");
  // The doubled backslash leaves the octal escape \000 for the content parser to turn into a zero
  // byte; the content itself holds no zero byte.
  auto list = Interpret(content);
  ASSERT_EQ(list->ops.size(), 2u);
  // The length of 3 is given because a view made from the bare literal would stop at the zero
  // byte.
  EXPECT_EQ(list->ops[0].Text(1), std::string_view("a\0b", 3));
  // For a string operand, Int gives the byte count, here 3 with the zero byte included, while
  // Number gives -1.0 below.
  EXPECT_EQ(list->ops[0].Int(1), 3);
  EXPECT_EQ(list->ops[0].Flag(1), 1);
  EXPECT_EQ(list->ops[1].Text(1), std::string_view("\x00\xff\x41", 3));
  EXPECT_EQ(list->ops[0].Number(1), -1.0);
}

// The rows fix where the data ends and what missing keys give. In "abEIcd" the inner EI is data,
// which makes 6 bytes for 6x1 at 8 bits; "xyzEI" ends after 3 although no space precedes EI. With
// no EI at all, "abc Q" is 5 bytes of data and its Q is no operation. A missing /BPC reads as -1,
// or as 1 for a mask, and a missing /CS prints as none.
TEST_F(Snippets, InlineImages) {
  const std::vector<S_SnippetCase> cases = {
      {"gray 2x2 then Q",
       "q BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q",
       {"201 q", "1301 BI image 2x2 bpc 8 cs DeviceGray bytes 4", "202 Q"}},
      {"long keys and RGB",
       "BI /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB ID abc EI 5 w",
       {"1301 BI image 1x1 bpc 8 cs DeviceRGB bytes 3", "101 w 5"}},
      {"EI inside the data",
       "BI /W 6 /H 1 /BPC 8 /CS /G ID abEIcd EI Q",
       {"1301 BI image 6x1 bpc 8 cs DeviceGray bytes 6", "202 Q"}},
      {"EI right after the data, then Q",
       "BI /W 3 /H 1 /BPC 8 ID xyzEI Q",
       {"1301 BI image 3x1 bpc 8 cs none bytes 3", "202 Q"}},
      {"mask inverted",
       "BI /IM true /D [1 0] /W 8 /H 1 ID \xf0 EI",
       {"1301 BI image 8x1 bpc 1 cs DeviceGray bytes 1 mask inverted"}},
      {"filtered data",
       "BI /W 3 /H 1 /BPC 8 /CS /G /F /AHx ID 414243> EI",
       {"1301 BI image 3x1 bpc 8 cs DeviceGray bytes 3"}},
      {"unknown colour-space name without resources is gray",
       "BI /W 1 /H 1 /CS /CS9 ID z EI",
       {"1301 BI image 1x1 bpc -1 cs DeviceGray bytes 1"}},
      {"no EI: the data ends with the content",
       "q BI /W 1 /H 1 ID abc Q",
       {"201 q", "1301 BI image 1x1 bpc -1 cs none bytes 5"}},
      {"no ID: no image", "q BI /W 1 /H 1", {"201 q"}},
  };
  for (const S_SnippetCase& c : cases) {
    EXPECT_EQ(Dump(c.content), c.ops) << c.name;
  }
  // The data is decoded when the samples are first wanted, not before.
  auto list = Interpret("BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 01020304> EI Q");
  ASSERT_NE(list->ops[0].image, nullptr);
  C_PDF_XObject& image = *list->ops[0].image;
  // A length of -1 with empty data is the state before decoding; EnsureSamples then fills the same
  // image in place, turning eight hex digits into four bytes.
  EXPECT_EQ(image.dataLength, -1);
  EXPECT_TRUE(image.data.empty());
  ResourceManagerOf(m_document)->EnsureSamples(image);
  EXPECT_EQ(image.data, (std::vector<uint8_t>{1, 2, 3, 4}));
  // A filter nobody decodes is refused when the image is read, as always:
  // the operation is abandoned.
  EXPECT_EQ(Dump("BI /W 1 /H 1 /F /NoSuchDecode ID z EI Q"), (std::vector<std::string>{"202 Q"}));
}

// Documents of n pages whose pages with a number in textPages show text.
std::string PagesWithText(int pages, const std::vector<int>& textPages) {
  // Object numbers are positions in this list plus one: the catalog is 1 and the page tree is 2,
  // left empty until the kids are known. Page n becomes object 2n+1 and its content 2n+2, so page
  // 1 is object 3 with content 4.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int page = 1; page <= pages; ++page) {
    // Must be taken before the page is pushed, since it predicts the number the page is about to
    // get; the content stream follows directly as the next object.
    const int pageObject = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(pageObject) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(pageObject + 1) + " 0 R >>");
    bool text = std::find(textPages.begin(), textPages.end(), page) != textPages.end();
    // The font /F1 is not in the empty /Resources dictionary below, but the page still counts as
    // showing text, because that depends on Tj alone.
    objects.push_back(pdffixture::Stream(text ? "BT /F1 9 Tf (page) Tj ET" : "q 10 0 0 10 0 0 cm Q"));
  }
  // The box and the resources stand on the tree node, and the pages inherit them.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
               " /MediaBox [0 0 100 100] /Resources << >> >>";
  return pdffixture::BuildPdf(objects);
}

class Pages : public ::testing::Test {
 protected:
  // Called by each test with its own document, as there is no SetUp here. The bytes are stored in
  // the member first because OpenMemory gets a pointer into them, and the page tree is built only
  // once the document is open.
  void Open(const std::string& pdf) {
    m_pdf = pdf;
    ASSERT_TRUE(m_document.OpenMemory(reinterpret_cast<const unsigned char*>(m_pdf.data()),
                                      static_cast<int64_t>(m_pdf.size())));
    m_document.BuildPageTree(false);
  }
  std::string m_pdf;
  C_PDF_Document m_document{MakeResourceManager};
};

TEST_F(Pages, ListsAreCachedByPageAndReleased) {
  Open(PagesWithText(3, {2}));
  C_PDF_Creator creator(&m_document);
  // Pages count from 1, so 0 and 4 both lie outside this three-page document and give null.
  EXPECT_EQ(creator.GetDisplayList(0), nullptr);
  EXPECT_EQ(creator.GetDisplayList(4), nullptr);
  S_PDF_DisplayList* second = creator.GetDisplayList(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->page, 2);
  EXPECT_TRUE(second->hasText);
  EXPECT_EQ(creator.GetDisplayList(2), second);  // interpreted once
  S_PDF_DisplayList* first = creator.GetDisplayList(1);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->hasText);
  // The highest page number interpreted, not the latest: page 1 was made after page 2.
  EXPECT_EQ(creator.HighestPage(), 2);
  EXPECT_EQ(creator.CachedLists(), 2u);
  creator.ReleaseDisplayList(2);  // the first list ever made stays
  EXPECT_EQ(creator.CachedLists(), 2u);
  creator.ReleaseDisplayList(1);
  EXPECT_EQ(creator.CachedLists(), 1u);
  // The same pointer again shows that page 2 stayed cached through both releases.
  EXPECT_EQ(creator.GetDisplayList(2), second);
}

// The environment variable overrides the source folder fixed at build time. The null check is
// needed because a std::string cannot be made from a null pointer.
std::string Fixture(const char* name) {
  const char* source = std::getenv("QUORBIS_SOURCE_DIR");
  return std::string(source != nullptr ? source : QUORBIS_SOURCE_DIR_DEFAULT) + "/testdata/image-only/" + name;
}

// Counted over ten pages, 2 with text are 0.2 and 3 are 0.3, so the two files sit on either side
// of the limit, and 0.3 itself already means not image-only.
TEST(ImageOnly, ThreeInTenPagesWithTextIsNotImageOnly) {
  struct S_Case {
    const char* file;
    bool imageOnly;
  };
  for (const S_Case& c : {S_Case{"12-pages-2-text.pdf", true}, S_Case{"12-pages-3-text.pdf", false}}) {
    // The result is stored in the document, so each file gets a new one.
    C_PDF_Document document{MakeResourceManager};
    ASSERT_TRUE(document.Open(Fixture(c.file))) << c.file;
    document.BuildPageTree(false);
    ASSERT_EQ(document.PageCount(), 12) << c.file;
    C_PDF_Creator creator(&document);
    creator.DetectImageOnly();
    EXPECT_EQ(document.imageOnly, c.imageOnly) << c.file;
    EXPECT_EQ(creator.CachedLists(), 10u) << c.file;  // only the first ten are looked at
  }
}

// The share is taken of the pages present: divided by ten, one text page would be 0.1 and the
// document would pass as image-only.
TEST_F(Pages, ImageOnlyCountsAgainstFewerPages) {
  Open(PagesWithText(3, {3}));  // 1 in 3 is above 0.3
  C_PDF_Creator creator(&m_document);
  creator.DetectImageOnly();
  EXPECT_FALSE(m_document.imageOnly);
}

}  // namespace
