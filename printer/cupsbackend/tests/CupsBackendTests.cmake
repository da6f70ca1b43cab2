# The backend started the way the scheduler starts it, on a printer that
# Prinstal installed into the private CUPS scheduler, with a stand-in job
# processor that records what reached it.
quorbis_add_test(printer_cupsbackend_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CupsBackendTest.cpp
  LIBS platform_spooler_cupspeer platform_spooler platform_registry quorbis_testsupport
  LABELS integration
  PROPERTIES FIXTURES_REQUIRED cupsd RESOURCE_LOCK brevane_pdf_queue TIMEOUT 600)
if(NOT QUORBIS_FUZZ)
  add_dependencies(printer_cupsbackend_tests printer_setup)
  target_compile_definitions(printer_cupsbackend_tests PRIVATE
    PRINTER_SETUP_DIR="${CMAKE_BINARY_DIR}/printer-setup" VEXELPORT_PATH="$<TARGET_FILE:vexelport>")
endif()
