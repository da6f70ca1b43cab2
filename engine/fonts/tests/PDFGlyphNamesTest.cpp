#include "engine/fonts/PDFGlyphNames.h"

#include <gtest/gtest.h>

namespace {

struct GlyphCase {
  const char* name;
  unsigned short code;
  unsigned short expected;
};

TEST(GlyphNameToCode, RulesApplyInOrder) {
  const GlyphCase cases[] = {
      {"A", 0, 0x0041},                                 // one character: itself
      {"\xE9", 0, 0xFFE9},                              // ... as a signed byte
      {".notdef", 7, 0x0001},    {"C0065", 0, 65},      // "C0" and three more characters: decimal
      {"C00659", 0, 65},                                // only the third to fifth characters count
      {"C0x12", 0, 0},                                  // the number ends at the first non-digit
      {"C065", 0, 0xFFFF},                              // too short for the decimal rule
      {"Aacute", 0, 0x00C1},     {"Alpha", 0, 0x0041},  // the Symbol font's code
      {"a1", 0, 0x0021},                                // the ZapfDingbats code
      {"a191", 0, 0x00FE},       {"Euro", 0, 0x20AC},  {"SP", 0, 0x0020}, {"zeta", 0, 0x007A},  // the table's last name
      {"ACK", 0, 0x0006},         // an upper-case control name
      {"G12", 0x41, 0x0041},      // unknown "G" names keep the code
      {"Gamma", 0x41, 0x0047},    // ... but the table comes first
      {"uni0041", 0x41, 0xFFFF},  // no other name forms
      {"aacutex", 0, 0xFFFF},     // exact comparison only
      {"AACUTE", 0, 0xFFFF},      // ... and case-sensitive
      {"", 0x41, 0xFFFF},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(GlyphNameToCode(c.name, c.code), c.expected) << c.name;
  }
  EXPECT_EQ(GlyphNameToCode(nullptr, 0x41), 0xFFFF);
}

TEST(GlyphNameToCode, TableLookupFindsNeighboursInEveryBucket) {
  // Names that sort next to each other across case and prefix edges.
  unsigned short value = 0;
  ASSERT_TRUE(LookupGlyphName("a10", value));
  EXPECT_EQ(value, 0x0041);
  ASSERT_TRUE(LookupGlyphName("a100", value));
  EXPECT_EQ(value, 0x007E);
  ASSERT_TRUE(LookupGlyphName("omega1", value));
  EXPECT_EQ(value, 0x0076);
  ASSERT_TRUE(LookupGlyphName("Omega", value));
  EXPECT_EQ(value, 0x0057);
  EXPECT_FALSE(LookupGlyphName("a80", value));  // a gap in the numbered names
  EXPECT_FALSE(LookupGlyphName("zz", value));
  EXPECT_FALSE(LookupGlyphName("\x7F", value));
}

}  // namespace
