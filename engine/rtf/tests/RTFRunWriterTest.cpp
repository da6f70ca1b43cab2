/*
 * Checks how text runs turn into RTF: escapes and byte encoding, the font switch in front of a
 * run, hyphen handling and the font size each writer kind produces. The fixture registers two
 * fonts, and every test passes their lookup to a new writer over its own buffer. Expected strings
 * pin the exact bytes. Most tests also compose the whole document and parse it with the test
 * reader, so output that matches no reader's idea of RTF fails too.
 */
#include "engine/rtf/RTFRunWriter.h"

#include "engine/rtf/tests/RTFTestFonts.h"
#include "engine/rtf/tests/RTFTestReader.h"

#include <gtest/gtest.h>

namespace {

// The body text a run writer adds behind the buffer's opening controls.
std::string Written(const C_RTFDocumentBuffer& buffer) {
  // The opening controls are cut off by length, not compared, so a change to them in the buffer
  // must be repeated here or the exact-match tests shift.
  return buffer.Body().substr(std::string_view("\\viewkind1\\viewscale100").size());
}

class RTFRunWriterTest : public ::testing::Test {
 protected:
  RTFRunWriterTest() {
    // Ids start at 2, so these fonts become \f2 and \f3. Their colour indices are one lower, \cf1
    // and \cf2. A size of 10.3 points is 20.6 half-points, which makes the two writer kinds round
    // differently: \fs21 against \fs20.
    arial = fonts.Add("Arial", 10.3, 0x00112233);
    courier = fonts.Add("Courier New", 4, 0, kRTFFontStyleUnderline);
  }
  RTFTestFonts fonts;
  int arial = 0;
  int courier = 0;
};

TEST_F(RTFRunWriterTest, CharactersAreEscapedAndEncoded) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string written;  // after the font switch
  };
  const Case cases[] = {
      {"plain ASCII", u"Ab 1", "Ab 1"},
      {"group and escape characters", u"{a}\\b", "\\{a\\}\\\\b"},
      {"Latin-1 as its byte", u"\u00e9", "\xe9"},
      {"Windows-1252 extras as their byte", u"\u20ac\u2019\u0152", "\x80\x92\x8c"},
      {"U+00FF above the single-byte range", u"\u00ff", "\\u255?"},
      {"C1 controls are not Windows-1252", u"\u0080", "\\u128?"},
      {"U+8000 and above are negative", u"\ufffd\u8000", "\\u-3?\\u-32768?"},
      {"CJK", u"\u4e2d", "\\u20013?"},
      {"NUL becomes X", std::u16string(1, u'\0'), "X"},
      {"tab", u"a\tb", "a\\tab b"},
      {"control bytes are hex escapes", u"\x01\n\x7f", "\\'01\\'0a\\'7f"},
  };
  for (const Case& c : cases) {
    C_RTFDocumentBuffer buffer;
    C_RTFRunWriter writer(buffer, fonts.Lookup(), E_RTFWriterKind::Standard, false);
    // A run carries one font id for each UTF-16 code unit, so both sequences must have the same
    // length.
    const std::vector<int> ids(c.text.size(), arial);
    writer.WriteRuns({c.text, ids}, 0);
    EXPECT_EQ(Written(buffer), "\\ul0\\nosupersub\\cf1\\f2\\fs21 " + c.written) << c.name;

    // Whatever the text, a reader gets it back unchanged (NUL aside) in a well-formed document.
    std::string error;
    const auto doc = ReadRtf(buffer.Compose(fonts.Lookup(), false), error);
    ASSERT_TRUE(doc) << c.name << ": " << error;
    EXPECT_EQ(doc->BodyText(), c.text[0] == 0 ? u"X" : c.text) << c.name;
  }
}

TEST_F(RTFRunWriterTest, EveryUtf16CodeUnitReadsBackUnchanged) {
  std::u16string text;
  // NUL is left out because it is written as X and would not read back. The counter is wider than
  // char16_t, which would wrap from 0xFFFF to 0 and never end the loop. Lone surrogates are
  // included.
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    text.push_back(static_cast<char16_t>(c));
  }
  const std::vector<int> ids(text.size(), arial);
  C_RTFDocumentBuffer buffer;
  C_RTFRunWriter writer(buffer, fonts.Lookup(), E_RTFWriterKind::Standard, false);
  writer.WriteRuns({text, ids}, 1);
  std::string error;
  const auto doc = ReadRtf(buffer.Compose(fonts.Lookup(), false), error);
  ASSERT_TRUE(doc) << error;
  const std::u16string back = doc->BodyText();
  // The sizes are compared first so that the loop below cannot index past the end of a shorter
  // result.
  ASSERT_EQ(back.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(back[i], text[i]) << "U+" << std::hex << static_cast<unsigned>(text[i]);
  }
}

TEST_F(RTFRunWriterTest, FontSwitchesFollowTheCharactersFonts) {
  C_RTFDocumentBuffer buffer;
  C_RTFRunWriter writer(buffer, fonts.Lookup(), E_RTFWriterKind::Standard, false);
  const std::u16string text = u"aab-";
  const std::vector<int> ids = {arial, arial, courier, courier};
  writer.WriteRuns({text, ids}, 0);  // plain: the line-end hyphen goes
  writer.WriteRuns({text, ids}, 1);  // grouped: it stays, and the group starts with a switch
  EXPECT_EQ(Written(buffer),
            "\\ul0\\nosupersub\\cf1\\f2\\fs21 aa\\ul0\\nosupersub\\cf2\\f3\\fs8\\ul b"
            "{\\ul0\\nosupersub\\cf1\\f2\\fs21 aa\\ul0\\nosupersub\\cf2\\f3\\fs8\\ul b-}");

  std::string error;
  const auto doc = ReadRtf(buffer.Compose(fonts.Lookup(), false), error);
  ASSERT_TRUE(doc) << error;
  ASSERT_EQ(doc->BodyText(), u"aabaab-");
  for (const auto& c : doc->body) {
    // In this text only the letter a is set in Arial, so the character alone tells which font to
    // expect, the hyphen included.
    const bool isCourier = c.c != u'a';
    EXPECT_EQ(c.font, isCourier ? courier : arial);
    EXPECT_EQ(c.colour, isCourier ? courier - 1 : arial - 1);
    EXPECT_EQ(c.underline, isCourier);
    EXPECT_EQ(c.halfPoints, isCourier ? 8 : 21);
  }
}

TEST_F(RTFRunWriterTest, SizesDependOnTheWriter) {
  struct Case {
    E_RTFWriterKind kind;
    bool simple;
    int font;
    const char* expected;
  };
  const Case cases[] = {
      {E_RTFWriterKind::Standard, false, 0, "\\fs21 "},  // 20.6 + 0.45
      {E_RTFWriterKind::Frames, false, 0, "\\fs20 "},    // 20.6
      {E_RTFWriterKind::Frames, false, 1, "\\fs8\\ul "},
      {E_RTFWriterKind::Frames, true, 1, "\\fs18\\ul "},  // simple layouts write at least 9 points
  };
  for (const Case& c : cases) {
    C_RTFDocumentBuffer buffer;
    C_RTFRunWriter writer(buffer, fonts.Lookup(), c.kind, c.simple);
    writer.SelectRunFont(c.font == 0 ? arial : courier);
    writer.SelectRunFont(c.font == 0 ? arial : courier);  // the same font writes nothing more
    writer.SelectRunFont(99);                             // no entry: nothing
    EXPECT_TRUE(Written(buffer).ends_with(c.expected)) << Written(buffer);
    EXPECT_EQ(Written(buffer).find("\\ul0", 1), std::string::npos);
  }
}

}  // namespace
