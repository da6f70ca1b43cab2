#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/reader/filters/FlateDecoder.h"
#include "engine/reader/filters/LzwDecoder.h"
#include "engine/reader/filters/Predictor.h"
#include "engine/reader/filters/tests/FilterTestSupport.h"

namespace {

Bytes Contents(const C_PDF_DecodeBuffer& buffer) { return Bytes(buffer.Bytes().begin(), buffer.Bytes().end()); }

C_PDF_DecodeBuffer Filled(const Bytes& bytes) {
  C_PDF_DecodeBuffer buffer;
  EXPECT_TRUE(buffer.Append(bytes.data(), bytes.size()));
  return buffer;
}

// Each line of the manifest: encoded file, Predictor, Colors, BitsPerComponent, Columns.
// The expected image is the file of the same stem with ".raw".
TEST(Predictor, FixturesFromAnIndependentEncoderComeOutExact) {
  std::ifstream manifest(FilterFixturePath("predictors.txt"));
  ASSERT_TRUE(manifest);
  std::string line;
  int cases = 0;
  while (std::getline(manifest, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string file;
    S_PDF_PredictorParms parms;
    fields >> file >> parms.predictor >> parms.colors >> parms.bitsPerComponent >> parms.columns;
    SCOPED_TRACE(line);
    C_PDF_DecodeBuffer buffer;
    const Bytes encoded = ReadFilterFixture(file);
    const bool lzw = file.ends_with(".lzw");
    const E_PDF_FilterStatus decoded =
        lzw ? C_PDF_LzwDecoder().Decode(encoded, buffer) : C_PDF_FlateDecoder().Decode(encoded, buffer);
    ASSERT_EQ(decoded, E_PDF_FilterStatus::Ok);
    EXPECT_EQ(C_PDF_Predictor(parms).Apply(buffer), E_PDF_FilterStatus::Ok);
    EXPECT_EQ(Contents(buffer), ReadFilterFixture(file.substr(0, file.find('.')) + ".raw"));
    ++cases;
  }
  EXPECT_GE(cases, 13);
}

TEST(Predictor, ParametersOutOfRangeLeaveTheDataAlone) {
  const Bytes data{2, 1, 2, 3, 2, 4, 5, 6};
  const S_PDF_PredictorParms bad[] = {
      {3, 1, 8, 1},                              // no such predictor
      {16, 1, 8, 1},  {10, 1, 3, 1},             // 3 bits per component
      {10, 0, 8, 1},                             // no colours
      {2, 33, 8, 1},                             // too many colours
      {10, 1, 8, 0},                             // no columns
      {10, 1, 8, -5}, {12, 32, 16, 2147483647},  // a row far larger than any buffer
  };
  for (const auto& parms : bad) {
    SCOPED_TRACE(::testing::Message() << parms.predictor << " " << parms.colors << " " << parms.bitsPerComponent << " "
                                      << parms.columns);
    C_PDF_DecodeBuffer buffer = Filled(data);
    EXPECT_EQ(C_PDF_Predictor(parms).Apply(buffer), E_PDF_FilterStatus::BadParms);
    EXPECT_EQ(Contents(buffer), data);
  }
  C_PDF_DecodeBuffer none = Filled(data);
  EXPECT_EQ(C_PDF_Predictor({1, 1, 8, 1}).Apply(none), E_PDF_FilterStatus::Ok);
  EXPECT_EQ(Contents(none), data);
}

TEST(Predictor, PngRowsAfterABadTagAreDropped) {
  // Rows of three bytes: Up over nothing, then Sub, then an unknown tag 7.
  C_PDF_DecodeBuffer buffer = Filled({2, 1, 2, 3, 1, 4, 1, 1, 7, 9, 9, 9});
  EXPECT_EQ(C_PDF_Predictor({10, 1, 8, 3}).Apply(buffer), E_PDF_FilterStatus::Damaged);
  EXPECT_EQ(Contents(buffer), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(Predictor, ShortLastRowKeepsItsBytes) {
  C_PDF_DecodeBuffer png = Filled({1, 10, 1, 1, 2, 2, 2});  // second row: Up, two of three bytes
  EXPECT_EQ(C_PDF_Predictor({11, 1, 8, 3}).Apply(png), E_PDF_FilterStatus::Ok);
  EXPECT_EQ(Contents(png), (Bytes{10, 11, 12, 12, 13}));

  C_PDF_DecodeBuffer tiff = Filled({5, 1, 1, 7, 2});  // rows of three, the last cut after two
  EXPECT_EQ(C_PDF_Predictor({2, 1, 8, 3}).Apply(tiff), E_PDF_FilterStatus::Ok);
  EXPECT_EQ(Contents(tiff), (Bytes{5, 6, 7, 7, 9}));
}

}  // namespace
