// The page drawing recognises pages as UseOCR says: the recognised text
// stands in for what was drawn, and a page is recognised once however often
// it is asked for.
#include "engine/settings/ConversionSettings.h"
#include "engine/layout/PageLayout.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/text/EngineText.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SettingsGuard {
  S_PDF_ConversionSettings saved = g_conversionSettings;
  ~SettingsGuard() { g_conversionSettings = saved; }
};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text.substr(3));  // after the byte-order mark
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    words.push_back(w);
  }
  return words;
}

std::string Text(const std::string& pdf, int useOcr) {
  C_PDF_Document document{MakeResourceManager};
  EXPECT_TRUE(document.Open(pdf)) << pdf;
  g_conversionSettings.UseOCR = useOcr;  // after Open, which sets the default
  return DocumentText(document, "");
}

TEST(PageOcrDrawing, RecognitionReplacesTheDrawnText) {
  // Large black words and smaller white ones: drawn, both are text; seen,
  // only the black ones are there.
  testsupport::TempDir dir("ocr-drawing");
  testsupport::WriteFile(dir / "page.ps",
                         "<< /PageSize [612 792] >> setpagedevice\n"
                         "/Times-Roman findfont 28 scalefont setfont\n"
                         "0 setgray 72 650 moveto (Invoice for March) show\n"
                         "1 setgray 72 500 moveto (hidden layer) show showpage\n");
  const std::string pdf = (dir / "page.pdf").string();
  ASSERT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                  testsupport::ShellQuote(pdf) + " " +
                                  testsupport::ShellQuote((dir / "page.ps").string()) + " >/dev/null 2>&1"),
            0);
  SettingsGuard guard;
  const struct {
    int useOcr;
    std::vector<std::string> words;
  } cases[] = {
      {2, {"Invoice", "for", "March"}},
      {1, {"Invoice", "for", "March", "hidden", "layer"}},  // a page with text is no scan
      {3, {"Invoice", "for", "March", "hidden", "layer"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Words(Text(pdf, c.useOcr)), c.words) << c.useOcr;
  }
}

TEST(PageOcrDrawing, APageIsRecognisedOncePerDrawing) {
  SettingsGuard guard;
  const char* source = std::getenv("QUORBIS_SOURCE_DIR");
  const std::string pdf = (std::filesystem::path(source != nullptr && *source ? source : QUORBIS_SOURCE_DIR_DEFAULT) /
                           "testdata" / "ocr" / "scanned-letter.pdf")
                              .string();
  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(document.Open(pdf));
  document.BuildPageTree(false);
  document.pageCount = 1;
  g_conversionSettings.UseOCR = 1;
  CEngineDrawing drawing(document);
  C_PDF_PageSource* page = document.GetPage(1, false);
  ASSERT_NE(page, nullptr);
  drawing.DrawPage(*page, 544, 704);
  auto* layout = dynamic_cast<CPageLayout*>(drawing.Creator()->GetDisplayList(1)->layout.get());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->PageKind(), 2);
  EXPECT_FALSE(layout->IsRecognised());

  drawing.RecognisePages(nullptr);
  ASSERT_TRUE(layout->IsRecognised());
  EXPECT_TRUE(document.imageOnly);  // looked at, though the tree was never rebuilt
  const CTextLine* first = layout->FirstItem();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Text(), u"Quarterly report of the northern warehouse");
  EXPECT_EQ(layout->PageKind(), 2);  // writers still see a page of pictures

  // Drawn again by a later writer and asked again: the same recognised items.
  drawing.DrawPage(*page, 544, 704);
  EXPECT_EQ(layout->PageKind(), 2);
  drawing.RecognisePages(nullptr);
  EXPECT_EQ(layout->FirstItem(), first);
}

}  // namespace
