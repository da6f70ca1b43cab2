quorbis_add_test(core_supervisor_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SupervisorTest.cpp
  LIBS core_supervisor platform_odbc_testing quorbis_testsupport)
if(TARGET core_supervisor_tests)
  add_dependencies(core_supervisor_tests quorbis_standin_engine quorbis_standin_watchdog)
  target_compile_definitions(core_supervisor_tests PRIVATE
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>"
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()
