# The configuration list, the schedulers, the sender-list editor and the
# client registration file, against the SQLite data source and (as .postgres)
# the private PostgreSQL server of the postgres fixture.
quorbis_add_test(server_editor_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfigFileDlgTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ConfigScheduleDlgTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ScheduleDlgTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EmailAuthSetDlgTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PublishSettingDlgTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/OperatorEditorsTest.cpp
  LIBS server_ui server_ui_testing platform_ui_testing)
if(TARGET server_editor_tests)
  add_dependencies(server_editor_tests quorbis_standin_engine)
  target_compile_definitions(server_editor_tests PRIVATE
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>")
endif()
# The sanitizer build leaves window tests out, so it has no second run either.
if(TARGET server_editor_tests AND NOT QUORBIS_SANITIZE)
  gtest_discover_tests(server_editor_tests TEST_SUFFIX .postgres DISCOVERY_TIMEOUT 60
    PROPERTIES FIXTURES_REQUIRED postgres LABELS integration
    ENVIRONMENT QUORBIS_TEST_DB=postgres)
endif()
