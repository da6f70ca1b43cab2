quorbis_add_test(engine_layout_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PageLayoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextGridTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PageRowsTest.cpp
  LIBS engine_layout quorbis_testsupport)
