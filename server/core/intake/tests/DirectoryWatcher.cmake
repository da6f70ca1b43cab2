quorbis_add_test(core_watcher_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DirectoryWatcherTest.cpp
  LIBS core_watcher quorbis_testsupport)
