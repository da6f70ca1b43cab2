quorbis_add_test(engine_filters_jbig2_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Jbig2DecoderTest.cpp
  LIBS engine_filters engine_objects)
