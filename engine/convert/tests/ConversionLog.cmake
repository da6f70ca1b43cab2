quorbis_add_test(engine_log_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConversionLogTest.cpp
  LIBS engine_log quorbis_testsupport)
