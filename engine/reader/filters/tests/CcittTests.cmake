quorbis_add_test(engine_filters_ccitt_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CcittDecoderTest.cpp
  LIBS engine_filters engine_objects)
