quorbis_add_fuzzer(page_range_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/PageRangeFuzz.cpp
  LIBS engine_text
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/range-corpus)
