quorbis_add_test(engine_ocr_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OcrLettersTest.cpp
  LIBS engine_ocr quorbis_testsupport)
quorbis_add_test(engine_ocr_page_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OcrPageTest.cpp
  LIBS engine_ocr engine_reader quorbis_testsupport
  LABELS integration)
