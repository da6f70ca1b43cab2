#pragma once
// Opens a PDF the way the document does (source, lexer, trailer, table, reader)
// and records the engine's error-log lines, for the object reader tests.

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/tests/RecordingErrorLog.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

inline std::string ObjectFixturePath(const std::string& name) {
  const char* root = std::getenv("QUORBIS_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/testdata/objects/" + name;
}

struct OpenedPdf {
  std::unique_ptr<C_PDF_InputSource> source;
  std::unique_ptr<C_PDF_Lexer> lexer;
  std::unique_ptr<C_PDF_Trailer> trailer;
  std::unique_ptr<C_PDF_XRefTable> table;
  std::unique_ptr<C_PDF_ObjectReader> reader;

  // Throws C_PDF_Exception as the trailer and the table do.
  void Open(std::unique_ptr<C_PDF_InputSource> from) {
    source = std::move(from);
    lexer = std::make_unique<C_PDF_Lexer>(source.get());
    trailer = std::make_unique<C_PDF_Trailer>(lexer.get());
    table = std::make_unique<C_PDF_XRefTable>(trailer.get());
    reader = std::make_unique<C_PDF_ObjectReader>(table.get());
  }
  void OpenFile(const std::string& fixture) { Open(std::make_unique<C_PDF_FileSource>(ObjectFixturePath(fixture))); }
  // The text must outlive the object.
  void OpenText(const std::string& text) {
    Open(std::make_unique<C_PDF_MemorySource>(text.data(), static_cast<int64_t>(text.size())));
  }

  std::unique_ptr<S_PDF_Lex_Object> Load(int objNum, int genNum = 0) {
    auto object = std::make_unique<S_PDF_Lex_Object>();
    reader->LoadObject(object.get(), objNum, genNum);
    return object;
  }
};

// Returns the exception code thrown by f, or 999 when nothing was thrown.
template <typename F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (const C_PDF_Exception& e) {
    return e.code;
  }
  return 999;
}
