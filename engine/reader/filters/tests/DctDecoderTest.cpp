#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/filters/DctDecoder.h"
#include "engine/reader/filters/DctIdct.h"
#include "engine/reader/filters/tests/FilterTestSupport.h"
#include "engine/reader/tests/ObjectReaderTestSupport.h"

namespace {

struct Decoded {
  E_PDF_FilterStatus status;
  Bytes bytes;
};

Decoded DecodeJpeg(const Bytes& jpeg, std::size_t limit = C_PDF_DecodeBuffer::kDefaultLimit) {
  C_PDF_DecodeBuffer out(limit);
  const E_PDF_FilterStatus status = C_PDF_DctDecoder().Decode(jpeg, out);
  return {status, Bytes(out.Bytes().begin(), out.Bytes().end())};
}

Bytes Jpeg(const std::string& name) { return ReadFilterFixture("dct/" + name + ".jpg"); }

// A binary PGM or PPM as djpeg writes it: its samples and size.
struct Pnm {
  int width = 0;
  int height = 0;
  int components = 0;
  Bytes samples;
};

Pnm ReadPnm(const std::string& name) {
  const Bytes file = ReadFilterFixture("dct/" + name);
  std::istringstream header(std::string(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 40)));
  std::string magic;
  int maxValue = 0;
  Pnm pnm;
  header >> magic >> pnm.width >> pnm.height >> maxValue;
  pnm.components = magic == "P5" ? 1 : 3;
  const auto start = static_cast<std::size_t>(header.tellg()) + 1;
  pnm.samples.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
  return pnm;
}

int MaxDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The samples of a rectangle of a picture `width` pixels wide.
Bytes Crop(const Bytes& samples, int width, int components, int x0, int y0, int w, int h) {
  Bytes out;
  for (int y = y0; y < y0 + h; ++y) {
    const auto start = static_cast<std::ptrdiff_t>((y * width + x0) * components);
    out.insert(out.end(), samples.begin() + start, samples.begin() + start + w * components);
  }
  return out;
}

// Offset of the first marker `code` (0xFF code) in a JPEG file.
std::size_t FindMarker(const Bytes& jpeg, std::uint8_t code) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  }
  ADD_FAILURE() << "no marker " << int(code);
  return 0;
}

// Offset of the first entropy-coded byte of the first scan.
std::size_t ScanData(const Bytes& jpeg) {
  const std::size_t sos = FindMarker(jpeg, 0xDA);
  return sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
}

// djpeg's integer transform and ours each round differently, so a sample of a
// component may differ by one level. In RGB a chroma level becomes up to 1.8
// levels (B = Y + 1.772 (Cb - 128)), so converted samples may differ by 3;
// the conversion itself gives djpeg's values exactly.
constexpr int kPlaneTolerance = 1;
constexpr int kRgbTolerance = 3;

struct ReferenceCase {
  const char* jpeg;
  const char* reference;
  int tolerance = kRgbTolerance;
};

class DctMatchesDjpeg : public ::testing::TestWithParam<ReferenceCase> {};

// Every way cjpeg stores a picture decodes to djpeg's samples, within the
// rounding differences of two integer transforms.
TEST_P(DctMatchesDjpeg, SamplesWithinRounding) {
  const ReferenceCase& c = GetParam();
  const Pnm expected = ReadPnm(c.reference);
  const Decoded got = DecodeJpeg(Jpeg(c.jpeg));
  EXPECT_EQ(got.status, E_PDF_FilterStatus::Ok) << PDF_FilterStatusName(got.status);
  ASSERT_EQ(got.bytes.size(), static_cast<std::size_t>(expected.width) * expected.height * expected.components);
  EXPECT_LE(MaxDifference(got.bytes, expected.samples), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DctMatchesDjpeg,
    ::testing::Values(
        ReferenceCase{"baseline-420", "baseline-420.ppm"}, ReferenceCase{"baseline-422", "baseline-422.ppm"},
        ReferenceCase{"baseline-444", "baseline-444.ppm"}, ReferenceCase{"baseline-q100", "baseline-q100.ppm"},
        ReferenceCase{"sampling-31", "sampling-31.ppm"}, ReferenceCase{"sampling-42", "sampling-42.ppm"},
        ReferenceCase{"optimized-420", "optimized-420.ppm"}, ReferenceCase{"progressive-420", "progressive-420.ppm"},
        ReferenceCase{"progressive-444", "progressive-444.ppm"}, ReferenceCase{"restart-420", "restart-420.ppm"},
        ReferenceCase{"progressive-restart", "progressive-restart.ppm"},
        ReferenceCase{"separate-scans", "separate-scans.ppm"}, ReferenceCase{"grey", "grey.pgm", kPlaneTolerance},
        ReferenceCase{"grey-progressive", "grey-progressive.pgm", kPlaneTolerance}, ReferenceCase{"tiny", "tiny.ppm"},
        // Adobe marker with transform 0: the Y, Cb, Cr samples as stored.
        ReferenceCase{"adobe0-444", "adobe0-444.ppm", kPlaneTolerance},
        // Identifiers 0, 1, 2 are YCbCr like 1, 2, 3.
        ReferenceCase{"ids012-420", "baseline-420.ppm"}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) {
      std::string name = info.param.jpeg;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(DctDecoder, ProgressiveGivesTheSamplesOfItsBaselineEquivalent) {
  const Decoded baseline = DecodeJpeg(Jpeg("baseline-420"));
  const Decoded progressive = DecodeJpeg(Jpeg("lossless-progressive-420"));
  EXPECT_EQ(progressive.status, E_PDF_FilterStatus::Ok);
  EXPECT_EQ(progressive.bytes, baseline.bytes);
}

// CMYK pictures: stored as is (transform 0) and as YCCK (transform 2) both come
// back as the CMYK samples that were encoded, within the loss of the encoding.
TEST(DctDecoder, AdobeCmykAndYcckGiveCmyk) {
  const Bytes source = ReadFilterFixture("dct/cmyk.cmyk");
  for (const char* name : {"cmyk-t0", "cmyk-t2"}) {
    SCOPED_TRACE(name);
    const Decoded got = DecodeJpeg(Jpeg(name));
    EXPECT_EQ(got.status, E_PDF_FilterStatus::Ok);
    ASSERT_EQ(got.bytes.size(), source.size());
    EXPECT_LE(MaxDifference(got.bytes, source), 6);
  }
  // The YCCK picture with its transform switched off gives its stored components, far from CMYK.
  Bytes raw = Jpeg("cmyk-t2");
  raw[FindMarker(raw, 0xEE) + 15] = 0;
  const Decoded stored = DecodeJpeg(raw);
  ASSERT_EQ(stored.bytes.size(), source.size());
  EXPECT_GT(MaxDifference(stored.bytes, source), 60);
}

// Sets the identifiers of a picture's components in its frame and first scan header.
Bytes WithComponentIds(Bytes jpeg, const std::vector<std::uint8_t>& ids) {
  const std::size_t sof = FindMarker(jpeg, 0xC0);
  const std::size_t sos = FindMarker(jpeg, 0xDA);
  for (std::size_t c = 0; c < ids.size(); ++c) {
    jpeg[sof + 10 + 3 * c] = ids[c];
    jpeg[sos + 5 + 2 * c] = ids[c];
  }
  return jpeg;
}

// Without an Adobe marker the identifiers decide: 1, 2, 3 and 0, 1, 2 are
// YCbCr; any others (here 'R', 'G', 'B') are given as stored.
TEST(DctDecoder, ComponentIdentifiersDecideTheTransformWithoutAdobeMarker) {
  const Bytes jpeg = Jpeg("baseline-444");
  const Pnm converted = ReadPnm("baseline-444.ppm");
  const Pnm stored = ReadPnm("adobe0-444.ppm");  // the same picture's Y, Cb, Cr as djpeg decodes them
  struct Case {
    std::vector<std::uint8_t> ids;
    const Pnm& expected;
    int tolerance;
  };
  const Case cases[] = {{{1, 2, 3}, converted, kRgbTolerance},
                        {{0, 1, 2}, converted, kRgbTolerance},
                        {{'R', 'G', 'B'}, stored, kPlaneTolerance},
                        {{2, 3, 4}, stored, kPlaneTolerance}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ids));
    const Decoded got = DecodeJpeg(WithComponentIds(jpeg, c.ids));
    EXPECT_EQ(got.status, E_PDF_FilterStatus::Ok);
    ASSERT_EQ(got.bytes.size(), c.expected.samples.size());
    EXPECT_LE(MaxDifference(got.bytes, c.expected.samples), c.tolerance);
  }
}

// Cut anywhere, a picture gives either nothing or all its rows, and never a crash.
TEST(DctDecoder, EveryCutGivesNothingOrTheWholePicture) {
  for (const char* name : {"progressive-restart", "restart-420", "grey-progressive"}) {
    SCOPED_TRACE(name);
    const Bytes jpeg = Jpeg(name);
    const std::size_t whole = DecodeJpeg(jpeg).bytes.size();
    for (std::size_t cut = 0; cut < jpeg.size(); ++cut) {
      const Decoded got = DecodeJpeg(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut)));
      if (got.bytes.empty()) {
        EXPECT_EQ(got.status, E_PDF_FilterStatus::Damaged) << cut;
      } else {
        EXPECT_EQ(got.bytes.size(), whole) << cut;
      }
    }
  }
}

// An extended sequential frame with 8-bit samples is a baseline picture in all but its marker.
TEST(DctDecoder, ExtendedSequentialFrameDecodesLikeBaseline) {
  const Bytes baseline = Jpeg("baseline-420");
  Bytes extended = baseline;
  extended[FindMarker(extended, 0xC0) + 1] = 0xC1;
  const Decoded got = DecodeJpeg(extended);
  EXPECT_EQ(got.status, E_PDF_FilterStatus::Ok);
  EXPECT_EQ(got.bytes, DecodeJpeg(baseline).bytes);
}

TEST(DctDecoder, UnsupportedProcessesGiveNoOutput) {
  for (const char* name : {"arithmetic", "precision12"}) {
    SCOPED_TRACE(name);
    const Decoded got = DecodeJpeg(Jpeg(name));
    EXPECT_EQ(got.status, E_PDF_FilterStatus::Damaged);
    EXPECT_TRUE(got.bytes.empty());
  }
}

// Width x height x components is checked before anything is decoded.
TEST(DctDecoder, PictureLargerThanTheBufferIsTooBig) {
  const Bytes jpeg = Jpeg("baseline-420");
  const Decoded fits = DecodeJpeg(jpeg, 67 * 45 * 3);
  EXPECT_EQ(fits.status, E_PDF_FilterStatus::Ok);
  const Decoded big = DecodeJpeg(jpeg, 67 * 45 * 3 - 1);
  EXPECT_EQ(big.status, E_PDF_FilterStatus::TooBig);
  EXPECT_TRUE(big.bytes.empty());
  // A frame declaring 65535 x 65535 pixels in a tiny file.
  Bytes huge = jpeg;
  const std::size_t sof = FindMarker(huge, 0xC0);
  std::fill_n(huge.begin() + static_cast<std::ptrdiff_t>(sof) + 5, 4, 0xFF);
  EXPECT_EQ(DecodeJpeg(huge).status, E_PDF_FilterStatus::TooBig);
}

// Header damage: nothing comes out, and nothing is read out of bounds.
TEST(DctDecoder, BrokenHeadersGiveNoOutput) {
  const Bytes good = Jpeg("baseline-420");
  const std::size_t sof = FindMarker(good, 0xC0);
  const std::size_t dht = FindMarker(good, 0xC4);
  const std::size_t dqt = FindMarker(good, 0xDB);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"sampling factor 5", sof + 11, 0x51},
      {"five components", sof + 9, 5},
      {"zero width", sof + 7, 0},
      {"quantisation table 4", dqt + 4, 0x04},
      {"16-bit quantisation table", dqt + 4, 0x10},
      {"Huffman table 5", dht + 4, 0x05},
      {"oversubscribed Huffman code lengths", dht + 5, 0x05},
      {"segment length past the end", dht + 2, 0xFF},
      {"unknown frame type", sof + 1, 0xC3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    bad[c.at] = c.value;
    if (std::string(c.what) == "zero width") bad[c.at + 1] = 0;
    const Decoded got = DecodeJpeg(bad);
    EXPECT_EQ(got.status, E_PDF_FilterStatus::Damaged);
    EXPECT_TRUE(got.bytes.empty());
  }
  // Every cut inside the headers.
  for (std::size_t cut = 0; cut < ScanData(good); ++cut) {
    const Decoded got = DecodeJpeg(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(got.status, E_PDF_FilterStatus::Damaged) << cut;
    EXPECT_TRUE(got.bytes.empty()) << cut;
  }
  EXPECT_EQ(DecodeJpeg(ToBytes("not a JPEG at all")).status, E_PDF_FilterStatus::Damaged);
}

// Scan damage in a one-pass picture: the MCU rows decoded before it are kept.
TEST(DctDecoder, BrokenScanKeepsTheRowsBefore) {
  const Bytes good = Jpeg("baseline-420");
  const Decoded reference = DecodeJpeg(good);
  const std::size_t row = 67 * 3;

  // A stretch of one bits is no code of the tables.
  Bytes bad = good;
  const std::size_t middle = ScanData(good) + (good.size() - ScanData(good)) / 2;
  for (std::size_t i = middle; i < middle + 16; i += 2) {
    bad[i] = 0xFF;
    bad[i + 1] = 0x00;
  }
  const Decoded broken = DecodeJpeg(bad);
  EXPECT_EQ(broken.status, E_PDF_FilterStatus::Damaged);
  EXPECT_EQ(broken.bytes.size() % (16 * row), 0u);
  EXPECT_LT(broken.bytes.size(), reference.bytes.size());
  EXPECT_TRUE(std::equal(broken.bytes.begin(), broken.bytes.end(), reference.bytes.begin()));

  // Data cut short: the picture is completed from zero bits, marked damaged.
  const Decoded cut = DecodeJpeg(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(middle)));
  EXPECT_EQ(cut.status, E_PDF_FilterStatus::Damaged);
  ASSERT_EQ(cut.bytes.size(), reference.bytes.size());
  EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.begin() + 16 * row, reference.bytes.begin()));
}

TEST(DctDecoder, WrongRestartMarkerEndsTheScan) {
  // One pass: decoding ends at the first restart (after 3 of the first row's 5 MCUs): no whole row.
  Bytes baseline = Jpeg("restart-420");
  baseline[FindMarker(baseline, 0xD0) + 1] = 0xD3;
  const Decoded onePass = DecodeJpeg(baseline);
  EXPECT_EQ(onePass.status, E_PDF_FilterStatus::Damaged);
  EXPECT_TRUE(onePass.bytes.empty());

  // Several scans: that scan ends, the later ones still refine the whole picture.
  Bytes progressive = Jpeg("progressive-restart");
  progressive[FindMarker(progressive, 0xD1) + 1] = 0xD5;
  const Decoded multiPass = DecodeJpeg(progressive);
  EXPECT_EQ(multiPass.status, E_PDF_FilterStatus::Damaged);
  const Pnm expected = ReadPnm("progressive-restart.ppm");
  ASSERT_EQ(multiPass.bytes.size(), expected.samples.size());
  // The first four MCUs came before the broken marker: decoded as djpeg does.
  EXPECT_LE(MaxDifference(Crop(multiPass.bytes, 67, 3, 0, 0, 64, 16), Crop(expected.samples, 67, 3, 0, 0, 64, 16)),
            kRgbTolerance);
}

// The transform against a double-precision inverse DCT on random blocks, and
// extreme coefficients (which no encoder writes) stay within the samples' range.
TEST(DctIdct, MatchesTheExactTransform) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> value(-60, 60);
  std::uniform_int_distribution<int> quantValue(1, 20);
  int worst = 0;
  for (int round = 0; round < 2000; ++round) {
    std::int16_t coef[64];
    std::uint16_t quant[64];
    for (int i = 0; i < 64; ++i) {
      // Fewer and smaller high frequencies, as in real pictures.
      coef[i] = static_cast<std::int16_t>(i == 0 || rng() % 4 == 0 ? value(rng) / (1 + i / 8) : 0);
      quant[i] = static_cast<std::uint16_t>(quantValue(rng));
    }
    std::uint8_t got[64];
    PDF_DctInverseTransform(coef, quant, got, 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        double sum = 0;
        for (int v = 0; v < 8; ++v) {
          for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
            const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
            sum += cu * cv * coef[v * 8 + u] * quant[v * 8 + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                   std::cos((2 * y + 1) * v * std::numbers::pi / 16);
          }
        }
        const int exact = std::clamp(static_cast<int>(std::lround(sum / 4 + 128)), 0, 255);
        worst = std::max(worst, std::abs(exact - got[y * 8 + x]));
      }
    }
  }
  EXPECT_LE(worst, 1);

  std::int16_t extreme[64];
  std::uint16_t maxQuant[64];
  std::fill_n(maxQuant, 64, 255);
  for (int i = 0; i < 64; ++i) extreme[i] = static_cast<std::int16_t>(i % 3 == 0 ? 32767 : -32768);
  std::uint8_t out[64];
  PDF_DctInverseTransform(extreme, maxQuant, out, 8);  // no overflow: checked by the sanitizer build
}

// The object reader hands DCTDecode streams to this decoder.
TEST(DctDecoder, ObjectReaderDecodesDctStreams) {
  const Bytes jpeg = Jpeg("grey");
  const std::string data(jpeg.begin(), jpeg.end());
  std::string text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Length " +
                     std::to_string(data.size()) + " /Filter /DCTDecode >>\nstream\n" + data + "\nendstream\nendobj\n";
  const std::size_t xref = text.size();
  text += "xref\n0 3\n0000000000 65535 f \n";
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", std::size_t{9});
  text += line;
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", text.find("2 0 obj"));
  text += line;
  text += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  OpenedPdf pdf;
  pdf.OpenText(text);
  const auto stream = pdf.Load(2);
  std::vector<uint8_t> out;
  ASSERT_EQ(pdf.reader->DecodeStream(out, stream.get()), 67 * 45);
  EXPECT_LE(MaxDifference(out, ReadPnm("grey.pgm").samples), kPlaneTolerance);
}

}  // namespace
