# The private CUPS scheduler that the print tests of every folder share in one
# run: started before them and stopped after them by CTest. A test that needs
# it sets FIXTURES_REQUIRED cupsd and reads the peer with ReadCupsPeer().
if(NOT QUORBIS_FUZZ)
  set(QUORBIS_CUPSD_STATE ${CMAKE_BINARY_DIR}/peers/cupsd.state)
  add_test(NAME cupsd_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/peers/cupsd-start ${QUORBIS_CUPSD_STATE})
  add_test(NAME cupsd_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/peers/cupsd-stop ${QUORBIS_CUPSD_STATE})
  # Run as root it stands for a machine's scheduler, serving root and the
  # account the tests' installations run as.
  set_tests_properties(cupsd_start PROPERTIES FIXTURES_SETUP cupsd LABELS integration
    ENVIRONMENT QUORBIS_CUPS_ACCOUNT=nobody)
  set_tests_properties(cupsd_stop PROPERTIES FIXTURES_CLEANUP cupsd LABELS integration)

  add_library(platform_spooler_cupspeer STATIC ${CMAKE_CURRENT_LIST_DIR}/CupsPeer.cpp)
  target_include_directories(platform_spooler_cupspeer PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(platform_spooler_cupspeer PRIVATE quorbis_testsupport)
  target_compile_definitions(platform_spooler_cupspeer PRIVATE QUORBIS_TEST_CUPSD_STATE="${QUORBIS_CUPSD_STATE}")

  quorbis_add_test(platform_cupspeer_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CupsPeerTest.cpp
    LIBS platform_spooler_cupspeer quorbis_testsupport
    LABELS integration
    # They add and remove queues: the set-up tests compare the scheduler's
    # queue list before and after, so the two never run side by side.
    PROPERTIES FIXTURES_REQUIRED cupsd RESOURCE_LOCK brevane_pdf_queue)
endif()
