if(NOT QUORBIS_FUZZ)
  # Stands in for the watchdog program until it exists: records that it was
  # started and waits to be ended.
  add_executable(quorbis_standin_watchdog ${CMAKE_CURRENT_LIST_DIR}/StandInWatchdog.cpp)
  target_link_libraries(quorbis_standin_watchdog PRIVATE platform_instance platform_base)
endif()

quorbis_add_test(core_server_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerRunTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WaitingListTest.cpp
  LIBS core_server platform_odbc_testing quorbis_testsupport)
if(TARGET core_server_tests)
  add_dependencies(core_server_tests quorbis_standin_engine quorbis_standin_watchdog)
  target_compile_definitions(core_server_tests PRIVATE
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>"
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()

# With e-mail processing on, against Dovecot (started and stopped by the
# test program) and SQLite through unixODBC.
quorbis_add_test(core_server_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerRunMailTest.cpp
  LIBS core_server platform_odbc_testing quorbis_testsupport
  LABELS integration)
if(TARGET core_server_mail_tests)
  add_dependencies(core_server_mail_tests quorbis_standin_creator quorbis_standin_engine quorbis_standin_watchdog)
  target_compile_definitions(core_server_mail_tests PRIVATE
    QUORBIS_STANDIN_CREATOR="$<TARGET_FILE:quorbis_standin_creator>"
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>"
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()

# The mail that arrives while the database is down, once more on PostgreSQL:
# the test stops and starts a server of its own (not the postgres fixture's).
if(TARGET core_server_mail_tests AND NOT QUORBIS_SANITIZE)
  gtest_discover_tests(core_server_mail_tests TEST_SUFFIX .postgres DISCOVERY_TIMEOUT 60
    TEST_FILTER "DatabaseDown/*PostgreSQL*"
    PROPERTIES LABELS integration
    ENVIRONMENT QUORBIS_TEST_DB=postgres)
endif()

# The exit while a stand-in engine or the stand-in creator runs.
quorbis_add_test(core_server_exit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerExitJobsTest.cpp
  LIBS core_server platform_odbc_testing quorbis_testsupport
  LABELS integration)
if(TARGET core_server_exit_tests)
  add_dependencies(core_server_exit_tests quorbis_standin_creator quorbis_standin_engine quorbis_standin_watchdog)
  target_compile_definitions(core_server_exit_tests PRIVATE
    QUORBIS_STANDIN_CREATOR="$<TARGET_FILE:quorbis_standin_creator>"
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>"
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()
