quorbis_add_fuzzer(pdf_render_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PDFRenderFuzz.cpp
  LIBS engine_renderer
  CORPUS ${CMAKE_SOURCE_DIR}/testdata/render-corpus)
