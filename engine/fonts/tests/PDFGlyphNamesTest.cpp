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
      {"uni0041", 0x41, 0x0041},  // the uniXXXX form
      {"u013D", 0, 0x013D},       // ... and uXXXX
      {"Lcaron", 0, 0x013D},      // the full glyph list
      {"dotlessi", 0, 0x0131},    // a letter, not a space
      {"u1D400", 0, 0xFFFF},      // beyond 16 bits: left to the code's text
      {"f_f_i", 0, 0xFFFF},       // ... like a ligature of several characters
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

TEST(GlyphNameText, NamesGiveTheirCharacters) {
  struct S_Case {
    const char* name;
    bool zapfDingbats;
    int kind;
    std::u16string text;
  };
  const S_Case cases[] = {
      {"A", false, kGlyphNameText, u"A"},
      {"Lcaron", false, kGlyphNameText, u"\u013D"},
      {"afii10017", false, kGlyphNameText, u"\u0410"},
      {"uni0041", false, kGlyphNameText, u"A"},
      {"uni00660069", false, kGlyphNameText, u"fi"},
      {"uniD835", false, kGlyphNameUnknown, u""},  // a surrogate is no character
      {"uni004", false, kGlyphNameUnknown, u""},
      {"u1D400", false, kGlyphNameText, u"\U0001D400"},
      {"u110000", false, kGlyphNameUnknown, u""},
      {"f_f_i", false, kGlyphNameText, u"ffi"},
      {"f_f_l.alt", false, kGlyphNameText, u"ffl"},
      {"T_h", false, kGlyphNameText, u"Th"},
      {"f_xyzzy", false, kGlyphNameUnknown, u""},
      {"a.sc", false, kGlyphNameText, u"a"},
      {"one.oldstyle", false, kGlyphNameText, u"1"},
      {"dotlessi", false, kGlyphNameText, u"\u0131"},
      {".notdef", false, kGlyphNameNoText, u""},
      {"a65", false, kGlyphNameUnknown, u""},  // a dingbat name outside ZapfDingbats
      {"a65", true, kGlyphNameText, u"f"},     // ZapfDingbats keeps its byte code
      {"g123", false, kGlyphNameUnknown, u""},
  };
  for (const S_Case& c : cases) {
    std::u16string text = u"stale";
    EXPECT_EQ(GlyphNameText(c.name, c.zapfDingbats, text), c.kind) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}
