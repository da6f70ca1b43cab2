quorbis_add_test(engine_settings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CellTextTest.cpp
  LIBS engine_settings quorbis_testsupport)
