// Whole jobs through the built engine on small hand-made PDFs: what one
// writer gives does not depend on which other writers ran, and the error log
// keeps the reason a job failed after the lines that did not end it.
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"
#include "testsupport/PdfFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A one-page Letter document with Helvetica as /F1.
std::string LetterPage(const std::string& content) {
  return pdffixture::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      pdffixture::Stream(content),
      kHelvetica,
  });
}

// Converts pdf with the variant (empty: every writer); the exit code.
int Convert(const JobFolders& job, const std::string& pdf, const std::string& variant, const std::string& name) {
  const fs::path path = job.in / (name + ".pdf");
  testsupport::WriteFile(path, pdf);
  const std::string ticket =
      job.Ticket(name + ".tik", "<ConversionVariant>" + variant + "</ConversionVariant>");
  return RunConversionJob(job.Items(path.string(), name, ticket, "out"), "", BuiltEngineParts());
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Two columns of 14 rows, a rule across the text width, two more columns.
std::string ColumnsAroundARule() {
  std::string content = "BT /F1 10 Tf ";
  const auto group = [&content](int top, const std::string& word) {
    for (int row = 0; row < 14; ++row) {
      const std::string y = std::to_string(top - 14 * row);
      const std::string n = std::to_string(row + 1);
      content += "1 0 0 1 72 " + y + " Tm (" + word + " left column, line " + n + ", of running text words) Tj ";
      content += "1 0 0 1 324 " + y + " Tm (" + word + " right column, line " + n + ", of running text words) Tj ";
    }
  };
  group(720, "First");
  group(480, "Second");
  return content + "ET 1 w 72 500 m 540 500 l S";
}

TEST(EngineJob, TheStandardWordLayoutIsTheSameWhateverOtherWritersRun) {
  JobFolders job;
  // The HTML writer's drawing script, as an installation has it.
  const char* source = std::getenv("QUORBIS_SOURCE_DIR");
  fs::copy_file(fs::path(source != nullptr ? source : QUORBIS_SOURCE_DIR_DEFAULT) / "data" / "kq_jsgraphics.js",
                job.programs / "kq_jsgraphics.js");
  const std::string pdf = LetterPage(ColumnsAroundARule());
  ASSERT_EQ(Convert(job, pdf, "WordStand", "alone"), 1) << job.ErrorText();
  ASSERT_EQ(Convert(job, pdf, "", "every"), 1) << job.ErrorText();
  const std::string alone = testsupport::ReadFile(job.out / "alone_N.rtf");
  const std::string every = testsupport::ReadFile(job.out / "every_N.rtf");
  // The rule ends the first group of columns: two sections of two columns.
  EXPECT_EQ(Count(alone, "\\cols2"), 2);
  EXPECT_EQ(Count(every, "\\cols2"), 2);
  EXPECT_TRUE(alone == every) << "the results differ";
}

TEST(EngineJob, TheErrorLogKeepsTheReasonAfterLinesThatDidNotEndTheJob) {
  JobFolders job;
  // Page 1 shows text before any font is set (logged, the job goes on);
  // page 2 draws an XObject without Subtype (a damaged file).
  const std::string pdf = pdffixture::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R >>",
      pdffixture::Stream("BT 72 700 Td (no font yet) Tj ET"),
      "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X0 7 0 R >> >> /Contents 6 0 R >>",
      pdffixture::Stream("/X0 Do"),
      pdffixture::Stream("0 0 m", "/Type /XObject"),
  });
  ASSERT_EQ(Convert(job, pdf, "Text", "damaged"), 0);
  const std::string errors = job.ErrorText();
  EXPECT_NE(errors.find("text shown before a font was set is not drawn"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Pages drawingError: PDF_EXCEPTION_DAMAGED"), std::string::npos) << errors;
}

}  // namespace
