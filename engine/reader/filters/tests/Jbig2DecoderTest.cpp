#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/reader/filters/Jbig2Bitmap.h"
#include "engine/reader/filters/Jbig2Decoder.h"
#include "engine/reader/filters/tests/FaxTestSupport.h"
#include "engine/reader/tests/ObjectReaderTestSupport.h"

namespace {

struct Decoded {
  E_PDF_FilterStatus status;
  Bytes bytes;
};

Decoded Decode(const Bytes& data, const Bytes& globals = {}, std::size_t limit = C_PDF_DecodeBuffer::kDefaultLimit) {
  C_PDF_DecodeBuffer out(limit);
  const E_PDF_FilterStatus status = C_PDF_Jbig2Decoder().Decode(data, globals, out);
  return {status, Bytes(out.Bytes().begin(), out.Bytes().end())};
}

bool FixtureExists(const std::string& name) { return std::ifstream(FilterFixturePath("jbig2/" + name)).good(); }

// The filter's output for a bitmap: 0 bits black, padding bits 1.
Bytes Expected(const S_Bitmap& bitmap) {
  Bytes out = bitmap.rows;
  for (std::uint8_t& byte : out) byte = static_cast<std::uint8_t>(~byte);
  return out;
}

class Jbig2Oracle : public ::testing::TestWithParam<std::string> {};

// Streams written by the fixture script decode as jbig2dec decodes them (or,
// where jbig2dec goes its own way, as the script drew the page).
TEST_P(Jbig2Oracle, DecodesAsTheOracle) {
  const std::string& name = GetParam();
  const Bytes globals = FixtureExists(name + ".glob") ? ReadFilterFixture("jbig2/" + name + ".glob") : Bytes{};
  const Decoded decoded = Decode(ReadFilterFixture("jbig2/" + name + ".jb2"), globals);
  const S_Bitmap oracle = ReadPbmFixture("jbig2/" + name + ".pbm");
  EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Ok) << PDF_FilterStatusName(decoded.status);
  ASSERT_EQ(decoded.bytes.size(), oracle.rows.size());
  EXPECT_TRUE(decoded.bytes == Expected(oracle));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Jbig2Oracle,
                         ::testing::Values("generic-t0", "generic-t0-tpgd-at", "generic-t1", "generic-t2-tpgd",
                                           "generic-t3-at", "generic-mmr", "combine", "unknown-height", "blank-width10",
                                           "text-globals", "text-refine", "symbols-refagg", "refinement",
                                           "halftone-skip", "halftone-t2", "halftone-mmr", "huffman-a", "huffman-b",
                                           "huffman-c", "huffman-refine-t0", "huffman-refine-t1", "huffman-refagg"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// The text region's symbols live in the globals: without them the page stays blank and the stream is damaged.
TEST(Jbig2Decoder, TextRegionNeedsTheGlobalsItsSymbolsLiveIn) {
  const Decoded decoded = Decode(ReadFilterFixture("jbig2/text-globals.jb2"));
  EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Damaged);
  EXPECT_EQ(decoded.bytes, Bytes(17 * 70, 0xFF));
}

// Through the object reader: the image stream's DecodeParms name the globals stream.
TEST(Jbig2Decoder, ImageWithGlobalsDecodesThroughTheReader) {
  OpenedPdf pdf;
  pdf.Open(std::make_unique<C_PDF_FileSource>(FilterFixturePath("jbig2/text-globals.pdf")));
  const auto image = pdf.Load(4);
  Bytes out;
  const Bytes expected = Expected(ReadPbmFixture("jbig2/text-globals.pbm"));
  EXPECT_EQ(pdf.reader->DecodeStream(out, image.get()), static_cast<int>(expected.size()));
  EXPECT_TRUE(out == expected);
}

TEST(Jbig2Decoder, BlankPageOfWidth10GivesTwoWhiteBytesPerRow) {
  const Decoded decoded = Decode(ReadFilterFixture("jbig2/blank-width10.jb2"));
  EXPECT_EQ(decoded.bytes, Bytes(14, 0xFF));
}

TEST(Jbig2Decoder, IntermediateRegionIsKeptOffThePage) {
  const Decoded decoded = Decode(ReadFilterFixture("jbig2/intermediate-only.jb2"));
  EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Ok);
  EXPECT_EQ(decoded.bytes, Bytes(5 * 20, 0xFF));
}

// A truncated stream gives the page as far as it was decoded, and says it is damaged.
TEST(Jbig2Decoder, TruncatedStreamKeepsThePageDecodedSoFar) {
  const Bytes whole = ReadFilterFixture("jbig2/combine.jb2");
  const Decoded full = Decode(whole);
  for (std::size_t keep : {std::size_t{10}, std::size_t{40}, whole.size() / 2, whole.size() - 3}) {
    const Decoded cut = Decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
    if (keep < 30) {
      EXPECT_TRUE(cut.bytes.empty()) << keep;  // the page information itself was cut
    } else {
      EXPECT_EQ(cut.bytes.size(), full.bytes.size()) << keep;
    }
    EXPECT_EQ(cut.status, E_PDF_FilterStatus::Damaged) << keep;
  }
}

TEST(Jbig2Decoder, HostileSizesAndStructureEndInAnError) {
  // Segment header: number 0, type 48, no references, page 1, data length 19.
  const Bytes pageHeader = {0, 0, 0, 0, 48, 0, 1, 0, 0, 0, 19};
  const Bytes huge = {0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes stream = pageHeader;
  stream.insert(stream.end(), huge.begin(), huge.end());
  EXPECT_EQ(Decode(stream, {}, 1 << 20).status, E_PDF_FilterStatus::TooBig);

  // A generic region far larger than the limit on a small page.
  Bytes region = ReadFilterFixture("jbig2/blank-width10.jb2");
  region.resize(30);  // page information only
  const Bytes generic = {0, 0, 0, 1, 38, 0, 1, 0, 0, 0, 26, 0, 0x40, 0, 0, 0, 0x40, 0, 0,
                         0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0,  0, 0,    0, 0, 0, 0,    0};
  region.insert(region.end(), generic.begin(), generic.end());
  EXPECT_EQ(Decode(region, {}, 1 << 20).status, E_PDF_FilterStatus::TooBig);

  // No width but 16 million rows: every row is walked, so it counts against the limit.
  Bytes narrow = ReadFilterFixture("jbig2/blank-width10.jb2");
  narrow.resize(30);
  const Bytes tall = {0, 0, 0, 1, 38, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0x01, 0, 0, 0,
                      0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,    0, 0};
  narrow.insert(narrow.end(), tall.begin(), tall.end());
  EXPECT_EQ(Decode(narrow, {}, 1 << 20).status, E_PDF_FilterStatus::TooBig);

  // A symbol far larger than the limit.
  EXPECT_EQ(Decode(ReadFilterFixture("jbig2/hostile-symbol-size.jb2"), {}, 1 << 20).status, E_PDF_FilterStatus::TooBig);

  // A bitmap no data can describe (a negative or oversized side, as an empty
  // class of symbols leaves it) is damage, not a failed allocation that
  // would end the engine.
  for (const auto& [width, height] : {std::pair{0, -3}, std::pair{-8, 2}, std::pair{0, 1 << 30}}) {
    EXPECT_THROW(C_PDF_Jbig2Bitmap(width, height), S_PDF_Jbig2Damaged) << width << " x " << height;
  }

  // No page information: nothing to give.
  const Decoded none = Decode({0, 0, 0, 1, 62, 0, 1, 0, 0, 0, 0});
  EXPECT_EQ(none.status, E_PDF_FilterStatus::Damaged);
  EXPECT_TRUE(none.bytes.empty());

  // A data length past the input, and an open length on a segment that may not have one.
  EXPECT_EQ(Decode({0, 0, 0, 0, 48, 0, 1, 0, 0, 1, 0}).status, E_PDF_FilterStatus::Damaged);
  EXPECT_EQ(Decode({0, 0, 0, 0, 48, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}).status, E_PDF_FilterStatus::Damaged);
}

}  // namespace
