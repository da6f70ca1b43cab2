quorbis_add_fuzzer(html_page_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/HtmlPageFuzz.cpp
  LIBS engine_html
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/page-corpus)
