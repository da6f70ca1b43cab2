quorbis_add_test(core_log_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogViewTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ServerLogTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ServerLogStatusTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StatusListTest.cpp
  LIBS core_log quorbis_testsupport)
