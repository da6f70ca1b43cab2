quorbis_add_test(engine_fontload_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PDFFontEncodingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFFontCacheTest.cpp
  LIBS engine_fontload quorbis_testsupport)
