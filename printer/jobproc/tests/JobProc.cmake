# The job processor started as the port monitor starts it, with Debian's
# Ghostscript or a stand-in, qpdf and poppler reading the results.
quorbis_add_test(printer_jobproc_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrintJobTest.cpp
  LIBS printer_jobproc VexelUtil platform_registry platform_profile platform_process quorbis_testsupport
  LABELS integration)
if(NOT QUORBIS_FUZZ)
  add_dependencies(printer_jobproc_tests vexelPrn)
  target_compile_definitions(printer_jobproc_tests PRIVATE QUORBIS_VEXELPRN="$<TARGET_FILE:vexelPrn>")
endif()
