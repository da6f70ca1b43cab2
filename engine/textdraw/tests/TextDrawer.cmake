quorbis_add_test(engine_textdraw_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFTextDrawerTest.cpp
  LIBS engine_textdraw quorbis_testsupport
  LABELS integration)
