quorbis_add_test(engine_filters_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecodersTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PredictorTest.cpp
  LIBS engine_filters)
