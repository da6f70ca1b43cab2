quorbis_add_fuzzer(pdf_lexer_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PDFLexerFuzz.cpp
  LIBS engine_reader
  CORPUS ${CMAKE_SOURCE_DIR}/testdata/lexer-corpus)
