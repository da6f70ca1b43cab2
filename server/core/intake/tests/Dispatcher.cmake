# Watch folders and the dispatcher on real temporary folders, the SQLite data
# source of the tests and the server's own watcher and dispatcher threads.
quorbis_add_test(core_dispatch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DispatcherTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WatchFolderHandlerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/IntakeSettleTest.cpp
  LIBS core_dispatch core_server platform_odbc_testing platform_xml quorbis_testsupport)
