#pragma once

#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFLexer.h"

#include <cstdint>
#include <memory>

// The file's main trailer: the last whole "trailer" keyword in the file, its
// dictionary and the startxref offset after it.
class C_PDF_Trailer {
 public:
  // Finds and reads the main trailer through the document's lexer. Throws
  // C_PDF_Exception(PDF_ERR_DAMAGED_FILE) when the file has no "trailer"
  // keyword or no dictionary after it.
  explicit C_PDF_Trailer(C_PDF_Lexer* lexer);
  C_PDF_Trailer(const C_PDF_Trailer&) = delete;
  C_PDF_Trailer& operator=(const C_PDF_Trailer&) = delete;
  ~C_PDF_Trailer();

  // Offset of the first letter of the last whole "trailer" token, or -1.
  [[nodiscard]] int64_t FindLastTrailer() const;

  bool encrypted = false;  // the dictionary has Encrypt
  C_PDF_Lexer* lexer;
  std::unique_ptr<S_PDF_Lex_Object> dictionary;
  int64_t startxref = -1;
  // Borrowed values of those entries, null when absent. root, encrypt and id
  // may be adopted from a section trailer by the cross-reference table.
  const S_PDF_Lex_Object* sizeEntry = nullptr;
  const S_PDF_Lex_Object* prev = nullptr;
  const S_PDF_Lex_Object* root = nullptr;
  const S_PDF_Lex_Object* encrypt = nullptr;
  const S_PDF_Lex_Object* info = nullptr;
  const S_PDF_Lex_Object* id = nullptr;
};

// Byte tests shared by the trailer, the table and the object reader.
namespace pdf_scan {
// Byte count of a file or memory source.
[[nodiscard]] int64_t SourceSize(C_PDF_InputSource* source);
// The bytes at position spell word.
[[nodiscard]] bool MatchAt(C_PDF_InputSource* source, int64_t position, std::string_view word);
// The byte at position is white space or a delimiter, or there is none.
[[nodiscard]] bool IsBoundary(C_PDF_InputSource* source, int64_t position);
// word stands at position as a whole token.
[[nodiscard]] bool WholeTokenAt(C_PDF_InputSource* source, int64_t position, std::string_view word);
// Decimal digits only, parsed into a non-negative 64-bit value; false on overflow or other text.
[[nodiscard]] bool ParseOffset(std::string_view text, int64_t& value);
}  // namespace pdf_scan
