# The "PDF Options" sheet and its pages, the wizard and the file list, run
# by scripts on the offscreen platform.
if(NOT QUORBIS_FUZZ)
  quorbis_add_test(pdfsettings_sheet_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsSheetTest.cpp
    LIBS VexelUtil platform_ui_testing platform_registry quorbis_testsupport)
endif()

# The sheet applied by script, then a print job through the job processor
# with Debian's Ghostscript; qpdf and poppler read the PDFs.
if(NOT QUORBIS_FUZZ)
  quorbis_add_test(pdfsettings_sheet_road_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsRoadTest.cpp
    LIBS VexelUtil platform_ui_testing printer_jobproc platform_registry platform_profile platform_process
         quorbis_testsupport
    LABELS integration)
  add_dependencies(pdfsettings_sheet_road_tests vexelPrn)
  target_compile_definitions(pdfsettings_sheet_road_tests PRIVATE QUORBIS_VEXELPRN="$<TARGET_FILE:vexelPrn>")
endif()
