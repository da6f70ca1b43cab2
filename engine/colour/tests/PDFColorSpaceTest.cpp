// Colour spaces of every kind: parsing, colours of operands, image samples,
// component counts and initial colours, and hostile definitions.
#include "engine/colour/PDFColorSpace.h"
#include "engine/colour/tests/ColourFixture.h"
#include "engine/settings/ConversionSettings.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/tests/RecordingErrorLog.h"
#include "platform/icc/tests/IccTestProfiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using colourfixture::C_ColourDocument;
using colourfixture::ParseValue;
using pdffixture::Stream;

// Objects 4.. every table row may refer to.
const std::vector<std::string>& SharedObjects() {
  // Position decides the object number: C_ColourDocument puts three page objects in front, so the
  // first entry here is object 4. New entries belong at the end, or the references in the tables
  // would point at other objects.
  static const std::vector<std::string> objects = {
      Stream("profile bytes", "/N 3"),                                                  // 4: ICCBased RGB
      Stream("profile bytes", "/N 4"),                                                  // 5: ICCBased CMYK
      Stream("profile bytes", "/N 1"),                                                  // 6: ICCBased gray
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] /N 1 >>",               // 7: tint to red
      Stream("{ 0 0 }", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]"),  // 8: DeviceN to CMYK
      Stream(std::string("\xFF\x00\x00\x00\xFF\x00", 6)),                               // 9: Indexed lookup stream
      "[/DeviceCMYK]",                                                                  // 10
      Stream("profile bytes", "/N 7 /Alternate /DeviceGray"),                           // 11: odd N, takes Alternate
  };
  return objects;
}

// Gives each test its own document over the shared objects, since gtest builds a new fixture
// object per test. Spaces are parsed through the reader of that document, which outlives the test
// body.
class ColourSpaceTest : public ::testing::Test {
 protected:
  // The parsed value is freed on return while the space lives on, so a space must not keep
  // pointers into it. A null value gives a null space; a refused definition lets C_PDF_Exception
  // through.
  std::unique_ptr<C_PDF_ColorSpace> Parse(const std::string& text) {
    std::unique_ptr<S_PDF_Lex_Object> value = ParseValue(text);
    return C_PDF_ColorSpace::Parse(m_document.Reader(), value.get());
  }
  void SetUp() override { ASSERT_TRUE(m_document.Opened()); }
  // The setting is global and one test turns it on. Left at 1 it would change the grey that later
  // tests expect from a Separation without a function.
  void TearDown() override { g_conversionSettings.bUseBWforUnknownColors = 0; }

  C_ColourDocument m_document{SharedObjects()};
};

// Shows a colour as 0x00BBGGRR, so red reads 0x000000FF and a failed comparison names the wrong
// channel. Prefix, eight digits and terminator take 11 of the 16 bytes.
std::string Hex(PDF_COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", c);
  return text;
}

// One row of the colour table, with expected as 0x00BBGGRR. The kind is that of the space itself
// and not of its base, so Indexed over DeviceRGB is PDF_CS_INDEXED. Object 11 differs: its N of 7
// makes the Alternate take the place of the profile, kind included.
struct S_ColourCase {
  const char* space;
  std::vector<double> components;
  PDF_COLORREF expected;
  int kind;
};

TEST_F(ColourSpaceTest, ComponentsGiveTheColoursOfEveryKind) {
  // Components are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 0x7F. A Separation
  // without a function inverts its tint to a grey, so 0.25 gives 0.75 * 255 = 191.25 and so 0xBF.
  // Through object 7 a tint of 1 becomes (1, 0, 0), which is red. The plain name /Pattern counts
  // as gray, while the array form keeps the kind PDF_CS_PATTERN.
  const S_ColourCase cases[] = {
      {"/DeviceGray", {0.5}, 0x007F7F7F, PDF_CS_DEVICE_GRAY},
      {"/G", {1.0}, 0x00FFFFFF, PDF_CS_DEVICE_GRAY},
      {"/Pattern", {0.0}, 0x00000000, PDF_CS_DEVICE_GRAY},
      {"/DeviceRGB", {1.0, 0.0, 0.0}, 0x000000FF, PDF_CS_DEVICE_RGB},
      {"/RGB", {0.0, 0.0, 1.0}, 0x00FF0000, PDF_CS_DEVICE_RGB},
      {"/DeviceCMYK", {0.0, 0.0, 0.0, 1.0}, 0x00000000, PDF_CS_DEVICE_CMYK},
      {"/CMYK", {1.0, 0.0, 0.0, 0.0}, 0x00FFFF00, PDF_CS_DEVICE_CMYK},
      {"[/CalCMYK << >>]", {0.0, 1.0, 0.0, 0.0}, 0x00FF00FF, PDF_CS_DEVICE_CMYK},
      {"[/DeviceRGB]", {0.0, 1.0, 0.0}, 0x0000FF00, PDF_CS_DEVICE_RGB},
      {"4 0 R", {0.0, 0.0, 0.0, 1.0}, 0x00000000, PDF_CS_DEVICE_CMYK},  // 10 0 R below is [/DeviceCMYK]
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>]",
       {0.0, 1.0, 0.0},
       0x0000FF00,
       PDF_CS_CAL_RGB},
      {"[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", {0.5}, 0x007F7F7F, PDF_CS_CAL_GRAY},
      {"[/ICCBased 4 0 R]", {0.0, 0.0, 1.0}, 0x00FF0000, PDF_CS_ICC_BASED},
      // A four-component profile is CMYK and a one-component one gray,
      // never read as RGB.
      {"[/ICCBased 5 0 R]", {1.0, 0.0, 0.0, 0.0}, 0x00FFFF00, PDF_CS_ICC_BASED},
      {"[/ICCBased 6 0 R]", {0.5}, 0x007F7F7F, PDF_CS_ICC_BASED},
      {"[/ICCBased 11 0 R]", {1.0}, 0x00FFFFFF, PDF_CS_DEVICE_GRAY},
      {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", {1.0}, 0x0000FF00, PDF_CS_INDEXED},
      {"[/I /RGB 1 9 0 R]", {0.0}, 0x000000FF, PDF_CS_INDEXED},
      // Indexes beyond hival take hival; negative ones take entry 0.
      {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", {7.0}, 0x0000FF00, PDF_CS_INDEXED},
      {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", {-3.0}, 0x000000FF, PDF_CS_INDEXED},
      {"[/Indexed /DeviceGray 2 <00 80 FF>]", {1.0}, 0x00808080, PDF_CS_INDEXED},
      {"[/Separation /Red /DeviceRGB 7 0 R]", {1.0}, 0x000000FF, PDF_CS_SEPARATION},
      {"[/Separation /Red /DeviceRGB 7 0 R]", {0.0}, 0x00000000, PDF_CS_SEPARATION},
      {"[/Separation /Spot /DeviceCMYK]", {1.0}, 0x00000000, PDF_CS_SEPARATION},
      {"[/Separation /Spot /DeviceCMYK]", {0.25}, 0x00BFBFBF, PDF_CS_SEPARATION},
      // Both colourants reach the transform: (c, m, 0, 0) in CMYK.
      {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK 8 0 R]", {1.0, 0.0}, 0x00FFFF00, PDF_CS_DEVICE_N},
      {"[/DeviceN [/Cyan /Magenta] 10 0 R 8 0 R]", {0.0, 1.0}, 0x00FF00FF, PDF_CS_DEVICE_N},
      // Alternates met only there: CalCMYK converts as CMYK, the Default
      // names give black.
      {"[/Separation /Spot /CalCMYK 8 0 R]", {1.0}, 0x00FFFF00, PDF_CS_SEPARATION},
      {"[/Separation /Spot /DefaultRGB 7 0 R]", {1.0}, 0x00000000, PDF_CS_SEPARATION},
      {"[/Separation /Spot [/CalRGB << >>] 7 0 R]", {1.0}, 0x000000FF, PDF_CS_SEPARATION},
      {"[/Separation /Spot [/ICCBased 6 0 R] 7 0 R]", {1.0}, 0x00FFFFFF, PDF_CS_SEPARATION},
      {"[/Pattern /DeviceRGB]", {1.0, 1.0, 1.0}, 0x00000000, PDF_CS_PATTERN},
  };
  for (const S_ColourCase& c : cases) {
    SCOPED_TRACE(c.space);
    std::string text = c.space;
    // Object 4 is a profile stream and no colour space, so this row is parsed from object 10
    // instead. The trace still shows 4 0 R when the row fails.
    if (text == "4 0 R") {
      text = "10 0 R";
    }
    std::unique_ptr<C_PDF_ColorSpace> space = Parse(text);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->Kind(), c.kind);
    EXPECT_EQ(Hex(space->GetRGB(c.components)), Hex(c.expected));
  }
}

TEST_F(ColourSpaceTest, LabWhiteIsNearWhiteAndBlackIsBlack) {
  std::unique_ptr<C_PDF_ColorSpace> lab = Parse("[/Lab << /WhitePoint [0.9505 1.0 1.089] >>]");
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(lab->Kind(), PDF_CS_LAB);
  const PDF_COLORREF white = lab->GetRGB(100.0, 0.0, 0.0);
  EXPECT_GE(PDFRedOf(white), 0xD0) << Hex(white);
  EXPECT_GE(PDFGreenOf(white), 0xF0) << Hex(white);
  EXPECT_GE(PDFBlueOf(white), 0xF0) << Hex(white);
  EXPECT_EQ(lab->GetRGB(0.0, 0.0, 0.0), 0u);
  // Out-of-range and NaN operands are clamped, never undefined.
  EXPECT_EQ(lab->GetRGB(1e300, -1e300, 1e300), lab->GetRGB(100.0, -100.0, 100.0));
  // NaN fails ordered comparisons, so a plain clamp could pass it on to the integer conversion,
  // which is undefined for it. As the lightness it has to end as 0, hence black.
  EXPECT_EQ(lab->GetRGB(std::nan(""), 0.0, 0.0), 0u);
}

TEST_F(ColourSpaceTest, SeparationWithoutFunctionUsesTheGreyOfTheTicketSetting) {
  // The shared objects end at 11, so 99 0 R leads to no function, and the space must still parse.
  std::unique_ptr<C_PDF_ColorSpace> space = Parse("[/Separation /Spot /DeviceCMYK 99 0 R]");
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->GetRGB(1.0), 0u);
  // The space was parsed before the setting changes, so the setting has to be read at conversion
  // and not kept by the space. With it a full tint gives 0x32, which is 50 in each channel,
  // instead of black.
  g_conversionSettings.bUseBWforUnknownColors = 1;
  EXPECT_EQ(space->GetRGB(1.0), 0x00323232u);
  EXPECT_EQ(space->Kind(), PDF_CS_SEPARATION);
}

struct S_SampleCase {
  const char* space;
  std::array<int, 4> samples;
  int bits;
  std::array<int, 3> bgr;
};

TEST_F(ColourSpaceTest, ImageSamplesBecomeBlueGreenRedBytes) {
  // A sample is scaled by the largest value of its width: 2 at 2 bits gives 2 / 3 * 255 = 170, and
  // 15 at 4 bits gives 255. Indexed samples are table positions and are not scaled: 1 at 1 bit
  // takes entry 1, and 200 is held to hival 1 and takes that same entry. The expected bytes follow
  // the output pointers of ConvertSample, so red comes last.
  const S_SampleCase cases[] = {
      {"/DeviceGray", {1, 0, 0, 0}, 1, {255, 255, 255}},
      {"/DeviceGray", {0, 0, 0, 0}, 1, {0, 0, 0}},
      {"/DeviceGray", {15, 0, 0, 0}, 4, {255, 255, 255}},
      {"/DeviceGray", {2, 0, 0, 0}, 2, {170, 170, 170}},
      {"/DeviceGray", {128, 0, 0, 0}, 8, {128, 128, 128}},
      {"/DeviceRGB", {255, 16, 0, 0}, 8, {0, 16, 255}},
      {"/DeviceCMYK", {0, 0, 0, 255}, 8, {0, 0, 0}},
      {"/DeviceCMYK", {255, 0, 0, 0}, 8, {255, 255, 0}},
      {"[/CalRGB << >>]", {0, 0, 255, 0}, 8, {255, 0, 0}},
      {"[/CalGray << >>]", {255, 0, 0, 0}, 8, {255, 255, 255}},
      {"[/ICCBased 4 0 R]", {1, 2, 3, 0}, 8, {3, 2, 1}},
      {"[/ICCBased 6 0 R]", {200, 0, 0, 0}, 8, {200, 200, 200}},
      {"[/ICCBased 5 0 R]", {0, 0, 0, 255}, 8, {0, 0, 0}},
      {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", {0, 0, 0, 0}, 8, {0, 0, 255}},
      {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", {1, 0, 0, 0}, 1, {0, 255, 0}},
      {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", {200, 0, 0, 0}, 8, {0, 255, 0}},
      {"[/Separation /Spot /DeviceCMYK]", {255, 0, 0, 0}, 8, {0, 0, 0}},
      {"[/Separation /Spot /DeviceCMYK]", {0, 0, 0, 0}, 8, {255, 255, 255}},
      {"[/Separation /Red /DeviceRGB 7 0 R]", {255, 0, 0, 0}, 8, {0, 0, 255}},
      {"[/Separation /Red /DeviceRGB 7 0 R]", {1, 0, 0, 0}, 1, {0, 0, 255}},
      {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK 8 0 R]", {0, 255, 0, 0}, 8, {255, 0, 255}},
      {"[/Pattern]", {9, 9, 9, 9}, 8, {0, 0, 0}},
  };
  for (const S_SampleCase& c : cases) {
    SCOPED_TRACE(std::string(c.space) + " sample " + std::to_string(c.samples[0]) + " bits " + std::to_string(c.bits));
    std::unique_ptr<C_PDF_ColorSpace> space = Parse(c.space);
    ASSERT_NE(space, nullptr);
    // Starting at 1 makes a channel that is not written fail in the rows that expect 0, such as
    // the black of [/Pattern].
    uint8_t blue = 1;
    uint8_t green = 1;
    uint8_t red = 1;
    space->ConvertSample(&blue, &green, &red, c.samples[0], c.samples[1], c.samples[2], c.samples[3], c.bits);
    // The extra parentheses keep the commas between the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ((std::array<int, 3>{blue, green, red}), c.bgr);
  }
}

TEST_F(ColourSpaceTest, ComponentCountsAndInitialColours) {
  struct S_Case {
    const char* space;
    int count;
    PDF_COLORREF initial;
  };
  // Tint spaces start with their colourants at 1: object 7 gives red, and object 8 turns (1, 1)
  // into CMYK (1, 1, 0, 0), which is blue, 0x00FF0000. An Indexed space starts at entry 0, here
  // FF0000. The four-component profile starts black, as DeviceCMYK does.
  const S_Case cases[] = {
      {"/DeviceGray", 1, 0x00000000},
      {"/DeviceRGB", 3, 0x00000000},
      {"/DeviceCMYK", 4, 0x00000000},
      {"[/CalRGB << >>]", 3, 0x00000000},
      {"[/CalGray << >>]", 1, 0x00000000},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", 3, 0x00000000},
      {"[/ICCBased 5 0 R]", 4, 0x00000000},
      {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", 1, 0x000000FF},
      {"[/Separation /Red /DeviceRGB 7 0 R]", 1, 0x000000FF},
      {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK 8 0 R]", 2, 0x00FF0000},
  };
  for (const S_Case& c : cases) {
    SCOPED_TRACE(c.space);
    std::unique_ptr<C_PDF_ColorSpace> space = Parse(c.space);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->GetComponentCount(), c.count);
    EXPECT_EQ(Hex(space->GetInitialColor()), Hex(c.initial));
  }
  std::unique_ptr<C_PDF_ColorSpace> pattern = Parse("[/Pattern]");
  EXPECT_EQ(pattern->GetInitialColor(), 0u);
  // A pattern space has an initial colour but no component count, so a caller has to look at the
  // kind before asking for one.
  EXPECT_THROW((void)pattern->GetComponentCount(), C_PDF_Exception);
}

TEST_F(ColourSpaceTest, HostileDefinitionsFailWithAnErrorOrStayInBounds) {
  EXPECT_EQ(Parse("null"), nullptr);
  EXPECT_THROW(Parse("/Fancy"), C_PDF_Exception);
  EXPECT_THROW(Parse("[/Fancy 1 2]"), C_PDF_Exception);
  EXPECT_THROW(Parse("<< /A 1 >>"), C_PDF_Exception);
  EXPECT_THROW(Parse("[/Indexed /Fancy 1 <00>]"), C_PDF_Exception);
  // The base of an Indexed space may not be Indexed itself, which keeps a lookup one level deep.
  EXPECT_THROW(Parse("[/Indexed [/Indexed /DeviceRGB 0 <000000>] 0 <00>]"), C_PDF_Exception);
  EXPECT_THROW(Parse("[/DeviceN [] /DeviceRGB 7 0 R]"), C_PDF_Exception);
  // A profile without a usable N and without Alternate converts as RGB.
  std::unique_ptr<C_PDF_ColorSpace> noN = Parse("[/ICCBased << /Length 0 >>]");
  ASSERT_NE(noN, nullptr);
  EXPECT_EQ(noN->GetComponentCount(), 3);
  // A lookup shorter than hival promises reads what is there and zeros.
  std::unique_ptr<C_PDF_ColorSpace> shortLookup = Parse("[/Indexed /DeviceRGB 255 <FFFFFF 0000>]");
  ASSERT_NE(shortLookup, nullptr);
  // Hival stays 255 although the lookup holds five bytes. Entry 0 is complete, entry 1 has two of
  // its three bytes and takes 0 for the third, and 1e300 is held to entry 255, whose bytes would
  // start at offset 765, so it comes out black.
  EXPECT_EQ(shortLookup->HiVal(), 255);
  EXPECT_EQ(shortLookup->GetRGB(0.0), 0x00FFFFFFu);
  EXPECT_EQ(shortLookup->GetRGB(1.0), 0x00000000u);
  EXPECT_EQ(shortLookup->GetRGB(1e300), 0x00000000u);
  std::unique_ptr<C_PDF_ColorSpace> hugeHival = Parse("[/Indexed /DeviceRGB 99999999 <FF0000>]");
  ASSERT_NE(hugeHival, nullptr);
  // Hival is cut to the largest index an 8-bit sample can hold, whatever number the document
  // gives.
  EXPECT_EQ(hugeHival->HiVal(), 255);
  // A tint space whose transform is no function keeps its kind.
  std::unique_ptr<C_PDF_ColorSpace> noFunction = Parse("[/Separation /S /DeviceRGB << /FunctionType 9 >>]");
  ASSERT_NE(noFunction, nullptr);
  EXPECT_EQ(noFunction->GetRGB(1.0), 0u);
  EXPECT_EQ(noFunction->Kind(), PDF_CS_SEPARATION);
}

// The system's own family name reads the profile itself (from memory).
TEST(ColourSpaceProfileTest, ProfilesAreReadOrReplacedByTheirAlternate) {
  const std::filesystem::path rgbPath = icctest::GhostscriptProfile("default_rgb.icc");
  const std::filesystem::path cmykPath = icctest::GhostscriptProfile("default_cmyk.icc");
  ASSERT_FALSE(rgbPath.empty() || cmykPath.empty()) << "Ghostscript's profiles are missing";
  // Here objects 4 and 5 hold real profiles, while 6 and 7 hold text that is no profile. Object 6
  // names an Alternate and 7 does not, which decides between a substitute and an exception.
  C_ColourDocument document({Stream(testsupport::ReadFile(rgbPath), "/N 3"),
                             Stream(testsupport::ReadFile(cmykPath), "/N 4"),
                             Stream("not a profile", "/N 3 /Alternate /DeviceGray"), Stream("not a profile", "/N 3")});
  ASSERT_TRUE(document.Opened());
  auto parse = [&](const char* text) {
    std::unique_ptr<S_PDF_Lex_Object> value = ParseValue(text);
    return C_PDF_ColorSpace::Parse(document.Reader(), value.get());
  };
  // Under plain /ICCBased the tables above get exact colours from a stream that is no profile, by
  // N alone. This family name makes the profile itself be opened, so red is checked with a
  // tolerance.
  std::unique_ptr<C_PDF_ColorSpace> rgb = parse("[/ICCBased_QuennelComment 4 0 R]");
  ASSERT_NE(rgb, nullptr);
  EXPECT_TRUE(rgb->HasProfile());
  EXPECT_EQ(rgb->Kind(), PDF_CS_ICC_BASED);
  const PDF_COLORREF red = rgb->GetRGB(1.0, 0.0, 0.0);
  EXPECT_GE(PDFRedOf(red), 250);
  EXPECT_LE(PDFGreenOf(red) + PDFBlueOf(red), 6);
  std::unique_ptr<C_PDF_ColorSpace> cmyk = parse("[/ICCBased_QuennelComment 5 0 R]");
  ASSERT_NE(cmyk, nullptr);
  EXPECT_EQ(cmyk->GetComponentCount(), 4);
  EXPECT_EQ(cmyk->GetRGB(0.0, 0.0, 0.0, 0.0), 0x00FFFFFFu);
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red8 = 0;
  cmyk->ConvertSample(&blue, &green, &red8, 0, 0, 0, 0, 8);
  // The sum reaches 765 only when the three channels are 255; the bytes are added as int and
  // cannot wrap.
  EXPECT_EQ(blue + green + red8, 3 * 255);
  // An unreadable profile takes its Alternate, or fails with a log line.
  std::unique_ptr<C_PDF_ColorSpace> substitute = parse("[/ICCBased_QuennelComment 6 0 R]");
  ASSERT_NE(substitute, nullptr);
  EXPECT_EQ(substitute->Kind(), PDF_CS_DEVICE_GRAY);
  // Created after the substitute was parsed, so the single line counted below belongs to the parse
  // of object 7.
  RecordingErrorLog log;
  EXPECT_THROW(parse("[/ICCBased_QuennelComment 7 0 R]"), C_PDF_Exception);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "ICC damaged (?!) and NO substitution!");
}

}  // namespace
