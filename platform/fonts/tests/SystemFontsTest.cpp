// The system's faces as the bootstrap's font packages install them: every
// Windows core face the engine names must be served by its metric-compatible
// stand-in, and its bytes must load as that face.
#include "platform/fonts/SystemFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Needs fontconfig with at least one installed font. A false result from ListSystemFonts means
// success.
TEST(SystemFonts, ListsOutlineFacesWithTheirFiles) {
  std::vector<platform::FontFace> faces;
  ASSERT_FALSE(platform::ListSystemFonts(faces));
  // Without this check an empty listing would pass, as the loop below would have nothing to test.
  ASSERT_FALSE(faces.empty());
  for (const platform::FontFace& face : faces) {
    EXPECT_FALSE(face.family.empty());
    EXPECT_FALSE(face.fullName.empty());
    EXPECT_TRUE(std::filesystem::exists(face.file)) << face.file;
  }
}

// Follows each name through both lookups: ReadFace for the bytes and FindFace for the file. The
// bytes are then opened with FreeType, so a correct file name with the wrong contents, or the
// wrong face index, still fails.
TEST(SystemFonts, WindowsCoreFacesLoadAsTheirStandIns) {
  const platform::FontCatalogue& catalogue = platform::SystemFontCatalogue();
  const struct {
    // The full name asked for, style included, as in "Arial Bold Italic".
    const char* windowsName;
    const char* file;      // the stand-in's file name
    const char* ftFamily;  // the family FreeType reads from its bytes
    const char* ftStyle;
  } cases[] = {
      {"Arial", "LiberationSans-Regular.ttf", "Liberation Sans", "Regular"},
      {"Arial Bold", "LiberationSans-Bold.ttf", "Liberation Sans", "Bold"},
      {"Arial Italic", "LiberationSans-Italic.ttf", "Liberation Sans", "Italic"},
      {"Arial Bold Italic", "LiberationSans-BoldItalic.ttf", "Liberation Sans", "Bold Italic"},
      {"Times New Roman", "LiberationSerif-Regular.ttf", "Liberation Serif", "Regular"},
      {"Times New Roman Bold Italic", "LiberationSerif-BoldItalic.ttf", "Liberation Serif", "Bold Italic"},
      {"Courier New", "LiberationMono-Regular.ttf", "Liberation Mono", "Regular"},
      {"Courier New Bold", "LiberationMono-Bold.ttf", "Liberation Mono", "Bold"},
      {"Arial Narrow", "NimbusSansNarrow-Regular.otf", "Nimbus Sans Narrow", "Regular"},
      {"Symbol", "StandardSymbolsPS.otf", "Standard Symbols PS", "Regular"},
      {"Tahoma Bold", "DejaVuSans-Bold.ttf", "DejaVu Sans", "Bold"},
      {"Calibri", "Carlito-Regular.ttf", "Carlito", "Regular"},
      {"Cambria Italic", "Caladea-Italic.ttf", "Caladea", "Italic"},
  };
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const auto& c : cases) {
    platform::FontBytes bytes;
    ASSERT_FALSE(catalogue.ReadFace(c.windowsName, bytes)) << c.windowsName;
    EXPECT_EQ(bytes.fullName, c.windowsName);
    const platform::FontFace* face = catalogue.FindFace(c.windowsName);
    ASSERT_NE(face, nullptr);
    // Only the file name is compared, because the folder depends on where the system installs its
    // fonts.
    EXPECT_EQ(std::filesystem::path(face->file).filename(), c.file) << c.windowsName;
    FT_Face ftFace = nullptr;
    // FreeType reads from this memory without copying it, so bytes must stay alive until
    // FT_Done_Face. The index picks the face in files that hold several.
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.bytes->data()),
                                 static_cast<FT_Long>(bytes.bytes->size()), bytes.faceIndex, &ftFace),
              0)
        << c.windowsName;
    EXPECT_STREQ(ftFace->family_name, c.ftFamily);
    EXPECT_STREQ(ftFace->style_name, c.ftStyle);
    // Released inside the loop, while bytes still exists and before the library itself is closed.
    FT_Done_Face(ftFace);
  }
  FT_Done_FreeType(library);
}

}  // namespace
