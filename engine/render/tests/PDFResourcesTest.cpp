// Resource dictionaries over hand-written documents: sharing through the
// caches, recursion through Forms and Type 3 fonts, look-up fall-backs, the
// output-font table, the memory check and the initial graphics state.
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/tests/RecordingErrorLog.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFGraphicsState.h"
#include "engine/render/PDFMemoryProbe.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResources.h"
#include "testsupport/PdfFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using pdffixture::BuildPdf;
using pdffixture::Stream;

// Each test calls Open first and then PageResources, which makes the manager read a page's
// dictionary and everything it names. Most checks compare pointers and cache counts, because
// sharing shows only in those.
class ResourcesTest : public ::testing::Test {
 protected:
  void Open(const std::string& pdf) {
    // The bytes go into a member because OpenMemory gets a bare pointer to them. Being declared
    // before m_document, the string also outlives it, since members are destroyed in reverse
    // order.
    m_pdf = pdf;
    ASSERT_TRUE(m_document.OpenMemory(reinterpret_cast<const unsigned char*>(m_pdf.data()),
                                      static_cast<int64_t>(m_pdf.size())));
    m_document.BuildPageTree(false);
  }
  // Null when the document yields no page source; otherwise whatever dictionary that source holds,
  // so tests that expect one assert on it first.
  C_PDF_Resources* PageResources(int page) {
    C_PDF_PageSource* source = m_document.GetPageWithResources(page, true);
    return source != nullptr ? source->resources : nullptr;
  }
  C_PDF_ResourceManager& Manager() { return *ResourceManagerOf(m_document); }

  std::string m_pdf;
  C_PDF_Document m_document{MakeResourceManager};
};

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Page 1 and its Form Fm1 share one Resources dictionary (object 5), which
// names the Form itself; the Form's content names the font of that dictionary.
std::string SharedResources() {
  // Objects are numbered from 1 in list order, so the dictionary is 5, the font 6, the Form 7, the
  // ICC stream 8 and the array around it 9. Inserting an entry shifts every reference after it.
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents 4 0 R >>",
      Stream("q /Fm1 Do Q BT /F1 12 Tf (page) Tj ET"),
      "<< /Font << /F1 6 0 R >> /XObject << /Fm1 7 0 R >> "
      "/ColorSpace << /CS0 9 0 R /CS1 [/Indexed /DeviceRGB 0 <000000>] >> >>",
      kHelvetica,
      Stream("BT /F1 10 Tf (form) Tj ET /Fm1 Do",
             "/Type /XObject /Subtype /Form /BBox [0 0 10 20] "
             "/Matrix [2 0 0 2 5 6] /Resources 5 0 R"),
      Stream("icc", "/N 3"),
      "[/ICCBased 8 0 R]",
  });
}

TEST_F(ResourcesTest, PageAndFormShareOneDictionary) {
  Open(SharedResources());
  C_PDF_Resources* resources = PageResources(1);
  ASSERT_NE(resources, nullptr);
  C_PDF_XObject* form = resources->FindXObject("Fm1");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->complete);
  EXPECT_TRUE(form->IsForm());
  EXPECT_EQ(Manager().XObjectCount(), 1u);  // read once, though its resources name it again
  EXPECT_EQ(Manager().FontCount(), 1u);
  ASSERT_NE(form->OwnResources(), nullptr);
  // The Form's dictionary is the one that names the Form, so reading it leads back to the entry
  // being read. Getting the same pointer shows that the cached entry is reused and the recursion
  // ends.
  EXPECT_EQ(form->OwnResources()->FindXObject("Fm1"), form);
  EXPECT_EQ(form->OwnResources()->FindFont("F1"), resources->FindFont("F1"));
  EXPECT_EQ(form->bbox, (std::array<double, 4>{0, 0, 10, 20}));
  EXPECT_EQ(form->matrix, (std::array<double, 6>{2, 0, 0, 2, 5, 6}));
  std::vector<std::string> ops;
  for (const S_PDF_DrawOp& op : form->formOps) {
    ops.push_back(DescribeDrawOp(op));
  }
  // Each operation is described as its number, its operator and its operands. The Do inside the
  // Form stays an operation with a name; it is not expanded, which would never end here.
  EXPECT_EQ(ops, (std::vector<std::string>{"601 BT", "705 Tf /F1 10", "901 Tj (form)", "602 ET", "1401 Do /Fm1"}));
  S_PDF_ColorSpaceEntry* iccBased = resources->FindColorSpace("CS0");
  ASSERT_NE(iccBased, nullptr);
  EXPECT_EQ(iccBased->family, "ICCBased");
  EXPECT_EQ(resources->FindColorSpace("CS1")->family, "Indexed");

  C_PDF_Creator creator(&m_document);
  S_PDF_DisplayList* list = creator.GetDisplayList(1);
  ASSERT_NE(list, nullptr);
  // The page's own q, Do, Q, BT, Tf, Tj and ET make seven; the five operations of the Form are not
  // merged into the page's list.
  EXPECT_EQ(list->ops.size(), 7u);
}

// The page itself names only Fm1 and T3. F2 is reachable only through the Form's resources, Self
// and Dot only through those of the Type 3 font.
TEST_F(ResourcesTest, NamesFallBackIntoFormsAndType3Fonts) {
  Open(BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm1 5 0 R >> /Font << /T3 7 0 R >> >> "
      "/Contents 4 0 R >>",
      Stream("/Fm1 Do"),
      Stream("BT /F2 9 Tf (x) Tj ET", "/Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F2 6 0 R >> >>"),
      kHelvetica,
      // A Type 3 font whose resources name the font itself and an image.
      "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /Resources << /Font << /Self 7 0 R >> "
      "/XObject << /Dot 8 0 R >> >> >>",
      Stream(std::string("\xff\x00", 2),
             "/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray"),
  }));
  C_PDF_Resources* resources = PageResources(1);
  ASSERT_NE(resources, nullptr);
  C_PDF_Font* inForm = resources->FindFont("F2");
  ASSERT_NE(inForm, nullptr);
  EXPECT_EQ(inForm->baseFont, "Helvetica");
  C_PDF_Font* type3 = resources->FindFont("T3");
  ASSERT_NE(type3, nullptr);
  EXPECT_TRUE(type3->isType3);
  // Self refers to object 7, the font whose resources are being searched, so the look-up must
  // return that entry and not a second font.
  EXPECT_EQ(resources->FindFont("Self"), type3);
  C_PDF_XObject* dot = resources->FindXObject("Dot");
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->width, 2);
  // Samples are decoded when first wanted.
  EXPECT_EQ(dot->dataLength, -1);
  // The length of -1 stands for samples not yet decoded. Two samples of one 8-bit gray component
  // then make 2 bytes.
  Manager().EnsureSamples(*dot);
  EXPECT_EQ(dot->dataLength, 2);
  EXPECT_EQ(dot->colorSpace, Manager().Gray());
  // Colour spaces never fail; names of no kind asked for are not found.
  EXPECT_EQ(resources->FindColorSpace("Pattern"), Manager().Gray());
  EXPECT_EQ(resources->FindColorSpace("RGB"), Manager().Rgb());
  EXPECT_EQ(resources->FindColorSpace("Nowhere"), Manager().Gray());
  // Fm1 exists, but as an XObject; a look-up matches the kind as well as the name.
  EXPECT_EQ(resources->Find("Fm1", C_PDF_Resources::E_Kind::Font, false), nullptr);

  // Recording starts just before the failing look-up, so the single line expected below belongs to
  // it alone.
  RecordingErrorLog errors;
  EXPECT_EQ(resources->FindFont("Missing"), nullptr);
  ASSERT_EQ(errors.lines.size(), 1u);
  EXPECT_TRUE(errors.lines[0].starts_with("Error:InternalError=Fatal Internal Error #16")) << errors.lines[0];
}

TEST_F(ResourcesTest, PagesNamingOneFontShareIt) {
  Open(BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A 5 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /B 5 0 R /C " + std::string(kHelvetica) + " >> >> >>",
      kHelvetica,
  }));
  C_PDF_Font* a = PageResources(1)->FindFont("A");
  C_PDF_Font* b = PageResources(2)->FindFont("B");
  ASSERT_NE(a, nullptr);
  // The two pages use different names, A and B, for object 5: the object decides the sharing, not
  // the resource name.
  EXPECT_EQ(a, b);
  EXPECT_NE(PageResources(2)->FindFont("C"), a);  // written in place: an entry of its own
  EXPECT_EQ(Manager().FontCount(), 2u);
}

TEST_F(ResourcesTest, DamagedXObjects) {
  // No Subtype: a damaged document.
  Open(pdffixture::OnePage("/X Do", "<< /XObject << /X 5 0 R >> >>", {Stream("", "/Width 1")}));
  try {
    // The result is not needed: building the page's dictionary reads its XObjects at once, so the
    // call itself throws.
    PageResources(1);
    FAIL() << "no exception";
  } catch (const C_PDF_Exception& e) {
    EXPECT_EQ(e.code, PDF_ERR_DAMAGED_FILE);
  }
  EXPECT_EQ(Manager().XObjectCount(), 1u);  // kept, unread
}

TEST_F(ResourcesTest, FormWithRefMetadataAndPieceInfo) {
  // The log has to exist before the Form is read, because the message is written on the way to the
  // exception.
  RecordingErrorLog errors;
  Open(pdffixture::OnePage("/X Do", "<< /XObject << /X 5 0 R >> >>",
                           {Stream("", "/Subtype /Form /Ref 1 /Metadata 2 /PieceInfo 3")}));
  EXPECT_THROW(PageResources(1), C_PDF_Exception);
  ASSERT_FALSE(errors.lines.empty());
  EXPECT_NE(errors.lines[0].find("#6"), std::string::npos);
}

TEST_F(ResourcesTest, LongChainsOfFormsStop) {
  // 200 Forms, each naming the next: resources nest only so deep.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 9 9] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 5 0 R >> >> >>", Stream("")};
  for (int k = 0; k < 200; ++k) {
    // The first four objects make the first Form number 5, so Form 5 + k names 6 + k. The last
    // turn names 205, the plain Form added after the loop.
    const int next = 6 + k;
    objects.push_back(
        Stream("/X Do", "/Subtype /Form /Resources << /XObject << /X " + std::to_string(next) + " 0 R >> >>"));
  }
  objects.push_back(Stream("", "/Subtype /Form"));
  Open(BuildPdf(objects));
  ASSERT_NE(PageResources(1), nullptr);
  // Without a limit all 201 Forms would be read.
  EXPECT_LE(Manager().XObjectCount(), static_cast<size_t>(C_PDF_ResourceManager::kMaxResourceNesting + 1));
}

TEST_F(ResourcesTest, OutputFontIds) {
  Open(pdffixture::OnePage(""));
  C_PDF_Font mapped;
  mapped.windowsFaceName = "Arial";
  mapped.exactMapping = true;
  C_PDF_Font type3;
  type3.isType3 = true;
  C_PDF_ResourceManager& manager = Manager();
  // The first font asked for gets id 2, and later new combinations count up from there. Font, size
  // and third argument together select an entry, so a repeated request returns its old id.
  EXPECT_EQ(manager.GetOutputFontId(nullptr, 10.0, 0), 2);
  EXPECT_EQ(manager.GetOutputFontId(&mapped, 10.0, 0), 3);
  EXPECT_EQ(manager.GetOutputFontId(nullptr, 10.0, 0), 2);
  EXPECT_EQ(manager.GetOutputFontId(&mapped, 0.5, 0), 3);  // repeats the last size, 10
  EXPECT_EQ(manager.GetOutputFontId(&mapped, 10.0, 255), 4);
  EXPECT_EQ(manager.GetOutputFontId(&type3, 30.0, 0), 5);  // Type 3 at 8 points
  const S_PDF_OutputFont* font = manager.FindOutputFont(5);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->size, 8.0);
  // The Type 3 font was given no Windows face name, so the entry gets this one.
  EXPECT_EQ(font->faceName, "Times New Roman");
  EXPECT_EQ(manager.FindOutputFont(3)->faceName, "Arial");
  EXPECT_EQ(manager.FindOutputFont(1), nullptr);
}

class MemoryCheck : public ResourcesTest {
 protected:
  // Writes a total of 1000 kB, so each per cent is 10 kB: 81 leaves 190 kB available. The argument
  // must not exceed 100, or the unsigned subtraction wraps.
  void SetLoad(unsigned percent) {
    testsupport::WriteFileMakingFolders(
        m_root / "proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: " + std::to_string(1000 - percent * 10) + " kB\n");
    Manager().SetMemoryProbe(std::make_unique<C_PDF_MemoryProbe>(m_root.path().string()));
  }
  testsupport::TempDir m_root;
};

TEST_F(MemoryCheck, RebuildsAboveEightyPerCent) {
  Open(SharedResources());
  ASSERT_NE(PageResources(1), nullptr);
  S_PDF_ColorSpaceEntry* iccBased = PageResources(1)->FindColorSpace("CS0");
  SetLoad(80);
  // Exactly 80 per cent is still within the limit; 81 is the first whole value that triggers a
  // rebuild.
  EXPECT_FALSE(Manager().CheckMemory(false));
  EXPECT_EQ(Manager().XObjectCount(), 1u);
  SetLoad(81);
  EXPECT_TRUE(Manager().CheckMemory(false));
  EXPECT_EQ(Manager().XObjectCount(), 0u);
  EXPECT_EQ(Manager().FontCount(), 0u);
  // The page must forget its dictionary along with the caches, or it would keep pointing at
  // dropped entries. Font and XObject pointers taken before a rebuild must not be used after it.
  EXPECT_EQ(m_document.GetPage(1, false)->resources, nullptr);
  // The page builds its dictionary again; colour spaces were kept.
  ASSERT_NE(PageResources(1), nullptr);
  EXPECT_EQ(Manager().XObjectCount(), 1u);
  EXPECT_EQ(PageResources(1)->FindColorSpace("CS0"), iccBased);
  SetLoad(10);
  // The argument true forces the rebuild even at a load of 10 per cent.
  EXPECT_TRUE(Manager().CheckMemory(true));
  EXPECT_EQ(Manager().XObjectCount(), 0u);
}

// The matrix applies to row vectors: x' = m0 x + m3 y + m6 and y' = m1 x + m4 y + m7. Unturned,
// the crop corner (10, 20) goes to (2 * 10 - 20, -2 * 20 + 140) = (0, 100), the bottom left of a
// 200 x 100 drawing. At 90 it lands at (0, 0), at 180 at (200, 0) and at 270 at (200, 100). -90
// equals 270, and 45, not a quarter turn, counts as 0.
TEST(GraphicsState, DeviceMatrixFollowsRotate) {
  C_PDF_PageSource page;
  page.cropX = 10;
  page.cropY = 20;
  struct S_Case {
    int rotate;
    std::array<float, 9> matrix;
  };
  // scale 2, 1 pixel per point, 100 x 50 pixels.
  const std::vector<S_Case> cases = {
      {0, {2, 0, 0, 0, -2, 0, -20, 140, 1}},    {180, {-2, 0, 0, 0, 2, 0, 220, -40, 1}},
      {270, {0, -2, 0, -2, 0, 0, 240, 120, 1}}, {-90, {0, -2, 0, -2, 0, 0, 240, 120, 1}},
      {90, {0, 2, 0, 2, 0, 0, -40, -20, 1}},    {45, {2, 0, 0, 0, -2, 0, -20, 140, 1}},
  };
  for (const S_Case& c : cases) {
    page.rotate = c.rotate;
    S_PDF_GraphicsState state(&page, 2.0, 50.0, 100.0, 1.0);
    // Exact comparison of floats works here because all the inputs and results are small whole
    // numbers.
    EXPECT_EQ(state.deviceMatrix, c.matrix) << c.rotate;
    // The fill space is a plain pointer to the gray space the state itself holds, and the initial
    // colour is opaque black.
    EXPECT_EQ(state.fillSpace, state.gray.get());
    EXPECT_EQ(state.fillColor, 0xFF000000u);
    EXPECT_EQ(state.miterLimit, 10.0);
  }
}

}  // namespace
