quorbis_add_test(core_tickets_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketSectionReadersTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/JobPdfSettingsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CreationLimitsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TicketPathsTest.cpp
  LIBS core_tickets quorbis_testsupport)
if(TARGET core_tickets_tests)
  target_compile_definitions(core_tickets_tests PRIVATE
    QUORBIS_TICKETS_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
endif()

# The ticket pass on real folders, with the watchers, the dispatcher and the
# waiting list on the SQLite data source of the tests.
quorbis_add_test(core_tickets_road_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketsProcTest.cpp
  LIBS core_tickets core_server platform_odbc_testing platform_xml quorbis_testsupport)
