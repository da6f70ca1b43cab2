#pragma once

#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFLexObject.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdf_lexer_detail {
inline constexpr unsigned char kWhite = 1;
inline constexpr unsigned char kDelimiter = 2;

constexpr std::array<unsigned char, 256> MakeCharClasses() {
  std::array<unsigned char, 256> classes{};
  for (unsigned char c : {'\0', '\t', '\n', '\f', '\r', ' '}) {
    classes[c] = kWhite;
  }
  for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) {
    classes[c] = kDelimiter;
  }
  return classes;
}

inline constexpr std::array<unsigned char, 256> kCharClasses = MakeCharClasses();
}  // namespace pdf_lexer_detail

// Arrays and dictionaries nested deeper than this fail with PDF_ERR_DAMAGED_FILE:
// a hostile file must not exhaust the stack.
inline constexpr int kPDFMaxNestingDepth = 500;

// Turns the bytes of an input source into S_PDF_Lex_Object values: single
// tokens and whole nested arrays and dictionaries, with indirect references
// ("n g R") recognised by look-ahead. It knows nothing of objects or streams:
// callers position it and ask for the next value.
class C_PDF_Lexer {
 public:
  explicit C_PDF_Lexer(C_PDF_InputSource* source);
  C_PDF_Lexer(const C_PDF_Lexer&) = delete;
  C_PDF_Lexer& operator=(const C_PDF_Lexer&) = delete;
  ~C_PDF_Lexer();

  // Offset of the last byte consumed; -1 before the first read. For the next
  // value to start at offset x, set it to x - 1.
  int64_t position = -1;

  // Clears out (keeping its buffer and numbers) and reads the next value into
  // it. Returns false, with out of kind none, when the source ends before a
  // value starts. lookAhead enables the test for an indirect reference.
  // Throws C_PDF_Exception: internal error 10 for a literal string cut off by
  // the end of the data, 8 for a dictionary key that is not a name (also a
  // dictionary cut off by the end), PDF_ERR_DAMAGED_FILE for nesting deeper
  // than kPDFMaxNestingDepth.
  bool ReadObject(S_PDF_Lex_Object* out, bool lookAhead);

  [[nodiscard]] C_PDF_InputSource* Source() const { return m_source; }

  // NUL, TAB, LF, FF, CR and space; vertical tab is not white space.
  [[nodiscard]] static bool IsPDFWhitespace(unsigned char c) {
    return pdf_lexer_detail::kCharClasses[c] == pdf_lexer_detail::kWhite;
  }
  // ( ) < > [ ] { } / %
  [[nodiscard]] static bool IsPDFDelimiter(unsigned char c) {
    return pdf_lexer_detail::kCharClasses[c] == pdf_lexer_detail::kDelimiter;
  }
  // Non-empty, decimal digits only.
  [[nodiscard]] static bool IsInteger(std::string_view text);
  // Non-empty, only digits, "+", "-" and ".".
  [[nodiscard]] static bool IsNumberText(std::string_view text);
  // "true" or "false".
  [[nodiscard]] static bool IsBooleanText(std::string_view text);
  // 0..15 for hex digits of either case, -1 for anything else.
  [[nodiscard]] static int HexDigitValue(char c);
  // (16 * first + second) modulo 256, a non-digit counting as -1.
  [[nodiscard]] static unsigned char HexPairToByte(char first, char second);

 private:
  // Consumes the byte after position.
  bool Next(unsigned char& c) {
    if (m_source->ReadByte(c, position + 1)) {
      ++position;
      return true;
    }
    return false;
  }
  // The byte offset bytes after position, without consuming it.
  bool Peek(unsigned char& c, int64_t offset) { return m_source->ReadByte(c, position + offset); }

  bool ReadValue(S_PDF_Lex_Object& out, bool lookAhead, int depth);
  void ReadBareToken(S_PDF_Lex_Object& out, unsigned char first);
  void ReadName(S_PDF_Lex_Object& out);
  void ReadLiteralString(S_PDF_Lex_Object& out);
  void ReadHexString(S_PDF_Lex_Object& out);
  void ReadArray(S_PDF_Lex_Object& out, int depth);
  void ReadDictionary(S_PDF_Lex_Object& out, int depth);
  void SkipComment();
  void SkipWhitespace();
  void TryReference(S_PDF_Lex_Object& out);
  bool ScanPlainToken(std::string& token);
  // Appends to text the bytes after position up to (not including) the
  // first one that ends a token, consuming them.
  void TakeTokenBytes(std::string& text);

  C_PDF_InputSource* m_source;
  // Reused for the two tokens of the reference look-ahead.
  std::string m_lookAheadGeneration;
  std::string m_lookAheadKeyword;
};
