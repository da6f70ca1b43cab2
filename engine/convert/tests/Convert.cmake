quorbis_add_test(engine_convert_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CellTextTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ConversionTicketTest.cpp
  LIBS engine_convert quorbis_testsupport)
