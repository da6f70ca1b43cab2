// Opens arbitrary bytes as a document: trailer, cross-reference table (or its
// rebuild), then every object loaded and every stream decoded. Engine
// exceptions are the expected way out; anything else is a fault.
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  C_PDF_MemorySource source(data, static_cast<int64_t>(size));
  C_PDF_Lexer lexer(&source);
  try {
    C_PDF_Trailer trailer(&lexer);
    C_PDF_XRefTable table(&trailer);
    C_PDF_ObjectReader reader(&table);
    const std::vector<S_PDF_XRefEntry> entries = table.Entries();
    for (const S_PDF_XRefEntry& entry : entries) {
      try {
        S_PDF_Lex_Object object;
        reader.LoadObject(&object, entry.objNum, entry.genNum);
        if (object.kind == PDF_KIND_STREAM) {
          std::vector<uint8_t> decoded;
          (void)reader.DecodeStream(decoded, &object);
        }
      } catch (const C_PDF_Exception&) {
      }
    }
  } catch (const C_PDF_Exception&) {
  }
  return 0;
}
