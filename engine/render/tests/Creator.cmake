quorbis_add_test(engine_creator_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PDFCreatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFResourcesTest.cpp
  LIBS engine_resources quorbis_testsupport)
