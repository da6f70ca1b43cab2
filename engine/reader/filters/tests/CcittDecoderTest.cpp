/*
 * Tests the CCITT fax decoder against source bitmaps, hand-made codes and damaged input. Most
 * tests build a FixtureCase, which yields both the name of a coded file and the matching decoder
 * parameters, run Decode on the file, and compare the bytes with what Expected derives from the
 * bitmap. Some change the parameters after the file is chosen, to see how the decoder behaves when
 * they disagree with the data. The last test goes through the PDF reader instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reader/filters/CcittDecoder.h"
#include "engine/reader/filters/tests/FaxTestSupport.h"
#include "engine/reader/tests/ObjectReaderTestSupport.h"

namespace {

struct Decoded {
  E_PDF_FilterStatus status;
  Bytes bytes;
};

// Returns the status together with a copy of the output, so tests can look at bytes produced
// before an error.
Decoded Decode(const S_PDF_CcittParms& parms, const Bytes& input,
               std::size_t limit = C_PDF_DecodeBuffer::kDefaultLimit) {
  C_PDF_DecodeBuffer out(limit);
  const E_PDF_FilterStatus status = C_PDF_CcittDecoder(parms).Decode(input, out);
  return {status, Bytes(out.Bytes().begin(), out.Bytes().end())};
}

// What the filter gives for a bitmap: white as 1 bits and 0 padding, every
// byte inverted with BlackIs1.
Bytes Expected(const S_Bitmap& bitmap, bool blackIs1, int rows = -1) {
  const int count = rows < 0 ? bitmap.height : rows;
  // Keeps the used high bits of the last byte: width 12 gives 0xFF << 4, cut to 0xF0.
  const auto mask = static_cast<std::uint8_t>(bitmap.width % 8 == 0 ? 0xFF : 0xFF << (8 - bitmap.width % 8));
  Bytes out;
  for (int r = 0; r < count; ++r) {
    for (int i = 0; i < bitmap.RowBytes(); ++i) {
      std::uint8_t byte = bitmap.rows[static_cast<std::size_t>(r * bitmap.RowBytes() + i)];
      byte = static_cast<std::uint8_t>(~byte);
      // The mask has to come before the BlackIs1 inversion, which then turns the padding into 1
      // bits.
      if (i == bitmap.RowBytes() - 1) byte &= mask;
      out.push_back(blackIs1 ? static_cast<std::uint8_t>(~byte) : byte);
    }
  }
  return out;
}

// One coded file and the settings it was made with. The fields must match the file's name, so
// changing the name pattern means renaming the fixtures.
struct FixtureCase {
  std::string image;
  int k;
  bool align, endOfLine, endOfBlock, blackIs1;
  // The flags print as 0 or 1, giving names such as shapes_k-1_a0_e0_b1_i0.fax.
  [[nodiscard]] std::string FileName() const {
    return image + "_k" + std::to_string(k) + "_a" + std::to_string(align) + "_e" + std::to_string(endOfLine) + "_b" +
           std::to_string(endOfBlock) + "_i" + std::to_string(blackIs1) + ".fax";
  }
  [[nodiscard]] S_PDF_CcittParms Parms(const S_Bitmap& bitmap) const {
    S_PDF_CcittParms parms;
    parms.k = k;
    parms.encodedByteAlign = align;
    parms.endOfLine = endOfLine;
    parms.endOfBlock = endOfBlock;
    parms.blackIs1 = blackIs1;
    parms.columns = bitmap.width;
    parms.rows = bitmap.height;
    return parms;
  }
};

// For each of three K values there are 16 flag mixes of one image, three other images and two
// aligned variants, so 63 cases in all. No combination may repeat, because the test names are
// built from it.
std::vector<FixtureCase> AllFixtures() {
  std::vector<FixtureCase> cases;
  for (int k : {-1, 0, 4}) {
    for (int bits = 0; bits < 16; ++bits) {
      cases.push_back({"shapes", k, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0});
    }
    for (const char* image : {"runs", "noise", "page"}) cases.push_back({image, k, false, false, true, false});
    cases.push_back({"runs", k, true, false, true, false});
    cases.push_back({"runs", k, true, true, true, false});
  }
  return cases;
}

class CcittFixture : public ::testing::TestWithParam<FixtureCase> {};

// Every mix of K and the flags, coded by Ghostscript, decodes to the source bitmap bit for bit.
TEST_P(CcittFixture, DecodesToTheSourceBitmap) {
  const FixtureCase& c = GetParam();
  const S_Bitmap bitmap = ReadPbm(c.image + ".pbm");
  const Decoded decoded = Decode(c.Parms(bitmap), ReadFaxFixture(c.FileName()));
  EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Ok) << PDF_FilterStatusName(decoded.status);
  // Comparing the sizes first makes a wrong row count show up as numbers; the byte comparison
  // below just reports true or false.
  EXPECT_EQ(decoded.bytes.size(), Expected(bitmap, c.blackIs1).size());
  EXPECT_TRUE(decoded.bytes == Expected(bitmap, c.blackIs1));
}

INSTANTIATE_TEST_SUITE_P(Ghostscript, CcittFixture, ::testing::ValuesIn(AllFixtures()),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           std::string name = info.param.FileName();
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // the .fax ending goes and the minus becomes an m:
                           // shapes_km1_a0_e0_b1_i0.
                           name = name.substr(0, name.size() - 4);
                           for (char& ch : name) {
                             if (ch == '-') ch = 'm';
                           }
                           return name;
                         });

// Streams coded without an end-of-block pattern give all their rows when the
// decoder looks for one (the default): the last rows are not lost in the bit buffer.
TEST(CcittDecoder, StreamWithoutEndOfBlockKeepsItsLastRows) {
  const S_Bitmap bitmap = ReadPbm("shapes.pbm");
  for (int k : {-1, 0, 4}) {
    FixtureCase c{"shapes", k, false, false, false, false};
    S_PDF_CcittParms parms = c.Parms(bitmap);
    // Changes parms but not c, so FileName still picks the file coded without the end pattern.
    // Clearing rows also takes away the height that Parms filled in, and the decoder must find the
    // end from the data.
    parms.endOfBlock = true;
    parms.rows = 0;
    const Decoded decoded = Decode(parms, ReadFaxFixture(c.FileName()));
    EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Ok) << "K " << k;
    EXPECT_TRUE(decoded.bytes == Expected(bitmap, false)) << "K " << k;
  }
}

// Without EndOfBlock, Rows ends the image even when more data follows.
TEST(CcittDecoder, RowsEndTheImageWithoutEndOfBlock) {
  const S_Bitmap bitmap = ReadPbm("shapes.pbm");
  for (int k : {-1, 0, 4}) {
    for (bool align : {false, true}) {
      FixtureCase c{"shapes", k, align, true, false, false};
      S_PDF_CcittParms parms = c.Parms(bitmap);
      // Replaces the bitmap's full height, so the rest of the coded rows are still in the input
      // when decoding should stop.
      parms.rows = 10;
      const Decoded decoded = Decode(parms, ReadFaxFixture(c.FileName()));
      EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Ok);
      EXPECT_TRUE(decoded.bytes == Expected(bitmap, false, 10)) << c.FileName();
    }
  }
}

// Columns 12, one-dimensional: an all-white row (white 12), then white 4 and black 8.
TEST(CcittDecoder, PaddingBitsAreZeroBeforeTheBlackIs1Inversion) {
  // The 16 bits split into 001000 (white 12), 1011 (white 4) and 000101 (black 8), which fills
  // them exactly. Each row takes 2 bytes, with 4 padding bits in the second.
  const Bytes input = {0x22, 0xC5};
  S_PDF_CcittParms parms;
  parms.columns = 12;
  EXPECT_EQ(Decode(parms, input).bytes, (Bytes{0xFF, 0xF0, 0xF0, 0x00}));
  parms.blackIs1 = true;
  EXPECT_EQ(Decode(parms, input).bytes, (Bytes{0x00, 0x0F, 0x0F, 0xFF}));
}

TEST(CcittDecoder, ParametersOutsideTheirRangeDecodeNothing) {
  // The last value is one above 1 << 20, a width that the wide image further down uses and expects
  // to be accepted.
  for (int columns : {0, -8, (1 << 20) + 1}) {
    S_PDF_CcittParms parms;
    parms.columns = columns;
    const Decoded decoded = Decode(parms, {0x22, 0xC5});
    EXPECT_EQ(decoded.status, E_PDF_FilterStatus::BadParms) << columns;
    EXPECT_TRUE(decoded.bytes.empty());
  }
}

// Damaged data ends in an error; the rows coded before the damage are kept exactly.
TEST(CcittDecoder, DamagedDataKeepsTheRowsBeforeTheDamage) {
  const S_Bitmap bitmap = ReadPbm("shapes.pbm");
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.RowBytes());
  const Bytes expected = Expected(bitmap, false);
  for (int k : {-1, 0, 4}) {
    FixtureCase c{"shapes", k, false, false, true, false};
    const Bytes whole = ReadFaxFixture(c.FileName());
    const std::size_t damageAt = whole.size() / 2;
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(damageAt));
    Bytes garbled = whole;
    // Six bytes are overwritten from the middle on, so the fixture must be at least 11 bytes long.
    for (std::size_t i = damageAt; i < damageAt + 6; ++i) garbled[i] = 0x02;  // extension codes in 2-D rows
    const Decoded truncated = Decode(c.Parms(bitmap), cut);
    EXPECT_EQ(truncated.status, E_PDF_FilterStatus::Damaged) << "K " << k;
    // Even after an error the output must consist of whole rows.
    ASSERT_EQ(truncated.bytes.size() % rowBytes, 0u);
    // The last row is the one the cut went through; all before it were coded in full.
    const std::size_t intact = truncated.bytes.size() / rowBytes - 1;
    // Guards against an empty comparison: with too few intact rows the checks below would prove
    // little.
    ASSERT_GE(intact, 10u);
    // Both inputs share the same bytes up to damageAt, so the row count taken from the truncated
    // one holds for the garbled one as well.
    for (const Decoded& decoded : {truncated, Decode(c.Parms(bitmap), garbled)}) {
      EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Damaged) << "K " << k;
      ASSERT_GE(decoded.bytes.size(), intact * rowBytes);
      EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(intact * rowBytes),
                             decoded.bytes.begin()))
          << "K " << k;
    }
  }
}

TEST(CcittDecoder, GarbageNeverRunsPastItsInputOrTheLimit) {
  Bytes garbage;
  // A fixed formula gives the same bytes on every run, so a failure can be repeated.
  for (int i = 0; i < 4000; ++i) garbage.push_back(static_cast<std::uint8_t>((i * 7919 + i / 13) & 0xFF));
  for (int k : {-1, 0, 3}) {
    S_PDF_CcittParms parms;
    parms.k = k;
    parms.columns = 300;
    const Decoded decoded = Decode(parms, garbage);
    EXPECT_NE(decoded.status, E_PDF_FilterStatus::Ok) << "K " << k;
    // 300 columns need 37.5 bytes, rounded up to 38, so this checks that no partial row was
    // written.
    EXPECT_EQ(decoded.bytes.size() % 38, 0u);
  }
  // One bit per row of a very wide image: the output limit stops it.
  S_PDF_CcittParms wide;
  wide.k = -1;
  // A row takes 131072 bytes, so the limit of 1 << 20 holds 8 of them, while the 512 one bits of
  // input stand for 512 rows, or 64 MiB.
  wide.columns = 1 << 20;
  const Decoded decoded = Decode(wide, Bytes(64, 0xFF), 1 << 20);
  EXPECT_EQ(decoded.status, E_PDF_FilterStatus::TooBig);
}

// A Group 4 TIFF wrapped by tiff2pdf decodes through the object reader's filter chain.
TEST(CcittDecoder, Group4TiffInAPdfDecodesThroughTheReader) {
  OpenedPdf pdf;
  pdf.Open(std::make_unique<C_PDF_FileSource>(FilterFixturePath("ccitt/g4-drawing.pdf")));
  const S_Bitmap bitmap = ReadPbm("g4-drawing.pbm");
  int images = 0;
  // Tries the low object numbers in turn instead of relying on where the image sits; objects that
  // are not CCITT streams are skipped.
  for (int objNum = 1; objNum < 20; ++objNum) {
    std::unique_ptr<S_PDF_Lex_Object> object;
    if (CodeOf([&] { object = pdf.Load(objNum); }) != 999 || object->kind != PDF_KIND_STREAM) continue;
    const S_PDF_Lex_Object* filter = object->Find("Filter");
    if (filter == nullptr || filter->Text() != "CCITTFaxDecode") continue;
    ++images;
    Bytes out;
    // The reader's return value must equal the number of decoded bytes.
    EXPECT_EQ(pdf.reader->DecodeStream(out, object.get()), static_cast<int>(Expected(bitmap, false).size()));
    EXPECT_TRUE(out == Expected(bitmap, false));
  }
  // Without this count the test would pass even if the loop had found no image at all.
  EXPECT_EQ(images, 1);
}

}  // namespace
