quorbis_add_fuzzer(pdf_content_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PDFContentFuzz.cpp
  LIBS engine_resources
  CORPUS ${CMAKE_SOURCE_DIR}/testdata/content-corpus)
