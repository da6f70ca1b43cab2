// Small documents that ask for far more work than their size warrants: each
// ends as a clear failure with its line in the error log, or as a result,
// within the document's budgets.
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFWorkBudget.h"
#include "engine/render/tests/PdfFixture.h"
#include "engine/text/EngineText.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pdffixture::BuildPdf;

std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string FlateStream(const std::string& data, const std::string& extra = "") {
  const std::string packed = Deflate(data);
  return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode " + extra + " >>\nstream\n" + packed +
         "\nendstream";
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t k = 0; k < times; ++k) out += piece;
  return out;
}

// Catalog, pages and one page (objects 1-3) with the given resources and
// content object 4; more objects from 5.
std::string Page(const std::string& resources, const std::string& content, std::vector<std::string> more = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                                      "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 4 0 R >>",
                                      content};
  objects.insert(objects.end(), more.begin(), more.end());
  return BuildPdf(objects);
}

class C_Lines final : public CEngineErrorLog {
 public:
  void Write(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

struct S_Bomb {
  const char* name;
  std::function<std::string()> make;
  // Empty: the document converts; else the start of its error line.
  std::string failure;
  // Checked on the document's budget after the run.
  std::function<void(C_PDF_WorkBudget&)> check;
};

// Functions of four levels, each level's stitching function naming the one
// below 64 times, under a Separation space the page paints with.
std::string FunctionFanOut() {
  std::vector<std::string> more;
  const int levels = 4;
  // Object 5 + level: level 0 is an exponential function.
  more.push_back("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
  for (int level = 1; level <= levels; ++level) {
    std::string refs, bounds, encode;
    for (int k = 0; k < 64; ++k) {
      refs += std::to_string(4 + level) + " 0 R ";
      encode += "0 1 ";
      if (k > 0) bounds += std::to_string(k / 64.0) + " ";
    }
    more.push_back("<< /FunctionType 3 /Domain [0 1] /Functions [" + refs + "] /Bounds [" + bounds + "] /Encode [" +
                   encode + "] >>");
  }
  const std::string space = "[/Separation /Ink /DeviceGray " + std::to_string(5 + levels) + " 0 R]";
  return Page("<< /ColorSpace << /S " + space + " >> >>",
              pdffixture::Stream("/S cs 0.5 scn 0 0 10 10 re f BT /F1 12 Tf ET"), more);
}

// A Form that draws the next one ten times, twelve deep.
std::string FormFanOut() {
  std::vector<std::string> more;
  const int depth = 12;
  for (int level = 0; level < depth; ++level) {
    const std::string body = level + 1 < depth ? Repeat("/X Do ", 10) : "0 0 1 1 re f";
    const std::string next = level + 1 < depth ? "<< /XObject << /X " + std::to_string(6 + level) + " 0 R >> >>" : "<< >>";
    more.push_back(pdffixture::Stream(body, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " + next));
  }
  return Page("<< /XObject << /X 5 0 R >> >>", pdffixture::Stream("/X Do"), more);
}

// count images of side x side grey samples, each drawn once.
std::string Images(int count, int side) {
  std::vector<std::string> more;
  std::string names, content;
  const std::string samples(static_cast<size_t>(side) * static_cast<size_t>(side), '\x80');
  const std::string image =
      FlateStream(samples, "/Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                               std::to_string(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8");
  for (int k = 0; k < count; ++k) {
    more.push_back(image);
    names += "/I" + std::to_string(k) + " " + std::to_string(5 + k) + " 0 R ";
    content += "q 100 0 0 100 0 0 cm /I" + std::to_string(k) + " Do Q\n";
  }
  return Page("<< /XObject << " + names + ">> >>", pdffixture::Stream(content), more);
}

std::vector<S_Bomb> Bombs() {
  return {
      {"ten_million_n", [] { return Page("<< >>", FlateStream(Repeat("n\n", 10'000'000))); },
       "Error: the document's content needs more than",
       [](C_PDF_WorkBudget& b) { EXPECT_LE(b.PeakListBytes(), b.Limits().listBytes + 4096); }},
      {"unmatched_saves", [] { return Page("<< >>", FlateStream(Repeat("q ", 200'000) + "BT ET")); }, "",
       nullptr},
      {"form_fan_out", FormFanOut, "Error: page 1 draws more than", nullptr},
      {"function_fan_out", FunctionFanOut, "", nullptr},
      {"contents_naming_one_stream",
       [] {
         return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                          "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents [" + Repeat("4 0 R ", 20'000) +
                              "] >>",
                          FlateStream(Repeat("0 0 m ", 2'000'000))});
       },
       "Error: the content of page 1 is larger than", nullptr},
      {"many_large_images", [] { return Images(24, 2000); }, "",
       [](C_PDF_WorkBudget& b) {
         EXPECT_LE(b.peakImageBytes, b.Limits().imageBytes);
         EXPECT_GT(b.imageDecodes, 0);
       }},
  };
}

class WorkBudget : public testing::TestWithParam<S_Bomb> {};

TEST_P(WorkBudget, EndsInAResultOrAClearFailure) {
  const S_Bomb& bomb = GetParam();
  const std::string pdf = bomb.make();
  EXPECT_LT(pdf.size(), 1u << 20) << "a bomb is a small file";
  C_Lines log;
  SetEngineErrorLog(&log);
  C_PDF_Document document;
  ASSERT_TRUE(document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size())));
  if (std::string(bomb.name) == "many_large_images") {
    // A smaller image budget shows the eviction with a few images.
    S_PDF_WorkLimits limits = document.Budget().Limits();
    limits.imageBytes = 24 * S_PDF_WorkLimits::kMiB;
    limits.bitmapBytes = 16 * S_PDF_WorkLimits::kMiB;
    document.Budget().SetLimits(limits);
  }
  std::string failure;
  try {
    (void)DocumentText(document, "");
  } catch (const C_PDF_BudgetExceeded& e) {
    failure = e.Reason();
  }
  SetEngineErrorLog(nullptr);
  if (bomb.failure.empty()) {
    EXPECT_EQ(failure, "");
  } else {
    EXPECT_TRUE(failure.starts_with(bomb.failure)) << failure;
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), failure) << "the reason is in the error log";
  }
  if (bomb.check) bomb.check(document.Budget());
}

INSTANTIATE_TEST_SUITE_P(Bombs, WorkBudget, testing::ValuesIn(Bombs()),
                         [](const testing::TestParamInfo<S_Bomb>& info) { return info.param.name; });

}  // namespace
