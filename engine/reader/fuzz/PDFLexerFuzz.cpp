// Reads every value of arbitrary bytes with the PDF lexer, then copies,
// describes and queries each one, so parsing and the object model's deep
// copy and teardown all see hostile shapes. The first byte picks whether the
// reference look-ahead is on ("!" turns it off).
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool lookAhead = data[0] != '!';
  C_PDF_MemorySource source(data, static_cast<int64_t>(size));
  C_PDF_Lexer lexer(&source);
  S_PDF_Lex_Object object;
  try {
    while (lexer.ReadObject(&object, lookAhead)) {
      S_PDF_Lex_Object copy(object);
      (void)DescribePDFObject(copy);
      (void)copy.GetNumber();
      const S_PDF_Lex_Object* value = nullptr;
      (void)copy.Lookup("Length", value);
    }
  } catch (const C_PDF_Exception&) {
    // Malformed input is reported by the exception; reading stops there.
  }
  return 0;
}
