quorbis_add_test(engine_fontload_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PDFFontEncodingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFFontCacheTest.cpp
  LIBS engine_fontload quorbis_testsupport)

# Text read from fixture pages, compared with pdftotext's.
quorbis_add_test(engine_fontload_tools_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFFontTextToolsTest.cpp
  LIBS engine_fontload quorbis_testsupport
  LABELS integration)
