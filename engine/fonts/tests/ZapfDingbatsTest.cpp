// The ZapfDingbats program placed beside the engine must draw the Dingbats
// byte codes through its first character map, since that is the map the font
// engine selects for it, and the glyph-name table gives those byte codes.
#include "engine/fonts/PDFGlyphNames.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ZapfDingbats, FirstCharacterMapDrawsTheByteCodesOfTheGlyphNames) {
  const std::string path = std::string(QUORBIS_BINARY_DIR_DEFAULT) + "/bin/ZAPFDING.TTF";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
  ASSERT_GT(face->num_charmaps, 0);
  ASSERT_EQ(FT_Set_Charmap(face, face->charmaps[0]), 0);

  int checked = 0;
  for (int n = 1; n <= 202; ++n) {
    const std::string name = "a" + std::to_string(n);
    unsigned short code = 0;
    if (!LookupGlyphName(name.c_str(), code)) {
      continue;  // the numbering has gaps
    }
    const FT_UInt index = FT_Get_Char_Index(face, code);
    char glyphName[64] = {};
    ASSERT_NE(index, 0u) << name;
    ASSERT_EQ(FT_Get_Glyph_Name(face, index, glyphName, sizeof glyphName), 0);
    EXPECT_EQ(std::string(glyphName), name) << "code " << code;
    ++checked;
  }
  EXPECT_GE(checked, 180);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
