// Every object of real PDFs, read by the lexer, compared with qpdf's own
// reading of the same files ("qpdf --json"). The files are written here: a
// hand-written one with awkward syntax, and Ghostscript output rewritten by
// qpdf in its uncompressed forms.
#include "engine/reader/PDFLexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using ObjectMap = std::map<std::string, std::string>;

// Hex keeps the canonical text free of commas, brackets, tabs and line ends that a string or name
// may contain. The unsigned loop variable keeps both table indexes within 0 to 15.
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Picks the sequence length from the size of the code point and puts six bits in each continuation
// byte: 0xE9 becomes C3 A9. Surrogates are not rejected here, so StringBytes joins pairs before
// calling.
void AppendUtf8(std::string& out, unsigned int cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// PDFDocEncoding where it differs from Latin-1; 0 where a byte has no
// character.
unsigned int PdfDocCharacter(unsigned char c) {
  static constexpr unsigned int kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  // Indexed from 0x80, so 33 entries reach 0xA0: byte 0x90 is index 16, U+2019, and the zero at
  // index 31 marks 0x9F as having no character.
  static constexpr unsigned int kHigh[33] = {
      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
      0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
      0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};
  if (c >= 0x18 && c <= 0x1F) return kLow[c - 0x18];
  if (c >= 0x80 && c <= 0xA0) return kHigh[c - 0x80];
  if (c == 0x7F || c == 0xAD) return 0;
  return c;
}

// qpdf shows a string without a byte order mark as text when it would write
// it as a literal (white space the only control bytes, at most a fifth of it
// outside ASCII) and every byte is a PDFDocEncoding character.
bool QpdfShowsAsPdfDocText(std::string_view bytes) {
  std::size_t outsideAscii = 0;
  for (unsigned char c : bytes) {
    // A NUL byte ends up here too, because PdfDocCharacter returns it unchanged as 0.
    if (PdfDocCharacter(c) == 0) return false;
    if (c > 126 || (c >= 24 && c < 32)) {
      ++outsideAscii;
    } else if (c < 24 && c != '\n' && c != '\r' && c != '\t' && c != '\b' && c != '\f') {
      return false;
    }
  }
  // Multiplying instead of dividing keeps the limit exact: 2 such bytes in 10 give 10 <= 10 and
  // pass, while 5 in 16 give 25 and fail. An empty string passes.
  return 5 * outsideAscii <= bytes.size();
}

// qpdf shows text strings marked FE FF, and strings it would write as
// PDFDocEncoded literals, as their characters.
std::string StringBytes(std::string_view bytes) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFE ||
      static_cast<unsigned char>(bytes[1]) != 0xFF) {
    if (!QpdfShowsAsPdfDocText(bytes)) return std::string(bytes);
    std::string out;
    for (unsigned char c : bytes) AppendUtf8(out, PdfDocCharacter(c));
    return out;
  }
  std::string out;
  // Starts after the two mark bytes; a single byte left over at the end is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    unsigned int unit = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    // Joins a high surrogate with the unit after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. The extra step of 2 skips the low unit, which would otherwise be written a second
    // time.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const unsigned int low =
          (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

// The same canonical form as qpdf_json_objects.py prints.
std::string Canon(const S_PDF_Lex_Object& o) {
  char number[64];
  switch (o.kind) {
    case PDF_KIND_NULL:
    case PDF_KIND_BOOLEAN:
      return std::string(o.Text());
    case PDF_KIND_NUMBER:
      // Formatting the value instead of the source text makes different spellings equal: "1.50"
      // and "1.5" both print 1.5, and "+7" prints 7. Ten digits are enough to print 2147483647 in
      // full.
      std::snprintf(number, sizeof number, "%.10g", o.GetNumber());
      return number;
    case PDF_KIND_STRING:
      // The prefix keeps a string apart from a number whose digits look the same as its hex.
      return "s:" + Hex(StringBytes(o.Text()));
    case PDF_KIND_NAME:
      return "/" + Hex(o.Text());
    case PDF_KIND_REFERENCE:
      return "R:" + std::to_string(o.objNum) + "," + std::to_string(o.genNum);
    case PDF_KIND_ARRAY: {
      std::string out = "[";
      for (const S_PDF_Lex_Object* e = o.first.get(); e != nullptr; e = e->next.get()) {
        if (e != o.first.get()) {
          out += ',';
        }
        out += Canon(*e);
      }
      return out + "]";
    }
    case PDF_KIND_DICTIONARY: {
      std::vector<std::string> entries;
      for (const S_PDF_Dict_Pair* p = o.firstPair.get(); p != nullptr; p = p->next.get()) {
        // An entry whose value is null counts as absent in PDF, so /Gone null must not make two
        // equal dictionaries differ. Nulls inside arrays stay, since they hold a position.
        if (p->value->kind != PDF_KIND_NULL) {
          entries.push_back(Canon(*p->key) + "=" + Canon(*p->value));
        }
      }
      // Entry order has no meaning in a dictionary, so sorting lets two readers that list the keys
      // differently agree.
      std::sort(entries.begin(), entries.end());
      std::string out = "{";
      for (const std::string& entry : entries) {
        if (&entry != &entries.front()) {
          out += ',';
        }
        out += entry;
      }
      return out + "}";
    }
    default:
      // A stray keyword or closer becomes a visible mismatch in the comparison instead of ending
      // the run.
      return "unexpected:" + std::string(o.Text());
  }
}

using testsupport::ReadFile;
using testsupport::ShellQuote;

// Walks the file from its start: "n g obj" introduces an object, a stream's
// data is stepped over up to "endstream", "trailer" introduces the trailer.
ObjectMap ReadWithLexer(const fs::path& path) {
  // The same file is held twice: the lexer reads through its source, while this copy is searched
  // for the end of stream data.
  const std::string bytes = ReadFile(path);
  C_PDF_FileSource source(path.string());
  C_PDF_Lexer lexer(&source);
  ObjectMap objects;
  S_PDF_Lex_Object value;
  std::string previous[2];  // texts of the two values before, "" unless integers
  while (lexer.ReadObject(&value, false)) {
    const bool isKeyword = value.kind == PDF_KIND_KEYWORD;
    // Both remembered texts must be integers, otherwise the word "obj" introduces nothing and is
    // passed over like any other value.
    if (isKeyword && value.Text() == "obj" && !previous[0].empty() && !previous[1].empty()) {
      S_PDF_Lex_Object object;
      EXPECT_TRUE(lexer.ReadObject(&object, true));
      // Finding out whether "stream" follows uses up one more value. If it is something else, such
      // as "endobj", the position goes back here and the main loop reads that value itself.
      const int64_t afterObject = lexer.position;
      S_PDF_Lex_Object after;
      std::string canon = Canon(object);
      if (lexer.ReadObject(&after, false) && after.kind == PDF_KIND_KEYWORD && after.Text() == "stream") {
        // Stream data is not PDF syntax, and an unbalanced parenthesis in it could make the lexer
        // throw, so it is skipped by searching for the closing word. The position names the last
        // byte consumed: the search starts one past it, and end + 8 is the final "m" of the
        // nine-letter "endstream".
        const size_t end = bytes.find("endstream", static_cast<size_t>(lexer.position) + 1);
        EXPECT_NE(end, std::string::npos);
        lexer.position = static_cast<int64_t>(end) + 8;
        canon = "stream" + canon;
      } else {
        lexer.position = afterObject;
      }
      // An object number that occurs again replaces the earlier entry, as does a later trailer.
      objects["obj:" + previous[0] + " " + previous[1] + " R"] = canon;
    } else if (isKeyword && value.Text() == "trailer") {
      S_PDF_Lex_Object trailer;
      EXPECT_TRUE(lexer.ReadObject(&trailer, true));
      objects["trailer"] = Canon(trailer);
    }
    // The window moves on after every value, and anything but an unsigned integer blanks its slot,
    // so in "4 0 obj" the slots hold "4" and "0" when the keyword arrives.
    previous[0] = previous[1];
    previous[1] = value.kind == PDF_KIND_NUMBER && C_PDF_Lexer::IsInteger(value.Text()) ? std::string(value.Text())
                                                                                        : std::string();
  }
  return objects;
}

std::string SourceFile(const std::string& relative) {
  const char* sourceDir = std::getenv("QUORBIS_SOURCE_DIR");
  return std::string(sourceDir ? sourceDir : ".") + "/" + relative;
}

// The script turns qpdf's JSON into lines of key, tab and canonical value. Lines without a tab are
// ignored and qpdf's messages are discarded, so a failed run shows up only as a map that is too
// small, which Compare checks.
ObjectMap ReadWithQpdf(const fs::path& path) {
  const char* sourceDir = std::getenv("QUORBIS_SOURCE_DIR");
  // A missing variable fails the test but does not stop it; the path then falls back to the
  // current directory.
  EXPECT_NE(sourceDir, nullptr) << "QUORBIS_SOURCE_DIR names the source tree";
  const std::string script = std::string(sourceDir ? sourceDir : ".") + "/engine/reader/tests/qpdf_json_objects.py";
  const std::string listing = testsupport::CaptureShell("qpdf --json=2 --json-key=qpdf " + ShellQuote(path.string()) +
                                                        " 2>/dev/null | /usr/bin/python3 " + ShellQuote(script));
  ObjectMap objects;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      objects[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  return objects;
}

// Six objects and the trailer make the 7 entries the tests ask for. Among the traps, "\0618" is
// the octal escape \061 followed by a plain 8, giving "18", and <41 42 4> has an odd digit count,
// so its last byte is 0x40. <FEFF00410042> and the octal string after it spell the same marked
// text.
const char kHandWritten[] =
    "%PDF-1.4\n"
    "%\xE2\xE3\xCF\xD3\n"
    "1 0 obj\n"
    "<< /Type /Catalog /Pages 2 0 R /Lang (en-GB)\n"
    "   /Strings [(a\\(b\\)c) (p(q)r) (tab\\there\\nnl) (\\101\\102\\7\\0618) (line\\\ncontinued)\n"
    "             (cr\r\nlf) (caf\\351) <48656C6C6F> <41 42 4> <FEFF00410042> (\\376\\377\\000A\\000B)\n"
    "             (back\\\\slash) (odd\\q) ()]\n"
    "   /Names [/A#20B /Slash#2Fed /Paren#28#29 /Plain /Dash-dot.x /#41#42]\n"
    "   /Numbers [0 -3 +7 1.50 .5 -.25 4. 612.5 -0 2147483647 0.000001]\n"
    "   /Nested [1 [2 [3 [4 0 R]]] << /In [5 0 R << /Deep null >>] >> [] true false null]\n"
    "   /Dict << /Sub << /Leaf 3 0 R /Empty << >> >> >>\n"
    "   /Gone null\n"
    ">>\n"
    "endobj\n"
    "2 0 obj\n"
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n"
    "endobj\n"
    "3 0 obj\n"
    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>\n"
    "endobj\n"
    "4 0 obj\n"
    "<< /Length 44 >>\n"
    "stream\n"
    "BT /F1 12 Tf 72 720 Td (Hello world) Tj ET\n"
    "endstream\n"
    "endobj\n"
    "5 0 obj\n"
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\n"
    "endobj\n"
    "6 0 obj % a comment after obj\n"
    "[ 1 0 R%comment inside\n 2 0 R ]\n"
    "endobj\n"
    "trailer\n"
    "<< /Root 1 0 R /Size 7 >>\n"
    "%%EOF\n";

// The escapes, the octal byte and the real numbers pass through Ghostscript before the lexer sees
// them, and the pdfmark line adds an information dictionary with text strings.
const char kPage[] =
    "/Helvetica findfont 14 scalefont setfont\n"
    "72 720 moveto (Hello \\(lexer\\) world) show\n"
    "/Times-Roman findfont 11 scalefont setfont\n"
    "72 700 moveto (Second line 123.45 caf\\351) show\n"
    "newpath 72 650 moveto 300 650 lineto 300 600 lineto closepath 0.2 0.4 0.6 setrgbcolor fill\n"
    "[/Title (Lexer fixture) /Author (Quorbis) /DOCINFO pdfmark\n"
    "showpage\n";

// The PDFs are made once for the whole suite, because each one costs runs of external programs.
// The tests share the directory through static members and only read from it, so their order does
// not matter.
class LexerAgainstQpdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_temp = std::make_unique<testsupport::TempDir>("lexer-qpdf");
    s_dir = s_temp->path();
    testsupport::WriteFile(s_dir / "hand.pdf", kHandWritten);
    testsupport::WriteFile(s_dir / "page.ps", kPage);
    const auto at = [](const char* name) { return ShellQuote((s_dir / name).string()); };
    // Order matters: the gs-qdf.pdf and gs-plain.pdf steps read the gs.pdf made before them.
    // Object streams are disabled in each qpdf rewrite because ReadWithLexer walks the bytes of
    // the file and would not find objects packed inside a stream.
    const std::string commands[] = {
        // The hand-written file has no cross-reference table: qpdf rebuilds
        // one and reports it with exit code 3. Its new /ID is fixed, so every run
        // compares the same bytes.
        "qpdf --qdf --static-id --object-streams=disable " + at("hand.pdf") + " " + at("hand-qdf.pdf") +
            " 2>/dev/null; true",
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + at("gs.pdf") + " " + at("page.ps"),
        "qpdf --qdf --object-streams=disable " + at("gs.pdf") + " " + at("gs-qdf.pdf"),
        "qpdf --object-streams=disable --stream-data=uncompress " + at("gs.pdf") + " " + at("gs-plain.pdf"),
        // A word processor's PDF, made once by testdata/objects/make-libreoffice-fixture.sh.
        "cp " + ShellQuote(SourceFile("testdata/objects/libreoffice.pdf")) + " " + at("libreoffice.pdf"),
        "qpdf --qdf --object-streams=disable " + at("libreoffice.pdf") + " " + at("libreoffice-qdf.pdf"),
    };
    for (const std::string& command : commands) {
      ASSERT_EQ(testsupport::RunShell(command), 0) << command;
    }
  }
  // Releases the directory when the suite ends instead of leaving it to static destruction at
  // program exit.
  static void TearDownTestSuite() { s_temp.reset(); }

  // Looks up each of qpdf's entries in the lexer's map, so a failure names the object. That
  // direction alone would miss objects only the lexer reports, which the size check at the end
  // catches.
  static void Compare(const std::string& name, size_t atLeast) {
    const fs::path path = s_dir / name;
    ASSERT_TRUE(fs::exists(path)) << name;
    const ObjectMap expected = ReadWithQpdf(path);
    const ObjectMap actual = ReadWithLexer(path);
    // Without this floor, two empty maps would count as a match when qpdf gave no output.
    EXPECT_GE(expected.size(), atLeast) << name;
    for (const auto& [key, value] : expected) {
      const auto found = actual.find(key);
      // Must be fatal, since the next line dereferences the iterator.
      ASSERT_NE(found, actual.end()) << name << ": " << key << " not read";
      EXPECT_EQ(found->second, value) << name << ": " << key;
    }
    EXPECT_EQ(actual.size(), expected.size()) << name;
  }

  static std::unique_ptr<testsupport::TempDir> s_temp;
  static fs::path s_dir;
};

std::unique_ptr<testsupport::TempDir> LexerAgainstQpdf::s_temp;
fs::path LexerAgainstQpdf::s_dir;

TEST_F(LexerAgainstQpdf, HandWrittenSyntax) { Compare("hand.pdf", 7); }

TEST_F(LexerAgainstQpdf, HandWrittenRewrittenByQpdf) { Compare("hand-qdf.pdf", 7); }

TEST_F(LexerAgainstQpdf, GhostscriptAsWrittenAndRewrittenByQpdf) {
  Compare("gs.pdf", 10);
  Compare("gs-qdf.pdf", 10);
  Compare("gs-plain.pdf", 10);
}

TEST_F(LexerAgainstQpdf, WordProcessorOutputAsWrittenAndRewrittenByQpdf) {
  Compare("libreoffice.pdf", 10);
  Compare("libreoffice-qdf.pdf", 10);
}

}  // namespace

// The oracle's own rule for strings, on the kinds of trailer /ID a rewrite
// gives: mostly ASCII ones qpdf shows as text, the rest as bytes.
TEST(LexerAgainstQpdfStrings, ShowsStringsAsQpdfDoes) {
  // The first string has 3 of 16 bytes outside ASCII, 15 <= 16, and is shown as text; the third
  // has 5 of 16, 25 > 16, and stays bytes. The literals are split after \x84 because the "b" that
  // follows is a hex digit and would be taken into the escape.
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"XCLIoN~o=\xf1\xdaLXj\x90_", "XCLIoN~o=\xc3\xb1\xc3\x9aLXj\xe2\x80\x99_"},  // few bytes above ASCII
      {"abcdefgh\x18\x19", "abcdefgh\xcb\x98\xcb\x87"},                               // breve and caron
      {"1AY&SX\x97\x93#\x84" "bd3\x83'\x95", "1AY&SX\x97\x93#\x84" "bd3\x83'\x95"},  // a third above ASCII
      {"abcdefghi\x9f", "abcdefghi\x9f"},                                             // no character
      {"abc\x01", "abc\x01"},                                                         // a control byte
      {"line\r\n", "line\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringBytes(c.bytes), c.shown) << Hex(c.bytes);
}
