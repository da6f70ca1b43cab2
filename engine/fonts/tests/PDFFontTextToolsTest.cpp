// The text the font loader reads from fixture pages, compared with
// pdftotext's text of the same files.
#include "engine/fonts/tests/FontTestDocument.h"
#include "engine/fonts/tests/MixedFontsPdf.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace fonttest;

std::string PdfToText(const fs::path& pdf) {
  return WithoutSpace(testsupport::CaptureShell("pdftotext " + testsupport::ShellQuote(pdf.string()) + " -"));
}

TEST(FontTextTools, FixtureTextMatchesPdftotext) {
  ProgramFolder folder(true);
  for (const char* name : {"truetype-subset.pdf", "type3-dvips.pdf"}) {
    FontDocument document;
    document.Open(testsupport::ReadFile(kFixtures / name));
    const std::string expected = PdfToText(kFixtures / name);
    EXPECT_FALSE(expected.empty()) << name;
    EXPECT_EQ(WithoutSpace(document.PageText()), expected) << name;
  }
}

TEST(FontTextTools, MixedFontsMatchPdftotextButForTheDingbatsCodes) {
  ProgramFolder folder(true);
  const std::string pdf = MixedFontsPdf();
  testsupport::TempDir dir("fontload");
  testsupport::WriteFile(dir / "mixed.pdf", pdf);
  FontDocument document;
  document.Open(pdf);
  std::string expected = PdfToText(dir / "mixed.pdf");
  // pdftotext reads the Dingbats code 0x34 as its check mark; the loader
  // keeps the byte code for the writers' Windows face.
  const std::string checkMark = "\xE2\x9C\x94";
  ASSERT_NE(expected.find(checkMark), std::string::npos) << expected;
  expected.replace(expected.find(checkMark), checkMark.size(), "4");
  EXPECT_EQ(WithoutSpace(document.PageText()), expected);
}

}  // namespace
