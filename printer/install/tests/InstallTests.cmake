# The set-up and removal programs from the set-up folder, against the private
# CUPS scheduler. They share its one "Brevane_PDF" queue, so they take turns.
quorbis_add_test(printer_install_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrinterSetupTest.cpp
  LIBS platform_spooler platform_spooler_cupspeer platform_registry platform_profile platform_process quorbis_testsupport
  LABELS integration
  PROPERTIES FIXTURES_REQUIRED cupsd RESOURCE_LOCK brevane_pdf_queue TIMEOUT 600)
if(NOT QUORBIS_FUZZ)
  add_dependencies(printer_install_tests printer_setup)
  target_compile_definitions(printer_install_tests PRIVATE PRINTER_SETUP_DIR="${CMAKE_BINARY_DIR}/printer-setup")
endif()
