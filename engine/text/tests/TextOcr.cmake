# The page drawing's recognition of scanned pages, with the real engine.
quorbis_add_test(engine_text_ocr_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PageOcrDrawingTest.cpp
  LIBS engine_text quorbis_testsupport
  LABELS integration)
