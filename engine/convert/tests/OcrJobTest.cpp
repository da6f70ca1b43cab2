// Whole jobs on a scanned page: a PDF whose text is only a picture, made at
// test time by testdata/make-ocr-fixtures.py, converted with the engine's
// own parts as the ticket's UseOCR says.
#include "engine/settings/EngineParts.h"
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;

fs::path SourceDir() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return dir != nullptr && *dir ? fs::path(dir) : fs::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

// The scanned page and the text drawn on it, made once per test program.
const fs::path& ScanFolder() {
  static testsupport::TempDir made{"ocr-scan"};
  static const bool once = [] {
    testsupport::RunShell("/usr/bin/python3 " + testsupport::ShellQuote((SourceDir() / "testdata" /
                                                                         "make-ocr-fixtures.py")
                                                                            .string()) +
                          " " + testsupport::ShellQuote(made.path().string()));
    return true;
  }();
  (void)once;
  return made.path();
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    words.push_back(w);
  }
  return words;
}

std::string ScanInto(const JobFolders& job) {
  const fs::path pdf = job.in / "scan.pdf";
  fs::copy_file(ScanFolder() / "scanned-letter.pdf", pdf, fs::copy_options::overwrite_existing);
  return pdf.string();
}

TEST(OcrJob, TheTextOfAScannedPageFollowsUseOcr) {
  const std::vector<std::string> expected = Words(testsupport::ReadFile(ScanFolder() / "scanned-letter.txt"));
  ASSERT_FALSE(expected.empty());
  const struct {
    const char* what;
    const char* useOcr;  // the ticket's UseOCR element, or none
    bool words;
  } cases[] = {
      {"image-only documents are recognised by default", "", true},
      {"1 recognises image-only documents", "<UseOCR>1</UseOCR>", true},
      {"2 recognises every page", "<UseOCR>2</UseOCR>", true},
      {"3 recognises nothing", "<UseOCR>3</UseOCR>", false},
  };
  const S_PDF_EngineParts parts = BuiltEngineParts();
  for (const auto& c : cases) {
    JobFolders job;
    const std::string pdf = ScanInto(job);
    const std::string ticket =
        job.Ticket("j.tik", std::string(c.useOcr) + "<ConversionVariant>Text</ConversionVariant>");
    EXPECT_EQ(RunConversionJob(job.Items(pdf, "a", ticket, "processed"), "", parts), 1) << c.what << job.ErrorText();
    ASSERT_TRUE(fs::exists(job.out / "a.txt")) << c.what << job.ErrorText();
    const std::vector<std::string> words = Words(testsupport::ReadFile(job.out / "a.txt").substr(3));
    EXPECT_EQ(words, c.words ? expected : std::vector<std::string>{}) << c.what;
  }
}

TEST(OcrJob, EveryWriterOfAJobReadsTheRecognisedText) {
  // Every variant's writer is the Text writer here: each reads the page's
  // cells after the ones before it, so each must find the recognised text.
  S_PDF_EngineParts parts = BuiltEngineParts();
  const PDF_WriterRun text = parts.writers[static_cast<size_t>(E_PDF_Writer::Text)];
  ASSERT_TRUE(text);
  for (PDF_WriterRun& writer : parts.writers) {
    writer = text;
  }
  JobFolders job;
  const std::string pdf = ScanInto(job);
  const std::string ticket = job.Ticket("j.tik", "<ConversionVariant></ConversionVariant>");
  EXPECT_EQ(RunConversionJob(job.Items(pdf, "a", ticket, "processed"), "", parts), 1) << job.ErrorText();
  const std::vector<std::string> expected = Words(testsupport::ReadFile(ScanFolder() / "scanned-letter.txt"));
  for (const char* result : {"a.html", "a.txt", "a_F.rtf", "a_S.rtf", "a_N.rtf", "a_searchable.pdf", "a.xls"}) {
    ASSERT_TRUE(fs::exists(job.out / result)) << result << job.ErrorText();
    EXPECT_EQ(Words(testsupport::ReadFile(job.out / result).substr(3)), expected) << result;
  }
}

}  // namespace
