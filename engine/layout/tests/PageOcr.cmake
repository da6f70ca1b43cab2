# Recognised letters taken into the page layout.
quorbis_add_test(engine_layout_ocr_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PageOcrTest.cpp
  LIBS engine_layout quorbis_testsupport)
