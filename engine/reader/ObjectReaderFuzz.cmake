quorbis_add_fuzzer(pdf_xref_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PDFXRefFuzz.cpp
  LIBS engine_objects
  CORPUS ${CMAKE_SOURCE_DIR}/testdata/objects)
