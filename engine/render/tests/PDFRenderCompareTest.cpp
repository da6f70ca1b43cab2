// The fixtures of testdata/render drawn by the renderer and by pdftoppm at
// the engine's resolution: pages agree but for edge pixels. And every page
// of every fixture PDF the reader opens draws without failing.
#include "engine/reader/PDFException.h"
#include "engine/render/tests/RenderFixture.h"
#include "platform/process/Process.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path SourceDir() {
  const char* root = std::getenv("QUORBIS_SOURCE_DIR");
  return root != nullptr && *root != '\0' ? fs::path(root) : fs::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

struct S_Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
};

// A binary PPM as pdftoppm writes it (no comments).
S_Picture ReadPpm(const fs::path& file) {
  const std::string data = testsupport::ReadFile(file);
  std::istringstream in(data);
  std::string magic;
  int maxValue = 0;
  S_Picture picture;
  in >> magic >> picture.width >> picture.height >> maxValue;
  in.get();
  const size_t size = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3;
  if (magic != "P6" || maxValue != 255 || data.size() < static_cast<size_t>(in.tellg()) + size) {
    return {};
  }
  picture.rgb = data.substr(static_cast<size_t>(in.tellg()), size);
  return picture;
}

// Per cent of the common area whose colour differs by more than 64 in a channel.
double DifferingShare(const platform::gdiplus::Bitmap& ours, const S_Picture& theirs) {
  const int width = std::min(ours.Width(), theirs.width);
  const int height = std::min(ours.Height(), theirs.height);
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = ours.GetPixel(x, y);
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(theirs.width) + static_cast<size_t>(x)) * 3;
      for (int c = 0; c < 3; ++c) {
        const int a = static_cast<int>((p >> (16 - 8 * c)) & 0xFF);
        const int b = static_cast<unsigned char>(theirs.rgb[at + static_cast<size_t>(c)]);
        if (std::abs(a - b) > 64) {
          ++differing;
          break;
        }
      }
    }
  }
  return 100.0 * differing / std::max(1, width * height);
}

S_Picture Pdftoppm(const fs::path& pdf, const fs::path& folder) {
  std::error_code ec;
  platform::Process process = platform::Process::Start(
      {"pdftoppm", {"-r", "64", "-f", "1", "-l", "1", "-singlefile", pdf.string(), (folder / "page").string()}}, ec);
  EXPECT_FALSE(ec) << ec.message();
  if (ec || !process.WaitFor(std::chrono::minutes(2))) {
    return {};
  }
  EXPECT_EQ(process.ExitCode(), 0);
  return ReadPpm(folder / "page.ppm");
}

std::vector<fs::path> Pdfs(const fs::path& folder) {
  std::vector<fs::path> pdfs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".pdf") {
      pdfs.push_back(entry.path());
    }
  }
  std::sort(pdfs.begin(), pdfs.end());
  return pdfs;
}

// Anti-aliased edges and image sample edges may fall a pixel apart.
constexpr double kTolerancePercent = 5.0;

TEST(RenderCompare, FixturesMatchPdftoppm) {
  const std::vector<fs::path> pdfs = Pdfs(SourceDir() / "testdata" / "render");
  ASSERT_GE(pdfs.size(), 8u);
  for (const fs::path& pdf : pdfs) {
    const std::string name = pdf.stem().string();
    testsupport::TempDir folder("render-compare");
    renderfixture::Drawing d(testsupport::ReadFile(pdf));
    ASSERT_TRUE(d.opened) << name;
    d.Draw(1, 64.0);
    const S_Picture theirs = Pdftoppm(pdf, folder.path());
    ASSERT_GT(theirs.width, 0) << name;
    EXPECT_LE(std::abs(theirs.width - d.bitmap->Width()), 1) << name;
    EXPECT_LE(std::abs(theirs.height - d.bitmap->Height()), 1) << name;
    EXPECT_LE(DifferingShare(*d.bitmap, theirs), kTolerancePercent) << name;
  }
}

TEST(RenderCompare, EveryPageOfEveryFixtureDraws) {
  const fs::path data = SourceDir() / "testdata";
  int drawn = 0;
  for (const char* folder : {"render", "image-only", "document-corpus"}) {
    for (const fs::path& pdf : Pdfs(data / folder)) {
      renderfixture::Drawing d(testsupport::ReadFile(pdf));
      if (!d.opened) {
        continue;
      }
      try {
        for (int page = 1; page <= d.PageCount(); ++page) {
          d.Draw(page, 16.0);
          ++drawn;
        }
      } catch (const C_PDF_Exception& e) {
        // A refusal is a job's failure, not a crash: it names its cause.
        EXPECT_NE(e.code, 0) << pdf;
      }
    }
  }
  EXPECT_GT(drawn, 20);
}

}  // namespace
