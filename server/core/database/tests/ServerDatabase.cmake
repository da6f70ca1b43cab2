# The database tests run twice, each test in its own process: on the embedded
# SQLite data source, and on the private PostgreSQL server of the postgres
# fixture (defined with platform/odbc's tests).
quorbis_add_test(core_database_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerDatabaseTest.cpp
  LIBS core_database platform_odbc_testing quorbis_testsupport)

if(NOT QUORBIS_FUZZ)
  gtest_discover_tests(core_database_tests TEST_SUFFIX .postgres DISCOVERY_TIMEOUT 60
    PROPERTIES FIXTURES_REQUIRED postgres LABELS integration
    ENVIRONMENT QUORBIS_TEST_DB=postgres)
endif()
