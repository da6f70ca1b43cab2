#include "engine/rtf/RTFTextWidth.h"

#include "engine/rtf/tests/RTFTestFonts.h"
#include "engine/fonts/WindowsFontList.h"
#include "platform/fonts/SystemFonts.h"

#include <gtest/gtest.h>

namespace {

// The Windows core faces are served by metric-compatible faces, so their
// advances are known: Arial "W" 1933 and "i" 455, Courier New every glyph
// 1229, all in 2048 units per em.
TEST(RTFTextWidthTest, WidthsAddTheAdvancesOfEachRunsFace) {
  RTFTestFonts fonts;
  const int arial = fonts.Add("Arial", 10, 0);
  const int courier = fonts.Add("Courier New", 12, 0);
  const C_WindowsFontList fontList(platform::SystemFontCatalogue());
  C_RTFTextWidth measure(fonts.Lookup(), fontList);

  struct Case {
    const char* name;
    std::u16string text;
    std::vector<int> ids;
    double points;
  };
  const double arialWi = (1933.0 + 455.0) / 2048.0 * 10.0;
  const double courierChar = 1229.0 / 2048.0 * 12.0;
  const Case cases[] = {
      {"one run", u"Wi", {arial, arial}, arialWi},
      {"two runs", u"Wiab", {arial, arial, courier, courier}, arialWi + 2 * courierChar},
      {"runs switching back", u"aWib", {courier, arial, arial, courier}, arialWi + 2 * courierChar},
      {"a font without an entry adds nothing", u"Wxi", {arial, 99, arial}, arialWi},
      {"empty", u"", {}, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(measure.MeasureTextWidth({c.text, c.ids}), c.points, 1e-9) << c.name;
  }
}

}  // namespace
