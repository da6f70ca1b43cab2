// Every word a page draws comes out, in every result: small hand-made PDFs,
// one table per cause of lost words (fonts, encodings, glyph names, spacing,
// rotation, the page box, the font cache), each case with the words it
// shows. Each fixture becomes all seven results, read back by LibreOffice
// (HTML and the three RTF results), python3-xlrd (Excel) and pdftotext (the
// searchable PDF's added text). pdftotext reads every fixture too, so a
// fixture that says something else than its expected words is caught as
// well. With QUORBIS_TEXT_FIXTURES naming a folder the fixtures are only
// written there (the text benchmark reads them), not converted.
#include "engine/settings/EngineParts.h"
#include "engine/convert/JobDriver.h"
#include "engine/convert/tests/JobTestSupport.h"
#include "engine/fonts/PDFFontCache.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFLexer.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResourceRecords.h"
#include "testsupport/PdfFixture.h"
#include "engine/text/EngineText.h"
#include "testsupport/TestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The text without the directional formatting characters pdftotext puts
// around numbers in right-to-left lines: they show nothing.
std::string WithoutDirectionMarks(std::string text) {
  for (const char* mark : {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                           "\xE2\x80\x8E", "\xE2\x80\x8F"}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.erase(at, 3);
    }
  }
  return text;
}

// The words of a text, sorted unless asked in their reading order.
std::vector<std::string> Words(const std::string& raw, bool inOrder = false) {
  const std::string text = WithoutDirectionMarks(raw);
  std::istringstream in(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) {
    words.push_back(word);
  }
  if (!inOrder) {
    std::sort(words.begin(), words.end());
  }
  return words;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

std::string Stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page PDF: object 1 the catalog, 2 the page tree, 3 the page, 4 its
// content; the fixture's objects follow from 5 on.
std::string MakePdf(const std::string& content, const std::string& fonts, const std::vector<std::string>& objects,
                    const std::string& pageEntries) {
  // A fixture that gives its own MediaBox replaces the letter-size one.
  const std::string mediaBox =
      pageEntries.find("/MediaBox") == std::string::npos ? "/MediaBox [0 0 612 792] " : "";
  std::vector<std::string> all = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R " + mediaBox + pageEntries + " /Resources << /Font << " + fonts +
          " >> >> /Contents 4 0 R >>",
      Stream("", content)};
  all.insert(all.end(), objects.begin(), objects.end());
  return pdffixture::BuildPdf(all);
}

struct S_Fixture {
  std::string name;
  std::string content;
  std::string fonts;  // entries of the page's Font dictionary
  std::vector<std::string> objects;  // objects 5, 6, ...
  std::string pageEntries;           // more entries of the page dictionary
  std::string expected;              // the words, in any order
  // pdftotext reads these words too; false where it is known to misread
  // the fixture (the case says why).
  bool popplerAgrees = true;
  // The Excel result's words where they differ: its workbook keeps text in
  // Windows-1252, and a character that code page lacks becomes "?".
  std::string excel = {};
  // Damage done to the written file (none when empty): the text it names is
  // replaced by the text after "=>".
  std::string damage = {};
  // An output not checked, where it keeps the fixture's fault by design.
  std::string unchecked = {};
};

// The fixture's file, with its damage done.
std::string FixturePdf(const S_Fixture& fixture) {
  std::string pdf = MakePdf(fixture.content, fixture.fonts, fixture.objects, fixture.pageEntries);
  const size_t arrow = fixture.damage.find("=>");
  if (arrow != std::string::npos) {
    const std::string from = fixture.damage.substr(0, arrow);
    const size_t at = pdf.rfind(from);
    if (at != std::string::npos) {
      pdf.replace(at, from.size(), fixture.damage.substr(arrow + 2));
    }
  }
  return pdf;
}

// A Widths array for codes 0 to 255: Helvetica's 556 everywhere but the
// space and the codes given.
std::string Widths(const std::map<int, int>& special) {
  std::string widths = "/FirstChar 0 /LastChar 255 /Widths [";
  for (int code = 0; code < 256; ++code) {
    const auto found = special.find(code);
    widths += std::to_string(found != special.end() ? found->second : code == 32 ? 278 : 556) + " ";
  }
  return widths + "]";
}

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string Text(const std::string& operators, const std::string& font = "/F1 12 Tf") {
  return "BT " + font + " " + operators + " ET";
}

// The results other than Text: the ticket's variant and the result's
// suffix after the job's name.
struct S_Output {
  const char* variant;
  const char* suffix;
};
constexpr S_Output kOutputs[] = {{"HTML", ".html"},       {"WordFrames", "_F.rtf"}, {"WordSimple", "_S.rtf"},
                                 {"WordStand", "_N.rtf"}, {"ExcelAuto", ".xls"},    {"SearchablePDF", "_searchable.pdf"}};

fs::path SourceDir() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

// Converts pdf with the variant through the job driver; the result is
// copied into results as stem with the result's extension.
void ConvertJob(const fs::path& pdf, const S_Output& output, const fs::path& results, const std::string& stem) {
  job_test::JobFolders job;
  fs::copy_file(SourceDir() / "data" / "kq_jsgraphics.js", job.programs / "kq_jsgraphics.js");
  const fs::path input = job.in / "fixture.pdf";
  fs::copy_file(pdf, input);
  const std::string ticket =
      job.Ticket("fixture.tik", std::string("<ConversionVariant>") + output.variant + "</ConversionVariant>");
  EXPECT_EQ(RunConversionJob(job.Items(input.string(), "fixture", ticket, "processed"), "", BuiltEngineParts()),
            kExitDelivered)
      << stem << ": " << job.ErrorText();
  const fs::path result = job.out / (std::string("fixture") + output.suffix);
  if (fs::exists(result)) {
    fs::copy_file(result, results / (stem + result.extension().string()));
  }
}

// The text of every result in results, by its stem: LibreOffice opens the
// HTML and RTF results (in a profile of its own, so parallel tests do not
// share one) and saves them as OpenDocument, which keeps the text of
// frames; read_results.py reads those, the workbooks and the searchable
// PDFs.
std::map<std::string, std::string> ReadResults(const fs::path& results) {
  std::string opened;
  for (const auto& entry : fs::directory_iterator(results)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".html" || extension == ".rtf") {
      opened += " " + testsupport::ShellQuote(entry.path().filename().string());
    }
  }
  const std::string folder = testsupport::ShellQuote(results.string());
  if (!opened.empty()) {
    EXPECT_EQ(testsupport::RunShell("cd " + folder + " && soffice -env:UserInstallation=file://" +
                                    (results / "profile").string() + " --headless --convert-to odt --outdir read" +
                                    opened + " >/dev/null 2>&1"),
              0);
  }
  std::string files;
  for (const fs::path& dir : {results, results / "read"}) {
    if (!fs::is_directory(dir)) {
      continue;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".odt" || extension == ".xls" || extension == ".pdf") {
        files += " " + testsupport::ShellQuote(entry.path().string());
      }
    }
  }
  const std::string script = (SourceDir() / "engine" / "convert" / "tests" / "read_results.py").string();
  std::istringstream in(
      testsupport::CaptureShell("/usr/bin/python3 " + testsupport::ShellQuote(script) + files + " 2>&1"));
  std::map<std::string, std::string> texts;
  std::string line;
  std::string* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      current = &texts[line.substr(3)];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return texts;
}

// Converts every fixture into all seven results and compares the words of
// each, and pdftotext's, with the fixture's words; with inOrder the Text
// result's words must come in the order the fixture gives them.
void Check(const std::vector<S_Fixture>& fixtures, bool inOrder = false) {
  testsupport::TempDir dir("text-fidelity");
  const fs::path results = dir / "results";
  fs::create_directories(results);
  const char* keep = std::getenv("QUORBIS_TEXT_FIXTURES");
  if (keep != nullptr && *keep != '\0') {
    for (const S_Fixture& fixture : fixtures) {
      testsupport::WriteFile(fs::path(keep) / ("fixture-" + fixture.name + ".pdf"), FixturePdf(fixture));
    }
    return;
  }
  for (const S_Fixture& fixture : fixtures) {
    const fs::path file = dir / (fixture.name + ".pdf");
    testsupport::WriteFile(file, FixturePdf(fixture));
    const std::string expected = Joined(Words(fixture.expected));
    C_PDF_Document document{MakeResourceManager};
    ASSERT_TRUE(document.Open(file.string())) << fixture.name;
    EXPECT_EQ(Joined(Words(DocumentText(document, ""), inOrder)), inOrder ? Joined(Words(fixture.expected, true)) : expected)
        << fixture.name << " (Text)";
    if (fixture.popplerAgrees) {
      const std::string poppler =
          testsupport::CaptureShell("pdftotext " + testsupport::ShellQuote(file.string()) + " - 2>/dev/null");
      EXPECT_EQ(Joined(Words(poppler)), expected) << fixture.name << " (pdftotext)";
    }
    for (const S_Output& output : kOutputs) {
      ConvertJob(file, output, results, fixture.name + "~" + output.variant);
    }
  }
  const std::map<std::string, std::string> texts = ReadResults(results);
  for (const S_Fixture& fixture : fixtures) {
    for (const S_Output& output : kOutputs) {
      if (fixture.unchecked == output.variant) {
        continue;
      }
      const auto found = texts.find(fixture.name + "~" + output.variant);
      const bool excel = std::string_view(output.variant) == "ExcelAuto" && !fixture.excel.empty();
      EXPECT_EQ(found != texts.end() ? Joined(Words(found->second)) : "(no result)",
                Joined(Words(excel ? fixture.excel : fixture.expected)))
          << fixture.name << " (" << output.variant << ")";
    }
  }
}

// Type 3 fonts: one procedure for every glyph, named by Differences; widths
// in glyph space, half an em whatever the FontMatrix.
std::vector<std::string> Type3Objects(double scale) {
  const double em = 1.0 / scale;
  auto number = [](double value) {
    std::ostringstream out;
    out << value;
    return out.str();
  };
  std::string widths;
  for (int code = 32; code <= 117; ++code) {
    widths += number(code == 32 ? em * 0.25 : em * 0.5) + " ";
  }
  const std::string box = number(em * 0.4);
  return {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 " + box + " " + box + "] /FontMatrix [" + number(scale) +
              " 0 0 " + number(scale) + " 0 0] /CharProcs << /U 6 0 R /n 6 0 R /t 6 0 R /i 6 0 R /l 6 0 R /e 6 0 R "
              "/d 6 0 R /o 6 0 R /c 6 0 R /u 6 0 R /m 6 0 R /space 7 0 R >> /Encoding << /Type /Encoding "
              "/Differences [32 /space 85 /U 99 /c /d /e 105 /i 108 /l /m /n /o 116 /t /u] >> /FirstChar 32 "
              "/LastChar 117 /Widths [" +
              widths + "] /Resources << >> >>",
          Stream("", number(em * 0.5) + " 0 0 0 " + box + " " + box + " d1 0 0 " + box + " " + box + " re f"),
          Stream("", number(em * 0.25) + " 0 d0")};
}

TEST(TextFidelity, Type3AdvancesFollowTheFontMatrixOnce) {
  std::vector<S_Fixture> fixtures;
  for (const double scale : {0.001, 0.002, 0.01, 0.1, 1.0}) {
    fixtures.push_back({"type3-" + std::to_string(static_cast<int>(scale * 1000)),
                        Text("72 700 Td (Untitled document) Tj 0 -20 Td (Untitled) Tj", "/T3 12 Tf"), "/T3 5 0 R",
                        Type3Objects(scale), "", "Untitled document Untitled"});
  }
  Check(fixtures);
}

std::string ToUnicode(const std::string& codeSpace, const std::string& chars, const std::string& ranges) {
  return Stream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fixture def\n1 "
                    "begincodespacerange " +
                        codeSpace + " endcodespacerange\n" + chars + "\n" + ranges +
                        "\nendcmap CMapName currentdict /CMap defineresource pop end end");
}

TEST(TextFidelity, ToUnicodeTextOfSeveralUnitsIsKeptWhole) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " +
                           Widths({{1, 833}, {2, 833}, {3, 722}, {4, 900}, {5, 556}, {6, 833}}) + " /ToUnicode 6 0 R >>";
  const std::string map =
      ToUnicode("<00> <FF>",
                "6 beginbfchar <01> <006600660069> <02> <00660066006C> <03> <D835DC00> <04> <0915094D0937> <05> "
                "<0066006C> <06> <FB03> endbfchar",
                "1 beginbfrange <20> <7E> <0020> endbfrange");
  Check({
      {"tounicode-ligatures", Text("72 700 Td (o\\001ce e\\002uent \\005ow) Tj"), "/F1 5 0 R", {font, map}, "",
       "office effluent flow"},
      // A ligature character counts as its letters (pdftotext keeps the
      // character, so a search for the word misses it).
      {"tounicode-ligature-character", Text("72 700 Td (o\\006cial di\\006cult) Tj"), "/F1 5 0 R", {font, map}, "",
       "official difficult", false},
      {"tounicode-astral", Text("72 700 Td (\\003BC bold) Tj"), "/F1 5 0 R", {font, map}, "",
       "\xF0\x9D\x90\x80" "BC bold", true, "?BC bold"},
      {"tounicode-conjunct", Text("72 700 Td (\\004a word) Tj"), "/F1 5 0 R", {font, map}, "",
       "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7" "a word", true, "???a word"},
  });
}

// A vertical Type 0 font over Helvetica (objects 5, 6 and 7): the font, its
// descendant and a ToUnicode map of the ASCII codes.
struct VerticalFontObjects {
  std::string font, descendant, map;
};
VerticalFontObjects VerticalHelvetica() {
  return {"<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-V /DescendantFonts [6 0 R] "
          "/ToUnicode 7 0 R >>",
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering "
          "(Identity) /Supplement 0 >> /DW 1000 >>",
          ToUnicode("<0000> <FFFF>", "", "1 beginbfrange <0020> <007E> <0020> endbfrange")};
}

TEST(TextFidelity, RotatedAndVerticalTextReadsAlongItsLine) {
  const std::string title = "BT /F1 12 Tf 72 740 Td (Title line) Tj ET ";
  const auto [vertical, descendant, map] = VerticalHelvetica();
  Check({
      {"rotated-up", title + Text("0 1 -1 0 300 300 Tm (Hello World) Tj"), "/F1 5 0 R", {kHelvetica}, "",
       "Title line Hello World"},
      {"rotated-down", title + Text("0 -1 1 0 300 600 Tm (Hello World) Tj"), "/F1 5 0 R", {kHelvetica}, "",
       "Title line Hello World"},
      {"rotated-upside-down", title + Text("-1 0 0 -1 400 500 Tm (Hello World) Tj"), "/F1 5 0 R", {kHelvetica}, "",
       "Title line Hello World"},
      {"page-rotate-90", Text("72 700 Td (Hello World) Tj 0 -20 Td (Second letter line) Tj"), "/F1 5 0 R",
       {kHelvetica}, "/Rotate 90", "Hello World Second letter line"},
      {"identity-v", title + Text("300 600 Td <00480065006C006C006F> Tj", "/F2 12 Tf"), "/F1 5 0 R /F2 8 0 R",
       {kHelvetica, descendant, map, vertical}, "", "Title line Hello"},
  });
}

TEST(TextFidelity, HorizontalScalingEntersTheWidthOnce) {
  Check({
      {"tz-50", Text("50 Tz 72 700 Td (Helvetica condensed text) Tj"), "/F1 5 0 R", {kHelvetica}, "",
       "Helvetica condensed text"},
      {"tz-150", Text("150 Tz 72 700 Td (Helvetica expanded text) Tj"), "/F1 5 0 R", {kHelvetica}, "",
       "Helvetica expanded text"},
      {"tz-70-kerned", Text("70 Tz 72 700 Td [(Hel) 20 (vetica) -300 (kerned)] TJ"), "/F1 5 0 R", {kHelvetica}, "",
       "Helvetica kerned"},
  });
}

// The glyph indexes of text in an installed TrueType face (the code of an
// Identity font that has no ToUnicode map), as hex.
std::string GlyphCodes(const std::string& fontFile, const std::string& text) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string hex;
  if (FT_Init_FreeType(&library) != 0) {
    return hex;
  }
  if (FT_New_Face(library, fontFile.c_str(), 0, &face) == 0) {
    for (const char c : text) {
      char code[8];
      std::snprintf(code, sizeof code, "%04X", FT_Get_Char_Index(face, static_cast<unsigned char>(c)));
      hex += code;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return hex;
}

constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Objects from 5 on: type0 (a Type 0 font with Identity codes), its
// descendant DejaVu Sans embedded with descriptor and program (6 to 8), then
// extra from 9 on. Empty when the face is not installed.
std::vector<std::string> DejaVuType0(const std::string& type0, const std::vector<std::string>& extra = {}) {
  const std::string program = testsupport::ReadFile(kDejaVuSans);
  if (program.empty()) {
    return {};
  }
  std::vector<std::string> objects = {
      type0,
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /FontDescriptor 7 0 R /CIDToGIDMap /Identity /DW 600 >>",
      "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 "
      "/Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>",
      Stream("/Length1 " + std::to_string(program.size()), program)};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return objects;
}

TEST(TextFidelity, CodeLengthComesFromTheFontsEncoding) {
  const std::vector<std::string> identity = DejaVuType0(
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] >>");
  ASSERT_FALSE(identity.empty());
  const std::string ucs2 =
      "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [6 0 R] >>";
  const std::string song =
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(GB1) /Supplement 2 >> /DW 1000 >>";
  const std::string twoByteMap =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>";
  const std::string mixed =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding 7 0 R /DescendantFonts [6 0 R] /ToUnicode 8 0 R >>";
  const std::string mixedDescendant =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /DW 600 >>";
  const std::string mixedEncoding = Stream(
      "/Type /CMap /CMapName /Mixed /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>",
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed def\n2 begincodespacerange <00> "
      "<7F> <8140> <FEFE> endcodespacerange\n1 begincidrange <20> <7E> 32 endcidrange\n1 begincidchar <8140> 1000 "
      "endcidchar\nendcmap CMapName currentdict /CMap defineresource pop end end");
  const std::string mixedMap = ToUnicode("<00> <7F> <8140> <FEFE>", "1 beginbfchar <8140> <4E2D> endbfchar",
                                         "1 beginbfrange <20> <7E> <0020> endbfrange");
  Check({
      {"simple-font-two-byte-map", Text("72 700 Td (Latin text here) Tj"), "/F1 5 0 R",
       {twoByteMap, ToUnicode("<0000> <FFFF>", "", "1 beginbfrange <0020> <007E> <0020> endbfrange")}, "",
       "Latin text here"},
      {"identity-without-tounicode",
       Text("72 700 Td <" + GlyphCodes(kDejaVuSans, "Glyph") + "> Tj 0 -20 Td <" + GlyphCodes(kDejaVuSans, "codes") +
            "> Tj"),
       "/F1 5 0 R", identity, "",
       // pdftotext reads the glyph indexes themselves as characters.
       "Glyph codes", false},
      {"ucs2-encoding", Text("72 700 Td <00480065006C006C006F0020004300680069006E0061> Tj"), "/F1 5 0 R",
       {ucs2, song}, "", "Hello China"},
      {"embedded-cmap-mixed-length", Text("72 700 Td (Hi there \\201\\100) Tj"), "/F1 5 0 R",
       {mixed, mixedDescendant, mixedEncoding, mixedMap}, "", "Hi there \xE4\xB8\xAD", true, "Hi there ?"},
  });
}

// NimbusSans with its built-in encoding made a custom one: code 58 draws
// the period, so "0:8" in the content is "0.8" on the page.
std::string CustomEncodedType1() {
  std::string program = testsupport::ReadFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
  const std::string standard = "/Encoding StandardEncoding def";
  const size_t at = program.find(standard);
  if (at == std::string::npos) {
    return {};
  }
  std::string custom = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
  for (const char* entry : {"32 /space", "48 /zero", "56 /eight", "58 /period", "80 /P", "99 /c", "101 /e", "105 /i",
                            "114 /r"}) {
    custom += std::string("dup ") + entry + " put\n";
  }
  custom += "readonly def";
  program.replace(at, standard.size(), custom);
  const std::string eexec = "currentfile eexec";
  const size_t cleartext = program.find(eexec) + eexec.size() + 1;
  const size_t zeros = program.rfind(std::string(64, '0'), program.rfind("cleartomark"));
  const size_t trailer = program.rfind('\n', program.rfind(std::string(64, '0'), zeros - 1) - 1);
  size_t start = trailer;
  // The trailer is 512 zeros in lines before cleartomark.
  while (start > cleartext && (program[start - 1] == '0' || program[start - 1] == '\n' || program[start - 1] == '\r')) {
    --start;
  }
  return Stream("/Length1 " + std::to_string(cleartext) + " /Length2 " + std::to_string(start - cleartext) +
                    " /Length3 " + std::to_string(program.size() - start),
                program);
}

TEST(TextFidelity, StandardAndBuiltInEncodingsAreRead) {
  const std::string standard = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /StandardEncoding >>";
  const std::string macBase =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
      "/MacRomanEncoding /Differences [65 /B] >> >>";
  const std::string builtIn =
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 6 0 R >>";
  const std::string descriptor =
      "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-210 -299 1032 1075] "
      "/ItalicAngle 0 /Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 /FontFile 7 0 R >>";
  const std::string program = CustomEncodedType1();
  ASSERT_FALSE(program.empty());
  Check({
      {"standard-encoding", Text("72 700 Td (of\\256ce \\256sh \\252quoted\\272) Tj"), "/F1 5 0 R", {standard}, "",
       "office fish \xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"base-encoding-under-differences", Text("72 700 Td (\\216t\\216 Ase) Tj"), "/F1 5 0 R", {macBase}, "",
       "\xC3\xA9t\xC3\xA9 Bse"},
      {"built-in-encoding", Text("72 700 Td (Price 0:8) Tj"), "/F1 5 0 R", {builtIn, descriptor, program}, "",
       "Price 0.8"},
  });
}

TEST(TextFidelity, GlyphNamesBeyondTheTableAreRead) {
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [1 /uni0041 "
      "/u1D400 /f_f_i /dotlessi /a.sc /uni00660069 /Lcaron /afii10017 /ohungarumlaut /.notdef] >> " +
      Widths({{1, 667}, {2, 722}, {3, 833}, {4, 278}, {10, 0}}) + " >>";
  Check({
      {"glyph-names", Text("72 700 Td (\\001BC \\002 o\\003ce \\004 \\005bc \\006nd) Tj"), "/F1 5 0 R", {font}, "",
       "ABC \xF0\x9D\x90\x80 office \xC4\xB1 abc find", true, "ABC ? office ? abc find"},
      {"glyph-names-wider", Text("72 700 Td (\\007ada \\010nna \\011 do\\012ne) Tj"), "/F1 5 0 R", {font}, "",
       "\xC4\xBD" "ada \xD0\x90nna \xC5\x91 done", true, "?ada ?nna ? done"},
  });
}

TEST(TextFidelity, KerningInsideWordsKeepsThemWhole) {
  Check({
      {"kerning", Text("72 700 Td [(T) 80 (o) -60 (da) 20 (y) ( is) -40 (n't)] TJ"), "/F1 5 0 R", {kHelvetica}, "",
       "Today isn't"},
      {"kerning-word-gap", Text("72 700 Td [(the) -333 (word) -250 (gap)] TJ"), "/F1 5 0 R", {kHelvetica}, "",
       "the word gap"},
      {"kerning-numbers-all-count", Text("72 700 Td [(wo) -300 100 100 (rd) 100 -400 -300 (next)] TJ"), "/F1 5 0 R",
       {kHelvetica}, "", "word next"},
      {"numbered-heading", Text("72 700 Td [(1.) -600 (INTRODUCTION)] TJ 0 -20 Td [(2.3) -700 (Results)] TJ"),
       "/F1 5 0 R", {kHelvetica}, "", "1. INTRODUCTION 2.3 Results"},
      {"letter-spacing", Text("1.5 Tc 72 700 Td (spaced out) Tj"), "/F1 5 0 R", {kHelvetica}, "", "spaced out"},
      // Character spacing as wide as a space stands for one.
      {"tracking-as-space", Text("72 700 Td (with -l) Tj 26.11 0 Td 2.5 Tc (,p) Tj 0 Tc 10.84 0 Td (rint it) Tj", "/F1 10 Tf"), "/F1 5 0 R",
       {kHelvetica}, "", "with -l, print it"},
      // A space drawn narrower than a word gap only kerns.
      {"kerning-space", Text("72 700 Td -0.9 Tc -1.07 Tw (PA T) Tj 0 Tc 0 Tw 17.6 0 Td (TERN match) Tj", "/F1 10 Tf"),
       "/F1 5 0 R", {kHelvetica}, "", "PATTERN match"},
      // Letter spacing as a number after every letter, spaces drawn.
      {"letter-spacing-numbers",
       Text("72 700 Td [(s) -166 (p) -166 (a) -166 (c) -166 (e) -166 (d) -166 ( ) -166 (o) -166 (u) -166 (t)] TJ"),
       "/F1 5 0 R", {kHelvetica}, "", "spaced out"},
  });
}

// What real producers draw and a reader keeps as words: a space glyph
// named .notdef, letters of tiny print and of ligature glyphs close
// together, a gap before a text array's first string, word spacing with a
// composite font.
TEST(TextFidelity, ProducersSpacesGapsAndSmallPrintKeepTheWords) {
  const std::string notdefSpace =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [32 /.notdef] >> >>";
  const std::string notdefSpaceTimes = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << "
                                       "/BaseEncoding /WinAnsiEncoding /Differences [32 /.notdef] >> >>";
  const std::string ligature = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [3 "
                               "/f_f_i] >> " +
                               Widths({{3, 0}}) + " >>";
  // Codes of two bytes whose last byte is 32: "o" is <0120>.
  const std::string composite =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [7 0 R] /ToUnicode "
      "8 0 R >>";
  const std::string descendant =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /DW 556 /W [100 [556] 119 [722] 288 [556] 114 [333]] >>";
  const std::string compositeMap = ToUnicode(
      "<0000> <FFFF>", "4 beginbfchar <0064> <0064> <0077> <0077> <0120> <006F> <0072> <0072> endbfchar",
      "");
  const std::string footer = "72 700 Td (Body text) Tj 0 -660 Td ";
  Check({
      // The base font's space gives the code its width.
      {"notdef-space", Text("72 700 Td (Words that should have spaces between them.) Tj"), "/F1 5 0 R",
       {notdefSpace}, "", "Words that should have spaces between them."},
      {"notdef-space-times", Text("72 700 Td (Spaces named nothing still part words.) Tj"), "/F1 5 0 R",
       {notdefSpaceTimes}, "", "Spaces named nothing still part words."},
      // A producer's footer line in one-point type, visible and not.
      {"one-point-footer", Text(footer + "/F1 1 Tf (Powered by TCPDF \\(www.tcpdf.org\\)) Tj"), "/F1 5 0 R",
       {kHelvetica}, "", "Body text Powered by TCPDF (www.tcpdf.org)"},
      {"one-point-invisible", Text(footer + "/F1 1 Tf 3 Tr (Letters all kept: www.tcpdf.org) Tj"), "/F1 5 0 R",
       {kHelvetica}, "", "Body text Letters all kept: www.tcpdf.org"},
      // A ligature glyph without a width of its own: its three letters
      // share one spot.
      {"ligature-without-width", Text("72 700 Td (o\\003ce su\\003x) Tj"), "/F1 5 0 R", {ligature}, "",
       "office suffix"},
      // Gaps that start a text array move the text (and a number alone
      // moves it as well); a positive one pulls it back into the word.
      {"array-leading-gap",
       Text("72 700 Td (Chapter) Tj [-328 (one)] TJ [-328 (begins)] TJ [-328 (here)] TJ [-1000] TJ (again) Tj "
            "[40 (s)] TJ"),
       "/F1 5 0 R", {kHelvetica}, "", "Chapter one begins here agains"},
      // Word spacing moves single-byte spaces only; with it, the "o" drawn
      // by <0120> would push the rest of its word over the next one.
      {"word-spacing-two-byte-codes",
       Text("72 700 Td 20 Tw <0077012000720064> Tj", "/F2 12 Tf") + " " + Text("101.4 700 Td (next) Tj"),
       "/F1 5 0 R /F2 6 0 R", {kHelvetica, composite, descendant, compositeMap}, "", "word next"},
  });
}

TEST(TextFidelity, CropBoxOutsideTheMediaBoxKeepsThePage) {
  const std::string content = Text("72 700 Td (Cropped page text) Tj");
  Check({
      {"cropbox-empty", content, "/F1 5 0 R", {kHelvetica}, "/CropBox [0 0 0 0]", "Cropped page text"},
      {"cropbox-outside", content, "/F1 5 0 R", {kHelvetica}, "/CropBox [1000 1000 1200 1200]", "Cropped page text"},
      {"cropbox-larger", content, "/F1 5 0 R", {kHelvetica}, "/CropBox [-300 -300 2000 2000]", "Cropped page text"},
      {"cropbox-reversed", content, "/F1 5 0 R", {kHelvetica}, "/CropBox [612 792 0 0]", "Cropped page text"},
  });
}

S_PDF_Lex_Object Parsed(const std::string& text) {
  C_PDF_MemorySource source(text.data(), static_cast<int64_t>(text.size()));
  C_PDF_Lexer lexer(&source);
  S_PDF_Lex_Object object;
  EXPECT_TRUE(lexer.ReadObject(&object, false)) << text;
  return object;
}

// The font cache keys fonts by their record: a record freed by the resource
// manager and a new one made in its place, even over a dictionary at the
// same address, is another font.
TEST(TextFidelity, FontCacheNeverServesAFreedRecordsFont) {
  const std::string pdf = MakePdf(Text("72 700 Td (Plain) Tj"), "/F1 5 0 R", {kHelvetica}, "");
  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size())));
  C_PDF_FontCache cache(&document, document.ObjectReader());
  struct S_Case {
    const char* what;
    const char* first;
    const char* second;
    uint16_t code39;  // the text of code 39 in the second font
  };
  const S_Case cases[] = {
      {"WinAnsi then Standard", "/WinAnsiEncoding", "/StandardEncoding", 0x2019},
      {"Standard then WinAnsi", "/StandardEncoding", "/WinAnsiEncoding", 0x0027},
  };
  for (const S_Case& c : cases) {
    alignas(C_PDF_Font) unsigned char storage[sizeof(C_PDF_Font)];
    auto* record = new (storage) C_PDF_Font();
    auto dictionary = std::make_unique<S_PDF_Lex_Object>();
    S_PDF_Lex_Object* const address = dictionary.get();
    auto fill = [&](const char* encoding) {
      const std::string text = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding ") + encoding +
                               " >>";
      *address = Parsed(text);
    };
    fill(c.first);
    record->dictionary = std::move(dictionary);
    (void)cache.GetFont(record, nullptr);
    // The record and its dictionary are freed and made again at the same
    // places, now for the second font.
    std::unique_ptr<S_PDF_Lex_Object> kept = std::move(record->dictionary);
    record->~C_PDF_Font();
    record = new (storage) C_PDF_Font();
    fill(c.second);
    record->dictionary = std::move(kept);
    ASSERT_EQ(record->dictionary.get(), address);
    C_PDF_LoadedFont* font = cache.GetFont(record, nullptr);
    ASSERT_NE(font, nullptr) << c.what;
    std::u16string text;
    font->AppendText(39, text);
    EXPECT_EQ(text, std::u16string(1, static_cast<char16_t>(c.code39))) << c.what;
    record->~C_PDF_Font();
  }
  // Emptying the resource manager's caches, however asked, empties this one.
  EXPECT_GT(cache.Count(), 0u);
  ResourceManagerOf(document)->CheckMemory(true);
  C_PDF_Font fresh;
  fresh.dictionary = std::make_unique<S_PDF_Lex_Object>(Parsed("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  ASSERT_NE(cache.GetFont(&fresh, nullptr), nullptr);
  EXPECT_EQ(cache.Count(), 1u);
}


const char* const kTimes = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";

TEST(TextFidelity, NumbersInTextArraysPartWordsAtAWordGap) {
  const std::string spaceElsewhere = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences "
                                     "[3 /space] >> " +
                                     Widths({{32, 1000}, {3, 278}}) + " >>";
  Check({
      // Times at 11 points parts words by about an eighth of an em, in an
      // array that also shows a space.
      {"gap-beside-space", Text("72 700 Td [(late)75(.)-128(We went)-140(home)] TJ", "/F1 11 Tf"), "/F1 5 0 R",
       {kTimes}, "", "late. We went home"},
      // Code 32 is unused and wide; the font's space is code 3.
      {"gap-space-code-elsewhere", Text("72 700 Td [(one) -200 (two)] TJ 0 -20 Td (three\\003four) Tj"),
       "/F1 5 0 R", {spaceElsewhere}, "", "one two three four"},
      {"gap-after-stray-operator", Text("72 700 Td [(stray) 0 Tc -400 (operator)] TJ"), "/F1 5 0 R", {kHelvetica},
       "", "stray operator"},
      // Equal small gaps after single letters track them apart: the word
      // stays whole, and a wider gap still parts it from the next.
      {"letter-spaced-word-gap",
       Text("72 700 Td [(s) -166 (p) -166 (a) -166 (c) -166 (e) -166 (d) -700 (o) -166 (u) -166 (t)] TJ"),
       "/F1 5 0 R", {kHelvetica}, "", "spaced out", false},
  });
}

TEST(TextFidelity, LettersAndBuiltInEncodingsOfStandardFontsAreKept) {
  const std::string symbol = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";
  const std::string trueType = "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 6 0 R >>";
  const std::string descriptor =
      "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1006] /ItalicAngle 0 "
      "/Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>";
  Check({
      {"eth-and-o-tilde", Text("72 700 Td (\\320orsteinn \\325scar) Tj"), "/F1 5 0 R", {kHelvetica}, "",
       "\xC3\x90orsteinn \xC3\x95scar"},
      {"symbol-built-in", Text("72 700 Td (abg) Tj") + " " + Text("72 680 Td (Greek letters) Tj", "/F2 12 Tf"),
       "/F1 5 0 R /F2 6 0 R", {symbol, kHelvetica}, "", "\xCE\xB1\xCE\xB2\xCE\xB3 Greek letters", true,
       "??? Greek letters"},
      // pdftotext reads such a font as WinAnsi.
      {"truetype-standard", Text("72 700 Td (It\\047s \\252quoted\\272) Tj"), "/F1 5 0 R", {trueType, descriptor}, "",
       "It\xE2\x80\x99s \xE2\x80\x9Cquoted\xE2\x80\x9D", false},
  });
}

TEST(TextFidelity, TurnedLinesKeepTheirWidthsAndTheirOrder) {
  const std::string title = "BT /F1 12 Tf 72 740 Td (Title line) Tj ET ";
  const auto [vertical, descendant, map] = VerticalHelvetica();
  Check({
      // pdftotext parts the letters of diagonal text.
      {"diagonal", title + Text("0.7071 0.7071 -0.7071 0.7071 200 300 Tm (ROTATED text) Tj"), "/F1 5 0 R",
       {kHelvetica}, "", "Title line ROTATED text", false},
      {"turned-parallel",
       title + Text("0 1 -1 0 300 300 Tm (First turned line) Tj 0 1 -1 0 316 300 Tm (Second turned line) Tj"),
       "/F1 5 0 R", {kHelvetica}, "", "Title line First turned line Second turned line"},
      {"identity-v-columns",
       title + Text("300 600 Td <00480065006C006C006F> Tj -20 0 Td <0057006F0072006C0064> Tj", "/F2 12 Tf"),
       "/F1 5 0 R /F2 8 0 R", {kHelvetica, descendant, map, vertical}, "", "Title line Hello World"},
  });
}

TEST(TextFidelity, LayoutKeepsCharactersItUsedToDrop) {
  const std::string thin =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding " + Widths({{120, 0}}) + " >>";
  const std::string marks = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 "
                            "/acutecomb] >> " +
                            Widths({{1, 0}}) + " >>";
  Check({
      {"zero-width-letter", Text("72 700 Td (Label) Tj 0 -20 Td (x) Tj"), "/F1 5 0 R", {thin}, "", "Label x"},
      // A mark drawn back over each e: the second is no overprint of the first.
      {"repeated-marks", Text("72 700 Td [(re) 333 (\\001) -333 (sume) 333 (\\001) -333] TJ"), "/F1 5 0 R", {marks},
       "", "re\xCC\x81sume\xCC\x81", false, "re?sume?"},
      {"currency-before-word", Text("72 700 Td ($) Tj 20 0 Td (Total due) Tj"), "/F1 5 0 R", {kHelvetica}, "",
       "$ Total due"},
      // Every other letter of a line drawn after the rest, as an equation's
      // operators may be drawn after its operands (pdftotext joins each to
      // the letter after it).
      {"drawn-out-of-order",
       Text("72 700 Td (a) Tj 26 0 Td (c) Tj 26 0 Td (e) Tj") + " " + Text("84.5 700 Td (b) Tj 26 0 Td (d) Tj"),
       "/F1 5 0 R", {kHelvetica}, "", "a b c d e", false},
  });
}

// A table-of-contents line drawn as its title, single dots and the page
// number: n dots after the title, each with the gap after it.
std::string ContentsLine(const std::string& title, int dots, const std::string& page) {
  std::string line = "[(" + title + ")-314";
  for (int k = 0; k < dots; ++k) {
    line += "(.)-190";
  }
  return line + "(" + page + ")] TJ";
}

TEST(TextFidelity, LayoutRulesKeepTheWordsBesideWhatTheyHide) {
  Check({
      // Leader dots are hidden three at a time; the one or two left over
      // stay apart from the page number. pdftotext keeps every dot.
      {"leader-page-number",
       Text("72 700 Td " + ContentsLine("Abstract", 8, "3") + " 0 -20 Td " + ContentsLine("Results", 7, "12") +
            " 0 -20 Td " + ContentsLine("Summary", 9, "27") + " 0 -20 Td [(Index) -314 (..........) -314 (105)] TJ"),
       "/F1 5 0 R", {kHelvetica}, "", "Abstract ... 3 Results ... 12 Summary ... 27 Index ... 105", false},
      // Lines turned upright beside each other, longer than 0.4 of the
      // page: the white between them runs along the text, no gutter.
      {"vertical-columns",
       Text("0 1 -1 0 100 150 Tm (The first turned column runs up along the left edge of this page) Tj "
            "0 1 -1 0 124 150 Tm (and a second turned column stands beside it just as far up) Tj"),
       "/F1 5 0 R", {kHelvetica}, "",
       "The first turned column runs up along the left edge of this page and a second turned column stands beside "
       "it just as far up"},
      {"vertical-columns-down",
       Text("0 -1 1 0 100 650 Tm (The first turned column runs down along the left edge of this page) Tj "
            "0 -1 1 0 124 650 Tm (and a second turned column stands beside it just as far down) Tj"),
       "/F1 5 0 R", {kHelvetica}, "",
       "The first turned column runs down along the left edge of this page and a second turned column stands "
       "beside it just as far down"},
      // A raised or lowered letter stays in its word and on its line.
      {"raised-and-lowered",
       Text("72 700 Td (Water is H) Tj /F1 8 Tf -3 Ts (2) Tj /F1 12 Tf 0 Ts (O and more words) Tj "
            "0 -20 Td (Area z) Tj /F1 8 Tf 5 Ts (5) Tj /F1 12 Tf 0 Ts ( counts too) Tj "
            "0 -20 Td [(The T) 170] TJ -2.6 Ts [(E) 120] TJ 0 Ts (X logo) Tj"),
       "/F1 5 0 R", {kHelvetica}, "", "Water is H2O and more words Area z5 counts too The TEX logo"},
      // Character spacing of a quarter of an em tracks the letters apart;
      // the spaces, with it on both sides, still part the words.
      {"letter-spaced-words",
       Text("3 Tc 72 700 Td (SPACED CAPITALS STAY WHOLE) Tj 0 Tc 0 -20 Td (Plain line) Tj "
            "/F1 10 Tf 2.6 Tc 0 -20 Td (tracked lower case words) Tj"),
       "/F1 5 0 R", {kHelvetica}, "", "SPACED CAPITALS STAY WHOLE Plain line tracked lower case words"},
  });
}

TEST(TextFidelity, DamagedStructureStillShowsThePage) {
  const std::string content = Text("72 700 Td (Damaged file text) Tj");
  Check({
      // The searchable PDF is the original with text added: its page keeps
      // the empty box, and so its text lies off the page.
      {"mediabox-empty", content, "/F1 5 0 R", {kHelvetica}, "/MediaBox [0 0 0 0]", "Damaged file text", true, "", "",
       "SearchablePDF"},
      // The old offset becomes a comment after one beyond the file's end.
      {"startxref-past-end", content, "/F1 5 0 R", {kHelvetica}, "", "Damaged file text", true, "",
       "startxref\n=>startxref\n99999999\n%"},
  });
}


TEST(TextFidelity, CompositeFontsWithoutAUsableToUnicodeMapKeepTheirText) {
  auto type0 = [](const std::string& toUnicode) {
    return "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
           "/ToUnicode " +
           toUnicode + " >>";
  };
  const std::string cidRangesOnly =
      Stream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <0000> <FFFF> "
                 "endcodespacerange\n1 begincidrange <0000> <FFFF> 0 endcidrange\nendcmap end end");
  const std::string japanese =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-H /DescendantFonts [6 0 R] >>";
  const std::string japaneseDescendant =
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Japan1) /Supplement 2 >> /DW 1000 >>";
  const std::vector<std::string> identityName = DejaVuType0(type0("/Identity-H"));
  ASSERT_FALSE(identityName.empty());
  const std::string latin = "BT /F2 12 Tf 72 720 Td (Latin words) Tj ET ";
  Check({
      // The name says the codes are the characters' UTF-16 units.
      {"tounicode-identity-name", Text("72 700 Td <00480065006C006C006F> Tj"), "/F1 5 0 R",
       identityName, "", "Hello", false},
      // A map of CID ranges only gives no text: the face's own map does.
      {"tounicode-cid-ranges-only",
       Text("72 700 Td <" + GlyphCodes(kDejaVuSans, "Glyph") + "> Tj 0 -20 Td <" + GlyphCodes(kDejaVuSans, "codes") +
            "> Tj"),
       "/F1 5 0 R", DejaVuType0(type0("9 0 R"), {cidRangesOnly}), "", "Glyph codes", false},
      {"adobe-japan1", latin + Text("72 700 Td <03740384039C035D> Tj 0 -20 Td <0CD40E8A> Tj"), "/F1 5 0 R /F2 7 0 R",
       {japanese, japaneseDescendant, kHelvetica}, "",
       "Latin words \xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93\xE3\x81\x94 \xE6\x97\xA5\xE6\x9C\xAC", true,
       "Latin words ???? ??"},
  });
}


TEST(TextFidelity, RightToLeftTextComesInReadingOrder) {
  const std::vector<std::string> objects = DejaVuType0(
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 9 0 R >>",
      {ToUnicode("<0000> <FFFF>", "", "1 beginbfrange <0000> <FFFF> <0000> endbfrange")});
  ASSERT_FALSE(objects.empty());
  const std::string words = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D 42";
  Check({
      // Drawn left to right as the line lies on the page.
      {"hebrew-page-order", Text("72 700 Td <00340032002005DD05DC05D505E2002005DD05D505DC05E9> Tj"), "/F1 5 0 R",
       objects, "", words, true, "???? ???? 42"},
      // Drawn in reading order, each letter left of the one before.
      {"hebrew-reading-order",
       Text("300 700 Td [<05E9> 1200 <05DC> 1200 <05D5> 1200 <05DD> 1800 <05E2> 1200 <05D5> 1200 <05DC> 1200 <05DD> "
            "2400 <0034> 0 <0032>] TJ"),
       "/F1 5 0 R", objects, "", words, true, "???? ???? 42"},
  });
}

}  // namespace

namespace {

// A horizontal Type 0 font over Helvetica whose codes are the ASCII codes
// in two bytes (objects 5, 6 and 7): the font, its descendant with
// Helvetica's widths of the letters the fixtures show, and its ToUnicode map.
std::vector<std::string> HorizontalHelvetica() {
  return {"<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [6 0 R] "
          "/ToUnicode 7 0 R >>",
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering "
          "(Identity) /Supplement 0 >> /DW 556 /W [32 [278] 65 [667 667 722 722 667] 73 [278] 76 [556] 80 [667] 83 "
          "[667 611]] >>",
          ToUnicode("<0000> <FFFF>", "", "1 beginbfrange <0020> <007E> <0020> endbfrange")};
}

// The codes of text in that font, as hex.
std::string TwoByteCodes(const std::string& text) {
  std::string hex = "<";
  for (const char c : text) {
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned char>(c));
    hex += code;
  }
  return hex + ">";
}

// Helvetica with the L of a narrower sans serif (542 thousandths).
const std::string kTexFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding " +
                             Widths({{65, 667}, {69, 667}, {76, 542}, {84, 611}, {88, 667}, {105, 222}, {115, 500},
                                     {101, 556}, {116, 278}}) +
                             " >>";

// Each case once split or glued the words it shows.
TEST(TextFidelity, SpacingShiftsAndSignsKeepWordsWholeAndApart) {
  Check(
      {
          // Character spacing of a quarter of an em in a two-byte font
          // tracks the letters apart; the spaces still part the words.
          {"two-byte-letter-spacing",
           Text("3 Tc 72 700 Td " + TwoByteCodes("SPACED TITLE") + " Tj 0 Tc 0 -20 Td " + TwoByteCodes("Plain line") +
                    " Tj /F2 10 Tf 2.6 Tc 0 -20 Td " + TwoByteCodes("tracked lower case") + " Tj",
                "/F2 12 Tf"),
           "/F2 5 0 R", HorizontalHelvetica(), "", "SPACED TITLE Plain line tracked lower case"},
          // Written vertically, a negative number shortens the step down
          // the column and a positive one lengthens it.
          {"vertical-array-numbers",
           "BT /F1 12 Tf 72 740 Td (Title line) Tj ET " +
               Text("300 600 Td [<0048> -200 <0065> -200 <006C> -200 <006C> -200 <006F> 1500 <0057> -200 <006F> -200 "
                    "<0072> -200 <006C> -200 <0064>] TJ",
                    "/F2 12 Tf"),
           "/F1 5 0 R /F2 8 0 R",
           {kHelvetica, VerticalHelvetica().descendant, VerticalHelvetica().map, VerticalHelvetica().font}, "",
           "Title line Hello World"},
          // One-letter abbreviations, each drawn as its letter and its
          // point with the same word gap after the point.
          {"abbreviations-at-word-gaps",
           Text("72 700 Td [(S) (.) -250 (2499,) -250 (S) (.) -250 (2900,) -250 (H) (.) (R) (.) -250 (243)] TJ"),
           "/F1 5 0 R", {kHelvetica}, "", "S. 2499, S. 2900, H.R. 243"},
          // Negative character spacing, the next piece placed where the last
          // glyph (Helvetica's "o", 6.672 points) really ends.
          {"negative-spacing-continued",
           Text("-1.5 Tc 72 700 Td (Yo) Tj 13.176 0 Td (rk:) Tj 0 Tc ( the city) Tj"), "/F1 5 0 R", {kHelvetica}, "",
           "York: the city"},
          // Half an em after a number, before a quote and a sign.
          {"number-before-quote",
           Text("72 700 Td [(3.4) -500 (\\223Slicing\\224)] TJ 0 -20 Td (2.5 \\223Cache\\224) Tj"), "/F1 5 0 R",
           {kHelvetica}, "", "3.4 \xE2\x80\x9CSlicing\xE2\x80\x9D 2.5 \xE2\x80\x9C" "Cache\xE2\x80\x9D"},
          // The workbook holds the numbers' values. pdftotext reads the
          // searchable PDF's added "4 %" as one word, space and all.
          {"number-before-sign", Text("72 700 Td [(4) -500 (%)] TJ 0 -20 Td (12.5%) Tj"), "/F1 5 0 R", {kHelvetica},
           "", "4 % 12.5%", true, "0.04 0.125", "", "SearchablePDF"},
          // A line's first glyph starts left of the page but reaches onto it;
          // the word drawn wholly left of the page stays out.
          {"glyph-reaching-onto-the-page",
           Text("-1.5 700 Td (potenti.) Tj") + " " + Text("-40 680 Td (gone) Tj") + " " + Text("72 660 Td (kept) Tj"),
           "/F1 5 0 R", {kHelvetica}, "", "potenti. kept"},
          // The logo as TeX sets it: a smaller raised A moved back over the
          // L, a lowered E between T and X.
          {"tex-logo",
           Text("72 700 Td [(L) 360] TJ /F1 7 Tf 2.1 Ts (A) Tj /F1 10 Tf 0 Ts [150 (T) 166.7] TJ -2.15 Ts (E) Tj "
                "0 Ts [125 (X) -250 (is set)] TJ",
                "/F1 10 Tf"),
           "/F1 5 0 R", {kTexFont}, "", "LATEX is set", false},
      },
      true);
}

}  // namespace
