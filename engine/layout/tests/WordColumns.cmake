quorbis_add_test(engine_layout_columns_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ColumnGroupsTest.cpp
  LIBS engine_layout quorbis_testsupport)
