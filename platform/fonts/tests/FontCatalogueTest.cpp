/*
 * Checks the catalogue against made-up lists of faces, so the results do not depend on the fonts
 * of the machine. Face builds each record with a file path spelled from its family and style, and
 * the lookup tests read that path to see which installed face stands behind a Windows name. The
 * files do not exist, except in the test of ReadFace, which writes its own to a temporary folder.
 */
#include "platform/fonts/FontCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace {

using platform::FontCatalogue;
using platform::FontFace;

FontFace Face(std::string family, std::string style, int weight, bool italic, int width = 100, bool trueType = true) {
  FontFace face;
  face.family = std::move(family);
  face.style = std::move(style);
  // The style is always appended, so a plain face is called "Liberation Sans Regular" here,
  // whereas the catalogue's own plain Windows faces are called by the family alone.
  face.fullName = face.family + " " + face.style;
  face.weight = weight;
  face.italic = italic;
  face.width = width;
  face.trueType = trueType;
  // The path keeps the serving face's name even when the catalogue lists the face under a Windows
  // name. The extension tells the sfnt copy from the Type 1 copy of the same face.
  face.file = "/fonts/" + face.fullName + (trueType ? ".ttf" : ".t1");
  return face;
}

std::vector<FontFace> FourStyles(const std::string& family, int width = 100) {
  return {Face(family, "Regular", 400, false, width), Face(family, "Bold", 700, false, width),
          Face(family, "Italic", 400, true, width), Face(family, "Bold Italic", 700, true, width)};
}

std::vector<FontFace> Installed() {
  std::vector<FontFace> faces;
  for (const char* family : {"Liberation Sans", "Liberation Serif", "Nimbus Sans", "DejaVu Sans"}) {
    const auto four = FourStyles(family);
    faces.insert(faces.end(), four.begin(), four.end());
  }
  // These families are incomplete on purpose: a condensed bold beside the normal bold, a narrow
  // family with only an upright regular and a slanted bold, and a Bookman with weights 300 and 600
  // but neither 400 nor 700.
  faces.push_back(Face("DejaVu Sans", "Condensed Bold", 700, false, 87));
  faces.push_back(Face("Nimbus Sans Narrow", "Regular", 400, false, 87));
  faces.push_back(Face("Nimbus Sans Narrow", "Bold Oblique", 700, true, 87));
  faces.push_back(Face("URW Bookman", "Light", 300, false));
  faces.push_back(Face("URW Bookman", "Demi", 600, false));
  // The same face as Type 1 and as an sfnt font.
  faces.push_back(Face("Standard Symbols PS", "Regular", 400, false, 100, false));
  // Both copies have the same full name, so only one may stay in the catalogue. The Type 1 copy
  // comes first, which shows that the order of the list does not decide.
  faces.push_back(Face("Standard Symbols PS", "Regular", 400, false, 100, true));
  return faces;
}

// The table covers exact names and nearest matches. "Bookman Old Style" asks for 400, which is 100
// from Light (300) and 200 from Demi (600), so Light serves; with "Bold" it asks for 700 and Demi
// is nearer. "Arial Narrow Bold" finds no upright bold and takes the upright regular, not the
// slanted bold.
TEST(FontCatalogue, CoreFacesAreServedByTheirFirstInstalledStandIn) {
  const FontCatalogue catalogue(Installed());
  const struct {
    const char* name;
    const char* servedBy;  // the file's face, or nullptr for none
  } cases[] = {
      {"Arial", "Liberation Sans Regular"},  // Liberation before Nimbus and DejaVu
      {"Arial Bold Italic", "Liberation Sans Bold Italic"},
      {"arial bold", "Liberation Sans Bold"},  // face names ignore case
      {"Times New Roman Italic", "Liberation Serif Italic"},
      {"Tahoma Bold", "DejaVu Sans Bold"},         // the normal width, not the condensed face
      {"Tahoma Bold Italic", "DejaVu Sans Bold"},  // no italic Tahoma: the nearest face
      {"Arial Narrow Bold Italic", "Nimbus Sans Narrow Bold Oblique"},
      {"Arial Narrow Bold", "Nimbus Sans Narrow Regular"},  // slant decides before weight
      {"Bookman Old Style", "URW Bookman Light"},
      {"Bookman Old Style Bold", "URW Bookman Demi"},
      {"Symbol", "Standard Symbols PS Regular"},
      {"Liberation Sans Oblique", "Liberation Sans Italic"},
      {"DejaVu Sans Condensed Bold", "DejaVu Sans Condensed Bold"},
      {"Courier New", nullptr},  // no stand-in installed
      {"Garamond Bold", nullptr},
      {"Bold", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const FontFace* face = catalogue.FindFace(c.name);
    if (c.servedBy == nullptr) {
      EXPECT_EQ(face, nullptr) << c.name;
      continue;
    }
    // ASSERT ends the test here because the next line dereferences face; a null pointer would
    // crash the run instead of reporting the name.
    ASSERT_NE(face, nullptr) << c.name;
    EXPECT_EQ(face->file, std::string("/fonts/") + c.servedBy + ".ttf") << c.name;
  }
}

TEST(FontCatalogue, ListsEveryNameOnceSortedWithTheWindowsNames) {
  const FontCatalogue catalogue(Installed());
  std::vector<std::string> names;
  for (const FontFace& face : catalogue.Faces()) names.push_back(face.fullName);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // adjacent_find sees only equal neighbours, so it proves the names unique only together with the
  // sorted order checked above.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const char* name : {"Arial", "Arial Bold", "Arial Italic", "Arial Bold Italic", "Times New Roman", "Symbol",
                           "Tahoma", "Tahoma Bold", "Verdana Bold Italic", "Arial Narrow", "Bookman Old Style Bold"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // Only faces of the very style get a Windows name.
  for (const char* name : {"Tahoma Italic", "Symbol Bold", "Arial Narrow Italic", "Bookman Old Style Italic"}) {
    // A lookup for these names may still find a near face, but the list must not claim the style.
    // Arial Narrow, for example, has a slanted face only in bold, so "Arial Narrow Italic" is
    // absent.
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  const FontFace* symbols = catalogue.FindFace("Standard Symbols PS Regular");
  ASSERT_NE(symbols, nullptr);
  EXPECT_TRUE(symbols->trueType);  // the sfnt face wins over the Type 1 one
}

TEST(FontCatalogue, AnInstalledWindowsFamilyServesItself) {
  std::vector<FontFace> faces = FourStyles("Liberation Sans");
  FontFace arial = Face("Arial", "Regular", 400, false);
  // Face would name it "Arial Regular"; the override gives it the plain name that Windows uses.
  arial.fullName = "Arial";
  faces.push_back(arial);
  const FontCatalogue catalogue(std::move(faces));
  const FontFace* face = catalogue.FindFace("Arial");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->file, "/fonts/Arial Regular.ttf");
  face = catalogue.FindFace("Arial Bold");  // only the installed family's faces count
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->file, "/fonts/Arial Regular.ttf");
}

TEST(FontCatalogue, ReadsFaceBytesOnceWhileHeld) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "serif-bold.ttf", "serif bold");
  testsupport::WriteFile(dir / "sans.ttf", "sans");
  std::vector<FontFace> faces = {Face("Liberation Serif", "Bold", 700, false),
                                 Face("Liberation Sans", "Regular", 400, false),
                                 Face("Liberation Sans", "Bold", 700, false)};
  faces[0].file = (dir / "serif-bold.ttf").string();
  faces[1].file = (dir / "sans.ttf").string();
  // An index other than 0 shows that ReadFace passes on the index of the face and not a default.
  faces[1].faceIndex = 3;
  faces[2].file = (dir / "missing.ttf").string();
  const FontCatalogue catalogue(std::move(faces));

  platform::FontBytes first;
  ASSERT_FALSE(catalogue.ReadFace("Arial", first));
  EXPECT_EQ(*first.bytes, "sans");
  EXPECT_EQ(first.faceIndex, 3);
  // The name reported is the Windows name of the face, not "Liberation Sans Regular", whose file
  // supplied the bytes.
  EXPECT_EQ(first.fullName, "Arial");
  platform::FontBytes second;
  ASSERT_FALSE(catalogue.ReadFace("Liberation Sans Regular", second));
  // The cache holds weak pointers, so the same copy is shared only because first still owns the
  // bytes at this point.
  EXPECT_EQ(first.bytes.get(), second.bytes.get());  // one copy of the file

  // An unknown face is served like Windows substitutes it: Times New Roman in its style.
  platform::FontBytes substitute;
  // No family matches "Frutiger", so its style word is carried over to Times New Roman, whose bold
  // is served by the Liberation Serif face written above.
  ASSERT_FALSE(catalogue.ReadFace("Frutiger Bold", substitute));
  EXPECT_EQ(*substitute.bytes, "serif bold");
  EXPECT_EQ(substitute.fullName, "Times New Roman Bold");

  platform::FontBytes failed;
  // The face is found here but its file is missing, so the code comes from reading; the empty
  // catalogue below gives the same code because no face can serve the name.
  EXPECT_EQ(catalogue.ReadFace("Arial Bold", failed), std::errc::no_such_file_or_directory);
  EXPECT_EQ(failed.bytes, nullptr);
  const FontCatalogue empty({});
  EXPECT_EQ(empty.ReadFace("Arial", failed), std::errc::no_such_file_or_directory);
}

// Style words are taken from the end, ignoring case and extra spaces. In "Bold Arial" the last
// word is no style word, so nothing is split off; "Italic Bold" consists of style words alone and
// leaves an empty family.
TEST(FontCatalogue, SplitsStyleWordsOffTheEnd) {
  const struct {
    const char* name;
    const char* family;
    int weight;
    bool italic;
  } cases[] = {
      {"Times New Roman Bold Italic", "Times New Roman", 700, true},
      {"Arial  oblique", "Arial", 400, true},
      {"Arial Regular", "Arial", 400, false},
      {"Bold Arial", "Bold Arial", 400, false},  // style words only count at the end
      {"Italic Bold", "", 700, true},
  };
  for (const auto& c : cases) {
    const platform::FaceNameParts parts = platform::SplitFaceName(c.name);
    EXPECT_EQ(parts.family, c.family) << c.name;
    EXPECT_EQ(parts.weight, c.weight) << c.name;
    EXPECT_EQ(parts.italic, c.italic) << c.name;
  }
}

}  // namespace
