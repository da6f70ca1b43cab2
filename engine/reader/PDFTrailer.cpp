/*
 * Finds the last trailer keyword by scanning the source backwards, then reads the dictionary
 * behind it and the startxref offset. The pdf_scan helpers read bytes at given positions, while
 * the constructor moves the lexer's own position. Entries such as root and encrypt are looked up
 * in dictionary and stay null when absent.
 */
#include "engine/reader/PDFTrailer.h"

#include "engine/reader/PDFException.h"

#include <charconv>

namespace pdf_scan {

int64_t SourceSize(C_PDF_InputSource* source) {
  if (source->size >= 0) {
    return source->size;
  }
  // Any other source of unknown size yields 0, which leaves FindLastTrailer nothing to scan.
  const auto* memory = dynamic_cast<const C_PDF_MemorySource*>(source);
  return memory != nullptr ? memory->Length() : 0;
}

bool MatchAt(C_PDF_InputSource* source, int64_t position, std::string_view word) {
  for (size_t k = 0; k < word.size(); ++k) {
    unsigned char c = 0;
    if (!source->ReadByte(c, position + static_cast<int64_t>(k)) || c != static_cast<unsigned char>(word[k])) {
      return false;
    }
  }
  return true;
}

bool IsBoundary(C_PDF_InputSource* source, int64_t position) {
  unsigned char c = 0;
  // An unreadable byte counts as a boundary, so a keyword may touch either end of the source.
  if (!source->ReadByte(c, position)) {
    return true;
  }
  return C_PDF_Lexer::IsPDFWhitespace(c) || C_PDF_Lexer::IsPDFDelimiter(c);
}

bool WholeTokenAt(C_PDF_InputSource* source, int64_t position, std::string_view word) {
  return MatchAt(source, position, word) && IsBoundary(source, position - 1) &&
         IsBoundary(source, position + static_cast<int64_t>(word.size()));
}

bool ParseOffset(std::string_view text, int64_t& value) {
  if (!C_PDF_Lexer::IsInteger(text)) {
    return false;
  }
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int64_t sets ec, and leftover characters leave ptr short of the end;
  // both are refused.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace pdf_scan

C_PDF_Trailer::C_PDF_Trailer(C_PDF_Lexer* lexer) : lexer(lexer) {
  const int64_t offset = FindLastTrailer();
  if (offset < 0) {
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  dictionary = std::make_unique<S_PDF_Lex_Object>();
  S_PDF_Lex_Object scratch;
  try {
    // With the keyword at 100, this is 106, its last letter and not the byte after it.
    lexer->position = offset + 6;  // the whole keyword counts as consumed
    lexer->ReadObject(dictionary.get(), false);
    if (dictionary->kind != PDF_KIND_DICTIONARY) {
      throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
    }
    lexer->ReadObject(&scratch, false);  // "startxref" in a well-formed file
    lexer->ReadObject(&scratch, false);
  } catch (const C_PDF_Exception&) {
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  int64_t value = -1;
  // An unusable offset does not fail the trailer; startxref becomes -1 instead.
  startxref = pdf_scan::ParseOffset(scratch.Text(), value) ? value : -1;

  sizeEntry = dictionary->Find("Size");
  prev = dictionary->Find("Prev");
  root = dictionary->Find("Root");
  encrypt = dictionary->Find("Encrypt");
  info = dictionary->Find("Info");
  id = dictionary->Find("ID");
  encrypted = encrypt != nullptr;
}

C_PDF_Trailer::~C_PDF_Trailer() = default;

int64_t C_PDF_Trailer::FindLastTrailer() const {
  C_PDF_InputSource* source = lexer->Source();
  // The keyword has seven letters, so in 100 bytes the last possible start is 93. Going down from
  // there makes the latest trailer win.
  for (int64_t p = pdf_scan::SourceSize(source) - 7; p >= 0; --p) {
    if (pdf_scan::WholeTokenAt(source, p, "trailer")) {
      return p;
    }
  }
  return -1;
}
