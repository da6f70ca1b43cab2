# The creation road through the running server, makrell, the printer's own
# set-up on the print tests' private CUPS scheduler, the port monitor, the
# job processor and Ghostscript.
quorbis_add_test(makrell_server_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MakrellServerTest.cpp
  LIBS core_server platform_odbc_testing pdfsettings_print_testsupport quorbis_testsupport
  LABELS integration
  PROPERTIES FIXTURES_REQUIRED print_cupsd RESOURCE_LOCK print_cupsd TIMEOUT 900)
if(TARGET makrell_server_tests)
  add_dependencies(makrell_server_tests makrell printer_setup quorbis_standin_engine quorbis_standin_watchdog)
  target_compile_definitions(makrell_server_tests PRIVATE
    QUORBIS_MAKRELL="$<TARGET_FILE:makrell>"
    PRINTER_SETUP_DIR="${CMAKE_BINARY_DIR}/printer-setup"
    QUORBIS_STANDIN_ENGINE="$<TARGET_FILE:quorbis_standin_engine>"
    QUORBIS_STANDIN_WATCHDOG="$<TARGET_FILE:quorbis_standin_watchdog>")
endif()
