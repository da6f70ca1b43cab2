// Small documents that ask for far more work than their size warrants: each
// ends as a clear failure with its line in the error log, or as a result,
// within the document's budgets.
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/reader/PDFWorkBudget.h"
#include "engine/reader/filters/DecodeBuffer.h"
#include "engine/reader/filters/Jbig2Decoder.h"
#include "engine/render/PDFImageBitmap.h"
#include "engine/render/PDFResourceRecords.h"
#include "engine/render/PDFResources.h"
#include "testsupport/PdfFixture.h"
#include "engine/text/EngineText.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <span>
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
  // Empty: nothing asked of the log; else a line the error log must hold.
  std::string logged;
  // Checked on the document, its text and its error log after the run.
  std::function<void(C_PDF_Document&, const std::string& text, const std::vector<std::string>& log)> check;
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

// A stream in its own object: the bytes as they are, with its dictionary.
std::string RawStream(const std::string& data, const std::string& dictionary) {
  return "<< /Length " + std::to_string(data.size()) + " " + dictionary + " >>\nstream\n" + data + "\nendstream";
}

// A page that draws one image, object 5, as /I0.
std::string ImagePage(const std::string& image) {
  return Page("<< /XObject << /I0 5 0 R >> >>", pdffixture::Stream("q 100 0 0 100 0 0 cm /I0 Do Q"), {image});
}

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A JBIG2 segment of the embedded form: header (no referred segments, page 1)
// and data.
std::string Jbig2Segment(std::uint32_t number, int type, const std::string& data) {
  return Be32(number) + static_cast<char>(type) + '\0' + '\1' + Be32(static_cast<std::uint32_t>(data.size())) + data;
}

// A 64 x 64 page, then `regions` intermediate generic regions of width x
// height kept for later segments: MMR-coded white, one bit a row, so each
// takes a few hundred bytes of the file and width x height / 8 of memory.
std::string Jbig2IntermediateRegions(int regions, std::uint32_t width, std::uint32_t height) {
  std::string stream = Jbig2Segment(0, 48, Be32(64) + Be32(64) + Be32(0) + Be32(0) + '\0' + Be16(0));
  // Every row repeats the white line above it: the vertical code V0, "1".
  const std::string rows((height + 7) / 8, '\xFF');
  for (int k = 0; k < regions; ++k) {
    const std::string info = Be32(width) + Be32(height) + Be32(0) + Be32(0) + '\0';
    stream += Jbig2Segment(static_cast<std::uint32_t>(k + 1), 36, info + '\1' + rows);
  }
  return stream;
}

// Writes Huffman-coded bits most significant first, padding the last byte
// with ones; the data never holds 0xFF, so nothing needs stuffing.
class C_Bits {
 public:
  void Put(std::uint32_t value, int count) {
    for (int k = count - 1; k >= 0; --k) {
      m_byte = static_cast<std::uint8_t>((m_byte << 1) | ((value >> k) & 1));
      if (++m_filled == 8) Flush();
    }
  }
  std::string Take() {
    while (m_filled != 0) Put(1, 1);
    return std::move(m_out);
  }

 private:
  void Flush() {
    m_out.push_back(static_cast<char>(m_byte));
    m_byte = 0;
    m_filled = 0;
  }
  std::string m_out;
  std::uint8_t m_byte = 0;
  int m_filled = 0;
};

std::string JpegSegment(int marker, const std::string& body) {
  return std::string{'\xFF', static_cast<char>(marker)} + Be16(static_cast<std::uint32_t>(body.size() + 2)) + body;
}

// A progressive grey JPEG of side x side pixels: one DC scan, then
// `scans` - 1 AC scans that each cover every block with a few end-of-band
// runs. Each AC scan is some 25 bytes and makes the decoder go over the whole
// picture once.
std::string ProgressiveJpeg(int side, int scans) {
  const std::uint32_t blocks = static_cast<std::uint32_t>((side + 7) / 8) * static_cast<std::uint32_t>((side + 7) / 8);
  std::string jpeg = "\xFF\xD8";
  jpeg += JpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
  jpeg += JpegSegment(0xC2, std::string(1, '\x08') + Be16(static_cast<std::uint32_t>(side)) +
                                Be16(static_cast<std::uint32_t>(side)) + '\1' + '\1' + '\x11' + '\0');
  // DC table 0: one code, "0", for a difference of size 0; AC table 0: one
  // code, "0", for an end-of-band run of 2^14 and more (14 extra bits).
  const std::string oneCode = std::string(1, '\1') + std::string(15, '\0');
  jpeg += JpegSegment(0xC4, std::string(1, '\x00') + oneCode + '\x00');
  jpeg += JpegSegment(0xC4, std::string(1, '\x10') + oneCode + '\xE0');
  // The DC scan: every block's difference is 0.
  C_Bits dc;
  for (std::uint32_t k = 0; k < blocks; ++k) dc.Put(0, 1);
  jpeg += JpegSegment(0xDA, std::string{'\1', '\1', '\0', '\0', '\0', '\0'}) + dc.Take();
  // The AC scans: runs of 16384 to 32767 blocks that together cover them all.
  const std::uint32_t runs = (blocks + 32766) / 32767;
  C_Bits ac;
  for (std::uint32_t k = 0; k < runs; ++k) {
    const std::uint32_t run = blocks / runs + (k < blocks % runs ? 1 : 0);
    ac.Put(0, 1);
    ac.Put(run - (1u << 14), 14);
  }
  const std::string acData = ac.Take();
  for (int k = 1; k < scans; ++k) {
    jpeg += JpegSegment(0xDA, std::string{'\1', '\1', '\0', '\1', '\x3F', '\0'}) + acData;
  }
  return jpeg + "\xFF\xD9";
}

std::string JpegPage(int side, int scans) {
  const std::string dimensions = "/Width " + std::to_string(side) + " /Height " + std::to_string(side);
  return ImagePage(RawStream(Deflate(ProgressiveJpeg(side, scans)), "/Filter [/FlateDecode /DCTDecode] /Type /XObject "
                                                                    "/Subtype /Image " + dimensions +
                                                                    " /ColorSpace /DeviceGray /BitsPerComponent 8"));
}

// count glyphs on a grid of places far enough apart that none repeats
// another, drawn in an order that jumps all over a large page, so no glyph
// continues the one before and every one is an item of its own.
std::string ScatteredGlyphs(int count) {
  const int columns = 400;
  std::string content = "BT /F1 10 Tf\n";
  // 7919 is prime and does not divide count: k * 7919 mod count visits every place once.
  for (int k = 0; k < count; ++k) {
    const int place = static_cast<int>((static_cast<std::int64_t>(k) * 7919) % count);
    content += "1 0 0 1 " + std::to_string(100 + 34 * (place % columns)) + " " +
               std::to_string(14300 - 56 * (place / columns)) + " Tm (" + static_cast<char>('a' + place % 26) + ") Tj\n";
  }
  content += "ET";
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 14400 14400] >>",
                   "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                   FlateStream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

std::string FilterFixture(const std::string& name) {
  const char* root = std::getenv("QUORBIS_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/testdata/filters/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JPXDecode image that leaves its colour space and depth to the codestream.
std::string JpxPage(const std::string& file, int width, int height) {
  return ImagePage(RawStream(FilterFixture("jpx/" + file), "/Type /XObject /Subtype /Image /Width " +
                                                                std::to_string(width) + " /Height " +
                                                                std::to_string(height) + " /Filter /JPXDecode"));
}

// The page's image /I0 drawn as a bitmap shows the codestream's samples
// (`components` planes of 8 bits in the reference file), not a black box.
void ExpectJpxSamples(C_PDF_Document& document, const std::string& reference, int width, int components) {
  C_PDF_PageSource* page = document.GetPageWithResources(1, true);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->resources, nullptr);
  C_PDF_XObject* image = page->resources->FindXObject("I0");
  ASSERT_NE(image, nullptr);
  const std::unique_ptr<C_PDF_ImageBitmap> bitmap = image->CreateBitmap(false, 0);
  ASSERT_NE(bitmap, nullptr);
  // Known once the samples are decoded for the picture.
  EXPECT_EQ(image->bitsPerComponent, 8);
  const std::string planes = FilterFixture("jpx/" + reference);
  const size_t pixels = planes.size() / static_cast<size_t>(components);
  const auto sample = [&](int plane, size_t k) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(planes.at(static_cast<size_t>(plane) * pixels + k)));
  };
  int differing = 0;
  for (size_t k = 0; k < pixels; ++k) {
    const std::uint32_t expected = components == 1 ? 0xFF000000u | sample(0, k) * 0x010101u
                                                   : 0xFF000000u | sample(0, k) << 16 | sample(1, k) << 8 | sample(2, k);
    const std::uint32_t drawn = bitmap->Bitmap().GetPixel(static_cast<int>(k % static_cast<size_t>(width)),
                                                          static_cast<int>(k / static_cast<size_t>(width)));
    differing += drawn != expected ? 1 : 0;
  }
  EXPECT_EQ(differing, 0) << "of " << pixels << " pixels";
}

bool HasLine(const std::vector<std::string>& log, const std::string& part) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::vector<S_Bomb> Bombs() {
  return {
      {"ten_million_n", [] { return Page("<< >>", FlateStream(Repeat("n\n", 10'000'000))); },
       "Error: the document's content needs more than", "",
       [](C_PDF_Document& d, const std::string&, const std::vector<std::string>&) {
         EXPECT_LE(d.Budget().PeakListBytes(), d.Budget().Limits().listBytes + 4096);
       }},
      {"unmatched_saves", [] { return Page("<< >>", FlateStream(Repeat("q ", 200'000) + "BT ET")); }, "",
       "Warning: page 1 saves the graphics state more than 4096 times without restoring it; deeper saves are not kept",
       nullptr},
      {"form_fan_out", FormFanOut, "Error: page 1 draws more than", "", nullptr},
      {"function_fan_out", FunctionFanOut, "", "", nullptr},
      {"contents_naming_one_stream",
       [] {
         return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                          "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents [" + Repeat("4 0 R ", 20'000) +
                              "] >>",
                          FlateStream(Repeat("0 0 m ", 2'000'000))});
       },
       "Error: the content of page 1 is larger than", "", nullptr},
      {"many_large_images", [] { return Images(24, 2000); }, "", "",
       [](C_PDF_Document& d, const std::string&, const std::vector<std::string>&) {
         EXPECT_LE(d.Budget().peakImageBytes, d.Budget().Limits().imageBytes);
         EXPECT_GT(d.Budget().imageDecodes, 0);
       }},
      // 40 regions of 144 MB in some 22 KB: the second passes the decoder's
      // limit beside the first, so the image is refused and the page goes on.
      {"jbig2_intermediate_regions",
       [] {
         return ImagePage(RawStream(Jbig2IntermediateRegions(40, 1u << 18, 4400),
                                    "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 1 /Filter /JBIG2Decode"));
       },
       "", "",
       [](C_PDF_Document& d, const std::string&, const std::vector<std::string>&) {
         S_PDF_Lex_Object image;
         d.ObjectReader()->LoadObject(&image, 5, 0);
         std::vector<uint8_t> samples;
         EXPECT_EQ(d.ObjectReader()->DecodeStream(samples, &image), -1) << "the regions pass the decoder's limit";
         // One such region alone is within the limit: what fails is all the
         // regions kept together.
         const std::string one = Jbig2IntermediateRegions(1, 1u << 18, 4400);
         C_PDF_DecodeBuffer page;
         EXPECT_EQ(C_PDF_Jbig2Decoder().Decode(std::span(reinterpret_cast<const std::uint8_t*>(one.data()), one.size()),
                                               {}, page),
                   E_PDF_FilterStatus::Ok);
         EXPECT_EQ(page.Size(), 64u * 64u / 8u);
       }},
      // 999 scans of a few bytes each on a 3000 x 3000 picture: the scans past
      // the budget are not decoded, the picture is made from those before.
      {"dct_many_tiny_scans", [] { return JpegPage(3000, 999); }, "",
       "Error:Message=Document Decompression Error - DCT data of object 5 0 is damaged; 9000000 bytes were decoded",
       nullptr},
      // The same scans, few enough to be an ordinary picture: no damage.
      {"dct_ten_tiny_scans", [] { return JpegPage(3000, 10); }, "", "",
       [](C_PDF_Document&, const std::string&, const std::vector<std::string>& log) {
         EXPECT_FALSE(HasLine(log, "is damaged")) << log.front();
       }},
      // The repeated-item check over 100,000 glyphs that never continue a
      // line: none repeats another, so every one of them is in the text.
      {"scattered_glyphs", [] { return ScatteredGlyphs(100'000); }, "", "",
       [](C_PDF_Document&, const std::string& text, const std::vector<std::string>&) {
         const auto letters = std::count_if(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
         EXPECT_EQ(letters, 100'000);
       }},
      {"jpx_rgb_without_colour_space_or_depth", [] { return JpxPage("rgb8-LRCP.j2k", 150, 40); }, "", "",
       [](C_PDF_Document& d, const std::string&, const std::vector<std::string>&) {
         ExpectJpxSamples(d, "rgb8-LRCP.ref", 150, 3);
       }},
      {"jpx_grey_without_colour_space_or_depth", [] { return JpxPage("grey8-53.j2k", 67, 45); }, "", "",
       [](C_PDF_Document& d, const std::string&, const std::vector<std::string>&) {
         ExpectJpxSamples(d, "grey8-53.ref", 67, 1);
       }},
  };
}

// The peak resident memory of this process so far, in bytes.
std::int64_t PeakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

void PrintTo(const S_Bomb& bomb, std::ostream* out) { *out << bomb.name; }

class WorkBudget : public testing::TestWithParam<S_Bomb> {};

TEST_P(WorkBudget, EndsInAResultOrAClearFailure) {
  const S_Bomb& bomb = GetParam();
  const std::string pdf = bomb.make();
  EXPECT_LT(pdf.size(), 1u << 20) << "a bomb is a small file";
  C_Lines log;
  SetEngineErrorLog(&log);
  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size())));
  if (std::string(bomb.name) == "many_large_images") {
    // A smaller image budget shows the eviction with a few images.
    S_PDF_WorkLimits limits = document.Budget().Limits();
    limits.imageBytes = 24 * S_PDF_WorkLimits::kMiB;
    limits.bitmapBytes = 16 * S_PDF_WorkLimits::kMiB;
    document.Budget().SetLimits(limits);
  }
  std::string failure;
  std::string text;
  try {
    text = DocumentText(document, "");
  } catch (const C_PDF_BudgetExceeded& e) {
    failure = e.Reason();
  }
  if (bomb.failure.empty()) {
    EXPECT_EQ(failure, "");
  } else {
    EXPECT_TRUE(failure.starts_with(bomb.failure)) << failure;
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), failure) << "the reason is in the error log";
  }
  if (!bomb.logged.empty()) {
    EXPECT_TRUE(std::find(log.lines.begin(), log.lines.end(), bomb.logged) != log.lines.end())
        << (log.lines.empty() ? std::string("nothing logged") : log.lines.front());
  }
  if (bomb.check) bomb.check(document, text, log.lines);
  SetEngineErrorLog(nullptr);
  // A few hundred MB at most, whatever the document asked for (the sanitizer
  // keeps freed memory aside, so its builds are not measured).
  if (!kSanitized) {
    EXPECT_LT(PeakResidentBytes(), std::int64_t{500} << 20);
  }
}

// Text beside images: the text wants no picture, so no image is decoded
// for it (the page has text, so OCR does not read it either); a picture of
// an image decodes that image when it is wanted.
TEST(ImageSamples, AreDecodedOnlyForAPicture) {
  const std::string samples(static_cast<size_t>(500 * 500), '\x80');
  const std::string image = FlateStream(
      samples, "/Type /XObject /Subtype /Image /Width 500 /Height 500 /ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string pdf =
      Page("<< /XObject << /I0 5 0 R /I1 6 0 R >> /Font << /F1 7 0 R >> >>",
           pdffixture::Stream("q 100 0 0 100 0 0 cm /I0 Do Q q 100 0 0 100 200 0 cm /I1 Do Q "
                              "BT /F1 12 Tf 72 700 Td (Caption) Tj ET"),
           {image, image, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size())));
  EXPECT_NE(DocumentText(document, "").find("Caption"), std::string::npos);
  EXPECT_EQ(document.Budget().imageDecodes, 0);
  C_PDF_PageSource* page = document.GetPageWithResources(1, false);
  ASSERT_NE(page, nullptr);
  C_PDF_XObject* first = page->resources->FindXObject("I0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->dataLength, -1);
  EXPECT_NE(first->CreateBitmap(false, 0), nullptr);
  EXPECT_EQ(first->dataLength, 500 * 500);
  EXPECT_EQ(document.Budget().imageDecodes, 1);
}

INSTANTIATE_TEST_SUITE_P(Bombs, WorkBudget, testing::ValuesIn(Bombs()),
                         [](const testing::TestParamInfo<S_Bomb>& info) { return info.param.name; });

}  // namespace
