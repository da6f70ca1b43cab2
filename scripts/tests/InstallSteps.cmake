# The steps of scripts/install.d as scripts/run runs them, on a folder of
# the test's own.
quorbis_add_test(scripts_install_steps_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstallStepsTest.cpp
  LIBS quorbis_testsupport)

# scripts/run itself, on a checkout of the test's own with the programs
# already built: the server it starts, the one the watchdog starts again,
# a second scripts/run beside it and its stop.
quorbis_add_test(scripts_run_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunScriptTest.cpp
  LIBS watchdog_lumaro quorbis_testsupport platform_process platform_instance
  LABELS integration
  PROPERTIES TIMEOUT 900)
if(TARGET scripts_run_tests)
  add_dependencies(scripts_run_tests quorbis lumaro makrell printer_setup)
  target_compile_definitions(scripts_run_tests PRIVATE
    QUORBIS_PROGRAM="$<TARGET_FILE:quorbis>"
    LUMARO_PROGRAM="$<TARGET_FILE:lumaro>"
    QUORBIS_MAKRELL="$<TARGET_FILE:makrell>"
    PRINTER_SETUP_DIR="${CMAKE_BINARY_DIR}/printer-setup")
endif()
