if(NOT QUORBIS_FUZZ)
  # Stands in for the outside creator program: consumes the announcement
  # through the PDF settings library and answers as the test tells it.
  add_executable(quorbis_standin_creator ${CMAKE_CURRENT_LIST_DIR}/StandInCreator.cpp)
  target_link_libraries(quorbis_standin_creator PRIVATE VexelUtil platform_process platform_profile platform_base)
  target_compile_definitions(quorbis_standin_creator PRIVATE
    QUORBIS_CREATOR_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/fixtures/page.ps")
endif()

# The creation road on real folders, with the stand-in creator, Ghostscript
# and the SQLite data source of the tests.
quorbis_add_test(core_creation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CreationThreadProcTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CreationStatusChannelTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CreationMailTest.cpp
  LIBS core_creation core_tickets core_dispatch core_watcher platform_odbc_testing smtp_test_peer quorbis_testsupport
  LABELS integration)
if(TARGET core_creation_tests)
  add_dependencies(core_creation_tests quorbis_standin_creator)
  target_compile_definitions(core_creation_tests PRIVATE
    QUORBIS_STANDIN_CREATOR="$<TARGET_FILE:quorbis_standin_creator>")
endif()

# The same road in the running server, from a watch folder to the result.
quorbis_add_test(core_creation_server_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CreationServerTest.cpp
  LIBS core_server platform_odbc_testing quorbis_testsupport
  LABELS integration)
if(TARGET core_creation_server_tests)
  add_dependencies(core_creation_server_tests quorbis_standin_creator quorbis_standin_engine quorbis_standin_watchdog)
  target_compile_definitions(core_creation_server_tests PRIVATE
    QUORBIS_STANDIN_CREATOR="$<TARGET_FILE:quorbis_standin_creator>"
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>"
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()
