// Colours of every function type and of the spaces whose conversion the
// format fixes, and the pixels of an Indexed image, compared with what
// pdftoppm draws for the same page.
#include "engine/colour/PDFColorSpace.h"
#include "engine/colour/tests/ColourFixture.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResources.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pdffixture::BuildPdf;
using pdffixture::Stream;

struct S_Swatch {
  const char* name;
  std::string space;     // a colour-space definition
  std::string operands;  // for sc
};

const std::vector<S_Swatch>& Swatches() {
  // The position in this list gives a swatch its resource name and its place on the page, and 6 0
  // R to 8 0 R are objects that Document() writes. Worked values: the calculator turns 0.4 into
  // (0.2, 0.6, 0.3); stitching at 0.75 uses the second function at (0.75 - 0.5) / 0.5 = 0.5 and
  // gives (0, 0.5, 0.5). The sampled function is asked at 1, exactly on a table entry, so
  // interpolation between entries plays no part.
  static const std::vector<S_Swatch> swatches = {
      {"DeviceGray", "/DeviceGray", "0.5"},
      {"DeviceRGB", "/DeviceRGB", "0.2 0.4 0.6"},
      {"Indexed", "[/Indexed /DeviceRGB 2 <FF0000 00FF00 3366CC>]", "2"},
      {"exponential",
       "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
       "/C1 [0.2 0.4 0.8] /N 1 >>]",
       "0.5"},
      {"calculator", "[/Separation /Spot /DeviceRGB 6 0 R]", "0.4"},
      {"sampled", "[/Separation /Spot /DeviceRGB 7 0 R]", "1"},
      {"stitching",
       "[/Separation /Spot /DeviceRGB << /FunctionType 3 /Domain [0 1] /Bounds [0.5] "
       "/Encode [0 1 0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] "
       "/N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 1 0] /N 1 >>] >>]",
       "0.75"},
      {"DeviceN", "[/DeviceN [/A /B] /DeviceRGB 8 0 R]", "0.8 0.2"},
  };
  return swatches;
}

// The rectangle size, the image matrix and the page height are written as a literal 10 in
// Document(), so a change here has to be made there too.
constexpr int kSwatch = 10;  // points, and pixels at 72 dpi

std::string Document() {
  std::string colourSpaces;
  std::string content;
  for (size_t i = 0; i < Swatches().size(); ++i) {
    colourSpaces += "/C" + std::to_string(i) + " " + Swatches()[i].space + " ";
    content += "/C" + std::to_string(i) + " cs " + Swatches()[i].operands + " sc " + std::to_string(i * kSwatch) +
               " 0 10 10 re f\n";
  }
  const size_t imageX = Swatches().size() * kSwatch;
  content += "q 10 0 0 10 " + std::to_string(imageX) + " 0 cm /Im1 Do Q\n";
  const size_t width = imageX + kSwatch;
  // The order fixes the object numbers: 4 is the content, 5 the image, and 6 to 8 are the
  // functions the swatches refer to. With eight swatches the image starts at x = 80 and the page
  // is 90 wide.
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 " + std::to_string(width) + " 10] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /ColorSpace << " + colourSpaces +
          ">> /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
      Stream(content),
      Stream(std::string("\x01\x00", 2),
             "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
             "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 1080F0>]"),
      Stream("{ dup 0.5 mul exch 1 exch sub 0.3 }", "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]"),
      Stream(std::string("\xFF\x00\x00\x20\xC0\x60", 6),
             "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8"),
      Stream("{ 0 }", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]"),
  });
}

// The pixels of a binary PPM (P6, maxval 255) as rows of RGB bytes.
struct S_Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  // Row 0 is the top one. The bytes go through unsigned char because a signed char would turn
  // values above 127 negative. Nothing checks x and y, so they must lie inside the picture: at
  // width 90, (5, 5) starts at byte (5 * 90 + 5) * 3 = 1365.
  [[nodiscard]] std::array<int, 3> At(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
            static_cast<unsigned char>(rgb[at + 2])};
  }
};

bool ReadPpm(const std::string& bytes, S_Picture& out) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> out.width >> out.height >> maxval;
  if (magic != "P6" || maxval != 255 || out.width <= 0 || out.height <= 0) {
    return false;
  }
  // Exactly one whitespace byte separates the header from the pixels. Skipping more with the
  // stream operators could swallow pixels whose value happens to be that of a space or newline.
  in.get();
  out.rgb.assign(std::istreambuf_iterator<char>(in), {});
  return out.rgb.size() >= static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3;
}

std::array<int, 3> Channels(PDF_COLORREF c) { return {PDFRedOf(c), PDFGreenOf(c), PDFBlueOf(c)}; }

// Two steps of room absorb different rounding: 0.5 is 127 when cut and 128 when rounded.
void ExpectClose(const std::array<int, 3>& ours, const std::array<int, 3>& theirs) {
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(ours[k], theirs[k], 2) << "channel " << k << ": ours " << ours[0] << "," << ours[1] << "," << ours[2]
                                       << " pdftoppm " << theirs[0] << "," << theirs[1] << "," << theirs[2];
  }
}

TEST(PDFColourOracleTest, ColoursAndIndexedImagePixelsMatchPdftoppm) {
  testsupport::TempDir dir("colour-oracle");
  const std::string pdf = Document();
  testsupport::WriteFile(dir / "swatches.pdf", pdf);
  // At 72 dpi one point is one pixel, so page positions serve as pixel positions below. The test
  // needs pdftoppm on the machine and fails without it.
  ASSERT_EQ(
      testsupport::RunShell("pdftoppm -r 72 -f 1 -l 1 " + testsupport::ShellQuote((dir / "swatches.pdf").string()) +
                            " " + testsupport::ShellQuote((dir / "out").string())),
      0);
  S_Picture picture;
  ASSERT_TRUE(ReadPpm(testsupport::ReadFile(dir / "out-1.ppm"), picture));

  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(
      document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size())));
  document.BuildPageTree(false);
  C_PDF_PageSource* page = document.GetPageWithResources(1, true);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->resources, nullptr);
  for (size_t i = 0; i < Swatches().size(); ++i) {
    SCOPED_TRACE(Swatches()[i].name);
    S_PDF_ColorSpaceEntry* entry = page->resources->FindColorSpace("C" + std::to_string(i));
    ASSERT_NE(entry, nullptr);
    std::vector<double> operands;
    std::istringstream in(Swatches()[i].operands);
    for (double v = 0; in >> v;) {
      operands.push_back(v);
    }
    // Compares at the middle of the square, away from edges that may be blended: swatch 2 is read
    // at (25, 5).
    ExpectClose(Channels(entry->GetRGB(operands)),
                picture.At(static_cast<int>(i) * kSwatch + kSwatch / 2, kSwatch / 2));
  }
  C_PDF_XObject* image = page->resources->FindXObject("Im1");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->colorSpace, nullptr);
  // Samples are decoded when a picture of the image is wanted.
  ResourceManagerOf(document)->EnsureSamples(*image);
  ASSERT_EQ(image->data.size(), 2u);
  const int imageX = static_cast<int>(Swatches().size()) * kSwatch;
  for (int sample = 0; sample < 2; ++sample) {
    SCOPED_TRACE("image sample " + std::to_string(sample));
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    image->colorSpace->ConvertSample(&blue, &green, &red, image->data[static_cast<size_t>(sample)], 0, 0, 0, 8);
    // The two samples are stretched over 10 pixels, 5 for each, and are read near the middle of
    // their halves: x = 80 + 0 + 2 = 82 and 80 + 5 + 2 = 87. The channels are put back into red,
    // green, blue order, since ConvertSample hands them out from blue.
    ExpectClose({red, green, blue}, picture.At(imageX + sample * kSwatch / 2 + 2, kSwatch / 2));
  }
}

}  // namespace
