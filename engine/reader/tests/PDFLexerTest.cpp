/*
 * Feeds short texts from memory to the lexer and checks the values it returns, the position it
 * stops at and the way it fails. Tagged flattens a value into unambiguous text and ReadAll drains
 * a whole input through it, so most syntax cases are plain tables of input and expected strings.
 * Tests that depend on position, reuse of the output object or error codes drive a lexer directly.
 */
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexer.h"
#include "engine/reader/tests/RecordingErrorLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shows kinds unambiguously: references as ref(n,g), keywords as kw:X,
// strings with every byte outside printable ASCII as \xHH.
std::string Tagged(const S_PDF_Lex_Object& o) {
  std::string out;
  switch (o.kind) {
    case PDF_KIND_REFERENCE:
      return "ref(" + std::to_string(o.objNum) + "," + std::to_string(o.genNum) + ")";
    case PDF_KIND_KEYWORD:
      return "kw:" + std::string(o.Text());
    case PDF_KIND_NAME:
    case PDF_KIND_STRING:
      out = o.kind == PDF_KIND_NAME ? "/" : "(";
      // With a signed char, bytes from 0x80 up would be negative and print as more than two hex
      // digits.
      for (unsigned char c : o.Text()) {
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
      }
      return o.kind == PDF_KIND_NAME ? out : out + ")";
    case PDF_KIND_ARRAY:
      out = "[";
      for (const S_PDF_Lex_Object* e = o.first.get(); e != nullptr; e = e->next.get()) {
        if (e != o.first.get()) {
          out += ' ';
        }
        out += Tagged(*e);
      }
      return out + "]";
    case PDF_KIND_DICTIONARY:
      out = "<<";
      for (const S_PDF_Dict_Pair* p = o.firstPair.get(); p != nullptr; p = p->next.get()) {
        // Each part brings its own leading space, so an empty dictionary comes out as "<< >>".
        out += " " + Tagged(*p->key) + " " + Tagged(*p->value);
      }
      return out + " >>";
    case PDF_KIND_NONE:
      return "<none>";
    case PDF_KIND_END_DICTIONARY:
      return "end>>";
    case PDF_KIND_END_ARRAY:
      return "end]";
    default:
      // Numbers, booleans and null are shown as they were spelled, so "1.5.2" and "-0" can be told
      // apart from their numeric values.
      return std::string(o.Text());
  }
}

// Every value the text yields, read one after the other.
std::vector<std::string> ReadAll(const std::string& text, bool lookAhead = true) {
  C_PDF_MemorySource source(text.data(), static_cast<int64_t>(text.size()));
  C_PDF_Lexer lexer(&source);
  std::vector<std::string> values;
  S_PDF_Lex_Object object;
  try {
    while (lexer.ReadObject(&object, lookAhead)) {
      values.push_back(Tagged(object));
    }
  } catch (const C_PDF_Exception& e) {
    // A throw becomes the last entry, so a table comparison shows how far the reading got before
    // it failed.
    values.push_back("exception " + std::to_string(e.code));
  }
  // After the last read the object must be empty and not still hold the previous value.
  EXPECT_EQ(object.kind, PDF_KIND_NONE);
  return values;
}

using Values = std::vector<std::string>;
using namespace std::string_literals;

TEST(PDFLexer, ObjectTextsGiveTheirValues) {
  // The inputs are std::string because some contain NUL bytes, which the s suffix on those
  // literals preserves.
  struct Case {
    std::string text;
    Values values;
  };
  // Octal escapes take at most three digits and keep the low eight bits: \777 is 511, stored as
  // 0xFF, and \1234 is "S" followed by 4. A missing last hex digit counts as 0, so <41 42 5> ends
  // in 0x50, "P". An invalid digit counts as -1, so <6G> is 96 - 1 = 95, "_". A literal string
  // marked FE FF is reduced to its characters, while the hex form keeps all its bytes.
  const Case cases[] = {
      // numbers, booleans, null, keywords
      {"3 -.5 +17 1.5.2 612.5 - true false null", {"3", "-.5", "+17", "1.5.2", "612.5", "-", "true", "false", "null"}},
      {"BT Tj obj stream R 12a", {"kw:BT", "kw:Tj", "kw:obj", "kw:stream", "kw:R", "kw:12a"}},
      // references by look-ahead, and what is not one
      {"12 0 R", {"ref(12,0)"}},
      {"12 0 obj", {"12", "0", "kw:obj"}},
      {"12 0 Rx 1 -0 R 1 0.0 R", {"12", "0", "kw:Rx", "1", "-0", "kw:R", "1", "0.0", "kw:R"}},
      {"7 0 % note\n R 8\t0\r\nR", {"ref(7,0)", "ref(8,0)"}},
      {"1 0 R]", {"ref(1,0)", "end]"}},
      {"[1 2 R 3]", {"[ref(1,2) 3]"}},
      {"[1 [2 3]]", {"[1 [2 3]]"}},
      {"[1 0 [2 0 R] 3 0 R 4]", {"[1 0 [ref(2,0)] ref(3,0) 4]"}},
      {"[1 0 <</A 2 0 R>> 5 (x)]", {"[1 0 << /A ref(2,0) >> 5 (x)]"}},
      {"<</Kids[3 0 R 4 0 R]/Count 2/Parent 1 0 R/N<</D 4>>>>",
       {"<< /Kids [ref(3,0) ref(4,0)] /Count 2 /Parent ref(1,0) /N << /D 4 >> >>"}},
      // literal strings
      {"(a\\053b) (\\0612) (a\\qb) (p(q)r)", {"(a+b)", "(12)", "(aqb)", "(p(q)r)"}},
      {"(x\\\r\ny) (x\\\ny) (x\\\ry)", {"(xy)", "(xy)", "(xy)"}},
      {"(a\r\nb\rc\nd)", {"(a\\x0Ab\\x0Ac\\x0Ad)"}},
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", {"(\\x0A\\x0D\\x09\\x08\\x0C()\\)"}},
      {"(\\7\\77\\777\\1234\\8)", {"(\\x07?\\xFFS48)"}},
      {"(\xFE\xFF\x00"
       "A\x00"
       "B)"s,
       {"(AB)"}},
      {"(\xFE\xFF\x00"
       "A\x00)"s,
       {"(A)"}},
      {"(\xFE)", {"(\\xFE)"}},
      {"(a)b(c)", {"(a)", "kw:b", "(c)"}},
      // hex strings
      {"<41 42 5> <4 1 4\n2> <> <6G> <4142>", {"(ABP)", "(AB)", "()", "(_)", "(AB)"}},
      {"<FEFF0041>", {"(\\xFE\\xFF\\x00A)"}},
      // names
      {"/A#20B / /A#2 /A# /#41#42", {"/A B", "/", "/A#2", "/A#", "/AB"}},
      {"/Name/Other/Lime(abc)/K[1]", {"/Name", "/Other", "/Lime", "(abc)", "/K", "[1]"}},
      {"/", {"/"}},
      // dictionaries, the "def" skip, a key without a value
      {"<< /Registry (Adobe) def /Ordering (UCS) def >>", {"<< /Registry (Adobe) /Ordering (UCS) >>"}},
      {"<< /A >> 5", {"<< /A null >>", "5"}},
      {"<< >>", {"<< >>"}},
      // comments, stray closers and a lone ">"
      {"% a comment\ntrue", {"true"}},
      {"%only a comment", {}},
      {") } { 5 >x 6 >> ]", {"5", "6", "end>>", "end]"}},
      // the end of the data closes arrays and hex strings
      {"[1 [2", {"[1 [2]]"}},
      {"<41 4", {"(A@)"}},
      {"<", {"()"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.text), c.values) << "input: " << c.text;
  }
}

// The same text gives one reference with look-ahead on; off, the caller gets each token
// separately.
TEST(PDFLexer, LookAheadOffReadsTheNumberOnly) { EXPECT_EQ(ReadAll("12 0 R", false), (Values{"12", "0", "kw:R"})); }

TEST(PDFLexer, PositionIsTheLastByteConsumed) {
  const std::string text = "12 0 obj\n<</Length 5>>stream";
  C_PDF_MemorySource source(text.data(), static_cast<int64_t>(text.size()));
  C_PDF_Lexer lexer(&source);
  S_PDF_Lex_Object object;
  ASSERT_TRUE(lexer.ReadObject(&object, true));
  EXPECT_EQ(Tagged(object), "12");
  // The look-ahead had to read past "12" to see that no R follows, and the position must still
  // return to the last digit.
  EXPECT_EQ(lexer.position, 1);
  // Setting the position moves the lexer: it names the byte before the next one to read, here the
  // space in front of "obj".
  lexer.position = 4;  // next value starts at offset 5
  ASSERT_TRUE(lexer.ReadObject(&object, false));
  EXPECT_EQ(Tagged(object), "kw:obj");
  ASSERT_TRUE(lexer.ReadObject(&object, false));
  EXPECT_EQ(Tagged(object), "<< /Length 5 >>");
  ASSERT_TRUE(lexer.ReadObject(&object, false));
  EXPECT_EQ(Tagged(object), "kw:stream");
  EXPECT_EQ(lexer.position, static_cast<int64_t>(text.size()) - 1);

  const std::string reference = "5 0 R /X";
  C_PDF_MemorySource refSource(reference.data(), static_cast<int64_t>(reference.size()));
  C_PDF_Lexer refLexer(&refSource);
  ASSERT_TRUE(refLexer.ReadObject(&object, true));
  EXPECT_EQ(object.kind, PDF_KIND_REFERENCE);
  // A reference keeps the text of its object number, while its position covers everything up to
  // the R at offset 4.
  EXPECT_EQ(object.Text(), "5");
  EXPECT_EQ(refLexer.position, 4);
}

TEST(PDFLexer, OutObjectIsClearedButKeepsItsNumbers) {
  const std::string text = "[1 2] 3";
  C_PDF_MemorySource source(text.data(), static_cast<int64_t>(text.size()));
  C_PDF_Lexer lexer(&source);
  S_PDF_Lex_Object object;
  object.objNum = 9;
  object.genNum = 2;
  ASSERT_TRUE(lexer.ReadObject(&object, true));
  // The second read must drop the array's elements. The numbers 9 and 2 stay because neither value
  // is a reference, so a caller can store an object's own numbers there.
  ASSERT_TRUE(lexer.ReadObject(&object, true));
  EXPECT_EQ(object.kind, PDF_KIND_NUMBER);
  EXPECT_EQ(object.first, nullptr);
  EXPECT_EQ(object.objNum, 9);
  EXPECT_EQ(object.genNum, 2);
  EXPECT_FALSE(lexer.ReadObject(&object, true));
  EXPECT_EQ(object.kind, PDF_KIND_NONE);
}

TEST(PDFLexer, MalformedInputFailsWithItsCode) {
  struct Case {
    std::string text;
    int code;
    const char* logLine;  // nullptr: nothing logged
  };
  // These two strings must outlive the table, which stores pointers into them. Number 8 belongs to
  // broken or unclosed dictionaries, number 10 to unclosed literal strings; too deep nesting
  // throws another code and logs nothing.
  const std::string fatal8 = "Error:InternalError=Fatal Internal Error #8. Please report to ";
  const std::string fatal10 = "Error:InternalError=Fatal Internal Error #10. Please report to ";
  const Case cases[] = {
      {"<< 1 2 >>", PDF_ERR_INTERNAL, fatal8.c_str()},
      {"<< /A 1", PDF_ERR_INTERNAL, fatal8.c_str()},
      {"<< /A", PDF_ERR_INTERNAL, fatal8.c_str()},
      {"<< /A 1 def", PDF_ERR_INTERNAL, fatal8.c_str()},
      {"(abc", PDF_ERR_INTERNAL, fatal10.c_str()},
      {"(abc\\", PDF_ERR_INTERNAL, fatal10.c_str()},
      {"(a(b)", PDF_ERR_INTERNAL, fatal10.c_str()},
      {std::string(kPDFMaxNestingDepth + 1, '['), PDF_ERR_DAMAGED_FILE, nullptr},
      {std::string(200000, '['), PDF_ERR_DAMAGED_FILE, nullptr},
      {[] {
         // Counting up to and including the limit gives one level too many, the same excess as in
         // the bracket case above, but through dictionaries.
         std::string deep;
         for (int i = 0; i <= kPDFMaxNestingDepth; ++i) {
           deep += "<</A";
         }
         return deep;
       }(),
       PDF_ERR_DAMAGED_FILE, nullptr},
  };
  for (const Case& c : cases) {
    // A new log for each case, so lines from one input cannot count for the next.
    RecordingErrorLog log;
    C_PDF_MemorySource source(c.text.data(), static_cast<int64_t>(c.text.size()));
    C_PDF_Lexer lexer(&source);
    S_PDF_Lex_Object object;
    // Stays at 999 if nothing is thrown, so a read that wrongly succeeds fails the comparison with
    // the expected code.
    int code = 999;
    try {
      lexer.ReadObject(&object, true);
    } catch (const C_PDF_Exception& e) {
      code = e.code;
    }
    // The message shows 40 bytes at most, since one input is 200000 brackets long.
    EXPECT_EQ(code, c.code) << c.text.substr(0, 40);
    if (c.logLine != nullptr) {
      EXPECT_EQ(log.lines, std::vector<std::string>{c.logLine}) << c.text;
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.text.substr(0, 40);
    }
  }
}

TEST(PDFLexer, DeepNestingWithinTheLimitReadsInOnePass) {
  // Every level starts with an integer, which makes the reference look-ahead
  // peek at the nested value that follows.
  std::string text;
  std::string expected;
  for (int i = 0; i < kPDFMaxNestingDepth; ++i) {
    text += "[1 ";
    expected += "[1 ";
  }
  expected.back() = ']';
  expected.pop_back();
  expected += "]";
  text += std::string(kPDFMaxNestingDepth, ']');
  // If each level read its nested value once to peek and again to keep it, the work would double
  // with every level, so this input would in effect never finish.
  const Values values = ReadAll(text);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].substr(0, 12), "[1 [1 [1 [1 ");
  // Each level adds "[1 " and "]", four characters, and the innermost has no space after its 1.
  // Two levels give "[1 [1]]", which is 2 * 4 - 1 = 7.
  EXPECT_EQ(values[0].size(), static_cast<size_t>(kPDFMaxNestingDepth) * 4 - 1);
}

TEST(PDFLexer, LongStringsNamesAndTokensGrowTheirBuffers) {
  const std::string longBytes(200000, 'q');
  // The 140000 hex digits pair up into 70000 bytes of 0x44, the letter "D".
  const std::string text = "(" + longBytes + ") <" + std::string(140000, '4') + "> /" + std::string(5000, 'n') + " " +
                           std::string(3000, '7') + " 0 R";
  C_PDF_MemorySource source(text.data(), static_cast<int64_t>(text.size()));
  C_PDF_Lexer lexer(&source);
  S_PDF_Lex_Object object;
  ASSERT_TRUE(lexer.ReadObject(&object, true));
  EXPECT_EQ(object.length, 200000);
  EXPECT_EQ(object.Text(), longBytes);
  ASSERT_TRUE(lexer.ReadObject(&object, true));
  EXPECT_EQ(object.Text(), std::string(70000, 'D'));
  ASSERT_TRUE(lexer.ReadObject(&object, true));
  EXPECT_EQ(object.length, 5000);
  ASSERT_TRUE(lexer.ReadObject(&object, true));
  EXPECT_EQ(object.kind, PDF_KIND_REFERENCE);
  // A number too large for an int stops at the maximum instead of wrapping, while the text keeps
  // all 3000 digits.
  EXPECT_EQ(object.objNum, 2147483647);
  EXPECT_EQ(object.length, 3000);
}

TEST(PDFLexer, CharacterTests) {
  for (unsigned char c : {0, 9, 10, 12, 13, 32}) {
    EXPECT_TRUE(C_PDF_Lexer::IsPDFWhitespace(c)) << int(c);
  }
  // Vertical tab is not PDF white space, although the C function isspace accepts it.
  EXPECT_FALSE(C_PDF_Lexer::IsPDFWhitespace(11));
  EXPECT_EQ(C_PDF_Lexer::HexDigitValue('f'), 15);
  EXPECT_EQ(C_PDF_Lexer::HexDigitValue('A'), 10);
  EXPECT_EQ(C_PDF_Lexer::HexDigitValue('g'), -1);
  EXPECT_EQ(C_PDF_Lexer::HexPairToByte('4', '1'), 0x41);
  // Invalid digits are not refused: each counts as -1, so the pair gives -1 * 16 - 1 = -17, which
  // is 239 as a byte.
  EXPECT_EQ(C_PDF_Lexer::HexPairToByte('z', 'z'), static_cast<unsigned char>(-17));
  EXPECT_TRUE(C_PDF_Lexer::IsInteger("0123"));
  // Only digits count, without a sign, which agrees with "1 -0 R" being read as three separate
  // values.
  EXPECT_FALSE(C_PDF_Lexer::IsInteger("-1"));
  EXPECT_FALSE(C_PDF_Lexer::IsInteger(""));
  // Looks only at which characters occur, so a text of signs and a point passes although it holds
  // no digit.
  EXPECT_TRUE(C_PDF_Lexer::IsNumberText("+-."));
  EXPECT_FALSE(C_PDF_Lexer::IsNumberText("1e5"));
}

}  // namespace
