# Printing through the virtual printer, against a private CUPS scheduler of
# the print tests' own (the shared one may hold another "Brevane PDF" queue
# at the same time). The tests that use it take turns: each adds and removes
# its queues, and the virtual printer is found by its name.
if(NOT QUORBIS_FUZZ)
  set(QUORBIS_PRINT_CUPSD_STATE ${CMAKE_BINARY_DIR}/peers/print-cupsd.state)
  add_test(NAME print_cupsd_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/peers/cupsd-start ${QUORBIS_PRINT_CUPSD_STATE})
  add_test(NAME print_cupsd_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/peers/cupsd-stop ${QUORBIS_PRINT_CUPSD_STATE})
  # Run as root it serves root and the account the tests' servers run as.
  set_tests_properties(print_cupsd_start PROPERTIES FIXTURES_SETUP print_cupsd LABELS integration
    ENVIRONMENT QUORBIS_CUPS_ACCOUNT=nobody)
  set_tests_properties(print_cupsd_stop PROPERTIES FIXTURES_CLEANUP print_cupsd LABELS integration)

  add_library(pdfsettings_print_testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/PrintQueueTestSupport.cpp)
  target_link_libraries(pdfsettings_print_testsupport PUBLIC platform_spooler_cupspeer quorbis_testsupport)
  target_include_directories(pdfsettings_print_testsupport PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(pdfsettings_print_testsupport PRIVATE
    QUORBIS_PRINT_CUPSD_STATE="${QUORBIS_PRINT_CUPSD_STATE}"
    QUORBIS_PRINT_TEST_PPD="${CMAKE_CURRENT_LIST_DIR}/fixtures/postscript-printer.ppd")
endif()

quorbis_add_test(pdfsettings_virtual_printing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VirtualPrintingTest.cpp
  LIBS VexelUtil pdfsettings_print_testsupport
  LABELS integration
  PROPERTIES FIXTURES_REQUIRED print_cupsd RESOURCE_LOCK print_cupsd TIMEOUT 600)
