quorbis_add_test(engine_colour_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PDFColorSpaceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFFunctionTest.cpp
  LIBS engine_colour engine_resources quorbis_testsupport)
quorbis_add_test(engine_colour_oracle_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PDFColourOracleTest.cpp
  LIBS engine_colour engine_resources quorbis_testsupport
  LABELS integration)
