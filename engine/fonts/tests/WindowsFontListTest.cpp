/*
 * Checks how a font list offers installed faces under Windows names, which face a PDF font name is
 * given, and which bytes are read for a face. The tests build a catalogue of made-up faces, make a
 * C_WindowsFontList from it and compare the face name and the 1 or 0 that MapFontName returns.
 * Where bytes matter, small files in a temporary folder hold different texts, so the text read
 * shows which file was chosen. One test counts calls through a global that has to be reset before
 * each case.
 */
#include "engine/fonts/WindowsFontList.h"

#include "engine/reader/PDFException.h"
#include "platform/fonts/FontCatalogue.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::FontFace;

// "Regular" is left out of the full name, so Liberation Sans Regular is just "Liberation Sans",
// while the bold face becomes "Liberation Sans Bold".
FontFace Face(std::string family, std::string style, int weight, bool italic, std::string file = {},
              bool trueType = true) {
  FontFace face;
  face.family = std::move(family);
  face.style = std::move(style);
  face.fullName = face.style == "Regular" ? face.family : face.family + " " + face.style;
  face.weight = weight;
  face.italic = italic;
  face.trueType = trueType;
  // Uses fullName, so it has to follow the line that sets it. Without a file argument the path is
  // invented, such as /fonts/Carlito Bold.ttf, which is enough for tests that only compare names.
  face.file = file.empty() ? "/fonts/" + face.fullName + ".ttf" : std::move(file);
  return face;
}

// What the bootstrap's font packages give, in a form no machine can change.
std::vector<FontFace> DebianFaces() {
  std::vector<FontFace> faces;
  for (const char* family : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "Carlito", "DejaVu Sans"}) {
    faces.push_back(Face(family, "Regular", 400, false));
    faces.push_back(Face(family, "Bold", 700, false));
    faces.push_back(Face(family, "Italic", 400, true));
    faces.push_back(Face(family, "Bold Italic", 700, true));
  }
  // Not TrueType, yet needed: it is the face that lets "Symbol" be listed.
  faces.push_back(Face("Standard Symbols PS", "Regular", 400, false, {}, false));
  faces.push_back(Face("Nimbus Sans", "Regular", 400, false, {}, false));  // Type 1: not listed
  // The only Segoe UI face, so that "SegoeUI" finds its family but leaves "Semibold" unmatched and
  // returns 0.
  faces.push_back(Face("Segoe UI", "Semibold", 600, false));
  return faces;
}

class WindowsFontListTest : public ::testing::Test {
 protected:
  // Has to be declared before list: members are initialised in declaration order, and list is
  // constructed from this one.
  platform::FontCatalogue catalogue{DebianFaces()};
  C_WindowsFontList list{catalogue};
};

TEST_F(WindowsFontListTest, ListsTrueTypeFacesAndSymbolOnce) {
  std::vector<std::string> names;
  for (const C_WindowsFontFamily& family : list.Families()) {
    names.push_back(family.fullName);
  }
  // Compares whole names, so "Arial Bold Italic" does not count towards "Arial Bold". A result of
  // 2 would reveal a name listed twice.
  const auto listed = [&](const std::string& name) { return std::count(names.begin(), names.end(), name); };
  EXPECT_EQ(listed("Arial Bold Italic"), 1);
  EXPECT_EQ(listed("Liberation Sans Bold"), 1);
  EXPECT_EQ(listed("Calibri"), 1);
  EXPECT_EQ(listed("Symbol"), 1);               // served by a Type 1 face, listed by its name
  EXPECT_EQ(listed("Standard Symbols PS"), 0);  // Type 1
  EXPECT_EQ(listed("Nimbus Sans"), 0);
  EXPECT_EQ(listed("Tahoma Bold"), 1);
  EXPECT_EQ(listed("Tahoma Italic"), 0);  // Windows has no italic Tahoma
}

// The last column is the return value: 1 for a recognised name, 0 when the face is only the
// nearest choice. An unknown family still keeps its style: "Foo-BoldItalic" returns 0 with Times
// New Roman Bold Italic. A subset prefix such as "ABCDEF+" has no effect on the match.
TEST_F(WindowsFontListTest, MapsPdfFontNamesLikeWindows) {
  const struct {
    const char* pdfName;
    const char* face;
    int exact;
  } cases[] = {
      {"Arial-BoldMT", "Arial Bold", 1},
      {"ArialMT", "Arial", 1},
      {"Arial,Bold", "Arial Bold", 1},
      {"TimesNewRomanPSMT", "Times New Roman", 1},
      {"TimesNewRomanPS-BoldItalicMT", "Times New Roman Bold Italic", 1},
      {"Times-Roman", "Times New Roman", 1},
      {"Times-BoldItalic", "Times New Roman Bold Italic", 1},
      {"Helvetica-Oblique", "Arial Italic", 1},
      {"ABCDEF+Helvetica-Bold", "Arial Bold", 1},
      {"Helvetica-Narrow", "Arial", 1},
      {"Courier-BoldOblique", "Courier New Bold Italic", 1},
      {"CourierNewPSMT", "Courier New", 1},
      {"Tahoma-BoldItalic", "Tahoma Bold", 1},
      {"Garamond-Oblique", "Garamond Italic", 1},
      {"SymbolMT", "Symbol", 1},
      {"ZapfDingbats-Bold", "ZVK/ZapfDingbats", 1},  // tested before every other rule
      {"Calibri-Bold", "Calibri Bold", 1},
      {"LiberationSans-Italic", "Liberation Sans Italic", 1},
      {"SegoeUI", "Segoe UI Semibold", 0},  // best family, with a word the name lacks
      {"BookAntiqua-Bold", "Times New Roman Bold", 0},
      {"Bold", "Times New Roman Bold", 0},  // "Bold" alone is no significant match
      {"Foo-BoldItalic", "Times New Roman Bold Italic", 0},
      {"Foo-Italic", "Times New Roman Italic", 0},
      {"", "Times New Roman", 0},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a face left from the previous name cannot satisfy the check.
    std::string face;
    EXPECT_EQ(list.MapFontName(c.pdfName, face), c.exact) << c.pdfName;
    EXPECT_EQ(face, c.face) << c.pdfName;
  }
}

// The catalogue a lazily listing font list makes, and how often it was made.
int g_cataloguesMade = 0;
// Counts calls, not constructions: the static catalogue is built on the first call only and
// outlives the lists that refer to it.
const platform::FontCatalogue& CountedCatalogue() {
  static const platform::FontCatalogue catalogue{DebianFaces()};
  ++g_cataloguesMade;
  return catalogue;
}

TEST(WindowsFontList, ListsTheSystemsFacesOnlyWhenANameNeedsThem) {
  // Listing the system's fonts costs more than a small document: names of
  // the standard table need no list, any other name or a face read does.
  const struct {
    const char* pdfName;  // mapped first
    bool read;            // then the mapped face read
    // Calls expected after the mapping and the optional read, before anything else is asked of the
    // list.
    int made;
  } cases[] = {
      {"Helvetica-Bold", false, 0},
      {"ABCDEF+Times-Roman", false, 0},
      {"ZapfDingbats", false, 0},
      {"Calibri-Bold", false, 1},
      {"Helvetica", true, 1},
  };
  for (const auto& c : cases) {
    g_cataloguesMade = 0;
    // Takes the function instead of a catalogue. The cases expecting 0 also prove that the
    // constructor does not call it.
    const C_WindowsFontList list(&CountedCatalogue);
    std::string face;
    (void)list.MapFontName(c.pdfName, face);
    if (c.read) {
      platform::FontBytes bytes;
      EXPECT_THROW(list.ReadFontData(face, bytes), C_PDF_Exception) << c.pdfName;  // the files are made up
    }
    // Has to come before Families(), which needs the catalogue itself and would raise a count of 0
    // to 1.
    EXPECT_EQ(g_cataloguesMade, c.made) << c.pdfName;
    (void)list.Families();
    (void)list.MapFontName("Calibri", face);
    EXPECT_EQ(g_cataloguesMade, 1) << c.pdfName << ": made once, however often it is needed";
  }
}

TEST(WindowsFontList, TiesGoToTheFirstListedFamily) {
  // Equal matches and misses: the order of the list (by name) decides.
  const platform::FontCatalogue catalogue(
      {Face("Quill Two", "Regular", 400, false), Face("Quill One", "Regular", 400, false)});
  // The catalogue names "Quill Two" first, so the expected "Quill One" can only come from sorting
  // by name, not from the order given.
  const C_WindowsFontList list(catalogue);
  std::string face;
  EXPECT_EQ(list.MapFontName("Quill", face), 0);
  EXPECT_EQ(face, "Quill One");
}

TEST(WindowsFontList, FaceNamesAreCutAndSplitLikeWindowsNames) {
  EXPECT_EQ(SplitFaceWords("Times New Roman", 32), (std::vector<std::string>{"Times", "New", "Roman"}));
  // One space ends a word and a second one starts the next, hence " B". The trailing space adds no
  // empty word.
  EXPECT_EQ(SplitFaceWords("A  B ", 32), (std::vector<std::string>{"A", " B"}));
  // The second argument limits the number of words, not their length: "c" is dropped.
  EXPECT_EQ(SplitFaceWords("a b c", 2), (std::vector<std::string>{"a", "b"}));

  std::string longName(59, 'x');
  // The x's and the space fill bytes 0 to 59, the first accented character 60 and 61, the second
  // 62 and 63. Cutting after 63 bytes would split the second, so the name has to end after 62.
  longName += " \xC3\xA9\xC3\xA9\xC3\xA9";  // byte 63 lies inside the second character
  const platform::FontCatalogue catalogue({Face(longName, "Regular", 400, false)});
  const C_WindowsFontList list(catalogue);
  ASSERT_EQ(list.Families().size(), 1u);
  EXPECT_EQ(list.Families()[0].fullName, std::string(59, 'x') + " \xC3\xA9");
}

TEST(WindowsFontList, ReadsTheInstalledFaceOrTheProgramFoldersDingbats) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "sans-bold.ttf", "sans bold bytes");
  testsupport::WriteFile(dir / "serif.ttf", "serif bytes");
  testsupport::WriteFileMakingFolders(dir / "system/TarnwellQuorbis/ZAPFDING.TTF", "dingbats bytes");
  const platform::FontCatalogue catalogue({Face("Liberation Sans", "Bold", 700, false, dir / "sans-bold.ttf"),
                                           Face("Liberation Serif", "Regular", 400, false, dir / "serif.ttf")});
  const C_WindowsFontList list(catalogue);

  platform::FontBytes bytes;
  list.ReadFontData("Arial Bold", bytes);
  EXPECT_EQ(*bytes.bytes, "sans bold bytes");
  list.ReadFontData("Garamond", bytes);  // not installed: Windows substitutes Times New Roman
  EXPECT_EQ(*bytes.bytes, "serif bytes");

  const char* saved = std::getenv("QUORBIS_SYSTEM_DIR");
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("QUORBIS_SYSTEM_DIR", (dir / "system").c_str(), 1);
  list.ReadFontData(kZapfDingbatsMarker, bytes);
  EXPECT_EQ(*bytes.bytes, "dingbats bytes");
  // The same list now has to fail, which shows that the variable is looked up at each read.
  setenv("QUORBIS_SYSTEM_DIR", (dir / "nowhere").c_str(), 1);
  // Stays 0 if nothing is thrown, so the comparison below also catches a missing exception.
  int code = 0;
  try {
    list.ReadFontData(kZapfDingbatsMarker, bytes);
  } catch (const C_PDF_Exception& e) {
    code = e.code;
  }
  EXPECT_EQ(code, PDF_ERR_FONT_MISSING);
  // The environment is shared by the whole process. A variable that was unset is removed again,
  // since an empty value is not the same.
  if (previous) {
    setenv("QUORBIS_SYSTEM_DIR", previous->c_str(), 1);
  } else {
    unsetenv("QUORBIS_SYSTEM_DIR");
  }

  // With no faces at all there is no substitute to fall back on, so even "Arial" is reported
  // missing.
  const platform::FontCatalogue empty({});
  const C_WindowsFontList nothing(empty);
  code = 0;
  try {
    nothing.ReadFontData("Arial", bytes);
  } catch (const C_PDF_Exception& e) {
    code = e.code;
  }
  EXPECT_EQ(code, PDF_ERR_FONT_MISSING);
}

}  // namespace
