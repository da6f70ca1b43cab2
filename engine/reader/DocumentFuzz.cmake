quorbis_add_fuzzer(pdf_document_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PDFDocumentFuzz.cpp
  LIBS engine_document engine_resources
  CORPUS ${CMAKE_SOURCE_DIR}/testdata/document-corpus)
